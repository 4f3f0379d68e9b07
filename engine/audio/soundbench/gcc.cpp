// The whitened delay between two sounds (GCC-PHAT with a partial whitening and a band) and the delay between their
// voice envelopes, on the engine's double transforms.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "core/pool.h"
#include "layers/fft.h"

namespace vion::soundbench {
namespace {

// What one correlation of the measurement holds at once, for the count of workers memory allows.
constexpr double GB_POR_CORRELACION = 0.05;

// The smallest power of two not below `n` (1 for 0 and 1).
std::size_t potencia_de_dos(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The spectrum of `x` less its mean, zero-padded to `n`.
std::vector<std::complex<double>> espectro_centrado(std::span<const float> x, std::size_t n) {
    std::vector<double> v(x.size());
    double s = 0.0;
    for (float f : x) s += f;
    const double m = x.empty() ? 0.0 : s / static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) v[i] = static_cast<double>(x[i]) - m;
    return fft::directa(std::span<const double>(v), n);
}

// The lags -lim..lim of a circular correlation `cc`, in that order. The window never holds more lags than the
// correlation itself (a radius beyond half its length would read its own values twice).
std::vector<double> ventana_de_retardos(const std::vector<double>& cc, std::size_t lim) {
    const std::size_t n = cc.size();
    std::vector<double> v(2 * lim + 1);
    for (std::size_t i = 0; i < lim; ++i) v[i] = cc[n - lim + i];
    for (std::size_t i = 0; i <= lim; ++i) v[lim + i] = cc[i];
    return v;
}

}  // namespace

namespace {
// Set while a thread measures one clip of several measured side by side (CorrelacionesEnElHilo).
thread_local bool en_el_hilo = false;
}  // namespace

CorrelacionesEnElHilo::CorrelacionesEnElHilo() : antes_(en_el_hilo) { en_el_hilo = true; }
CorrelacionesEnElHilo::~CorrelacionesEnElHilo() { en_el_hilo = antes_; }

int hilos_de_correlacion() {
    if (en_el_hilo) return 1;
    return std::min(MAX_HILOS_CORRELACION, config::trabajadores(GB_POR_CORRELACION, 0));
}

void en_paralelo(std::size_t n, const std::function<void(std::size_t)>& tarea) {
    if (n == 0) return;
    // The tasks are transforms of one length each: their blocks are reused from one task to the next.
    const plataforma::BloquesReusados reusados;
    // Each thread keeps its forward transforms' tables from one task to the next, the pool's until they end.
    const int hilos = hilos_de_correlacion();
    if (n == 1 || hilos <= 1) {
        const fft::TablasGuardadas tablas;
        for (std::size_t i = 0; i < n; ++i) tarea(i);
        return;
    }
    pool::Opciones o;
    o.trabajadores = hilos;
    pool::correr(n, [&](std::size_t i) {
        thread_local const fft::TablasGuardadas tablas;
        tarea(i);
    }, o);
}

namespace {

// The peak of the whitened cross spectrum `r` (of length `n`), taken as gcc_phat_unico takes it.
PicoGcc pico_gcc(std::vector<std::complex<double>> r, std::size_t n, int fs, double max_tau, bool tardio);

// The lags -radio..radio that pico_gcc reads of a correlation searched `max_tau` around.
std::size_t radio_gcc(int fs, double max_tau) {
    return static_cast<std::size_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(max_tau * fs)));
}

}  // namespace

// The correlation is linear at any length of at least both pieces together: the fastest such length for cv::dft, a
// product of 2, 3 and 5 (pieces of 20 s and 30 s at 16 kHz transform at 800,000 rather than 2^20, in half the time).
// The lags read must then be the same ones at either length: within half of it (pico_gcc reads no lag twice) and
// short of where the circle wraps one piece's far end onto the other's lags. A pair whose search reaches further
// keeps the power of two it always had.
std::size_t largo_gcc(std::size_t a, std::size_t b, int fs, double max_tau) {
    const std::size_t rapido = fft::largo_rapido(a + b), radio = radio_gcc(fs, max_tau);
    return radio <= (rapido - 1) / 2 && radio <= rapido - std::max(a, b) ? rapido : potencia_de_dos(a + b);
}

