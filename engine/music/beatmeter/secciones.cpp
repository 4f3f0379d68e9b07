// Section labels: a chorus repeats (its chroma like that of a section that is not its neighbour), is loud and
// lies in the middle of the song; a quiet first section is the intro, a quiet last one the outro.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "music/beatmeter.h"

namespace vion::beatmeter {

// Gives every section of a song a label and a confidence score. Each section is scored from three
// parts: its best chroma match among sections at least two places away, its energy against the
// loudest one, and its place in the song. The scores pick the choruses, and a last pass in time
// order lets intro or outro override them. bounds_t needs one entry more than sec_energy, since
// section i runs from bound i to bound i + 1.
Valor _label_sections(const std::vector<double>& bounds_t, const std::vector<double>& sec_energy,
                      const std::vector<std::vector<double>>& sec_chroma, double duration) {
    Valor r = Valor::lista();
    if (sec_energy.empty()) return r;
    const std::size_t n = sec_energy.size();
    auto cos = [](const std::vector<double>& a, const std::vector<double>& b) {
        double d = 0.0, na = 0.0, nb = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            d += a[i] * b.at(i);
            na += a[i] * a[i];
            nb += b[i] * b[i];
        }
        na = std::sqrt(na);
        nb = std::sqrt(nb);
        if (na <= 1e-9 || nb <= 1e-9) return 0.0;
        return d / (na * nb);
    };
    double peak = *std::max_element(sec_energy.begin(), sec_energy.end());
    if (peak == 0) peak = 1.0;
    std::vector<double> orden = sec_energy;
    std::sort(orden.begin(), orden.end());
    // Upper median: of 4 energies it takes the third smallest, and of two sections the quieter one
    // counts as below it.
    const double med = orden[n / 2];
    std::vector<double> scores;
    for (std::size_t i = 0; i < n; ++i) {
        double rep = 0.0;
        bool hay = false;
        for (std::size_t j = 0; j < n; ++j)
            if ((i > j ? i - j : j - i) >= 2) {
                const double c = cos(sec_chroma.at(i), sec_chroma.at(j));
                // The first cosine is taken as it is, so a negative best match stays negative
                // instead of being lifted to 0.
                rep = hay ? std::max(rep, c) : c;
                hay = true;
            }
        const double center = (bounds_t.at(i) + bounds_t.at(i + 1)) / 2.0 / std::max(duration, 1e-6);
        const double off = center < 0.25 ? 0.25 - center : std::max(0.0, center - 0.75);
        // A center of 0.1 lies 0.15 outside the middle half of the song: 1.0 - 2.8 * 0.15 = 0.58.
        const double position = std::max(0.3, 1.0 - 2.8 * off);
        scores.push_back(0.4 * rep + 0.4 * sec_energy[i] / peak + 0.2 * position);
    }
    std::vector<std::size_t> ranked(n);
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    const std::size_t k = std::max<std::size_t>(1, n / 3);
    std::vector<bool> chorus(n, false);
    // The best score becomes a chorus whatever its value; the others in the top third also need
    // 0.65. With 9 sections that makes at most 3.
    chorus[ranked[0]] = true;
    for (std::size_t p = 1; p < k && p < n; ++p)
        if (scores[ranked[p]] >= 0.65) chorus[ranked[p]] = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = sec_energy[i];
        std::string label = chorus[i] ? "chorus" : "verse";
        if (i == 0 && e < med)
            label = "intro";
        else if (i == n - 1 && e < med)
            label = "outro";
        r.agregar(Valor::mapa({{"start", herramientas::redondear(bounds_t[i], 3)},
                               {"end", herramientas::redondear(bounds_t[i + 1], 3)},
                               {"label", label},
                               {"energy", herramientas::redondear(e, 4)},
                               {"chorus_confidence", herramientas::redondear(scores[i], 3)}}));
    }
    return r;
}

}  // namespace vion::beatmeter
