// Whether a camera clip's sound really sits at one proposed place of a recording: the uniqueness of its windows'
// peaks, the short rule for clips of a few seconds, the strict rule over the full clip measurement, the inherited
// rule that reads its own span of the recording, the general short-piece rule and its veto of a dropout at a clip's
// edge. None of them writes anything; every failed check is an absent answer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"

namespace vion::soundbench {
namespace {

// A window or clip at most this loud is silence.
constexpr double SILENCIO_RMS = 3e-4;

// nearbyint follows the current rounding mode, by default halves to the even number: 2.5 gives 2
// and 3.5 gives 4.
std::int64_t cercano(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

// Squares are added in double so a long clip does not lose its quiet samples to rounding. An empty
// span gives 0, which every caller here reads as silence.
double rms(std::span<const float> a) {
    if (a.empty()) return 0.0;
    double s = 0.0;
    for (float x : a) s += static_cast<double>(x) * x;
    return std::sqrt(s / static_cast<double>(a.size()));
}

// pro[i, j) cut at both ends of the array.
std::span<const float> rebanada(std::span<const float> pro, std::int64_t i, std::int64_t j) {
    const auto n = static_cast<std::int64_t>(pro.size());
    // `i` is cut first and `j` then held at or above it, so the length is never negative. A slice
    // cut at the front would start later than asked and shift the lag measured in it, hence the
    // callers' own tests for a negative start.
    i = std::clamp<std::int64_t>(i, 0, n);
    j = std::clamp<std::int64_t>(j, i, n);
    return pro.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i));
}

}  // namespace

// Cuts the clip into windows laid end to end and looks for each one around where `off` puts it.
// The place holds when enough windows have a sharp peak and a large enough share of those peaks
// are both unrivalled and at the expected lag.
bool picos_unicos(std::span<const float> cam, std::span<const float> pro, double off, int fs, double ventana_s,
                  double busqueda_s) {
    const auto w = static_cast<std::int64_t>(ventana_s * fs);
    const auto m = static_cast<std::int64_t>(busqueda_s * fs);
    const auto largo = static_cast<std::int64_t>(cam.size()), total = static_cast<std::int64_t>(pro.size());
    if (w <= 0) return false;
    int n = 0, ok = 0;
    for (std::int64_t k = 0; k <= largo - w; k += w) {
        const auto a = cam.subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(w));
        // The slice begins `busqueda_s` early, so a window in its right place has a lag of exactly
        // `busqueda_s`. With `off` at 10 s, the window at 20 s and a search of 2 s, the slice
        // starts at 28 s and the expected lag is 2 s.
        const std::int64_t j = cercano(off * fs) + k - m;
        if (j < 0 || total - j < w + 2 * m || rms(a) <= SILENCIO_RMS) continue;
        const PicoGcc r = gcc_phat_unico(a, rebanada(pro, j, j + w + 2 * m), fs, 2 * busqueda_s);
        // A blurred peak is no evidence either way and stays out of `n`; a sharp one with a strong
        // rival or a wrong lag is counted and weighs against.
        if (r.nitidez < MIN_NITIDEZ) continue;
        ++n;
        if (r.rival <= MAX_SEGUNDO_PICO && std::abs(r.retardo_s - busqueda_s) <= TOL_VENTANAS_CLIP) ++ok;
    }
    return n >= MIN_VENTANAS && ok >= MIN_ACUERDO_CLIP * n;
}

