// Real transforms on cv::dft: OpenCV packs the spectrum of a real row as CCS (Re0, Re1, Im1, Re2, Im2, ..., and
// Re(n/2) last for an even n); these helpers unpack it into complex bins and pack it back.
//
// cv::dft costs O(n·p) on a length with a large prime factor p (a length of 100,003 took 19 s), and callers such as
// the voice envelopes transform whole signals at their own length. Those lengths go through Bluestein's algorithm:
// the transform of length n as a convolution with a chirp, done by complex transforms of a fast length >= 2n - 1.
//
// cv::dft also holds tables of the whole length beside the data (a real transform of 2^23 values took 225 MB of its
// own on top of the signal and its spectrum). Long fast lengths are therefore done as a real signal's sample pairs,
// and that complex transform in four steps over a matrix of about its square root in rows and columns: row-wise
// transforms of short rows, a twiddle and transposes, which hold one copy of the matrix at most.
#include "layers/fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <type_traits>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include "core/pool.h"

namespace vion::fft {
namespace {

// The threads a transform in four steps may spread over on this thread (HilosLargos).
thread_local int hilos_largos = 1;

// f(desde, hasta) over [0, n) in up to hilos_largos bands side by side, or whole on this thread. Each index is worked
// as it would be alone, so the bands give the very values of one pass.
template <class F>
void en_bandas(std::size_t n, const F& f) {
    const auto hilos = static_cast<std::size_t>(std::max(1, hilos_largos));
    if (hilos <= 1 || n < 2 * hilos) {
        f(std::size_t{0}, n);
        return;
    }
    // A few bands per thread, so that a thread slowed by the machine's other work holds back little.
    const std::size_t bandas = std::min(n, 4 * hilos), ancho = (n + bandas - 1) / bandas;
    pool::Opciones o;
    o.trabajadores = static_cast<int>(hilos);
    pool::correr(bandas, [&](std::size_t b) { f(std::min(n, b * ancho), std::min(n, (b + 1) * ancho)); }, o);
}

// The row-wise forward transform of the rows of `m` (complex), in bands of rows.
void filas_directas(cv::Mat& m) {
    en_bandas(static_cast<std::size_t>(m.rows), [&](std::size_t desde, std::size_t hasta) {
        if (hasta <= desde) return;
        cv::Mat banda = m.rowRange(static_cast<int>(desde), static_cast<int>(hasta));
        cv::dft(banda, banda, cv::DFT_ROWS);
    });
}

// The square matrix `v` of `lado` x `lado` complex values transposed in place, in tiles swapped across the diagonal.
void trasponer_cuadrada(std::complex<double>* v, std::size_t lado) {
    constexpr std::size_t T = 32;
    const std::size_t tejas = (lado + T - 1) / T;
    en_bandas(tejas, [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t bi = desde; bi < hasta; ++bi) {
            const std::size_t i0 = bi * T, i1 = std::min(lado, i0 + T);
            for (std::size_t bj = bi; bj < tejas; ++bj) {
                const std::size_t j0 = bj * T, j1 = std::min(lado, j0 + T);
                for (std::size_t i = i0; i < i1; ++i)
                    for (std::size_t j = std::max(j0, bi == bj ? i + 1 : j0); j < j1; ++j)
                        std::swap(v[i * lado + j], v[j * lado + i]);
            }
        }
    });
}

// The plans kept while a TablasGuardadas lives on this thread, the most recent first.
struct Plan {
    int ancho, alto, tipo, canales_salida, f;
    cv::Ptr<cv::hal::DFT2D> plan;
};
struct Planes {
    int vivas = 0;
    std::vector<Plan> lista;
};
constexpr std::size_t MAX_PLANES = 1;
thread_local Planes* planes_del_hilo = nullptr;

// cv::dft(src, dst, flags), through a kept plan when this thread keeps them: the output made and the plan asked
// for as cv::dft makes and asks for them. Only forward plans are kept: a correlation makes two forward transforms
// to each inverse, and a plan of 2^20 values holds 21 MB while its thread lives.
void dft(const cv::Mat& src, cv::Mat& dst, int flags) {
    Planes* const planes = planes_del_hilo;
    if (!planes || (flags & cv::DFT_INVERSE)) {
        cv::dft(src, dst, flags);
        return;
    }
    const bool inv = (flags & cv::DFT_INVERSE) != 0;
    int tipo = src.type();
    if (!inv && src.channels() == 1 && (flags & cv::DFT_COMPLEX_OUTPUT))
        tipo = CV_MAKETYPE(src.depth(), 2);
    else if (inv && src.channels() == 2 && (flags & cv::DFT_REAL_OUTPUT))
        tipo = src.depth();
    dst.create(src.size(), tipo);
    int f = 0;
    if (src.isContinuous() && dst.isContinuous()) f |= CV_HAL_DFT_IS_CONTINUOUS;
    if (inv) f |= CV_HAL_DFT_INVERSE;
    if (flags & cv::DFT_ROWS) f |= CV_HAL_DFT_ROWS;
    if (flags & cv::DFT_SCALE) f |= CV_HAL_DFT_SCALE;
    if (src.data == dst.data) f |= CV_HAL_DFT_IS_INPLACE;
    auto& lista = planes->lista;
    const auto es = [&](const Plan& p) {
        return p.ancho == src.cols && p.alto == src.rows && p.tipo == src.type() && p.canales_salida == dst.channels() &&
               p.f == f;
    };
    auto it = std::find_if(lista.begin(), lista.end(), es);
    if (it == lista.end()) {
        if (lista.size() >= MAX_PLANES) lista.pop_back();  // let go before the new one is made
        lista.insert(lista.begin(), Plan{src.cols, src.rows, src.type(), dst.channels(), f,
                                         cv::hal::DFT2D::create(src.cols, src.rows, src.depth(), src.channels(),
                                                                dst.channels(), f, 0)});
        it = lista.begin();
    } else if (it != lista.begin()) {
        std::rotate(lista.begin(), it, it + 1);
        it = lista.begin();
    }
    it->plan->apply(src.data, src.step, dst.data, dst.step);
}

template <class T>
constexpr int tipo_cv() {
    return std::is_same_v<T, float> ? CV_32F : CV_64F;
}

// Whether cv::dft handles `n` at its own speed: every prime factor 5 or less.
bool suave(std::size_t n) {
    for (std::size_t p : {2u, 3u, 5u})
        while (n % p == 0) n /= p;
    return n == 1;
}

// In-place complex transform of a fast length (forward, or inverse without scaling).
void compleja(std::vector<std::complex<double>>& v, bool inversa) {
    cv::Mat m(1, static_cast<int>(v.size()), CV_64FC2, v.data());
    cv::dft(m, m, inversa ? cv::DFT_INVERSE : 0);
}

// A complex transform of length n by Bluestein needs the chirp c_k = exp(-iπk²/n) (k² taken modulo 2n so that the
// phase stays exact for large k) and the spectrum of its conjugate laid out circularly over the fast length m. Both
// depend on n alone; a forward and an inverse transform of one length (a filter, a correlation) share them, so the
// last length's pair is kept.
struct Chirp {
    std::size_t n = 0, m = 0;
    std::vector<std::complex<double>> c, espectro;
};

// The chirps kept while a ChirpsGuardados lives on this thread, the most recent first.
struct Chirps {
    int vivas = 0;
    std::vector<std::shared_ptr<const Chirp>> lista;
};
constexpr std::size_t MAX_CHIRPS = 2;
thread_local Chirps* chirps_del_hilo = nullptr;

std::shared_ptr<const Chirp> chirp(std::size_t n) {
    static std::mutex cerrojo;
    static std::shared_ptr<const Chirp> ultimo;
    Chirps* const propios = chirps_del_hilo;
    if (propios) {
        auto& lista = propios->lista;
        const auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& h) { return h->n == n; });
        if (it != lista.end()) {
            std::rotate(lista.begin(), it, it + 1);
            return lista.front();
        }
    }
    // Kept on this thread: kept there once made (or taken from the process's last one).
    const auto guardar = [&](std::shared_ptr<const Chirp> h) {
        if (propios) {
            if (propios->lista.size() >= MAX_CHIRPS) propios->lista.pop_back();
            propios->lista.insert(propios->lista.begin(), h);
        }
        return h;
    };
    {
        std::lock_guard<std::mutex> l(cerrojo);
        if (ultimo && ultimo->n == n) return guardar(ultimo);
    }
    if (propios && propios->lista.size() >= MAX_CHIRPS) propios->lista.pop_back();  // let go before the new one is made
    auto h = std::make_shared<Chirp>();
    h->n = n;
    h->m = largo_rapido(2 * n - 1);
    h->c.resize(n);
    const auto dos_n = static_cast<std::uint64_t>(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t q = (static_cast<std::uint64_t>(k) * k) % dos_n;
        const double fase = -std::numbers::pi * static_cast<double>(q) / static_cast<double>(n);
        h->c[k] = {std::cos(fase), std::sin(fase)};
    }
    h->espectro.assign(h->m, {});
    h->espectro[0] = std::conj(h->c[0]);
    for (std::size_t j = 1; j < n; ++j) h->espectro[j] = h->espectro[h->m - j] = std::conj(h->c[j]);
    compleja(h->espectro, false);
    {
        std::lock_guard<std::mutex> l(cerrojo);
        ultimo = h;
    }
    return guardar(h);
}

