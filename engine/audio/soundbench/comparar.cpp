// Two measurements of one folder compared on what matters for the cut: how well each recording is synchronised.
#include <algorithm>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

// Looks the state up in the table; one it does not list gets 0, so an unknown word compares as
// level 0 instead of failing.
int nivel_sincronia(std::string_view estado) {
    for (const auto& [e, n] : NIVEL_SINCRONIA)
        if (e == estado) return n;
    return 0;
}

// A record whose sincronia is missing, empty or not a map, or whose estado is missing or falsy,
// yields a dash, so there is a text to rank and report in either case.
std::string _estado_sincronia(const Valor& ficha) {
    const Valor s = ficha.obtener("sincronia");
    if (!s.es_mapa() || s.vacio()) return "-";
    const Valor e = s.obtener("estado");
    if (!e.verdad()) return "-";
    return e.es_texto() ? e.como_texto() : herramientas::str(e);
}

Valor comparar_mediciones(const Valor& antes, const Valor& ahora) {
    auto claves = [](const Valor& m) {
        std::vector<std::string> r;
        if (m.es_mapa())
            for (const auto& [k, v] : m.entradas()) r.push_back(k);
        // Sorted because the membership tests below are binary searches; it also fixes the order
        // of the lists in the result.
        std::sort(r.begin(), r.end());
        return r;
    };
    const auto ka = claves(antes), kb = claves(ahora);
    Valor mejoraron = Valor::lista(), empeoraron = Valor::lista(), nuevos = Valor::lista(), perdidos = Valor::lista();
    std::int64_t iguales = 0;
    for (const auto& k : kb)
        if (!std::binary_search(ka.begin(), ka.end(), k)) nuevos.agregar(k);
    for (const auto& k : ka)
        if (!std::binary_search(kb.begin(), kb.end(), k)) perdidos.agregar(k);
    for (const auto& k : ka) {
        if (!std::binary_search(kb.begin(), kb.end(), k)) continue;
        const std::string ea = _estado_sincronia(antes[k]), eb = _estado_sincronia(ahora[k]);
        // Levels are compared, not words: two different states with the same level add to iguales
        // and leave no trace in the lists.
        const int na = nivel_sincronia(ea), nb = nivel_sincronia(eb);
        if (nb > na)
            mejoraron.agregar(Valor::lista({k, ea, eb}));
        else if (nb < na)
            empeoraron.agregar(Valor::lista({k, ea, eb}));
        else
            ++iguales;
    }
    return Valor::mapa({{"mejoraron", mejoraron},
                        {"empeoraron", empeoraron},
                        {"iguales", iguales},
                        {"nuevos", nuevos},
                        {"perdidos", perdidos}});
}

}  // namespace vion::soundbench
