// Short moments at the strongest reactions and the score peaks of a long region.
#include <algorithm>
#include <cmath>

#include "analysis/trimming/interno.h"

namespace vion::trimming {

using herramientas::redondear;
using namespace detail;

std::vector<Tramo> elegir_momentos(const Valor& serie, double region_start, double region_end, const Valor& reacciones,
                                   double min_dur, double dur, double gap, std::optional<std::int64_t> max_n) {
    const std::vector<Muestra> sub = muestras_en(serie, region_start, region_end);
    if (sub.empty()) return {};
    std::vector<double> vals;
    for (const auto& x : sub) vals.push_back(x.score);
    // Only this copy is sorted; sub keeps the order of the series, which the neighbour test below
    // needs.
    std::sort(vals.begin(), vals.end(), menor);
    // A flat region has no moments.
    if (vals.back() - vals.front() < 0.05) return {};
    // The threshold is the score 60% of the way up the sorted list, but at least 0.65. With 11
    // samples k is 6, so a seventh-lowest score of 0.72 gives 0.72, while 0.5 gives 0.65.
    const auto k = herramientas::redondear(static_cast<double>(vals.size() - 1) * 0.6);
    const double umbral = std::max(0.65, vals[static_cast<std::size_t>(k)]);

    // Peaks: at least the threshold and at least both neighbours, so every sample of a flat top counts.
    std::vector<Muestra> picos;
    // The first and last samples in the region have one neighbour to beat, so a score still rising
    // at the border counts as a peak.
    for (std::size_t i = 0; i < sub.size(); ++i) {
        const double v = sub[i].score;
        if (v >= umbral && (i == 0 || v >= sub[i - 1].score) && (i + 1 == sub.size() || v >= sub[i + 1].score))
            picos.push_back(sub[i]);
    }

    // Strong reactions come first, even where the score is lower.
    std::vector<std::pair<double, double>> aud;  // (strength, instant)
    if (reacciones.verdad()) {
        for (const Valor& r : reacciones.elementos()) {
            const double fuerza = real_o(r, "strength", 0.0);
            // Written as a negation so that a NaN strength is dropped too; a missing one reads as
            // 0.0 and also goes.
            if (!(fuerza >= 0.7)) continue;
            // A peak at 0.0 is a real time and is kept. Without one the midpoint stands in: a
            // reaction from 12 to 16 gives 14.
            const auto pico = instante(r, "peak_t");
            const double t = pico ? *pico : (r["start"].como_real() + r["end"].como_real()) / 2;
            if (region_start <= t && t <= region_end) aud.emplace_back(fuerza, t);
        }
    }
    // Strongest first, and the earlier one first among equals; the swapped arguments make the
    // first key descend.
    std::stable_sort(aud.begin(), aud.end(), [](const auto& a, const auto& b) {
        return menor(b.first, a.first) || (!menor(a.first, b.first) && menor(a.second, b.second));
    });
    std::stable_sort(picos.begin(), picos.end(), [](const Muestra& a, const Muestra& b) {
        return menor(b.score, a.score) || (!menor(a.score, b.score) && menor(a.t, b.t));
    });
    std::vector<double> candidatos;
    for (const auto& x : aud) candidatos.push_back(x.second);
    for (const auto& x : picos) candidatos.push_back(x.t);

    // A region of 25 s allows four moments, one of 5 s still allows one.
    const std::int64_t tope = max_n && *max_n != 0
                                  ? *max_n
                                  : std::max<std::int64_t>(
                                        1, static_cast<std::int64_t>(std::floor((region_end - region_start) / 6)));
    std::vector<Tramo> elegidos;
    // Greedy: a candidate is taken only if it keeps its distance from all those already taken, so
    // the order of the list decides conflicts. With dur 2.5 and gap 4, a peak at 10 takes 9.0 to
    // 11.5; one at 16 would start at 15.0, too near, while one at 17 starts at 16.0 and fits.
    for (double t : candidatos) {
        const auto [ws, we] = _window_around(t, region_start, region_end, dur);
        const auto [a, b] = _expand_to(ws, we, min_dur, region_start, region_end);
        // The bindings are copied into named captures because C++17 does not let a lambda capture
        // structured bindings directly.
        const bool libre = std::all_of(elegidos.begin(), elegidos.end(), [&, a = a, b = b](const Tramo& x) {
            return b <= x.first - gap || a >= x.second + gap;
        });
        if (!libre) continue;
        elegidos.emplace_back(redondear(a, 3), redondear(b, 3));
        if (static_cast<std::int64_t>(elegidos.size()) >= tope) break;
    }
    // Moments were accepted by priority; callers get them in time order.
    std::sort(elegidos.begin(), elegidos.end());
    return elegidos;
}

}  // namespace vion::trimming