// Finds the place within ±R of `h`, then has it confirmed by overlapping windows, by separate
// bands and by a wider search. One refusal ends it.
std::optional<double> confirmar_corto(std::span<const float> cam, std::span<const float> pro, double h, int fs) {
    const double R = HEREDADO_RADIO_S, A = ANCHO_CORTO_S;
    const auto L = static_cast<std::int64_t>(cam.size()), total = static_cast<std::int64_t>(pro.size());
    const std::int64_t j0 = cercano((h - R) * fs), ja = cercano((h - A) * fs);
    const auto ancho = static_cast<std::int64_t>(2 * A * fs);
    // The ±A slice needed by the last check must fit whole, so a clip too near either end of `pro`
    // is refused before any correlation.
    if (j0 < 0 || ja < 0 || ja + L + ancho > total || rms(cam) <= SILENCIO_RMS) return std::nullopt;
    const auto b = rebanada(pro, j0, j0 + L + static_cast<std::int64_t>(2 * R * fs));
    const PicoGcc g = gcc_phat_unico(cam, b, fs, 2 * R);
    const double d = g.retardo_s;
    // The lag counts from the slice's start at h − R. If R were 1 s, `h` 30 s and the lag 1.25 s,
    // the place would be 30.25 s.
    const double pos = h + d - R;
    if (std::abs(pos - h) > R || g.nitidez < MIN_NITIDEZ || g.rival > MAX_SEGUNDO_PICO) return std::nullopt;

    // 1 s windows overlapping by half, each searched ±0.5 s around where `pos` puts it.
    const std::int64_t w = fs, m = fs / 2, paso = w / 2;
    int n = 0, ok = 0;
    // A 3 s clip gives five windows, at 0, 0.5, 1, 1.5 and 2 s; one under a second gives none.
    for (std::int64_t k = 0; k <= L - w; k += paso) {
        const auto a = cam.subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(w));
        const std::int64_t j = cercano(pos * fs) + k - m;
        if (j < 0 || j + w + 2 * m > total || rms(a) <= SILENCIO_RMS) continue;
        const PicoGcc r = gcc_phat_unico(a, rebanada(pro, j, j + w + 2 * m), fs, 1.0);
        if (r.nitidez < MIN_NITIDEZ) continue;
        ++n;
        if (std::abs(r.retardo_s - 0.5) <= TOL_VENTANAS_CLIP && r.rival <= MAX_SEGUNDO_PICO) ++ok;
    }
    if (n < MIN_VENTANAS_CORTO || ok < MIN_ACUERDO_CLIP * n) return std::nullopt;

    // Each band must find the same lag in the same slice; only the lag is compared, not the band's
    // sharpness or rival.
    for (const Banda& banda : BANDAS_CORTO)
        if (std::abs(gcc_phat_unico(cam, b, fs, 2 * R, 0.7, banda).retardo_s - d) > TOL_VENTANAS_CLIP)
            return std::nullopt;

    // Last and costliest: no better place within ±A.
    const PicoGcc ancha = gcc_phat_unico(cam, rebanada(pro, ja, ja + L + ancho), fs, 2 * A);
    // The wide lag counts from h − A and is brought to the same scale before comparing. It only
    // confirms: the value returned is the one from the narrow search.
    if (std::abs(h + ancha.retardo_s - A - pos) <= CUADRO_S && ancha.rival <= MAX_SEGUNDO_PICO) return pos;
    return std::nullopt;
}

// Clips under MIN_CLIP_PROPIO_S go straight to the short rule. Longer ones need the full
// measurement, in one piece, near `h` and with unique window peaks; if that fails, only those up
// to ANCHO_CORTO_S get a second try by the short rule.
std::optional<double> regla_estricta(std::span<const float> cam, std::span<const float> pro, double h, int fs,
                                     std::optional<double> tol_env) {
    const auto L = static_cast<double>(cam.size());
    if (L < MIN_CLIP_PROPIO_S * fs) return confirmar_corto(cam, pro, h, fs);
    const herramientas::Valor r = medir_clip(cam, pro, h, fs, tol_env);
    const herramientas::Valor pos = r.obtener("pos_s");
    const herramientas::Valor tramos = r.obtener("tramos");
    if (r.obtener("ok") == herramientas::Valor(true) && !tramos.verdad() && pos.es_numero() &&
        std::abs(pos.como_real() - h) <= HEREDADO_RADIO_S && picos_unicos(cam, pro, pos.como_real(), fs))
        return pos.como_real();
    if (L <= ANCHO_CORTO_S * fs) return confirmar_corto(cam, pro, h, fs);
    return std::nullopt;
}