std::vector<std::complex<double>> espectro_gcc(std::span<const float> b, std::size_t n) {
    return espectro_centrado(b, n);
}

PicoGcc gcc_phat_unico(std::span<const float> a, std::span<const float> b, int fs, double max_tau, double beta,
                       std::optional<Banda> banda, bool tardio) {
    const std::size_t n = largo_gcc(a.size(), b.size(), fs, max_tau);
    auto r = espectro_centrado(a, n);
    auto eb = espectro_centrado(b, n);
    const double hz = static_cast<double>(fs) / static_cast<double>(n);
    blanquear_cruzado(r, r, eb, hz, beta, banda);
    std::vector<std::complex<double>>().swap(eb);  // not held through the inverse transform
    return pico_gcc(std::move(r), n, fs, max_tau, tardio);
}

PicoGcc gcc_phat_con_espectro(std::span<const float> a, std::span<const std::complex<double>> eb, std::size_t n,
                              int fs, double max_tau, double beta, std::optional<Banda> banda, bool tardio) {
    auto r = espectro_centrado(a, n);
    blanquear_cruzado(r, r, eb, static_cast<double>(fs) / static_cast<double>(n), beta, banda);
    return pico_gcc(std::move(r), n, fs, max_tau, tardio);
}

namespace {

PicoGcc pico_gcc(std::vector<std::complex<double>> r, std::size_t n, int fs, double max_tau, bool tardio) {
    const auto cc = fft::inversa(std::span<const std::complex<double>>(r), n);
    std::vector<std::complex<double>>().swap(r);
    const std::size_t lim = std::min(radio_gcc(fs, max_tau), (n - 1) / 2);
    const auto v = ventana_de_retardos(cc, lim);
    const std::size_t alto = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    std::size_t p = alto;
    if (tardio) {
        // Later in `b` is a lower index here (the delay is lim - p).
        const std::size_t cerca = static_cast<std::size_t>(MIN_TARDIO_S * fs);
        const std::size_t lejos = static_cast<std::size_t>(MAX_TARDIO_S * fs);
        const double minimo = MIN_PICO_TARDIO * v[alto];
        while (p >= cerca && alto - p < lejos) {
            const std::size_t desde = alto > lejos ? alto - lejos : 0;
            if (desde > p - cerca) break;
            const auto m = std::max_element(v.begin() + static_cast<std::ptrdiff_t>(desde),
                                            v.begin() + static_cast<std::ptrdiff_t>(p - cerca) + 1);
            if (!(*m >= minimo)) break;
            p = static_cast<std::size_t>(m - v.begin());
        }
    }
    // Every lag but those within `radio` of the peak at `q`.
    const auto fuera = [&](std::size_t q, std::size_t radio) {
        std::vector<double> resto;
        const std::size_t hasta = q > radio ? q - radio : 0;
        resto.insert(resto.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(hasta));
        if (q + radio < v.size()) resto.insert(resto.end(), v.begin() + static_cast<std::ptrdiff_t>(q + radio), v.end());
        return resto;
    };
    const auto nitidez_en = [&](std::size_t q) {
        const auto ruido = fuera(q, static_cast<std::size_t>(0.005 * fs));
        const double sigma = ruido.empty() ? 0.0 : numeros::desviacion(ruido);
        return sigma > 1e-12 ? v[q] / sigma : 0.0;
    };
    double nitidez = nitidez_en(p);
    if (p != alto && !(nitidez >= MIN_NITIDEZ)) {
        // A later peak that does not stand out of the correlation by itself is no path the camera heard.
        p = alto;
        nitidez = nitidez_en(p);
    }
    const double pico = v[p];
    const auto lejos = fuera(p, static_cast<std::size_t>(SEPARACION_PICO_S * fs));
    // A later lag is a lower index: the parabola's offset in index counts against the delay.
    const auto fraccion = [&](std::size_t q) {
        if (q == 0 || q + 1 >= v.size()) return 0.0;
        const double den = v[q - 1] - 2.0 * v[q] + v[q + 1];
        return den < 0.0 ? -std::clamp((v[q - 1] - v[q + 1]) / (2.0 * den), -0.5, 0.5) / fs : 0.0;
    };
    PicoGcc out;
    out.retardo_s = (static_cast<double>(lim) - static_cast<double>(p)) / fs;
    out.fraccion_s = fraccion(p);
    out.alto_s = (static_cast<double>(lim) - static_cast<double>(alto)) / fs + fraccion(alto);
    out.nitidez = nitidez;
    out.rival = !lejos.empty() && pico > 1e-12 ? *std::max_element(lejos.begin(), lejos.end()) / pico : 0.0;
    return out;
}

}  // namespace

