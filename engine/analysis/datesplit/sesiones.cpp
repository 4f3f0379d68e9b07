// The session assignment of the footage entries.
#include <system_error>
#include <vector>

#include "analysis/datesplit.h"

namespace vion::datesplit {
namespace {

namespace fs = std::filesystem;

fs::path resuelta(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    fs::path r = fs::weakly_canonical(a, ec);
    return (ec ? a : r).lexically_normal();
}

// `dentro` lies in `carpeta` (or is it).
bool contiene(const fs::path& carpeta, const fs::path& dentro) {
    auto c = carpeta.begin(), d = dentro.begin();
    for (; c != carpeta.end(); ++c, ++d) {
        if (c->empty() && std::next(c) == carpeta.end()) return true;  // a trailing separator
        if (d == dentro.end() || *c != *d) return false;
    }
    return true;
}

}  // namespace

void asignar_sesiones(Valor footage_analysis, const fs::path&, const std::optional<Valor>& dias) {
    if (!footage_analysis.es_mapa()) return;
    // (day folder, session) in day order.
    std::vector<std::pair<fs::path, Valor>> carpetas;
    if (dias && dias->es_mapa()) {
        const Valor lista = dias->obtener("days");
        if (lista.es_lista())
            for (const auto& d : lista.elementos()) {
                const Valor indice = d.obtener("session_index", 0);
                const Valor fs_ = d.obtener("folders");
                if (!fs_.es_lista()) continue;
                for (const auto& f : fs_.elementos())
                    if (f.es_texto()) carpetas.emplace_back(resuelta(f.como_texto()), indice);
            }
    }
    for (auto& [k, e] : footage_analysis.entradas()) {
        if (!e.es_mapa()) continue;
        Valor indice = 0;
        if (!carpetas.empty()) {
            const fs::path archivo = resuelta(k);
            for (const auto& [c, i] : carpetas)
                if (contiene(c, archivo.parent_path())) {
                    indice = i.es_numero() ? Valor(i.entero_o(0)) : Valor(0);
                    break;
                }
        }
        e.poner("session_index", indice);
        e.poner("session_confidence", 1.0);
    }
}

}  // namespace vion::datesplit