// From this many complex values a fast length is transformed in four steps rather than by cv::dft whole.
constexpr std::size_t LARGO_CUATRO_PASOS = std::size_t{1} << 20;

// The forward complex transform of `v` (a fast length h = filas·columnas, read as a matrix of `filas` rows) in place:
// transforms down the columns, the twiddle exp(-2πi·j2·k1/h), transforms along the rows, and the result read down
// the columns: X[k1 + filas·k2] = Σ_j2 exp(-2πi·j2·k1/h) (Σ_j1 x[columnas·j1 + j2] exp(-2πi·j1·k1/filas))
// exp(-2πi·j2·k2/columnas).
void cuatro_pasos(std::complex<double>* v, std::size_t h, std::size_t filas) {
    const std::size_t columnas = h / filas;
    cv::Mat m(static_cast<int>(filas), static_cast<int>(columnas), CV_64FC2, v);
    const bool cuadrada = filas == columnas;
    std::vector<std::complex<double>> otro(cuadrada ? 0 : h);
    // The transpose of the matrix over `v` into `otro` and back, or in place when it is square.
    auto trasponer = [&](cv::Mat& a) {
        if (cuadrada) {
            trasponer_cuadrada(v, filas);
            return;
        }
        cv::Mat t(a.cols, a.rows, CV_64FC2, otro.data());
        // Row band [desde, hasta) of the transpose is column band [desde, hasta) of `a`.
        en_bandas(static_cast<std::size_t>(t.rows), [&](std::size_t desde, std::size_t hasta) {
            if (hasta <= desde) return;
            cv::Mat destino = t.rowRange(static_cast<int>(desde), static_cast<int>(hasta));
            cv::transpose(a.colRange(static_cast<int>(desde), static_cast<int>(hasta)), destino);
        });
        en_bandas(h, [&](std::size_t desde, std::size_t hasta) {
            std::copy(otro.begin() + static_cast<std::ptrdiff_t>(desde), otro.begin() + static_cast<std::ptrdiff_t>(hasta),
                      v + desde);
        });
        a = cv::Mat(t.rows, t.cols, CV_64FC2, v);
    };
    trasponer(m);  // columnas rows of filas: row j2 holds x[columnas·j1 + j2]
    filas_directas(m);
    // exp(-2πi·q/h) for q = j2·k1 mod h, as the product of two short tables' entries.
    const auto paso = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(h))));
    std::vector<std::complex<double>> bajo(paso), alto(h / paso + 1);
    for (std::size_t b = 0; b < bajo.size(); ++b)
        bajo[b] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(b) / static_cast<double>(h));
    for (std::size_t a = 0; a < alto.size(); ++a)
        alto[a] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(a * paso) / static_cast<double>(h));
    en_bandas(columnas, [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t j2 = desde; j2 < hasta; ++j2) {
            std::complex<double>* fila = v + j2 * filas;
            for (std::size_t k1 = 1; k1 < filas; ++k1) {
                const std::size_t q = (j2 * k1) % h;
                fila[k1] *= alto[q / paso] * bajo[q % paso];
            }
        }
    });
    trasponer(m);  // filas rows of columnas: row k1
    filas_directas(m);
    trasponer(m);  // element k2·filas + k1 is bin k1 + filas·k2
}

