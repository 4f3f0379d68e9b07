// Per-frame speech probability: energy over the recording's noise floor, gated by the spectral cues of voice.
// The strongest cue is syllabic modulation: speech changes the energy of its bands several times a second, while
// noise, hum, tones and room tone stay steady however loud they are.
#include "layers/vad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <opencv2/core.hpp>

namespace vion::vad {
namespace {

constexpr int BANDAS = 8;           // voice-band filters between LO_HZ and HI_HZ, spaced evenly on a log scale
constexpr double LO_HZ = 250.0;
constexpr double HI_HZ = 4000.0;
constexpr int VENTANA_MOD = 8;      // frames each side over which band modulation is measured (about 0.5 s)
constexpr double SILENCIO_DB = -60.0;  // frames quieter than this (dBFS) are never voice

double sigmoide(double x) { return 1.0 / (1.0 + std::exp(-x)); }

int largo_cuadro(int sr) {
    if (sr <= 0) throw std::invalid_argument("vad: frecuencia de muestreo no positiva");
    return std::max(32, static_cast<int>(std::lround(static_cast<double>(MUESTRAS_CUADRO) * sr / SR)));
}

struct Rasgos {
    double db = -120.0;             // frame level, dBFS
    double banda = 0.0;             // share of the power inside the voice band
    double planitud = 1.0;          // spectral flatness inside the voice band (1 = noise, 0 = a tone)
    std::array<double, BANDAS> log_bandas{};  // band energies, dB
};

}  // namespace

std::vector<float> probabilidades(const float* a, std::size_t n, int sr) {
    const int F = largo_cuadro(sr);
    const int nfft = cv::getOptimalDFTSize(F);
    const std::size_t cuadros = (n + F - 1) / F;
    std::vector<float> out(cuadros, 0.0f);
    if (cuadros == 0) return out;

    std::vector<double> hann(F);
    for (int i = 0; i < F; ++i) hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / F);

    const double hz_bin = static_cast<double>(sr) / nfft;
    const int bins = nfft / 2 + 1;
    const int k_lo = std::clamp(static_cast<int>(std::ceil(LO_HZ / hz_bin)), 1, bins - 1);
    const int k_hi = std::clamp(static_cast<int>(std::floor(HI_HZ / hz_bin)), k_lo, bins - 1);
    std::array<int, BANDAS + 1> bordes{};
    for (int b = 0; b <= BANDAS; ++b) {
        double hz = LO_HZ * std::pow(HI_HZ / LO_HZ, static_cast<double>(b) / BANDAS);
        bordes[b] = std::clamp(static_cast<int>(std::lround(hz / hz_bin)), k_lo, k_hi + 1);
    }

    std::vector<Rasgos> r(cuadros);
    cv::Mat entrada(1, nfft, CV_64F), espectro;
    std::vector<double> pot(bins);
    for (std::size_t c = 0; c < cuadros; ++c) {
        double* e = entrada.ptr<double>();
        std::fill(e, e + nfft, 0.0);
        double suma2 = 0.0;
        for (int i = 0; i < F; ++i) {
            std::size_t j = c * F + i;
            double x = j < n ? static_cast<double>(a[j]) : 0.0;
            suma2 += x * x;
            e[i] = x * hann[i];
        }
        Rasgos& q = r[c];
        q.db = 10.0 * std::log10(suma2 / F + 1e-12);
        cv::dft(entrada, espectro, cv::DFT_COMPLEX_OUTPUT);
        const double* s = espectro.ptr<double>();
        double total = 1e-20, en_banda = 1e-20, log_suma = 0.0;
        for (int k = 0; k < bins; ++k) {
            pot[k] = s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
            total += pot[k];
        }
        for (int k = k_lo; k <= k_hi; ++k) {
            en_banda += pot[k];
            log_suma += std::log(pot[k] + 1e-20);
        }
        const int nb = k_hi - k_lo + 1;
        q.banda = en_banda / total;
        q.planitud = std::exp(log_suma / nb) / (en_banda / nb);
        for (int b = 0; b < BANDAS; ++b) {
            double sb = 1e-20;
            for (int k = bordes[b]; k < std::max(bordes[b] + 1, bordes[b + 1]); ++k) sb += pot[std::min(k, bins - 1)];
            q.log_bandas[b] = 10.0 * std::log10(sb);
        }
    }

