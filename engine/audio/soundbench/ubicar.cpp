// Where a clip's sound starts inside a recording, by one whitened correlation of the whole (tapered) clip.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "layers/fft.h"

namespace vion::soundbench {
namespace {

template <class T>
std::vector<double> suavizar(std::span<const T> x, int fs, double s) {
    // The ramp is capped at half the signal so the two fades never overlap: at 16000 Hz and 0.1 s
    // it is 1600 samples, but a piece of 1000 samples gets 500 at each end.
    std::vector<double> y(x.begin(), x.end());
    const auto k = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(s * fs), static_cast<std::int64_t>(x.size() / 2)));
    // A ramp of one sample would divide by k - 1 = 0 below, so such short pieces come back as they
    // are.
    if (k < 2) return y;
    for (std::size_t j = 0; j < k; ++j) {
        const double r = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(k - 1));
        y[j] *= r;
        y[y.size() - 1 - j] *= r;
    }
    return y;
}

// The spectrum at length `n` of `a` tapered and less its mean, as ubicar correlates it.
std::vector<std::complex<double>> espectro_de_a(std::span<const float> a, int fs, std::size_t n) {
    auto ca = suavizar(a, fs, 0.1);
    double media = 0.0;
    // The mean is taken after the taper, so what gets transformed sums to zero; taken before, the
    // fades would bring an offset back.
    for (double v : ca) media += v;
    if (!ca.empty()) media /= static_cast<double>(ca.size());
    for (double& v : ca) v -= media;
    return fft::directa(std::span<const double>(ca), n);
}

template <class T>
std::pair<double, double> ubicar_t(std::span<const float> a, std::span<const T> b, int fs,
                                   std::optional<Banda> banda, double beta, std::span<const std::complex<double>> B,
                                   EspectrosDeA* espectros = nullptr, const EspectrosDeA* listos = nullptr) {
    // Padding to at least both lengths together keeps the circular correlation from wrapping one
    // end onto the other: 48000 and 144000 samples give 262144.
    std::size_t n = 1;
    while (n < a.size() + b.size()) n <<= 1;
    std::vector<std::complex<double>> propio;
    // A ready half spectrum of b holds n / 2 + 1 values, so 131073 of them mean length 262144. It
    // serves only if that is long enough, and its length then replaces n so both spectra match.
    if (!B.empty() && 2 * (B.size() - 1) >= n) {
        n = 2 * (B.size() - 1);
    } else {
        const auto cb = suavizar(b, fs, 0.1);
        propio = fft::directa(std::span<const double>(cb), n);
        B = propio;
    }
    std::vector<std::complex<double>> r;
    if (listos) {
        // A read-only set cannot be filled here, so the spectrum at exactly this n must have been
        // prepared beforehand.
        r = listos->at(n);
    } else if (espectros) {
        // The key is the length alone, so one set must serve a single a at a single rate. The
        // entry is copied into r because the whitening overwrites r.
        auto& hecho = (*espectros)[n];
        if (hecho.empty()) hecho = espectro_de_a(a, fs, n);
        r = hecho;
    } else {
        r = espectro_de_a(a, fs, n);
    }
    const double hz = static_cast<double>(fs) / static_cast<double>(n);
    blanquear_cruzado(r, B, r, hz, beta, banda);
    // The clip's own spectrum and samples are not held through the inverse transform (two minutes of a clip
    // against three of the recording are transforms of 8 M values).
    B = {};
    std::vector<std::complex<double>>().swap(propio);
    const auto cc = fft::inversa(std::span<const std::complex<double>>(r), n);
    // Negative lags sit at the end of the circular result and are moved to the front, so v[antes]
    // is lag 0. With 48000 and 144000 samples, v runs from lag -24000 to 119999, which keeps at
    // least half of a inside b.
    const std::size_t antes = a.size() / 2;
    const std::size_t despues = std::min(n - antes, std::max<std::size_t>(1, b.size() > antes ? b.size() - antes : 0));
    std::vector<double> v;
    v.reserve(antes + despues);
    v.insert(v.end(), cc.end() - static_cast<std::ptrdiff_t>(antes), cc.end());
    v.insert(v.end(), cc.begin(), cc.begin() + static_cast<std::ptrdiff_t>(despues));
    const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    // The 5 ms around the peak (80 samples a side at 16000 Hz) stay out of the noise, or the
    // peak's own flanks would lower its sharpness.
    const auto ex = static_cast<std::size_t>(0.005 * fs);
    std::vector<double> resto(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i > ex ? i - ex : 0));
    if (i + ex < v.size()) resto.insert(resto.end(), v.begin() + static_cast<std::ptrdiff_t>(i + ex), v.end());
    const double ruido = resto.empty() ? 0.0 : numeros::desviacion(resto);
    // With antes at 24000, a peak at index 40000 is 1.0 s at 16000 Hz. A flat or empty remainder
    // gives sharpness 0 instead of a division by almost nothing.
    return {(static_cast<double>(i) - static_cast<double>(antes)) / fs, ruido > 1e-12 ? v[i] / ruido : 0.0};
}

}  // namespace

