// A clip found in a recording along one clock line: windows of the clip's sound each placed in the recording on
// their own, and a straight line through the windows that agree. A recorder whose clock runs tens of ppm off the
// camera's smears one correlation of the whole clip (its sound lines up at a lag that slides by the drift over the
// clip), but each short window still finds a sharp peak, and together they lie on the line the drift draws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

std::optional<LineaReloj> linea_de_ajuste(std::span<const double> t, std::span<const double> d, double tol,
                                     double max_deriva, std::size_t min_puntos) {
    const std::size_t k = std::min(t.size(), d.size());
    if (k < std::max<std::size_t>(min_puntos, 2)) return std::nullopt;
    const auto dentro = [&](double a, double b) {
        std::vector<std::size_t> r;
        for (std::size_t i = 0; i < k; ++i)
            if (std::fabs(d[i] - (a + b * t[i])) <= tol) r.push_back(i);
        return r;
    };
    // Every pair of points that draws a clock's slope proposes a line; the one that most points follow wins.
    std::vector<std::size_t> mejores;
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j) {
            if (std::fabs(t[j] - t[i]) < 1e-9) continue;
            const double b = (d[j] - d[i]) / (t[j] - t[i]);
            if (std::fabs(b) > max_deriva) continue;
            auto g = dentro(d[i] - b * t[i], b);
            if (g.size() > mejores.size()) mejores = std::move(g);
        }
    if (mejores.size() < min_puntos) return std::nullopt;
    // The least-squares line through those, and the points within the tolerance of it.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        double st = 0.0, sd = 0.0;
        for (std::size_t i : mejores) st += t[i], sd += d[i];
        const double n = static_cast<double>(mejores.size());
        const double mt = st / n, md = sd / n;
        double stt = 0.0, std_ = 0.0;
        for (std::size_t i : mejores) stt += (t[i] - mt) * (t[i] - mt), std_ += (t[i] - mt) * (d[i] - md);
        const double b = stt > 0.0 ? std_ / stt : 0.0;
        LineaReloj l{md - b * mt, b, {}};
        auto g = dentro(l.desfase, l.deriva);
        if (vuelta == 1 || g == mejores) {
            if (g.size() < min_puntos || std::fabs(l.deriva) > max_deriva) return std::nullopt;
            l.puntos = std::move(g);
            return l;
        }
        mejores = std::move(g);
        if (mejores.size() < min_puntos) return std::nullopt;
    }
    return std::nullopt;
}