    // Noise floor: the quiet end of the recording's own levels, never above 30 dB under its loudest frame (a clip
    // that is speech throughout has no pause to take the floor from).
    std::vector<double> niveles;
    niveles.reserve(cuadros);
    double maximo = -120.0;
    for (const auto& q : r) {
        if (q.db > -100.0) niveles.push_back(q.db);
        maximo = std::max(maximo, q.db);
    }
    double piso = -100.0;
    if (!niveles.empty()) {
        auto p10 = niveles.begin() + static_cast<std::ptrdiff_t>(niveles.size() / 10);
        std::nth_element(niveles.begin(), p10, niveles.end());
        piso = std::min(*p10, maximo - 30.0);
    }

    // A band far under the frame's strongest one holds only window leakage and rounding, whose level jumps about
    // for no reason in the sound: such bands count as 40 dB under the strongest.
    for (auto& q : r) {
        const double tope = *std::max_element(q.log_bandas.begin(), q.log_bandas.end());
        for (double& v : q.log_bandas) v = std::max(v, tope - 40.0);
    }

    // Modulation: mean over bands of the standard deviation of the band's level over the window around a frame.
    std::vector<double> pref(cuadros + 1), pref2(cuadros + 1);
    std::vector<double> modulacion(cuadros, 0.0);
    for (int b = 0; b < BANDAS; ++b) {
        pref[0] = pref2[0] = 0.0;
        for (std::size_t c = 0; c < cuadros; ++c) {
            double v = std::max(r[c].log_bandas[b], -120.0);
            pref[c + 1] = pref[c] + v;
            pref2[c + 1] = pref2[c] + v * v;
        }
        for (std::size_t c = 0; c < cuadros; ++c) {
            std::size_t i0 = c >= static_cast<std::size_t>(VENTANA_MOD) ? c - VENTANA_MOD : 0;
            std::size_t i1 = std::min(cuadros, c + VENTANA_MOD + 1);
            double m = static_cast<double>(i1 - i0);
            double media = (pref[i1] - pref[i0]) / m;
            double var = std::max(0.0, (pref2[i1] - pref2[i0]) / m - media * media);
            modulacion[c] += std::sqrt(var) / BANDAS;
        }
    }

    std::vector<double> cruda(cuadros);
    for (std::size_t c = 0; c < cuadros; ++c) {
        const Rasgos& q = r[c];
        if (q.db < SILENCIO_DB) {
            cruda[c] = 0.0;
            continue;
        }
        double p_energia = sigmoide((q.db - piso - 10.0) / 2.5);
        double p_mod = sigmoide((modulacion[c] - 3.0) / 0.6);
        double p_plana = sigmoide((0.45 - q.planitud) / 0.06);
        double p_banda = sigmoide((q.banda - 0.4) / 0.08);
        cruda[c] = p_energia * p_mod * (0.5 + 0.25 * p_plana + 0.25 * p_banda);
    }
    // A light smoothing over three frames keeps one odd frame from opening or closing a span.
    for (std::size_t c = 0; c < cuadros; ++c) {
        double s = cruda[c] * 2.0, w = 2.0;
        if (c > 0) { s += cruda[c - 1]; w += 1.0; }
        if (c + 1 < cuadros) { s += cruda[c + 1]; w += 1.0; }
        out[c] = static_cast<float>(std::clamp(s / w, 0.0, 1.0));
    }
    return out;
}

}  // namespace vion::vad