std::vector<double> _suavizar_bordes(std::span<const float> x, int fs, double s) { return suavizar(x, fs, s); }
std::vector<double> _suavizar_bordes(std::span<const double> x, int fs, double s) { return suavizar(x, fs, s); }

std::pair<double, double> ubicar(std::span<const float> a, std::span<const float> b, int fs,
                                 std::optional<Banda> banda, double beta, std::span<const std::complex<double>> B) {
    return ubicar_t(a, b, fs, banda, beta, B);
}
std::pair<double, double> ubicar(std::span<const float> a, std::span<const double> b, int fs,
                                 std::optional<Banda> banda, double beta, std::span<const std::complex<double>> B) {
    return ubicar_t(a, b, fs, banda, beta, B);
}

// Adds a spectrum to the set at each new length, so calls running at once must not share it
// through this overload.
std::pair<double, double> ubicar_en_bloque(std::span<const float> a, std::span<const float> b, int fs,
                                          std::optional<Banda> banda, double beta, EspectrosDeA& espectros) {
    return ubicar_t(a, b, fs, banda, beta, {}, &espectros);
}

// Only reads the set, but a caller holding it as non-const gets the filling overload instead.
std::pair<double, double> ubicar_en_bloque(std::span<const float> a, std::span<const float> b, int fs,
                                          std::optional<Banda> banda, double beta, const EspectrosDeA& espectros) {
    return ubicar_t(a, b, fs, banda, beta, {}, nullptr, &espectros);
}

void preparar_espectros(std::span<const float> a, std::size_t largo_b, int fs, EspectrosDeA& espectros) {
    // This must round as ubicar_t does, or the prepared length would not be the one looked up.
    std::size_t n = 1;
    while (n < a.size() + largo_b) n <<= 1;
    if (auto& hecho = espectros[n]; hecho.empty()) hecho = espectro_de_a(a, fs, n);
}

// Cuts from the recording the stretch around the guess off0, widened by radio on both sides, and
// correlates the clip with that alone. The result is the second of pro where the whole clip
// starts, and the peak's sharpness.
std::pair<double, double> ubicar_clip(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                                      double radio) {
    if (!std::isfinite(off0)) throw std::invalid_argument("ubicar_clip: off0 no es un número");
    double ini = 0.0;
    if (static_cast<double>(cam.size()) > MAX_BUSQUEDA_CLIP_S * fs) {
        // Only the middle of a long clip is searched: with a limit of 120 s, a 300 s clip skips
        // ini = 90 s, which shifts the search here and is taken off the result at the end.
        ini = (static_cast<double>(cam.size()) / fs - MAX_BUSQUEDA_CLIP_S) / 2;
        const auto i0 = static_cast<std::size_t>(ini * fs);
        const auto i1 = std::min(cam.size(), static_cast<std::size_t>((ini + MAX_BUSQUEDA_CLIP_S) * fs));
        cam = cam.subspan(i0, i1 - i0);
    }
    const auto j0 = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>((off0 + ini - radio) * fs)));
    // Keeping the end at or after j0 stops a negative value from turning into a huge unsigned one
    // when the clip falls before the recording.
    const auto fin = std::max<std::int64_t>(
        static_cast<std::int64_t>(j0),
        static_cast<std::int64_t>((off0 + ini + static_cast<double>(cam.size()) / fs + radio) * fs));
    const std::size_t j1 = std::min(pro.size(), static_cast<std::size_t>(fin));
    const auto tramo = j0 < j1 ? pro.subspan(j0, j1 - j0) : std::span<const float>();
    double e = 0.0;
    for (float x : cam) e += static_cast<double>(x) * x;
    const double rms = cam.empty() ? 0.0 : std::sqrt(e / static_cast<double>(cam.size()));
    // With under a second of recording or a near-silent clip the guess is returned unchanged, and
    // sharpness 0 marks it as unmeasured.
    if (tramo.size() < static_cast<std::size_t>(fs) || !(rms > 3e-4)) return {off0, 0.0};
    const auto [lag, nitidez] = ubicar(cam, tramo, fs);
    // The lag counts from the real cut j0, which stops at 0: off0 = 100 and radio = 30 cut at 70
    // s, so a lag of 32 s gives 102 s.
    return {static_cast<double>(j0) / fs + lag - ini, nitidez};
}

}  // namespace vion::soundbench
