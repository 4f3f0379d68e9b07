// fft: the engine's one wrapper over OpenCV's real transforms (cv::dft), for the correlations of the audio layers.
//
// Lengths: any length is transformed in O(n log n): lengths whose prime factors are 2, 3 and 5 by cv::dft itself
// (from 2^21 values, in four steps of row-wise transforms, so that memory is the signal and its spectrum alone),
// others by Bluestein's algorithm over fast lengths (a few times slower than the next fast length). Callers whose
// result allows any padding at least as long as both signals together still pad to `largo_rapido`. Spectra are the
// bins 0..n/2 of a real signal: `directa(x, n)` is NumPy's rfft(x, n), `inversa` its irfft (scaled by 1/n, the
// imaginary parts of bin 0 and, for an even n, bin n/2 ignored).
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace vion::fft {

// While one lives on the thread that made it, a transform in four steps on that thread spreads its row transforms,
// twiddles, transposes and the split of its sample pairs over up to `hilos` threads of the engine's pool. Each row and
// bin is worked as alone: the same values as on one thread. Transforms inside the pool's threads stay on their own.
class HilosLargos {
public:
    explicit HilosLargos(int hilos);
    ~HilosLargos();
    HilosLargos(const HilosLargos&) = delete;
    HilosLargos& operator=(const HilosLargos&) = delete;

private:
    int antes_;
};

// While one lives on a thread, that thread's forward transforms of one row keep the plan cv::dft makes for them
// (its twiddles and the order of its bins, a seventh of a forward transform of 2^20 values) and apply it again to
// the next of the same length and kind: the same steps, the same values. The last one is kept, 21 MB at 2^20
// values; it goes with the last TablasGuardadas on the thread.
class TablasGuardadas {
public:
    TablasGuardadas();
    ~TablasGuardadas();
    TablasGuardadas(const TablasGuardadas&) = delete;
    TablasGuardadas& operator=(const TablasGuardadas&) = delete;
};

// A length that is not fast goes by Bluestein, on a chirp made for that length; the process keeps the last length's.
// While one lives on the thread that made it, that thread also keeps the chirps of the last two lengths it used
// (a clip's sound and its stretch of a recording, filtered in turn pass after pass, and the threads beside it using
// lengths of their own): the same values, made once. Some 15 MB each for a 40-s sound at 16 kHz; they go with the
// last ChirpsGuardados on the thread.
class ChirpsGuardados {
public:
    ChirpsGuardados();
    ~ChirpsGuardados();
    ChirpsGuardados(const ChirpsGuardados&) = delete;
    ChirpsGuardados& operator=(const ChirpsGuardados&) = delete;
};

// The smallest fast transform length at least `n` (cv::getOptimalDFTSize).
std::size_t largo_rapido(std::size_t n);

// Bins 0..n/2 of the transform of `x` zero-padded to `n` (n at least x.size()). std::invalid_argument otherwise.
std::vector<std::complex<float>> directa(std::span<const float> x, std::size_t n);
std::vector<std::complex<double>> directa(std::span<const double> x, std::size_t n);

// Bins 0..n/2 of each row of `filas` (rows of `n` values one after another) in one row-wise transform: the rows'
// spectra one after another, n/2 + 1 bins each. std::invalid_argument when `filas` is not whole rows.
std::vector<std::complex<float>> directa_filas(std::span<const float> filas, std::size_t n);

// The real signal of length `n` whose bins 0..n/2 are `espectro`, scaled so that inversa(directa(x, n), n) gives x
// back (zero-padded). std::invalid_argument when the spectrum does not hold n/2 + 1 bins.
std::vector<float> inversa(std::span<const std::complex<float>> espectro, std::size_t n);
std::vector<double> inversa(std::span<const std::complex<double>> espectro, std::size_t n);

// Cross-correlation of two real signals: element j is Σ_i a[i + k]·b[i] at lag k = j - (b.size() - 1), for every
// lag where they overlap (a.size() + b.size() - 1 elements; empty when either is empty).
std::vector<float> correlacion(std::span<const float> a, std::span<const float> b);
std::vector<double> correlacion(std::span<const double> a, std::span<const double> b);

// The position of the peak at index `i` refined below one step by the parabola through it and its neighbours
// (`i` itself at an edge or on a flat top).
double refinar_pico(std::span<const float> r, std::size_t i);
double refinar_pico(std::span<const double> r, std::size_t i);

}  // namespace vion::fft
