// A clip's opening audio and how alike two excerpts sound, for placing a clip in its recording session.
#include <algorithm>
#include <cmath>

#include "layers/fft.h"
#include "layers/reconocedor.h"
#include "layers/sync/interno.h"

namespace vion::sync {
namespace {

// Loudness steps of the comparison, per second, and the trend taken away (values either side).
constexpr int PASOS_HZ = 20;
constexpr std::ptrdiff_t MEDIA_LENTA = 10;
// Two excerpts are compared only where they share at least half of the shorter one.
constexpr double SOLAPE_MIN = 0.5;
// Offsets closer than this to the best one are the same match, not a rival.
constexpr double AISLADO_S = 1.0;

std::vector<double> niveles(const std::vector<float>& a, int sr) {
    const auto paso = static_cast<std::size_t>(std::max(1, sr / PASOS_HZ));
    std::vector<double> x;
    for (std::size_t i = 0; i + paso <= a.size(); i += paso)
        x.push_back(std::max(-80.0, detail::nivel_db(std::span<const float>(a).subspan(i, paso))));
    std::vector<double> v(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(i) - MEDIA_LENTA));
        const auto hi = std::min(x.size(), i + static_cast<std::size_t>(MEDIA_LENTA) + 1);
        double s = 0.0;
        for (std::size_t j = lo; j < hi; ++j) s += x[j];
        v[i] = x[i] - s / static_cast<double>(hi - lo);
    }
    return v;
}

}  // namespace

std::vector<float> _extract_audio(const std::string& path, double duration_s) {
    if (!(duration_s > 0.0)) return {};
    try {
        return reconocedor::decodificar(path, 0.0, duration_s);
    } catch (const std::exception&) {
        return {};
    }
}

std::pair<double, double> _rms_correlate(const std::vector<float>& a, const std::vector<float>& b, int sr) {
    if (sr <= 0) return {0.0, 0.0};
    if (detail::nivel_db(a) < detail::SILENCIO_DB || detail::nivel_db(b) < detail::SILENCIO_DB) return {0.0, 0.0};
    const auto x = niveles(a, sr), y = niveles(b, sr);
    const std::size_t corto = std::min(x.size(), y.size());
    if (corto < 2 * PASOS_HZ) return {0.0, 0.0};  // under two seconds
    // Normalised correlation at every shift where both share enough (plain sums: the excerpts are short).
    const auto minimo = static_cast<std::size_t>(std::ceil(SOLAPE_MIN * static_cast<double>(corto)));
    const auto nx = static_cast<std::ptrdiff_t>(x.size()), ny = static_cast<std::ptrdiff_t>(y.size());
    std::vector<double> r(static_cast<std::size_t>(nx + ny - 1), -2.0);
    // At shift k, a's step i meets b's step i + k.
    for (std::ptrdiff_t k = -(nx - 1); k <= ny - 1; ++k) {
        const std::ptrdiff_t i0 = std::max<std::ptrdiff_t>(0, -k), i1 = std::min(nx, ny - k);
        if (i1 - i0 < static_cast<std::ptrdiff_t>(minimo)) continue;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (std::ptrdiff_t i = i0; i < i1; ++i) {
            const double p = x[static_cast<std::size_t>(i)], q = y[static_cast<std::size_t>(i + k)];
            sx += p;
            sy += q;
            sxx += p * p;
            syy += q * q;
            sxy += p * q;
        }
        const double c = static_cast<double>(i1 - i0);
        const double vx = sxx - sx * sx / c, vy = syy - sy * sy / c;
        if (vx > 1e-9 && vy > 1e-9) r[static_cast<std::size_t>(k + nx - 1)] = (sxy - sx * sy / c) / std::sqrt(vx * vy);
    }
    const auto it = std::max_element(r.begin(), r.end());
    if (*it < -1.5) return {0.0, 0.0};
    const auto j1 = static_cast<std::ptrdiff_t>(it - r.begin());
    double segundo = 0.0;
    const auto aislado = static_cast<std::ptrdiff_t>(AISLADO_S * PASOS_HZ);
    for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(r.size()); ++j)
        if (std::abs(j - j1) > aislado) segundo = std::max(segundo, r[static_cast<std::size_t>(j)]);
    // The best match's lead over the best rival: an unrelated sound's best shift barely beats its others.
    const double mejor = *it;
    const double similitud = mejor > segundo ? (mejor - segundo) / (1.0 - segundo) : 0.0;
    const double lag = static_cast<double>(j1 - (nx - 1)) / PASOS_HZ;
    return {lag, std::clamp(similitud, 0.0, 1.0)};
}

}  // namespace vion::sync
