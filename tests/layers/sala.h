// What a far camera hears of a voice in a reverberant room: the direct sound, early reflections and a diffuse
// tail decaying 60 dB in `rt60_s`, with most of the energy in the tail (the camera stands far from the speaker),
// then a 300 Hz high-pass, a gain and the camera's own noise. Convolution by FFT, deterministic by its seed.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "layers/fft.h"

namespace sala {

// The room's impulse response at `fs`: 1 at 0, reflections at 11 and 23 ms and the loudspeakers' at 41 and 67 ms,
// then the tail, `cola` times the direct
// sound's energy (by default 10 times per second of reverberation, as a diffuse field grows with it). `altavoz` is
// the first loudspeaker path's gain against the direct sound.
inline std::vector<double> respuesta(double rt60_s, int fs, std::uint32_t semilla, double cola = 0.0,
                                     double altavoz = 0.8) {
    if (cola <= 0.0) cola = 10.0 * rt60_s;
    const auto n = static_cast<std::size_t>(rt60_s * fs);
    std::vector<double> h(n + 1, 0.0);
    h[0] = 1.0;
    h[static_cast<std::size_t>(0.011 * fs)] += 0.6;
    h[static_cast<std::size_t>(0.023 * fs)] -= 0.45;
    h[static_cast<std::size_t>(0.041 * fs)] += altavoz;  // the loudspeakers' path
    h[static_cast<std::size_t>(0.067 * fs)] += 0.5;
    std::mt19937 g(semilla);
    std::normal_distribution<double> d(0.0, 1.0);
    const auto desde = static_cast<std::size_t>(0.005 * fs);
    double energia = 0.0;
    std::vector<double> t(n + 1, 0.0);
    for (std::size_t i = desde; i <= n; ++i) {
        t[i] = d(g) * std::pow(10.0, -3.0 * static_cast<double>(i) / static_cast<double>(fs) / rt60_s);
        energia += t[i] * t[i];
    }
    const double k = energia > 0 ? std::sqrt(cola / energia) : 0.0;
    for (std::size_t i = desde; i <= n; ++i) h[i] += k * t[i];
    return h;
}

// `x` through the room (as long as `x`), high-passed at 300 Hz, scaled to `ganancia_db` and with white noise
// `ruido_db` below the result's level.
inline std::vector<float> camara_lejana(std::span<const float> x, double rt60_s, int fs, std::uint32_t semilla,
                                        double ganancia_db = -12.0, double ruido_db = -30.0,
                                        double altavoz = 0.8) {
    const std::vector<double> h = respuesta(rt60_s, fs, semilla, 0.0, altavoz);
    std::size_t n = 1;
    while (n < x.size() + h.size()) n <<= 1;
    const std::vector<double> xd(x.begin(), x.end());
    auto a = vion::fft::directa(std::span<const double>(xd), n);
    const auto b = vion::fft::directa(std::span<const double>(h), n);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double f = static_cast<double>(i) * fs / static_cast<double>(n);
        a[i] *= b[i];
        if (f < 300.0) a[i] *= f / 300.0 * (f / 300.0);  // a gentle high-pass, as a camera's low cut
    }
    const auto y = vion::fft::inversa(std::span<const std::complex<double>>(a), n);
    double p = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) p += y[i] * y[i];
    const double rms = std::sqrt(p / static_cast<double>(std::max<std::size_t>(1, x.size())));
    double pin = 0.0;
    for (float v : x) pin += static_cast<double>(v) * v;
    const double rin = std::sqrt(pin / static_cast<double>(std::max<std::size_t>(1, x.size())));
    const double k = rms > 0 ? rin / rms * std::pow(10.0, ganancia_db / 20.0) : 0.0;
    std::mt19937 g(semilla + 1);
    std::normal_distribution<double> d(0.0, rin * std::pow(10.0, (ganancia_db + ruido_db) / 20.0));
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(k * y[i] + d(g));
    return out;
}

}  // namespace sala
