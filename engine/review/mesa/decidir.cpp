// The decision rule: base (chosen and fixed, or passing the controls), the per-file limit, the floor, the pins.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/ajustes.h"
#include "review/mesa.h"

namespace vion::mesa {

namespace {

[[noreturn]] void falta(const std::string& que) { throw std::invalid_argument("decidir: falta " + que); }

// Throws when m is not a map or lacks the key; a key holding null passes, and the caller decides
// what null means. The result refers into m, so m has to outlive it.
const Valor& campo(const Valor& m, std::string_view clave, const std::string& donde) {
    const Valor* v = m.es_mapa() ? m.buscar(clave) : nullptr;
    if (!v) falta(donde + std::string(clave));
    return *v;
}

double numero(const Valor& v, const std::string& que) {
    if (!v.es_numero()) throw std::invalid_argument("decidir: " + que + " no es un numero");
    return v.como_real();
}

double num_campo(const Valor& m, std::string_view clave, const std::string& donde) {
    return numero(campo(m, clave, donde), donde + std::string(clave));
}

// The score of a row: null or missing counts as 0.
double puntaje(const Valor& p) {
    // Only a missing or null score becomes 0; any other value that is not a number throws.
    const Valor* sc = p.buscar("sc");
    if (!sc || sc->es_nulo()) return 0.0;
    return numero(*sc, "sc");
}

struct Regla {
    Valor c;  // the controls, migrated
    // md is the minimum length under the controls passed in, md_armado the one under the table's
    // own "ajustes". pasa compares the two to tell whether the minimum has been lowered or raised.
    double md = 0.0, md_armado = 0.0;

    double factor(std::string_view grupo) const { return ajustes::fac(num_campo(c, grupo, "controles.")); }

    // Looks for an unbroken run of good triples. Each good one adds 1 and a bad one resets the
    // count: with md at 3, two good, one bad and two good give false, while a third good one at
    // the end gives true.
    bool parte_util(const Valor& p) const {
        const Valor* rs = p.buscar("rs");
        if (!rs || rs->es_nulo()) return false;
        if (!rs->es_lista()) throw std::invalid_argument("decidir: rs no es una lista");
        double n = 0;
        for (const Valor& s : rs->elementos()) {
            if (!s.es_lista()) throw std::invalid_argument("decidir: rs no es una lista de ternas");
            bool bien = true;
            // A triple with fewer than three values is judged on those it has, matched by position
            // with GRUPOS; values beyond the third are ignored.
            const std::size_t k = std::min<std::size_t>(s.tamano(), 3);
            for (std::size_t j = 0; j < k; ++j)
                if (numero(s[j], "rs") > factor(GRUPOS[j])) {
                    bien = false;
                    break;
                }
            n = bien ? n + 1 : 0;
            if (n >= md) return true;
        }
        return false;
    }