std::optional<double> _confirmar_heredado(std::span<const float> cam, const std::string& ruta, double h, int fs,
                                          std::optional<double> tol_env) {
    const double m = BUSQUEDA_CLIP_S + BUSQUEDA_S + HEREDADO_RADIO_S;
    // The rule works in seconds of the span read, so `base` is taken from `h` and added back to
    // the answer. With m = 10, h = 100 reads from 90 and asks about 10; h = 3 reads from 0 and
    // asks about 3.
    const double base = std::max(0.0, h - m);
    const auto pro = pcm(ruta, base, static_cast<double>(cam.size()) / fs + 2 * m, fs);
    if (!pro) return std::nullopt;
    const auto p = regla_estricta(cam, *pro, h - base, fs, tol_env);
    if (!p) return std::nullopt;
    return base + *p;
}

std::optional<double> regla_corta(std::span<const float> cam, std::span<const float> pro, double off0, int fs) {
    const auto L = static_cast<double>(cam.size());
    if (L < MIN_PEDAZO_CORTO_S * fs || L > MAX_CORTO_GENERAL_S * fs) return std::nullopt;
    // The short rule only searches ±R, so `off0` is first refined into a closer starting point.
    const double h = ubicar_clip(cam, pro, off0, fs).first;
    const auto p = confirmar_corto(cam, pro, h, fs);
    if (!p || borde_corrido(cam, pro, *p, fs)) return std::nullopt;
    return p;
}

bool _borde_en_desvios(const std::vector<double>& desvios) {
    const auto corrido = [](auto ini, auto fin) {
        std::vector<double> racha;
        // The run stops at the first window within tolerance, so only a shift that reaches the
        // clip's very edge counts.
        for (auto it = ini; it != fin && std::abs(*it) > TOL_VENTANAS_CLIP; ++it) racha.push_back(*it);
        if (racha.size() < static_cast<std::size_t>(MIN_VENTANAS_BORDE)) return false;
        const auto [lo, hi] = std::minmax_element(racha.begin(), racha.end());
        // Deviations that agree mean a piece moved as a whole; scattered ones are just bad peaks.
        // With a tolerance of 0.05, a run of 0.20, 0.21, 0.19 is a shift, while 0.2, −0.3, 0.4 is
        // not.
        return *hi - *lo <= TOL_VENTANAS_CLIP;
    };
    return corrido(desvios.begin(), desvios.end()) || corrido(desvios.rbegin(), desvios.rend());
}

// Measures again the windows of the short rule at `pos`, keeping how far each strays, in clip
// order. Silent, blurred or out-of-range windows leave no entry, so neighbours in the list may lie
// further apart in the clip.
bool borde_corrido(std::span<const float> cam, std::span<const float> pro, double pos, int fs) {
    const std::int64_t w = fs, m = fs / 2, paso = w / 2;
    const auto L = static_cast<std::int64_t>(cam.size()), total = static_cast<std::int64_t>(pro.size());
    std::vector<double> desvios;
    for (std::int64_t k = 0; k <= L - w; k += paso) {
        const auto a = cam.subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(w));
        const std::int64_t j = cercano(pos * fs) + k - m;
        if (j < 0 || j + w + 2 * m > total || rms(a) <= SILENCIO_RMS) continue;
        const PicoGcc r = gcc_phat_unico(a, rebanada(pro, j, j + w + 2 * m), fs, 1.0);
        if (r.nitidez >= MIN_NITIDEZ) desvios.push_back(r.retardo_s - 0.5);
    }
    return _borde_en_desvios(desvios);
}

}  // namespace vion::soundbench