// The rows of the four steps for a fast length h: its divisor nearest its square root from below.
std::size_t filas_de(std::size_t h) {
    auto f = static_cast<std::size_t>(std::sqrt(static_cast<double>(h)));
    while (f > 1 && h % f != 0) --f;
    return f;
}

// Bins 0..hasta-1 of the forward complex transform of `x` (length n) by Bluestein: X_k = c_k Σ_j x_j c_j conj(c_{k-j}).
std::vector<std::complex<double>> bluestein(const std::vector<std::complex<double>>& x, std::size_t hasta) {
    const std::size_t n = x.size();
    const auto h = chirp(n);
    const std::size_t m = h->m;
    std::vector<std::complex<double>> a(m);
    for (std::size_t j = 0; j < n; ++j) a[j] = x[j] * h->c[j];
    compleja(a, false);
    for (std::size_t k = 0; k < m; ++k) a[k] *= h->espectro[k];
    compleja(a, true);
    const double escala = 1.0 / static_cast<double>(m);
    std::vector<std::complex<double>> out(hasta);
    for (std::size_t k = 0; k < hasta; ++k) out[k] = h->c[k] * a[k] * escala;
    return out;
}

// Whether the n/2 = h sample pairs of a real signal go in four steps.
bool en_cuatro_pasos(std::size_t h) { return suave(h) && h >= LARGO_CUATRO_PASOS; }