std::pair<double, double> gcc_phat(std::span<const float> a, std::span<const float> b, int fs, double max_tau,
                                   double beta, std::optional<Banda> banda, bool tardio) {
    const PicoGcc p = gcc_phat_unico(a, b, fs, max_tau, beta, banda, tardio);
    return {p.retardo_s, p.nitidez};
}

std::vector<double> envolvente_voz(std::span<const float> a, int fs, int sr) {
    const std::size_t n = a.size();
    const std::size_t k = static_cast<std::size_t>(std::max(1, fs / sr));
    if (n < k) return {};
    const double alto = std::min(3400.0, 0.45 * fs);
    const std::size_t m = n / k;
    std::vector<double> out(m);
    // The band of `x` by one transform of length `largo`, its bins outside 300 Hz..alto set to zero.
    const auto banda = [&](std::vector<double>& x, std::size_t largo) {
        auto e = fft::directa(std::span<const double>(x), largo);
        for (std::size_t i = 0; i < e.size(); ++i) {
            const double f = static_cast<double>(i) * fs / static_cast<double>(largo);
            if (f < 300.0 || f > alto) e[i] = 0.0;
        }
        std::vector<double>().swap(x);
        return fft::inversa(std::span<const std::complex<double>>(e), largo);
    };
    // The mean magnitude of each group of k samples of the band, from sample `desde` of `y` on, as envelope values
    // [j0, j1).
    const auto agrupar = [&](const std::vector<double>& y, std::size_t desde, std::size_t j0, std::size_t j1) {
        for (std::size_t j = j0; j < j1; ++j) {
            double s = 0.0;
            const std::size_t b = desde + (j - j0) * k;
            for (std::size_t i = b; i < b + k; ++i) s += std::abs(y[i]);
            out[j] = std::log(s / static_cast<double>(k) + 0.00001);
        }
    };
    if (n <= BLOQUE_ENVOLVENTE) {
        std::vector<double> x(a.begin(), a.end());
        agrupar(banda(x, n), 0, 0, m);
    } else {
        // A long sound (a whole clip of minutes) is filtered in blocks of a fast length, each read with a margin
        // of sound on both sides that the band's ringing dies out in, so that neither the whole sound nor its
        // transform is ever held: a ten-minute clip's whole transform held three quarters of a gigabyte.
        // The blocks are independent, each writing its own values: they are filtered side by side.
        const std::size_t margen = MARGEN_ENVOLVENTE;
        const std::size_t nucleo = (BLOQUE_ENVOLVENTE - 2 * margen) / k * k;
        const std::size_t bloques = (m + nucleo / k - 1) / (nucleo / k);
        en_paralelo(bloques, [&](std::size_t b) {
            const std::size_t j0 = b * (nucleo / k);
            const std::size_t j1 = std::min(m, j0 + nucleo / k);
            const std::size_t ini = j0 * k;  // the block's first sample of the sound
            std::vector<double> x(BLOQUE_ENVOLVENTE, 0.0);
            const std::size_t desde = ini > margen ? ini - margen : 0;
            const std::size_t hasta = std::min(n, ini + nucleo + margen);
            for (std::size_t i = desde; i < hasta; ++i) x[i + margen - ini] = static_cast<double>(a[i]);
            agrupar(banda(x, BLOQUE_ENVOLVENTE), margen, j0, j1);
        });
    }
    double total = 0.0;
    for (double v : out) total += v;
    const double media = total / static_cast<double>(m);
    for (double& v : out) v -= media;
    return out;
}

