// The clock drift of one recording as the readers of the results show it.
#include <algorithm>
#include <vector>

#include "audio/soundbench.h"

namespace vion::soundbench {

using herramientas::Valor;

// Tries the sources in order and returns at the first that answers: the recording's own fine sync,
// a fine entry in `detalle`, the clips' median, the inherited drift. A result of 0.0 can thus be a
// measured zero or no figure at all.
double deriva_de(const Valor& ficha) {
    const Valor s = ficha.obtener("sincronia").es_mapa() ? ficha.obtener("sincronia") : Valor::mapa();
    // A boolean passes as a number; anything else falls through to the next source.
    auto numero = [](const Valor& x) { return x.es_numero() || x.es_bool(); };
    if (s.obtener("estado") == Valor("fino") && numero(s.obtener("deriva_ppm"))) return s["deriva_ppm"].como_real();
    const Valor det = s.obtener("detalle");
    if (det.es_mapa())
        for (const auto& [cam, e] : det.entradas())
            if (e.obtener("estado") == Valor("fino") && numero(e.obtener("deriva_ppm"))) return e["deriva_ppm"].como_real();
    std::vector<double> xs;
    const Valor pc = s.obtener("por_clip");
    if (pc.es_mapa())
        for (const auto& [clip, e] : pc.entradas())
            // A per-clip drift of exactly 0 says nothing here.
            if (e.obtener("ok").verdad() && numero(e.obtener("deriva_ppm")) && e["deriva_ppm"].como_real() != 0.0)
                xs.push_back(e["deriva_ppm"].como_real());
    // The median keeps one outlying clip from pulling the result: 10, 12, 40 give 12, and 10, 12,
    // 14, 40 give 13.
    if (!xs.empty()) {
        std::sort(xs.begin(), xs.end());
        const std::size_t m = xs.size() / 2;
        return xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2.0;
    }
    const Valor h = s.obtener("deriva_heredada_ppm");
    if (h.verdad() && numero(h)) return h.como_real();
    return 0.0;
}

}  // namespace vion::soundbench
