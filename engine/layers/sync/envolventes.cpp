// Clip and event envelopes and the coarse offset of two cameras.
//
// The coarse offset compares loudness over time, never the waveforms: two cameras far apart hear the same
// applause, speech and music with different microphones, gains and noise, but their loudness rises and falls
// together. Each envelope is lifted to its own noise floor and stripped of its slow trend, then the two are compared
// by a normalised correlation taken only where both cameras were recording.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "layers/fft.h"
#include "layers/reconocedor.h"
#include "layers/sync/interno.h"

namespace vion::sync {
namespace detail {
namespace {


// Percentile of a camera's levels taken as its noise floor, and the length of the trend taken away, in values.
constexpr double PERCENTIL_PISO = 0.2;
constexpr std::ptrdiff_t MEDIA_LENTA = 15;  // ±1.5 s
// Least shared sound for an offset to count: this much, or half the shorter camera's sound when that is less.
constexpr double SOLAPE_MIN_S = 30.0;
constexpr double SOLAPE_MIN_ABS_S = 8.0;
// An offset is accepted when its correlation reaches this and beats every offset further than AISLADO_S from it
// by this margin.
constexpr double CORRELACION_MIN = 0.35;
constexpr double MARGEN_SEGUNDO = 0.12;
constexpr double AISLADO_S = 2.0;

std::string fijo(double x, int decimales) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    return buf;
}

std::string con_signo(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.1f", x);
    return buf;
}

// The envelope made ready for comparison: at least its noise floor, less its slow trend, 0 where not heard.
std::vector<double> preparar(const EnvolventeEvento& e, std::size_t* oidos) {
    const std::size_t n = e.valores.size();
    std::vector<double> v(n, 0.0);
    std::vector<float> niveles;
    for (std::size_t i = 0; i < n; ++i)
        if (e.mascara[i]) niveles.push_back(e.valores[i]);
    *oidos = niveles.size();
    if (niveles.empty()) return v;
    const auto p = niveles.begin() + static_cast<std::ptrdiff_t>(PERCENTIL_PISO * static_cast<double>(niveles.size() - 1));
    std::nth_element(niveles.begin(), p, niveles.end());
    const double piso = *p;
    std::vector<double> x(n, 0.0), acum(n + 1, 0.0), cuenta(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (e.mascara[i]) x[i] = std::max<double>(e.valores[i], piso);
        acum[i + 1] = acum[i] + (e.mascara[i] ? x[i] : 0.0);
        cuenta[i + 1] = cuenta[i] + (e.mascara[i] ? 1.0 : 0.0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!e.mascara[i]) continue;
        const auto lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(i) - MEDIA_LENTA));
        const auto hi = std::min(n, i + static_cast<std::size_t>(MEDIA_LENTA) + 1);
        v[i] = x[i] - (acum[hi] - acum[lo]) / (cuenta[hi] - cuenta[lo]);
    }
    return v;
}

}  // namespace

double nivel_db(std::span<const float> a) {
    if (a.empty()) return PISO_DB;
    double s = 0.0;
    for (float x : a) s += static_cast<double>(x) * x;
    const double m = s / static_cast<double>(a.size());
    return m > 1e-10 ? 10.0 * std::log10(m) : PISO_DB;
}

void Acumulador::agregar(const float* a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        suma_ += static_cast<double>(a[i]) * a[i];
        if (++cuenta_ == MUESTRAS_POR_VALOR) {
            const double m = suma_ / static_cast<double>(cuenta_);
            valores_.push_back(m > 1e-10 ? static_cast<float>(10.0 * std::log10(m)) : PISO_DB);
            suma_ = 0.0;
            cuenta_ = 0;
        }
    }
}

Envolvente Acumulador::cerrar() {
    // A last part of at least half a step still counts.
    if (cuenta_ * 2 >= MUESTRAS_POR_VALOR) {
        const double m = suma_ / static_cast<double>(cuenta_);
        valores_.push_back(m > 1e-10 ? static_cast<float>(10.0 * std::log10(m)) : PISO_DB);
    }
    suma_ = 0.0;
    cuenta_ = 0;
    return std::move(valores_);
}

Envolvente envolvente_de(std::span<const float> a) {
    Acumulador acc;
    acc.agregar(a.data(), a.size());
    return acc.cerrar();
}

