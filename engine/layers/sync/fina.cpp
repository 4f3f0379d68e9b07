// Fine alignment of two clips: a generalised cross-correlation over the whole window gives the offset below one
// sample; the confidence is the share of the window's pieces that find the same offset on their own, so that an
// unrelated sound (whose peaks fall anywhere within the radius) scores near 0 however loud it is.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "layers/fft.h"
#include "layers/reconocedor.h"
#include "layers/sync/interno.h"

namespace vion::sync {
namespace detail {
namespace {

// Partial whitening of the cross-spectrum: full whitening (1.0) lets noise-only bins weigh as much as the speech.
constexpr double BETA = 0.75;
// Band kept in the correlation: the speech band that a camera's microphone and its band-limited copies share.
constexpr double BANDA_BAJA_HZ = 200.0;
constexpr double BANDA_ALTA_HZ = 3800.0;
// Around the peak this much of the correlation is left out of its spread.
constexpr double ENTORNO_PICO_S = 0.005;
// A piece of the window agrees when it finds the window's offset within this, with a peak at least this sharp.
constexpr double ACUERDO_S = 0.002;
constexpr double NITIDEZ_MIN = 6.0;
// Length of the pieces that vote on the confidence, and the fewest votes a confidence is shared by.
constexpr double PIEZA_S = 5.0;
constexpr int VOTOS_MIN = 3;

}  // namespace

std::optional<Pico> gcc(std::span<const float> a, std::span<const float> b, std::ptrdiff_t desde, std::ptrdiff_t hasta) {
    const auto na = static_cast<std::ptrdiff_t>(a.size()), nb = static_cast<std::ptrdiff_t>(b.size());
    if (na == 0 || nb == 0) return std::nullopt;
    // Lags where a[i] and b[i + k] overlap at all.
    desde = std::max(desde, -(na - 1));
    hasta = std::min(hasta, nb - 1);
    if (desde > hasta) return std::nullopt;
    const std::size_t n = fft::largo_rapido(a.size() + b.size());
    auto fa = fft::directa(a, n);
    const auto fb = fft::directa(b, n);
    const double hz = static_cast<double>(SR) / static_cast<double>(n);
    for (std::size_t k = 0; k < fa.size(); ++k) {
        const double f = static_cast<double>(k) * hz;
        if (f < BANDA_BAJA_HZ || f > BANDA_ALTA_HZ) {
            fa[k] = 0.0f;
            continue;
        }
        const std::complex<float> x = fb[k] * std::conj(fa[k]);
        const float m = std::abs(x);
        fa[k] = m > 1e-20f ? x / static_cast<float>(std::pow(m, BETA)) : 0.0f;
    }
    const auto r = fft::inversa(fa, n);
    // r[k] holds lag k for k >= 0 and r[n + k] for k < 0.
    const auto en = [&](std::ptrdiff_t k) {
        return r[static_cast<std::size_t>(k >= 0 ? k : static_cast<std::ptrdiff_t>(n) + k)];
    };
    std::vector<float> tramo(static_cast<std::size_t>(hasta - desde + 1));
    for (std::ptrdiff_t k = desde; k <= hasta; ++k) tramo[static_cast<std::size_t>(k - desde)] = en(k);
    const auto it = std::max_element(tramo.begin(), tramo.end());
    const auto i = static_cast<std::size_t>(it - tramo.begin());
    const double pico = *it;
    if (!(pico > 0.0)) return Pico{static_cast<double>(desde) + static_cast<double>(i), 0.0};
    // Refined on the neighbours inside the circular correlation, also at the edges of the searched range.
    const std::ptrdiff_t k0 = desde + static_cast<std::ptrdiff_t>(i);
    const float vecinos[3] = {en(k0 - 1), en(k0), en(k0 + 1)};
    const double retardo = static_cast<double>(k0) + fft::refinar_pico(std::span<const float>(vecinos, 3), 1) - 1.0;
    const auto entorno = static_cast<std::ptrdiff_t>(std::ceil(ENTORNO_PICO_S * SR));
    double s = 0.0, s2 = 0.0;
    std::size_t c = 0;
    for (std::size_t j = 0; j < tramo.size(); ++j) {
        if (std::abs(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(i)) <= entorno) continue;
        s += tramo[j];
        s2 += static_cast<double>(tramo[j]) * tramo[j];
        ++c;
    }
    double nitidez = 0.0;
    if (c > 1) {
        const double media = s / static_cast<double>(c);
        const double sd = std::sqrt(std::max(0.0, s2 / static_cast<double>(c) - media * media));
        nitidez = sd > 1e-12 ? (pico - media) / sd : 0.0;
    }
    return Pico{retardo, nitidez};
}

Fina fina_muestras(std::span<const float> a, std::span<const float> b, double base, double radio) {
    Fina out;
    if (a.size() < static_cast<std::size_t>(SR) || b.empty()) return out;  // under a second: nothing to align
    if (nivel_db(a) < SILENCIO_DB || nivel_db(b) < SILENCIO_DB) return out;
    const auto lag = [](double x) { return static_cast<std::ptrdiff_t>(std::floor(x)); };
    const auto todo = gcc(a, b, lag(base - radio), lag(base + radio) + 1);
    if (!todo) return out;
    out.offset = (todo->retardo - base) / SR;

    // Each piece searches the whole radius around where the clocks put it, on its own; the confidence is the share
    // of the heard pieces in the largest group that agree with each other. (Agreement with the whole window would
    // not do: one loud piece makes the whole window's peak and so always agrees with it.)
    const std::size_t largo = static_cast<std::size_t>(PIEZA_S * SR);
    const std::size_t piezas = std::max<std::size_t>(2, a.size() / largo);
    const std::size_t paso = a.size() / piezas;
    int oidas = 0;
    std::vector<double> votos;
    for (std::size_t p = 0; p < piezas; ++p) {
        const auto ini = p * paso;
        const std::span<const float> ap = a.subspan(ini, paso);
        const double centro = base + static_cast<double>(ini);
        const auto b0 = std::clamp<std::ptrdiff_t>(lag(centro - radio), 0, static_cast<std::ptrdiff_t>(b.size()));
        const auto b1 = std::clamp<std::ptrdiff_t>(lag(centro + radio) + static_cast<std::ptrdiff_t>(paso) + 1, b0,
                                                   static_cast<std::ptrdiff_t>(b.size()));
        const std::span<const float> bp = b.subspan(static_cast<std::size_t>(b0), static_cast<std::size_t>(b1 - b0));
        if (nivel_db(ap) < SILENCIO_DB || nivel_db(bp) < SILENCIO_DB) continue;
        ++oidas;
        const auto pico = gcc(ap, bp, lag(centro - radio) - b0, lag(centro + radio) + 1 - b0);
        if (pico && pico->nitidez >= NITIDEZ_MIN) votos.push_back((pico->retardo + static_cast<double>(b0) - centro) / SR);
    }
    std::size_t mejor = 0;
    double centro = 0.0;
    for (double v : votos) {
        std::size_t n = 0;
        double suma = 0.0;
        for (double w : votos)
            if (std::abs(w - v) <= ACUERDO_S) {
                ++n;
                suma += w;
            }
        if (n > mejor) {
            mejor = n;
            centro = suma / static_cast<double>(n);
        }
    }
    if (mejor < 2) return out;  // a lone piece agrees with nothing
    out.confianza = std::min(1.0, static_cast<double>(mejor) / std::max(oidas, VOTOS_MIN));
    // The whole window measures more finely than its pieces, when it found the same peak.
    if (std::abs(out.offset - centro) > ACUERDO_S) out.offset = centro;
    return out;
}

}  // namespace detail

namespace {

// Samples of [desde, desde + dur) of a clip (fewer at its end); nothing when it cannot be read.
std::optional<std::vector<float>> leer(const std::string& ruta, double desde, double dur) {
    try {
        return reconocedor::decodificar(ruta, std::max(0.0, desde), std::max(0.0, desde) + dur);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Windows of the consensus: this long, about one per this much of the stretch, at most this many.
constexpr double VENTANA_S = 30.0;
constexpr double CADA_S = 45.0;
constexpr std::size_t MAX_VENTANAS = 8;
// Windows agree on one line of offsets within this (a clock drift makes the offset a line, not a point).
constexpr double TOLERANCIA_LINEA_S = 0.005;
// The steepest line of offsets a camera clock gives (seconds per second): 200 ppm.
constexpr double MAX_DERIVA = 200e-6;

}  // namespace

Fina sincronia_fina(const std::string& ref, double t_ref, const std::string& otro, double t_otro, double dur_s,
                    double radio_s) {
    if (!(dur_s > 0.0) || !(radio_s >= 0.0) || !std::isfinite(t_ref) || !std::isfinite(t_otro)) return {};
    const auto a = leer(ref, t_ref, dur_s);
    if (!a) return {};
    const double desde = std::max(0.0, t_otro - radio_s);
    const auto b = leer(otro, desde, (t_otro - desde) + dur_s + radio_s);
    if (!b) return {};
    // Samples before a clip's start do not exist: a negative t_ref reads from 0 and shifts the expectation.
    const double base = (t_otro - desde) * SR - std::min(0.0, t_ref) * SR;
    return detail::fina_muestras(*a, *b, base, radio_s * SR);
}

Fina sincronia_por_ventanas(const std::string& ref, double t_ref, const std::string& otro, double t_otro, double dur) {
    if (!(dur > 0.0)) return {};
    const double largo = std::min(VENTANA_S, dur);
    const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(dur / CADA_S)), 1, MAX_VENTANAS);
    struct Medida {
        double t, offset, confianza;
    };
    std::vector<Medida> buenas;
    for (std::size_t i = 0; i < n; ++i) {
        const double desde = n == 1 ? 0.0 : (dur - largo) * static_cast<double>(i) / static_cast<double>(n - 1);
        const Fina f = sincronia_fina(ref, t_ref + desde, otro, t_otro + desde, largo, RADIO_S);
        if (f.confianza >= 0.5) buenas.push_back({desde + largo / 2.0, f.offset, f.confianza});
    }
    Fina out;
    if (buenas.empty()) return out;
    // The line through the accepted windows, dropping the worst until every one left lies on it. A slope no clock
    // drifts by is no line: the windows then disagree and the worst against their mean goes.
    double a = buenas.front().offset;
    while (buenas.size() > 1) {
        double st = 0, so = 0, stt = 0, sto = 0;
        for (const auto& m : buenas) {
            st += m.t;
            so += m.offset;
            stt += m.t * m.t;
            sto += m.t * m.offset;
        }
        const double k = static_cast<double>(buenas.size());
        const double den = k * stt - st * st;
        double b = den > 1e-12 ? (k * sto - st * so) / den : 0.0;
        if (std::abs(b) > MAX_DERIVA) b = 0.0;
        a = (so - b * st) / k;
        auto peor = buenas.begin();
        double residuo = -1.0;
        for (auto it = buenas.begin(); it != buenas.end(); ++it) {
            const double r = std::abs(it->offset - (a + b * it->t));
            if (r > residuo || (r == residuo && it->confianza < peor->confianza)) {
                residuo = r;
                peor = it;
            }
        }
        if (residuo <= TOLERANCIA_LINEA_S) break;
        buenas.erase(peor);
        a = buenas.front().offset;
    }
    double suma = 0.0;
    for (const auto& m : buenas) suma += m.confianza;
    out.confianza = suma / static_cast<double>(n);
    out.offset = a;
    return out;
}

}  // namespace vion::sync
