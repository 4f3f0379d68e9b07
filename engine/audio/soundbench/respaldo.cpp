// The backup confirmation of a placement found without clocks: band windows, onsets or envelope of the whole clip,
// and the best place of the clip around it must all agree. The onset signal compares only where the sound rises, so
// a room whose paths change balance does not move it as it moves an envelope.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "layers/fft.h"

namespace vion::soundbench {
namespace {

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
std::int64_t cercano(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

double rms(std::span<const float> a) {
    if (a.empty()) return 0.0;
    double s = 0.0;
    for (float x : a) s += static_cast<double>(x) * x;
    return std::sqrt(s / static_cast<double>(a.size()));
}

// The smallest power of two not below n: 800 gives 1024, while 0 and 1 both give 1.
std::size_t potencia_de_dos(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// numpy's convolve(x, v, mode="same"): the centre of the full convolution, as long as the longer of the two.
std::vector<double> convolucion_igual(const std::vector<double>& x, const std::vector<double>& v) {
    // With an empty x, llena would hold nv - 1 values while largo asks for nv, and the copy would
    // read past its end.
    if (x.empty()) return {};
    const std::size_t nx = x.size(), nv = v.size();
    std::vector<double> llena(nx + nv - 1, 0.0);
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < nv; ++j) llena[i + j] += x[i] * v[j];
    // With 100 values and 11 weights the full result has 110 and the slice is 5 to 104. An x
    // shorter than v comes back as long as v.
    const std::size_t largo = std::max(nx, nv), desde = std::min(nx, nv) / 2;
    return std::vector<double>(llena.begin() + static_cast<std::ptrdiff_t>(desde),
                               llena.begin() + static_cast<std::ptrdiff_t>(desde + largo));
}

}  // namespace

// Filters one shared spectrum band by band, averages the rectified sound in blocks of k samples,
// smooths it, takes logs and adds up the rises of every band. Removing the mean at the end keeps a
// constant level from weighing in the correlation of retardo_onsets.
std::vector<double> _onsets(std::span<const float> a, int fs, int sr, int paso_ms) {
    const std::size_t N = a.size();
    if (N == 0) return {};
    const std::vector<double> x(a.begin(), a.end());
    const auto espectro = fft::directa(std::span<const double>(x), N);
    // Samples per onset value: 16000 / 1000 gives 16. The floor of 1 keeps N / k defined when fs
    // is below sr.
    const std::size_t k = static_cast<std::size_t>(std::max(1, fs / sr));
    std::vector<double> hann(11);
    double suma = 0.0;
    for (int n = 0; n <= 10; ++n) suma += hann[static_cast<std::size_t>(n)] = 0.5 - 0.5 * std::cos(2 * M_PI * n / 10.0);
    // The weights end up adding to 1, so smoothing keeps the level of the block means.
    for (double& h : hann) h /= suma;

    // The last N % k samples, too few for a block, are left out.
    const std::size_t bloques = N / k;
    // The step is used as a count of values, which equals milliseconds when sr is 1000.
    const std::size_t paso = static_cast<std::size_t>(std::max(0, paso_ms));
    std::vector<double> total;
    for (const Banda& banda : BANDAS_ONSET) {
        // Each band zeroes bins in its own copy, because the next one needs the whole spectrum
        // again.
        auto e = espectro;
        for (std::size_t i = 0; i < e.size(); ++i) {
            const double f = static_cast<double>(i) * (1.0 / (static_cast<double>(N) / fs));
            if (f < banda[0] || f > banda[1]) e[i] = 0.0;
        }
        const auto y = fft::inversa(std::span<const std::complex<double>>(e), N);
        std::vector<double> medias(bloques);
        for (std::size_t j = 0; j < bloques; ++j) {
            double s = 0.0;
            for (std::size_t i = j * k; i < (j + 1) * k; ++i) s += std::abs(y[i]);
            medias[j] = s / static_cast<double>(k);
        }
        auto v = convolucion_igual(medias, hann);
        const double med = v.empty() ? 0.0 : numeros::mediana(v);
        // The floor follows the band's own median, so near-silence does not swing the log, and a
        // change of gain becomes an almost constant shift that the difference below cancels. The
        // 1e-07 keeps the log finite in full silence.
        for (double& z : v) z = std::log(z + 0.05 * med + 1e-07);
        // A signal no longer than the step gives n = 0, so total stays empty and the function
        // returns before dividing by its size.
        const std::size_t n = v.size() > paso ? v.size() - paso : 0;
        if (total.empty()) total.assign(n, 0.0);
        for (std::size_t i = 0; i < n && i < total.size(); ++i) total[i] += std::max(v[i + paso] - v[i], 0.0);
    }
    if (total.empty()) return total;
    double s = 0.0;
    for (double z : total) s += z;
    const double media = s / static_cast<double>(total.size());
    for (double& z : total) z -= media;
    return total;
}

// Seconds by which the sound of a comes later in b, positive when b starts earlier. If b opens
// half a second before a, the result is near 0.5.
double retardo_onsets(std::span<const float> a, std::span<const float> b, int fs, double max_tau, int sr) {
    const auto oa = _onsets(a, fs, sr), ob = _onsets(b, fs, sr);
    if (oa.empty() || ob.empty()) return 0.0;
    // Padding to at least both lengths together keeps the circular correlation from wrapping one
    // end onto the other.
    const std::size_t n = potencia_de_dos(oa.size() + ob.size());
    auto fa = fft::directa(std::span<const double>(oa), n);
    const auto fb = fft::directa(std::span<const double>(ob), n);
    for (std::size_t i = 0; i < fa.size(); ++i) fa[i] *= std::conj(fb[i]);
    const auto c = fft::inversa(std::span<const std::complex<double>>(fa), n);
    auto lim = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(max_tau * sr)));
    // Keeps 2 * lim + 1 within n, so the negative and positive lags never share a value.
    lim = std::min(lim, (n - 1) / 2);
    std::vector<double> v;
    v.reserve(2 * lim + 1);
    // The inverse transform leaves negative lags at its end. Putting them first makes v run from
    // -lim to lim, with lag zero at index lim.
    for (std::size_t i = n - lim; i < n; ++i) v.push_back(c[i]);
    for (std::size_t i = 0; i <= lim; ++i) v.push_back(c[i]);
    const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    double d = 0.0;
    // A parabola through the peak and its neighbours refines it below one value: 1, 3, 2 gives den
    // = -3 and d = 1/6, towards the larger side. A peak at either edge lacks a neighbour and stays
    // whole.
    if (i > 0 && i + 1 < v.size()) {
        const double den = v[i - 1] - 2.0 * v[i] + v[i + 1];
        if (den != 0.0) d = (v[i - 1] - v[i + 1]) / (2.0 * den);
    }
    // Lags count in values of the onset signal, converted with `sr` (both agree at every use: 16 kHz, 1000).
    return (static_cast<double>(lim) - static_cast<double>(i) - d) / sr;
}