    // Tests a row against the controls in order: reasons present, "exi", the groups, then length.
    // Malformed data throws instead of counting as a failure.
    bool pasa(const Valor& p) const {
        const Valor r = ajustes::migrar_r(campo(p, "r", "planos[]."));
        if (r.es_nulo()) return false;
        if (!r.es_mapa()) throw std::invalid_argument("decidir: r no es un mapa");
        const double exi = num_campo(r, "exi", "r.");
        // An "exi" of 9 or more fails at any setting of the control; below that the control's
        // factor decides.
        if (exi >= 9 || exi > factor("exi")) return false;
        // Filled at the first group that exceeds its factor and reused for the others, since
        // parte_util checks all groups together and its answer is the same for each. A good enough
        // run in "rs" excuses the excess.
        std::optional<bool> util;
        for (std::string_view k : GRUPOS)
            if (num_campo(r, k, "r.") > factor(k)) {
                if (!util) util = parte_util(p);
                if (!*util) return false;
            }
        const double largo = num_campo(p, "f", "planos[].") - num_campo(p, "i", "planos[].");
        // A row marked short can enter only when the minimum is now below the one in "ajustes".
        // With 2 there and 1 now, a row of 1.5 passes; with both at 2 it fails. The 1e-09 keeps
        // rounding noise from looking like a change.
        if (campo(p, "corto", "planos[].").verdad()) return largo >= md && md < md_armado - 1e-09;
        // With the minimum unchanged or lowered, length is not tested again; only a raised minimum
        // can drop a row for being short.
        if (md <= md_armado + 1e-09) return true;
        return largo >= md;
    }
};

// A fixed row is a chosen one that is protected or has no reasons to measure. It skips the
// controls and survives the per-file limit, but a pin can still take it out.
bool fijo(const Valor& p) {
    if (!campo(p, "e", "planos[].").verdad()) return false;
    return campo(p, "prot", "planos[].").verdad() || campo(p, "r", "planos[].").es_nulo();
}

const std::string& id_de(const Valor& p) {
    const Valor& id = campo(p, "id", "planos[].");
    if (!id.es_texto()) throw std::invalid_argument("decidir: id no es un texto");
    return id.como_texto();
}

// The file of a row, as the text of its integer index.
std::string archivo_de(const Valor& p) {
    const Valor& a = campo(p, "a", "planos[].");
    if (!a.es_numero()) throw std::invalid_argument("decidir: a no es un numero");
    return herramientas::clave_de(a);
}

}  // namespace

std::set<std::string> decidir(const Valor& m, const Valor& controles, const Valor& fijados) {
    // Step 1: controls and the two minimums.
    Regla regla;
    regla.c = ajustes::migrar(controles);
    if (!regla.c.es_mapa()) throw std::invalid_argument("decidir: los controles no son un mapa");
    const double dur_min = num_campo(m, "durMin", "");
    const Valor& planos = campo(m, "planos", "");
    if (!planos.es_lista()) throw std::invalid_argument("decidir: planos no es una lista");
    regla.md = ajustes::min_dur(dur_min, num_campo(regla.c, "dur", "controles."));
    double dur_armado = 0.5;
    const Valor aj = m.obtener("ajustes");
    if (aj.es_mapa())
        if (const Valor* d = aj.buscar("dur")) dur_armado = numero(*d, "ajustes.dur");
    regla.md_armado = ajustes::min_dur(dur_min, dur_armado);
    const double frag = num_campo(regla.c, "frag", "controles.");
    // Infinity and NaN are refused before rounding, as neither has an integer value to index FRAG
    // with. The range is checked after rounding, so 3.4 is accepted as 3 and 3.6 is refused.
    if (!std::isfinite(frag)) throw std::invalid_argument("decidir: frag fuera de 0 a 3");
    const std::int64_t pos = herramientas::redondear(frag);
    if (pos < 0 || pos > 3) throw std::invalid_argument("decidir: frag fuera de 0 a 3");
    const double lim = FRAG[static_cast<std::size_t>(pos)];

    // Step 4: base.
    const auto& filas = planos.elementos();
    std::vector<char> base(filas.size(), 0), fijos(filas.size(), 0);
    std::map<std::string, std::vector<std::size_t>> por_archivo;
    std::vector<std::string> archivo(filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i) {
        const Valor& p = filas[i];
        // Called only for its check: the last loop reads every id as text, so a bad one has to
        // throw here.
        id_de(p);
        archivo[i] = archivo_de(p);
        por_archivo[archivo[i]].push_back(i);
        fijos[i] = fijo(p);
        // The order matters: a fixed row may have null reasons, which pasa would turn into a
        // refusal, so it must not get that far.
        base[i] = fijos[i] || regla.pasa(p);
    }

    // Step 5: the per-file limit; a piece the user removed takes its place in the ranking without being in.
    if (!std::isinf(lim)) {
        for (const auto& [a, filas_a] : por_archivo) {
            struct Puesto {
                double sc, i;
                std::size_t fila;
            };
            std::vector<Puesto> cola;
            for (std::size_t i : filas_a) {
                const Valor& p = filas[i];
                // Exempt rows take no place in the ranking, so the limit neither drops them nor
                // counts them.
                if (p.obtener("exento").verdad()) continue;
                // With a limit of 2 and scores 9 (removed by the user), 8 and 7, the 7 is dropped
                // and only the 8 stays in; the removal does not let the next piece move up.
                if (base[i] || p.obtener("g") == Valor("quitado"))
                    cola.push_back({puntaje(p), num_campo(p, "i", "planos[]."), i});
            }
            // Highest score first, then earliest start; a stable sort leaves complete ties in
            // table order, which keeps the result repeatable.
            std::stable_sort(cola.begin(), cola.end(), [](const Puesto& x, const Puesto& y) {
                if (x.sc != y.sc) return x.sc > y.sc;
                return x.i < y.i;
            });
            // A fixed row past the limit stays in, and one within it still uses up a place.
            for (std::size_t k = static_cast<std::size_t>(lim); k < cola.size(); ++k)
                if (!fijos[cola[k].fila]) base[cola[k].fila] = 0;
        }
    }

    // Step 6: a file that had a chosen piece and lost them all gets back its best measured one.
    for (const auto& [a, filas_a] : por_archivo) {
        bool elegido = false, alguno = false;
        for (std::size_t i : filas_a) {
            elegido = elegido || campo(filas[i], "e", "planos[].").verdad();
            alguno = alguno || base[i];
        }
        // Files where nothing was chosen, or where some row is still in, are left alone, so at
        // most one row per file is restored.
        if (!elegido || alguno) continue;
        std::optional<std::size_t> mejor;
        double mejor_sc = 0, mejor_dur = 0;
        for (std::size_t i : filas_a) {
            const Valor& p = filas[i];
            const Valor& r = campo(p, "r", "planos[].");
            if (!r.verdad() || !r.es_mapa()) continue;
            if (num_campo(r, "exi", "r.") >= 9) continue;
            const double sc = puntaje(p);
            const double dur = num_campo(p, "f", "planos[].") - num_campo(p, "i", "planos[].");
            // Equal scores go to the longer row, and a full tie keeps the earlier one because both
            // comparisons are strict.
            if (!mejor || sc > mejor_sc || (sc == mejor_sc && dur > mejor_dur)) {
                mejor = i;
                mejor_sc = sc;
                mejor_dur = dur;
            }
        }
        // Without a measured candidate whose "exi" is under 9, the file stays out entirely.
        if (mejor) base[*mejor] = 1;
    }

    // Step 7: the pins win.
    std::map<std::string, bool> manual;
    if (!fijados.es_nulo()) {
        if (!fijados.es_lista()) throw std::invalid_argument("decidir: fijados no es una lista");
        for (const Valor& f : fijados.elementos()) {
            const Valor estado = f.obtener("estado");
            // Pins in any other state are passed over before their id is required, so they cannot
            // throw for lacking one.
            if (estado != Valor("dentro") && estado != Valor("fuera")) continue;
            const Valor& id = campo(f, "id", "fijados[].");
            if (!id.es_texto()) throw std::invalid_argument("decidir: id de un fijado no es un texto");
            // When an id is pinned more than once, the last pin in the list decides.
            manual[id.como_texto()] = estado == Valor("dentro");
        }
    }
    std::set<std::string> dentro;
    for (std::size_t i = 0; i < filas.size(); ++i) {
        const std::string& id = filas[i]["id"].como_texto();
        auto it = manual.find(id);
        // A pin replaces the computed result in both directions, even for fixed rows. The set
        // holds ids, so rows sharing one count as in as soon as one of them is.
        if (it != manual.end() ? it->second : base[i]) dentro.insert(id);
    }
    return dentro;
}

}  // namespace vion::mesa