// The forward complex transform of the sample pairs `z` of a real signal: in four steps for a long fast length, by
// Bluestein otherwise.
void pares_directa(std::vector<std::complex<double>>& z) {
    if (en_cuatro_pasos(z.size()))
        cuatro_pasos(z.data(), z.size(), filas_de(z.size()));
    else
        z = bluestein(z, z.size());
}

// exp(-2πik/n).
std::complex<double> giro(std::size_t k, std::size_t n) {
    const double fase = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {std::cos(fase), std::sin(fase)};
}

// The spectrum of a real signal of even length n (double, its pairs in four steps) held in one array of n/2 + 1
// bins: the pairs are laid in it, transformed there and split there, bin k beside bin n/2 - k, which are the only
// ones each needs.
std::vector<std::complex<double>> directa_en_sitio(std::span<const double> x, std::size_t n) {
    const std::size_t h = n / 2;
    std::vector<std::complex<double>> z;
    z.reserve(h + 1);
    z.resize(h);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 2 == 0)
            z[i / 2].real(x[i]);
        else
            z[i / 2].imag(x[i]);
    }
    cuatro_pasos(z.data(), h, filas_de(h));
    const auto bin = [&](std::size_t k, std::complex<double> zk, std::complex<double> zc) {
        const std::complex<double> e = 0.5 * (zk + zc), o = std::complex<double>(0, -0.5) * (zk - zc);
        return e + giro(k, n) * o;
    };
    const std::complex<double> z0 = z[0];
    en_bandas((h + 1) / 2, [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t k = std::max<std::size_t>(desde, 1); k < hasta && 2 * k < h; ++k) {
            const std::complex<double> a = z[k], b = z[h - k];
            z[k] = bin(k, a, std::conj(b));
            z[h - k] = bin(h - k, b, std::conj(a));
        }
    });
    if (h % 2 == 0 && h > 0) z[h / 2] = bin(h / 2, z[h / 2], std::conj(z[h / 2]));
    z[0] = bin(0, z0, std::conj(z0));
    z.push_back(bin(h, z0, std::conj(z0)));
    z[0].imag(0);
    z[h].imag(0);
    return z;
}