Busqueda buscar_desfase(const EnvolventeEvento& ref, const EnvolventeEvento& otro, std::optional<double> max_s) {
    Busqueda out;
    std::size_t oidos_f = 0, oidos_g = 0;
    const auto f = preparar(ref, &oidos_f);
    const auto g = preparar(otro, &oidos_g);
    // A camera given no clip (none had a recording time to place it by) may well have sound: say which it is.
    if (oidos_f == 0) {
        out.desfase.motivo = ref.clips == 0 ? "ningún clip de la cámara de hora tiene hora de grabación"
                                            : "la cámara de hora no tiene sonido";
        return out;
    }
    if (oidos_g == 0) {
        out.desfase.motivo =
            otro.clips == 0 ? "ningún clip de la cámara tiene hora de grabación" : "la cámara no tiene sonido";
        return out;
    }
    const double hz = ENVOLVENTE_HZ;
    const double solape_min =
        std::max(SOLAPE_MIN_ABS_S * hz, std::min(SOLAPE_MIN_S * hz, 0.5 * static_cast<double>(std::min(oidos_f, oidos_g))));

    // Masked normalised correlation (six plain correlations): at lag k, other value i meets ref value i + k.
    std::vector<double> mf(f.size()), mg(g.size()), f2(f.size()), g2(g.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        mf[i] = ref.mascara[i] ? 1.0 : 0.0;
        f2[i] = f[i] * f[i];
    }
    for (std::size_t i = 0; i < g.size(); ++i) {
        mg[i] = otro.mascara[i] ? 1.0 : 0.0;
        g2[i] = g[i] * g[i];
    }
    const auto n = fft::correlacion(std::span<const double>(mf), mg);
    const auto sf = fft::correlacion(std::span<const double>(f), mg);
    const auto sg = fft::correlacion(std::span<const double>(mf), g);
    const auto sff = fft::correlacion(std::span<const double>(f2), mg);
    const auto sgg = fft::correlacion(std::span<const double>(mf), g2);
    const auto sfg = fft::correlacion(std::span<const double>(f), g);
    const auto desfase_de = [&](double j) {
        return ref.t0 - otro.t0 + (j - static_cast<double>(g.size() - 1)) / hz;
    };
    std::vector<double> r(n.size(), -2.0);
    for (std::size_t j = 0; j < n.size(); ++j) {
        const double c = std::round(n[j]);
        if (c < solape_min) continue;
        if (max_s && std::abs(desfase_de(static_cast<double>(j))) > *max_s) continue;
        const double vf = sff[j] - sf[j] * sf[j] / c, vg = sgg[j] - sg[j] * sg[j] / c;
        if (!(vf > 1e-9 && vg > 1e-9)) continue;
        r[j] = (sfg[j] - sf[j] * sg[j] / c) / std::sqrt(vf * vg);
    }
    const auto it = std::max_element(r.begin(), r.end());
    if (it == r.end() || *it < -1.5) {
        out.desfase.motivo = "las cámaras no grabaron a la vez al menos " + fijo(solape_min / hz, 0) + " s" +
                             (max_s ? " con una diferencia de hasta " + fijo(*max_s, 0) + " s" : "");
        return out;
    }
    const auto j1 = static_cast<std::size_t>(it - r.begin());
    out.mejor = *it;
    out.solape_s = std::round(n[j1]) / hz;
    const auto aislado = static_cast<std::ptrdiff_t>(std::lround(AISLADO_S * hz));
    std::size_t j2 = r.size();
    for (std::size_t j = 0; j < r.size(); ++j) {
        if (std::abs(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(j1)) <= aislado) continue;
        if (r[j] > -1.5 && (j2 == r.size() || r[j] > r[j2])) j2 = j;
    }
    out.segundo = j2 < r.size() ? r[j2] : 0.0;
    // Below one step by the parabola through the neighbours that were measured.
    double pos = static_cast<double>(j1);
    if (j1 > 0 && j1 + 1 < r.size() && r[j1 - 1] > -1.5 && r[j1 + 1] > -1.5)
        pos = fft::refinar_pico(std::span<const double>(r), j1);
    out.desfase.offset = desfase_de(pos);
    if (out.mejor < CORRELACION_MIN) {
        out.desfase.motivo = "el sonido de las cámaras no coincide (correlación " + fijo(out.mejor, 2) + ")";
        return out;
    }
    if (out.mejor - out.segundo < MARGEN_SEGUNDO) {
        out.desfase.motivo = "el sonido coincide igual de bien con dos desfases (" + con_signo(out.desfase.offset) +
                             "s y " + con_signo(desfase_de(static_cast<double>(j2))) + "s)";
        return out;
    }
    out.desfase.ok = true;
    return out;
}

}  // namespace detail

namespace {
// A camera's clips spread over more than this keep the stretch that holds the most audio (a clip with a broken
// clock date must not make a grid of years).
constexpr double MAX_TRAMO_S = 2.0 * 86400.0;
}  // namespace