namespace {

// The envelope delays kept while a RetardosGuardados lives on this thread, by the very samples they were read from.
struct ClaveRetardo {
    const float *a, *b;
    std::size_t na, nb;
    int fs, sr;
    double max_tau;
    bool operator<(const ClaveRetardo& o) const {
        return std::tie(a, b, na, nb, fs, sr, max_tau) < std::tie(o.a, o.b, o.na, o.nb, o.fs, o.sr, o.max_tau);
    }
};

double retardo_calculado(std::span<const float> a, std::span<const float> b, int fs, double max_tau, int sr);

}  // namespace

// The envelopes kept beside them, by the samples they were made of: a clip's passes check different places of the
// stretch against the same whole clip.
struct ClaveEnvolvente {
    const float* a;
    std::size_t n;
    int fs, sr;
    bool operator<(const ClaveEnvolvente& o) const { return std::tie(a, n, fs, sr) < std::tie(o.a, o.n, o.fs, o.sr); }
};

struct RetardosGuardados::Retardos {
    std::map<ClaveRetardo, double> por_clave;
    std::map<ClaveEnvolvente, std::vector<double>> envolventes;
};

namespace {
thread_local RetardosGuardados::Retardos* retardos_guardados = nullptr;
}  // namespace

RetardosGuardados::RetardosGuardados() {
    if (retardos_guardados) return;  // an outer one keeps them already
    propios_ = std::make_unique<Retardos>();
    retardos_guardados = propios_.get();
}

RetardosGuardados::~RetardosGuardados() {
    if (propios_) retardos_guardados = nullptr;
}

double retardo_por_envolvente(std::span<const float> a, std::span<const float> b, int fs, double max_tau, int sr) {
    if (!retardos_guardados) return retardo_calculado(a, b, fs, max_tau, sr);
    const ClaveRetardo clave{a.data(), b.data(), a.size(), b.size(), fs, sr, max_tau};
    auto& guardados = retardos_guardados->por_clave;
    if (const auto it = guardados.find(clave); it != guardados.end()) return it->second;
    const double r = retardo_calculado(a, b, fs, max_tau, sr);
    guardados.emplace(clave, r);
    return r;
}

namespace {

// envolvente_voz(x, fs, sr), kept while a RetardosGuardados lives on this thread.
const std::vector<double>& envolvente_guardada(std::span<const float> x, int fs, int sr, std::vector<double>& propia) {
    if (!retardos_guardados) return propia = envolvente_voz(x, fs, sr);
    auto& guardadas = retardos_guardados->envolventes;
    const ClaveEnvolvente clave{x.data(), x.size(), fs, sr};
    if (const auto it = guardadas.find(clave); it != guardadas.end()) return it->second;
    return guardadas.emplace(clave, envolvente_voz(x, fs, sr)).first->second;
}

double retardo_calculado(std::span<const float> a, std::span<const float> b, int fs, double max_tau, int sr) {
    std::vector<double> propia_a, propia_b;
    const std::vector<double>& ea = envolvente_guardada(a, fs, sr, propia_a);
    const std::vector<double>& eb = envolvente_guardada(b, fs, sr, propia_b);
    if (ea.empty() || eb.empty()) return 0.0;
    const std::size_t n = potencia_de_dos(ea.size() + eb.size());
    auto fa = fft::directa(std::span<const double>(ea), n);
    const auto fb = fft::directa(std::span<const double>(eb), n);
    for (std::size_t k = 0; k < fa.size(); ++k) fa[k] *= std::conj(fb[k]);
    const auto cc = fft::inversa(std::span<const std::complex<double>>(fa), n);
    auto lim = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(max_tau * sr)));
    lim = std::min(lim, (n - 1) / 2);
    const auto v = ventana_de_retardos(cc, lim);
    const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    double den = 0.0;
    if (i > 0 && i < 2 * lim) den = v[i - 1] - 2.0 * v[i] + v[i + 1];
    const double d = den != 0.0 ? (v[i - 1] - v[i + 1]) / (2.0 * den) : 0.0;
    return -(static_cast<double>(i) + d - static_cast<double>(lim)) / sr;
}

}  // namespace

}  // namespace vion::soundbench
