// A long region cut at the valleys of the scene's highlight score.
#include <algorithm>

#include "analysis/trimming/interno.h"

namespace vion::trimming {

using herramientas::redondear;
using namespace detail;

std::vector<Tramo> partir_en_valles(const Valor& serie, double region_start, double region_end, double min_dur,
                                    double profundidad, std::optional<double> hueco) {
    const double ancho = hueco.value_or(VISIBLE_CUT_GAP);
    const std::vector<Muestra> m = muestras_en(serie, region_start, region_end);
    if (m.size() < 3) return {{region_start, region_end}};
    const std::size_t n = m.size();

    // Local minima: on a level bottom only the sample before the score rises.
    std::vector<std::size_t> minimos;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (m[i].score <= m[i - 1].score && m[i].score < m[i + 1].score) minimos.push_back(i);

    auto mayor = [&](std::size_t desde, std::size_t hasta) {
        double x = m[desde].score;
        for (std::size_t j = desde + 1; j <= hasta; ++j) x = std::max(x, m[j].score);
        return x;
    };
    // A valley lies `profundidad` below the highest score on each side: back to the last valley, on to the next
    // local minimum.
    std::vector<double> cortes;
    std::size_t prev = 0;
    for (std::size_t k = 0; k < minimos.size(); ++k) {
        const std::size_t i = minimos[k];
        const std::size_t next = k + 1 < minimos.size() ? minimos[k + 1] : n - 1;
        if (m[i].score <= std::min(mayor(prev, i), mayor(i, next)) - profundidad) {
            cortes.push_back(m[i].t);
            prev = i;
        }
    }

    std::vector<Tramo> piezas;
    double a = region_start;
    for (double t : cortes) {
        const double b = t - ancho / 2;
        if (b - a >= min_dur) {
            piezas.emplace_back(redondear(a, 3), redondear(b, 3));
            a = t + ancho / 2;
        } else if (piezas.empty()) {
            // A stretch too short before the first kept cut is left out.
            a = t + ancho / 2;
        }
        // Otherwise the short stretch joins the next one and this valley is not cut.
    }
    if (region_end - a >= min_dur) piezas.emplace_back(redondear(a, 3), redondear(region_end, 3));
    if (piezas.empty()) return {{region_start, region_end}};
    return piezas;
}

}  // namespace vion::trimming