Envolvente _envolvente_clip(const std::string& path) {
    detail::Acumulador acc;
    try {
        reconocedor::decodificar_bloques(path, [&](const float* a, std::size_t n) { acc.agregar(a, n); });
    } catch (const std::exception&) {
        // No audio, or a file that cannot be read to its end: no envelope rather than part of one.
        return {};
    }
    return acc.cerrar();
}

EnvolventeEvento envolvente_evento(const Pares& pares, const FuncionClip& clip) {
    struct Pieza {
        double inicio;
        Envolvente e;
    };
    std::vector<Pieza> piezas;
    EnvolventeEvento out;
    for (const auto& [ruta, inicio] : pares) {
        Envolvente e = clip ? clip(ruta) : _envolvente_clip(ruta);
        if (std::isfinite(inicio)) ++out.clips;
        if (!e.empty() && std::isfinite(inicio)) piezas.push_back({inicio, std::move(e)});
    }
    if (piezas.empty()) return out;
    const auto fin = [](const Pieza& p) { return p.inicio + static_cast<double>(p.e.size()) / ENVOLVENTE_HZ; };
    // The stretch of at most MAX_TRAMO_S that holds the most sound, starting at one clip's start.
    double mejor_ini = 0.0, mejor_sonido = -1.0;
    for (const auto& p : piezas) {
        double sonido = 0.0;
        for (const auto& q : piezas)
            if (q.inicio >= p.inicio && fin(q) <= p.inicio + MAX_TRAMO_S) sonido += static_cast<double>(q.e.size());
        if (sonido > mejor_sonido) {
            mejor_sonido = sonido;
            mejor_ini = p.inicio;
        }
    }
    std::erase_if(piezas, [&](const Pieza& q) {
        return !(q.inicio >= mejor_ini && (fin(q) <= mejor_ini + MAX_TRAMO_S || q.inicio == mejor_ini));
    });
    double t1 = mejor_ini;
    for (const auto& p : piezas) t1 = std::max(t1, fin(p));
    out.t0 = mejor_ini;
    const auto n = static_cast<std::size_t>(std::ceil((t1 - out.t0) * ENVOLVENTE_HZ)) + 1;
    out.valores.assign(n, 0.0f);
    out.mascara.assign(n, 0);
    for (const auto& p : piezas) {
        // Value i of the clip stands for p.inicio + i / HZ; the grid takes it by linear interpolation, so that a
        // start between two grid steps keeps its fraction.
        const double d = (p.inicio - out.t0) * ENVOLVENTE_HZ;
        const auto k0 = static_cast<std::size_t>(std::max(0.0, std::ceil(d)));
        const double ultimo = static_cast<double>(p.e.size() - 1);
        for (std::size_t k = k0; k < n; ++k) {
            const double x = static_cast<double>(k) - d;
            if (x > ultimo + 1e-9) break;
            const auto i = static_cast<std::size_t>(std::floor(x));
            const double w = x - static_cast<double>(i);
            const float v = i + 1 < p.e.size() ? static_cast<float>((1.0 - w) * p.e[i] + w * p.e[i + 1]) : p.e[i];
            out.valores[k] = v;
            out.mascara[k] = 1;
        }
    }
    return out;
}

Desfase desfase_evento(const EnvolventeEvento& env_ref, const EnvolventeEvento& env_otro,
                       std::optional<double> desfase_max_s) {
    return detail::buscar_desfase(env_ref, env_otro, desfase_max_s).desfase;
}

Fiabilidad check_timestamp_reliability(const herramientas::Valor& mapa) {
    std::vector<std::pair<std::string, std::pair<double, double>>> rangos;
    if (mapa.es_mapa()) {
        for (const auto& [ruta, e] : mapa.entradas()) {
            if (!e.es_mapa()) continue;
            const herramientas::Valor t = e.obtener("recording_start_time");
            if (!t.es_numero() || !std::isfinite(t.como_real())) continue;
            const std::string cam = e.obtener("camera_id").texto_o("");
            auto it = std::find_if(rangos.begin(), rangos.end(), [&](const auto& r) { return r.first == cam; });
            if (it == rangos.end()) {
                rangos.push_back({cam, {t.como_real(), t.como_real()}});
            } else {
                it->second.first = std::min(it->second.first, t.como_real());
                it->second.second = std::max(it->second.second, t.como_real());
            }
        }
    }
    if (rangos.size() < 2) return {};
    for (std::size_t i = 0; i < rangos.size(); ++i)
        for (std::size_t j = i + 1; j < rangos.size(); ++j) {
            const auto [a0, a1] = rangos[i].second;
            const auto [b0, b1] = rangos[j].second;
            const double hueco = std::max(a0, b0) - std::min(a1, b1);
            if (hueco > MARGEN_FIABLE_S) return {};
        }
    return {true};
}

}  // namespace vion::sync