// The real signal of even length n (double, its pairs in four steps) whose bins 0..n/2 are `e`, made in the result
// itself: its n values are the n/2 pairs' complex values, transformed there.
std::vector<double> inversa_en_sitio(std::span<const std::complex<double>> e, std::size_t n) {
    const std::size_t h = n / 2;
    const auto bin = [&](std::size_t k) {
        std::complex<double> z = e[k];
        if (k == 0 || 2 * k == n) z.imag(0);
        return z;
    };
    std::vector<double> out(n);
    auto* v = reinterpret_cast<std::complex<double>*>(out.data());
    en_bandas(h, [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t k = desde; k < hasta; ++k) {
            const std::complex<double> xk = bin(k), xc = std::conj(bin(h - k));
            const std::complex<double> par = 0.5 * (xk + xc), impar = 0.5 * (xk - xc) * std::conj(giro(k, n));
            v[k] = std::conj(par + std::complex<double>(0, 1) * impar);
        }
    });
    cuatro_pasos(v, h, filas_de(h));
    const double escala = 1.0 / static_cast<double>(h);
    en_bandas(h, [&](std::size_t desde, std::size_t hasta) {
        for (std::size_t j = desde; j < hasta; ++j) {
            const std::complex<double> y = v[j];
            out[2 * j] = y.real() * escala;
            out[2 * j + 1] = -y.imag() * escala;
        }
    });
    return out;
}

// A real signal of even length n is transformed as the complex signal of its n/2 sample pairs (even samples as the
// real part, odd ones as the imaginary part), then split: half the length for Bluestein or the four steps, so half
// the work and memory.
// X_k = E_k + w^k O_k, with E and O the spectra of the even and odd samples read out of Z = DFT(pairs).
template <class T>
std::vector<std::complex<T>> directa_pares(std::span<const T> x, std::size_t n) {
    if constexpr (std::is_same_v<T, double>)
        if (n % 2 == 0 && en_cuatro_pasos(n / 2)) return directa_en_sitio(x, n);
    std::vector<std::complex<T>> out(n / 2 + 1);
    if (n % 2 == 0) {
        const std::size_t h = n / 2;
        std::vector<std::complex<double>> z(h);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (i % 2 == 0)
                z[i / 2].real(static_cast<double>(x[i]));
            else
                z[i / 2].imag(static_cast<double>(x[i]));
        }
        pares_directa(z);
        const auto& Z = z;
        for (std::size_t k = 0; k <= h; ++k) {
            const std::complex<double> zk = Z[k % h], zc = std::conj(Z[(h - k) % h]);
            const std::complex<double> e = 0.5 * (zk + zc), o = std::complex<double>(0, -0.5) * (zk - zc);
            const std::complex<double> X = e + giro(k, n) * o;
            out[k] = {static_cast<T>(X.real()), static_cast<T>(X.imag())};
        }
    } else {
        std::vector<std::complex<double>> v(n);
        for (std::size_t i = 0; i < x.size(); ++i) v[i] = static_cast<double>(x[i]);
        const auto e = bluestein(v, n / 2 + 1);
        for (std::size_t k = 0; k < e.size(); ++k) out[k] = {static_cast<T>(e[k].real()), static_cast<T>(e[k].imag())};
    }
    out[0].imag(0);
    if (n % 2 == 0) out[n / 2].imag(0);
    return out;
}

// The inverse through the forward transform: x = conj(DFT(conj(X)))/n, with bin 0 (and n/2 for an even n) counted
// by its real part only, as in every real inverse. An even length goes back through its n/2 sample pairs: from
// E_k = (X_k + conj(X_{h-k}))/2 and O_k = (X_k - conj(X_{h-k})) conj(w^k)/2 the pairs' spectrum is E + iO.
template <class T>
std::vector<T> inversa_pares(std::span<const std::complex<T>> e, std::size_t n) {
    if constexpr (std::is_same_v<T, double>)
        if (n % 2 == 0 && en_cuatro_pasos(n / 2)) return inversa_en_sitio(e, n);
    const auto bin = [&](std::size_t k) {
        std::complex<double> z(static_cast<double>(e[k].real()), static_cast<double>(e[k].imag()));
        if (k == 0 || 2 * k == n) z.imag(0);
        return z;
    };
    std::vector<T> out(n);
    if (n % 2 == 0) {
        const std::size_t h = n / 2;
        std::vector<std::complex<double>> v(h);
        for (std::size_t k = 0; k < h; ++k) {
            const std::complex<double> xk = bin(k), xc = std::conj(bin(h - k));
            const std::complex<double> par = 0.5 * (xk + xc), impar = 0.5 * (xk - xc) * std::conj(giro(k, n));
            v[k] = std::conj(par + std::complex<double>(0, 1) * impar);
        }
        pares_directa(v);
        const auto& y = v;
        const double escala = 1.0 / static_cast<double>(h);
        for (std::size_t j = 0; j < h; ++j) {
            out[2 * j] = static_cast<T>(y[j].real() * escala);
            out[2 * j + 1] = static_cast<T>(-y[j].imag() * escala);
        }
        return out;
    }
    std::vector<std::complex<double>> v(n);
    for (std::size_t k = 0; k < e.size(); ++k) {
        const std::complex<double> z = bin(k);
        v[k] = std::conj(z);
        if (k != 0 && 2 * k != n) v[n - k] = z;
    }
    const auto y = bluestein(v, n);
    const double escala = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<T>(y[i].real() * escala);
    return out;
}