namespace {

struct Medidas {
    std::vector<double> ts, ds, nits;  // window start (clip second), its place less that start, its sharpness
    std::size_t medidas = 0;
};

// Windows of `cam` at most `max_ventanas`, every PASO_LINEA_S or further apart, each placed in `pro` (near `cerca`
// when given); those sharper than MIN_NITIDEZ_VOTO are kept. Near `cerca`, `pro` may be a stretch of the recording
// that starts at its sample `desde`: places are still the recording's.
Medidas medir_ventanas(std::span<const float> cam, std::span<const float> pro, int fs,
                       std::span<const std::complex<double>> B, std::optional<double> cerca, int max_ventanas,
                       std::size_t desde = 0) {
    Medidas m;
    const auto largo = static_cast<std::size_t>(VENTANA_LINEA_S * fs);
    const double span_s = static_cast<double>(cam.size() - largo) / fs;
    const double paso = std::max(PASO_LINEA_S, span_s / static_cast<double>(std::max(1, max_ventanas - 1)));
    for (double c = 0.0; c <= span_s + 1e-9; c += paso) {
        const auto i0 = static_cast<std::size_t>(c * fs);
        const std::span<const float> v = cam.subspan(i0, largo);
        double e = 0.0;
        for (float x : v) e += static_cast<double>(x) * x;
        if (!(std::sqrt(e / static_cast<double>(largo)) > 1e-5)) continue;  // silence places nothing
        double p = 0.0, nitidez = 0.0;
        if (cerca) {
            // Around where the whole clip's peak puts this window: the drift moves it by far less than RADIO.
            const double previsto = *cerca + c;
            const auto j0 = static_cast<std::int64_t>(std::floor((previsto - RADIO_LINEA_S) * fs));
            const auto j1 = static_cast<std::int64_t>(std::ceil((previsto + VENTANA_LINEA_S + RADIO_LINEA_S) * fs));
            const auto d = static_cast<std::int64_t>(desde);
            if (j0 < d || j1 > d + static_cast<std::int64_t>(pro.size())) continue;
            const auto tramo = pro.subspan(static_cast<std::size_t>(j0 - d), static_cast<std::size_t>(j1 - j0));
            const auto [lag, n] = ubicar(v, tramo, fs, BANDA_GCC, 1.0);
            p = static_cast<double>(j0) / fs + lag, nitidez = n;
        } else {
            const auto [lag, n] = ubicar(v, pro, fs, BANDA_GCC, 1.0, B);
            p = lag, nitidez = n;
        }
        ++m.medidas;
        if (!(nitidez >= MIN_NITIDEZ_VOTO)) continue;
        m.ts.push_back(c), m.ds.push_back(p - c), m.nits.push_back(nitidez);
    }
    return m;
}

// The line the measured windows lie on, if any.
std::optional<LineaVentanas> linea_de_medidas(const Medidas& m) {
    const auto l = linea_de_ajuste(m.ts, m.ds, TOL_LINEA_S, MAX_DERIVA_LINEA, MIN_VENTANAS_LINEA);
    if (!l) return std::nullopt;
    std::vector<double> suyas;
    for (std::size_t i : l->puntos) suyas.push_back(m.nits[i]);
    return LineaVentanas{l->desfase, l->deriva, l->puntos.size(), m.medidas, numeros::mediana(suyas)};
}

}  // namespace

std::optional<LineaVentanas> linea_de_ventanas(std::span<const float> cam, std::span<const float> pro, int fs,
                                               std::span<const std::complex<double>> B, std::optional<double> cerca) {
    const auto largo = static_cast<std::size_t>(VENTANA_LINEA_S * fs);
    if (cam.size() < largo || pro.size() < static_cast<std::size_t>(fs)) return std::nullopt;
    if (!cerca) {
        // Over the whole file a few long pieces of the clip find where it is (one lying in the part the file
        // covers is enough; the drift smears a piece far less than the whole clip); its windows then tell.
        const std::size_t n = std::max<std::size_t>(largo, cam.size() / static_cast<std::size_t>(TROZOS_BUSQUEDA));
        std::vector<std::pair<double, double>> candidatos;  // (sharpness, where clip second 0 would be)
        for (std::size_t i0 = 0; i0 + n <= cam.size(); i0 += n) {
            const auto [lag, nitidez] = ubicar(cam.subspan(i0, n), pro, fs, BANDA_GCC, 1.0, B);
            if (nitidez >= MIN_NITIDEZ_VOTO) candidatos.emplace_back(nitidez, lag - static_cast<double>(i0) / fs);
        }
        std::sort(candidatos.begin(), candidatos.end(), std::greater<>());
        std::vector<double> vistos;
        for (const auto& [nit, pos] : candidatos) {
            if (std::any_of(vistos.begin(), vistos.end(),
                            [pos = pos](double v) { return std::fabs(v - pos) < RADIO_LINEA_S / 2; }))
                continue;
            vistos.push_back(pos);
            if (auto l = linea_de_ventanas(cam, pro, fs, B, pos)) return l;
        }
        return std::nullopt;
    }
    return linea_de_medidas(medir_ventanas(cam, pro, fs, B, cerca, MAX_VENTANAS_LINEA));
}

std::optional<LineaVentanas> linea_de_ventanas_en_tramo(std::span<const float> cam, std::span<const float> pro,
                                                        std::size_t desde, int fs, double cerca) {
    const auto largo = static_cast<std::size_t>(VENTANA_LINEA_S * fs);
    if (cam.size() < largo || pro.size() < static_cast<std::size_t>(fs)) return std::nullopt;
    return linea_de_medidas(medir_ventanas(cam, pro, fs, {}, cerca, MAX_VENTANAS_LINEA, desde));
}

}  // namespace vion::soundbench