// Start samples of the windows, with their length in largo. A 12 s clip gets 5 s windows at 0 and
// 5 s, a 5 s clip gets 2 s windows at 0, 1, 2 and 3 s, and one under 1 s gets none.
std::vector<std::int64_t> _ventanas_respaldo(std::int64_t muestras, int fs, std::int64_t* largo) {
    const double L = static_cast<double>(muestras) / fs;
    const double ventana = L >= 10.0 ? 5.0 : (L >= 4.0 ? 2.0 : 1.0);
    const auto w = static_cast<std::int64_t>(ventana * fs);
    const std::int64_t paso = L >= 10.0 ? w : w / 2;
    if (largo) *largo = w;
    std::vector<std::int64_t> inicios;
    // A step of zero would keep the loop below from advancing.
    if (w <= 0 || paso <= 0) return inicios;
    for (std::int64_t k = 0; k <= muestras - w; k += paso) inicios.push_back(k);
    const std::size_t n = inicios.size();
    if (n > static_cast<std::size_t>(MAX_VENTANAS_RESPALDO)) {
        // numpy's linspace(0, n - 1, 24) truncated: the step times the index, the last value exactly n - 1.
        const double paso_l = static_cast<double>(n - 1) / (MAX_VENTANAS_RESPALDO - 1);
        std::vector<std::int64_t> elegidos;
        for (int i = 0; i < MAX_VENTANAS_RESPALDO; ++i) {
            // Set directly because rounding in i * paso_l could fall just under n - 1 and truncate
            // to the window before.
            const double x = i == MAX_VENTANAS_RESPALDO - 1 ? static_cast<double>(n - 1) : i * paso_l;
            elegidos.push_back(inicios[static_cast<std::size_t>(x)]);
        }
        inicios = std::move(elegidos);
    }
    return inicios;
}