// A fast length long enough for its sample pairs to go in four steps.
bool largo_por_pares(std::size_t n) { return n % 2 == 0 && en_cuatro_pasos(n / 2); }

template <class T>
std::vector<std::complex<T>> directa_t(std::span<const T> x, std::size_t n) {
    if (n == 0 || n < x.size()) throw std::invalid_argument("fft: longitud menor que la señal");
    if (!suave(n) || largo_por_pares(n)) return directa_pares<T>(x, n);
    cv::Mat fila(1, static_cast<int>(n), tipo_cv<T>(), cv::Scalar(0));
    std::copy(x.begin(), x.end(), fila.ptr<T>());
    cv::Mat ccs;
    dft(fila, ccs, 0);
    fila.release();  // the signal is not held beside its two spectra
    const T* p = ccs.ptr<T>();
    std::vector<std::complex<T>> out(n / 2 + 1);
    out[0] = {p[0], 0};
    for (std::size_t k = 1; k < (n + 1) / 2; ++k) out[k] = {p[2 * k - 1], p[2 * k]};
    if (n % 2 == 0 && n > 1) out[n / 2] = {p[n - 1], 0};
    return out;
}

std::vector<std::complex<float>> directa_filas_t(std::span<const float> filas, std::size_t n) {
    if (n == 0 || filas.size() % n != 0) throw std::invalid_argument("fft: filas incompletas");
    const std::size_t m = filas.size() / n;
    std::vector<std::complex<float>> out(m * (n / 2 + 1));
    if (m == 0) return out;
    if (!suave(n)) {
        for (std::size_t r = 0; r < m; ++r) {
            const auto fila = directa_pares<float>(filas.subspan(r * n, n), n);
            std::copy(fila.begin(), fila.end(), out.begin() + static_cast<std::ptrdiff_t>(r * (n / 2 + 1)));
        }
        return out;
    }
    const cv::Mat entrada(static_cast<int>(m), static_cast<int>(n), CV_32F, const_cast<float*>(filas.data()));
    cv::Mat ccs;
    cv::dft(entrada, ccs, cv::DFT_ROWS);
    for (std::size_t r = 0; r < m; ++r) {
        const float* p = ccs.ptr<float>(static_cast<int>(r));
        std::complex<float>* o = out.data() + r * (n / 2 + 1);
        o[0] = {p[0], 0};
        for (std::size_t k = 1; k < (n + 1) / 2; ++k) o[k] = {p[2 * k - 1], p[2 * k]};
        if (n % 2 == 0 && n > 1) o[n / 2] = {p[n - 1], 0};
    }
    return out;
}