// pos is the second of pro where cam begins, and both must share the rate fs.
bool respaldo(std::span<const float> cam, std::span<const float> pro, double pos, int fs) {
    const auto N = static_cast<std::int64_t>(cam.size()), P = static_cast<std::int64_t>(pro.size());
    std::int64_t w = 0;
    const auto inicios = _ventanas_respaldo(N, fs, &w);
    const auto m = static_cast<std::int64_t>(0.25 * fs);
    int de_acuerdo = 0;
    for (const Banda& banda : BANDAS_RESPALDO) {
        std::vector<double> residuos;
        for (std::int64_t k : inicios) {
            const auto a = cam.subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(w));
            // The stretch of pro starts m samples early and ends m late, so a right placement
            // measures a lag of 0.25 s. Windows that would leave pro, or are nearly silent, are
            // skipped and do not count against the band.
            const std::int64_t j = k + cercano(pos * fs) - m;
            if (j < 0 || j + w + 2 * m > P || rms(a) <= 0.0003) continue;
            const PicoGcc g = gcc_phat_unico(
                a, pro.subspan(static_cast<std::size_t>(j), static_cast<std::size_t>(w + 2 * m)), fs, 0.5, 0.7, banda);
            if (g.nitidez >= MIN_NITIDEZ) residuos.push_back(g.retardo_s - 0.25);
        }
        // The median lets a band agree despite a stray window: residuals 0.01, 0.02 and 0.4 give
        // 0.02. A band with no sharp window gives no vote.
        if (!residuos.empty() && std::abs(numeros::mediana(residuos)) <= TOL_VENTANAS_CLIP) ++de_acuerdo;
    }
    if (de_acuerdo < 2) return false;

    // The whole clip (its central 180 s at most) against the recording from 0.5 s before to 0.5 s after it.
    std::span<const float> a = cam;
    double o = pos;
    const std::int64_t centro = 180 * static_cast<std::int64_t>(fs);
    if (N > centro) {
        // Cutting the clip moves its expected place too: a 200 s clip loses its first 10 s, so o
        // is pos + 10.
        const std::int64_t i0 = (N - centro) / 2;
        a = cam.subspan(static_cast<std::size_t>(i0), static_cast<std::size_t>(centro));
        o = pos + static_cast<double>(i0) / fs;
    }
    const std::int64_t j = cercano((o - 0.5) * fs);
    const auto la = static_cast<std::int64_t>(a.size());
    // Half a second of recording must exist on both sides, and the stretch compared must last at
    // least 2 s.
    if (j < 0 || j + la + fs > P || la < 2 * static_cast<std::int64_t>(fs)) return false;
    const auto b = pro.subspan(static_cast<std::size_t>(j), static_cast<std::size_t>(la + fs));
    // One of the two measures near 0.5 is enough, and the envelope is computed only when the
    // onsets disagree.
    if (std::abs(retardo_onsets(a, b, fs, 1.0) - 0.5) > CUADRO_S &&
        std::abs(retardo_por_envolvente(a, b, fs, 1.0) - 0.5) > CUADRO_S)
        return false;

    // The last check goes back to the whole clip and the original pos, not the central stretch.
    return std::abs(ubicar_clip(cam, pro, pos, fs).first - pos) <= CUADRO_S;
}

}  // namespace vion::soundbench