template <class T>
std::vector<T> inversa_t(std::span<const std::complex<T>> e, std::size_t n) {
    if (n == 0 || e.size() != n / 2 + 1) throw std::invalid_argument("fft: espectro de otra longitud");
    if (!suave(n) || largo_por_pares(n)) return inversa_pares<T>(e, n);
    cv::Mat ccs(1, static_cast<int>(n), tipo_cv<T>());
    T* p = ccs.ptr<T>();
    p[0] = e[0].real();
    for (std::size_t k = 1; k < (n + 1) / 2; ++k) {
        p[2 * k - 1] = e[k].real();
        p[2 * k] = e[k].imag();
    }
    if (n % 2 == 0 && n > 1) p[n - 1] = e[n / 2].real();
    // Written straight into the result: a copy of it would hold the signal a third time.
    std::vector<T> out(n);
    cv::Mat fila(1, static_cast<int>(n), tipo_cv<T>(), out.data());
    dft(ccs, fila, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    if (fila.ptr<T>() != out.data()) std::copy(fila.ptr<T>(), fila.ptr<T>() + n, out.begin());
    return out;
}

template <class T>
std::vector<T> correlacion_t(std::span<const T> a, std::span<const T> b) {
    if (a.empty() || b.empty()) return {};
    const std::size_t total = a.size() + b.size() - 1;
    const std::size_t n = largo_rapido(total);
    auto fa = directa_t<T>(a, n);
    const auto fb = directa_t<T>(b, n);
    for (std::size_t k = 0; k < fa.size(); ++k) fa[k] *= std::conj(fb[k]);
    const auto c = inversa_t<T>(fa, n);
    // Circular lag k sits at c[k] for k >= 0 and at c[n + k] for k < 0.
    std::vector<T> out(total);
    const std::size_t nb = b.size();
    for (std::size_t j = 0; j < total; ++j) {
        const auto k = static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(nb - 1);
        out[j] = c[k >= 0 ? static_cast<std::size_t>(k) : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(n) + k)];
    }
    return out;
}

template <class T>
double refinar_t(std::span<const T> r, std::size_t i) {
    if (i == 0 || i + 1 >= r.size()) return static_cast<double>(i);
    const double y0 = r[i - 1], y1 = r[i], y2 = r[i + 1];
    const double den = y0 - 2.0 * y1 + y2;
    if (!(den < 0.0)) return static_cast<double>(i);
    const double d = 0.5 * (y0 - y2) / den;
    return static_cast<double>(i) + std::clamp(d, -0.5, 0.5);
}

}  // namespace

ChirpsGuardados::ChirpsGuardados() {
    if (!chirps_del_hilo) chirps_del_hilo = new Chirps;
    ++chirps_del_hilo->vivas;
}

ChirpsGuardados::~ChirpsGuardados() {
    if (--chirps_del_hilo->vivas > 0) return;
    delete chirps_del_hilo;
    chirps_del_hilo = nullptr;
}

TablasGuardadas::TablasGuardadas() {
    if (!planes_del_hilo) planes_del_hilo = new Planes;
    ++planes_del_hilo->vivas;
}

TablasGuardadas::~TablasGuardadas() {
    if (--planes_del_hilo->vivas > 0) return;
    delete planes_del_hilo;
    planes_del_hilo = nullptr;
}

HilosLargos::HilosLargos(int hilos) : antes_(hilos_largos) { hilos_largos = std::max(1, hilos); }
HilosLargos::~HilosLargos() { hilos_largos = antes_; }

std::size_t largo_rapido(std::size_t n) {
    return static_cast<std::size_t>(cv::getOptimalDFTSize(static_cast<int>(std::max<std::size_t>(n, 1))));
}

std::vector<std::complex<float>> directa(std::span<const float> x, std::size_t n) { return directa_t<float>(x, n); }
std::vector<std::complex<double>> directa(std::span<const double> x, std::size_t n) { return directa_t<double>(x, n); }
std::vector<std::complex<float>> directa_filas(std::span<const float> filas, std::size_t n) {
    return directa_filas_t(filas, n);
}
std::vector<float> inversa(std::span<const std::complex<float>> e, std::size_t n) { return inversa_t<float>(e, n); }
std::vector<double> inversa(std::span<const std::complex<double>> e, std::size_t n) { return inversa_t<double>(e, n); }
std::vector<float> correlacion(std::span<const float> a, std::span<const float> b) { return correlacion_t<float>(a, b); }
std::vector<double> correlacion(std::span<const double> a, std::span<const double> b) {
    return correlacion_t<double>(a, b);
}
double refinar_pico(std::span<const float> r, std::size_t i) { return refinar_t<float>(r, i); }
double refinar_pico(std::span<const double> r, std::size_t i) { return refinar_t<double>(r, i); }

}  // namespace vion::fft
