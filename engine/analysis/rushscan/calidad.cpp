// The quality series of the read pass: every frame measured once, and the frames a per-scene read would pick.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>

#include "analysis/rushscan/interno.h"
#include "core/config.h"

namespace vion::rushscan {

namespace {

using I128 = __int128;

bool rapida_al_cargar() {
    const char* r = std::getenv("VION_RAPIDA");
    const char* b = std::getenv("VION_BORRADOR");
    return std::string_view(r ? r : "1") == "1" || (b != nullptr && std::string_view(b) == "1");
}
const bool RAPIDA = rapida_al_cargar();

I128 piso_div(I128 a, I128 b) {
    I128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
I128 techo_div(I128 a, I128 b) { return -piso_div(-a, b); }
I128 absoluto(I128 x) { return x < 0 ? -x : x; }

// "%.3f" of x read back as thousandths.
std::int64_t milesimas(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", x);
    std::string s;
    for (const char* p = buf; *p; ++p) {
        if (*p != '.') s += *p;
    }
    return std::stoll(s);
}

// The fraction nearest to x with a denominator of at most `max_den`, from x's exact binary value.
std::optional<std::pair<I128, I128>> limitar_denominador(double x, std::int64_t max_den) {
    int e = 0;
    const double m = std::frexp(x, &e);
    // x = mant * 2^(e - 53) with a 53-bit integer mantissa.
    auto mant = static_cast<std::int64_t>(std::ldexp(m, 53));
    int exp2 = e - 53;
    while (exp2 < 0 && (mant % 2) == 0) {
        mant /= 2;
        ++exp2;
    }
    if (exp2 >= 0) {
        if (exp2 > 60) return std::nullopt;
        return std::pair<I128, I128>{static_cast<I128>(mant) << exp2, 1};
    }
    if (exp2 < -62) return std::nullopt;  // a rate below about 1/1000 frame per second is no frame rate
    const I128 n0 = mant, d0 = static_cast<I128>(1) << -exp2;
    if (d0 <= max_den) return std::pair<I128, I128>{n0, d0};
    I128 p0 = 0, q0 = 1, p1 = 1, q1 = 0, n = n0, d = d0;
    while (true) {
        const I128 a = n / d;
        const I128 q2 = q0 + a * q1;
        if (q2 > max_den) break;
        const I128 np1 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = np1;
        q1 = q2;
        const I128 r = n - a * d;
        n = d;
        d = r;
    }
    const I128 k = (max_den - q0) / q1;
    const I128 bp = p0 + k * p1, bq = q0 + k * q1;
    // |p1/q1 - x| <= |bp/bq - x|, in exact arithmetic; the nearer one, the convergent on a tie.
    const I128 e2 = absoluto(p1 * d0 - n0 * q1) * bq;
    const I128 e1 = absoluto(bp * d0 - n0 * bq) * q1;
    if (e2 <= e1) return std::pair<I128, I128>{p1, q1};
    return std::pair<I128, I128>{bp, bq};
}

}  // namespace

bool _calidad_en_pasada() {
    const char* v = std::getenv("VION_CALIDAD_PASADA");
    return !(v != nullptr && std::string_view(v) == "0");
}

std::int64_t _sample_count(double duration, std::int64_t n_samples) {
    const double x = duration * config::SAMPLING.fps;
    const auto por_tiempo = static_cast<std::int64_t>(std::trunc(x));
    return std::max<std::int64_t>(n_samples, std::min<std::int64_t>(por_tiempo, config::SAMPLING.max_frames));
}

SerieCalidad::SerieCalidad(double fps_) : fps(fps_) {
    if (fps > 0.0 && fps < 1e6) {
        K0 = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(fps / 3.0)) - 1);
        K = static_cast<std::int64_t>(std::ceil(fps / 2.2)) + 2;
    } else {
        // No usable rate: the lists stay consistent, and such a series selects nothing.
        K0 = 1;
        K = 2;
    }
    preparar_caras();
}

bool SerieCalidad::cuadro(const cv::Mat& g, bool con_caras) {
    if (g.empty()) return false;
    cortas = true;
    const std::size_t fila = static_cast<std::size_t>(K + 1);
    const bool repetido = RAPIDA && !anillo_.empty() && anillo_.back().size() == g.size() &&
                          cv::countNonZero(g != anillo_.back()) == 0;
    if (repetido) {
        blur.push_back(blur.back());
        brillo.push_back(brillo.back());
        caras.push_back(con_caras ? caras.back() : -1);
    } else {
        blur.push_back(nitidez(g));
        brillo.push_back(rushscan::brillo(g));
        if (!con_caras) caras.push_back(-1);
        else caras.push_back(_CARAS ? static_cast<std::int64_t>(detectar_caras(g).size()) : 0);
    }
    const std::size_t base = mov.size();
    mov.resize(base + fila, 0.0f);
    const auto tenidos = static_cast<std::int64_t>(anillo_.size());
    // Every distance from 1 on: a scene shorter than 4/3 s samples faster than K0 frames apart.
    for (std::int64_t L = 1; L <= tenidos && L <= K; ++L) {
        mov[base + static_cast<std::size_t>(L)] =
            static_cast<float>(movimiento(g, anillo_[static_cast<std::size_t>(tenidos - L)]));
    }
    anillo_.push_back(g.clone());
    if (static_cast<std::int64_t>(anillo_.size()) > K) anillo_.erase(anillo_.begin());
    return repetido;
}

npz::Entradas SerieCalidad::volcado() const {
    std::vector<std::int32_t> c(caras.begin(), caras.end());
    return {{"fps", npz::Arreglo::escalar(fps)},
            {"blur", npz::Arreglo::vector(blur)},
            {"brillo", npz::Arreglo::vector(brillo)},
            {"caras", npz::Arreglo::vector(std::move(c))},
            {"mov", npz::Arreglo::matriz(mov, size(), static_cast<std::size_t>(K + 1))}};
}

SerieCalidad SerieCalidad::de_volcado(const npz::Entradas& z) {
    auto campo = [&](const char* nombre) -> const npz::Arreglo& {
        for (const auto& [k, a] : z) {
            if (k == nombre) return a;
        }
        throw std::runtime_error(std::string("serie de calidad sin el campo ") + nombre);
    };
    try {
        SerieCalidad s(campo("fps").f64());
        s.blur = campo("blur").como_f64();
        s.brillo = campo("brillo").como_f64();
        s.caras = campo("caras").como_i64();
        const npz::Arreglo& m = campo("mov");
        const std::size_t n = s.blur.size();
        if (s.brillo.size() != n || s.caras.size() != n || m.dimensiones() != 2 || m.forma()[0] != n ||
            m.forma()[1] != static_cast<std::size_t>(s.K + 1)) {
            throw std::runtime_error("serie de calidad con campos de tamaños distintos");
        }
        const std::vector<double> v = m.como_f64();
        s.mov.assign(v.begin(), v.end());
        return s;
    } catch (const npz::ErrorNpz& e) {
        throw std::runtime_error(std::string("serie de calidad ilegible: ") + e.what());
    }
}

namespace {

// The frame rate as the exact fraction p/q nearest to `fps` (denominator at most 100000), or nothing.
std::optional<std::pair<I128, I128>> fraccion(double fps) {
    if (!(fps > 0.0) || !std::isfinite(fps)) return std::nullopt;
    const auto fr = limitar_denominador(fps, 100000);
    if (!fr || fr->first <= 0) return std::nullopt;
    return fr;
}

// Tick of frame n: floor(((n q / p) - S/1000) * F/1000 + 1/2) = floor((2 (1000 n q - S p) F + 10^6 p) / (2 10^6 p)).
I128 tick(I128 n, I128 p, I128 q, I128 S, I128 F) {
    return piso_div(2 * (1000 * n * q - S * p) * F + 1000000 * p, 2000000 * p);
}

}  // namespace

Seleccion _seleccionar(double fps, double start, double end, std::int64_t total, bool cortas) {
    Seleccion s;
    const double duration = std::max(end - start, 0.1);
    s.motion_n = _sample_count(duration, 4);
    if (!cortas && static_cast<double>(s.motion_n) / duration > 3.000000001) return s;
    // A rate that is not positive and finite picks nothing (the scene is then read by the older route).
    const auto fr = fraccion(fps);
    if (!fr) return s;
    const I128 p = fr->first, q = fr->second;                              // frame rate p/q
    const I128 F = milesimas(static_cast<double>(s.motion_n) / duration);  // F/1000
    const I128 S = milesimas(start);                                       // S/1000
    const I128 primera = std::max<I128>(0, techo_div(S * p, 1000 * q));
    std::vector<std::int64_t> grupos;  // tick -> last frame, ticks 0..
    s.abierta = true;
    for (I128 n = primera; n < static_cast<I128>(total); ++n) {
        const I128 k = tick(n, p, q, S, F);
        if (k >= s.motion_n) {
            s.abierta = false;
            break;
        }
        if (k < 0) continue;
        const auto kk = static_cast<std::size_t>(k);
        if (grupos.size() <= kk) grupos.resize(kk + 1, -1);
        grupos[kk] = static_cast<std::int64_t>(n);
    }
    std::int64_t ult = -1;
    for (std::int64_t g : grupos) {
        if (g >= 0) ult = g;
        if (ult >= 0) s.idx.push_back(ult);
    }
    return s;
}

bool _fin_de_tick(double fps, double start, std::int64_t n, std::int64_t f_milesimas) {
    // Asked many times for one clip and one scene: the rate's fraction and the start are kept.
    thread_local double fps_previo = -1.0, start_previo = -1.0;
    thread_local std::optional<std::pair<I128, I128>> fr;
    thread_local I128 S = 0;
    if (fps != fps_previo) {
        fr = fraccion(fps);
        fps_previo = fps;
    }
    if (start != start_previo) {
        S = milesimas(start);
        start_previo = start;
    }
    if (!fr) return false;
    const I128 p = fr->first, q = fr->second, F = f_milesimas;
    const I128 k = tick(n, p, q, S, F);
    return k >= 0 && tick(n + 1, p, q, S, F) > k;
}

void SerieCalidad::cerrar() {
    std::vector<cv::Mat>().swap(anillo_);
    // Kept to the quality stage for every clip of a card: no room left over from the series' growth.
    blur.shrink_to_fit();
    brillo.shrink_to_fit();
    caras.shrink_to_fit();
    mov.shrink_to_fit();
}

std::pair<std::vector<std::int64_t>, std::int64_t> SerieCalidad::seleccion(double start, double end) const {
    Seleccion s = _seleccionar(fps, start, end, static_cast<std::int64_t>(size()), cortas);
    return {std::move(s.idx), s.motion_n};
}

std::map<std::string, std::shared_ptr<const SerieCalidad>>& _CUADROS_PASADA() {
    static std::map<std::string, std::shared_ptr<const SerieCalidad>> m;
    return m;
}
std::mutex& _cuadros_pasada_lock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const SerieCalidad> serie_de(const std::string& vp_str) {
    std::lock_guard<std::mutex> l(_cuadros_pasada_lock());
    auto it = _CUADROS_PASADA().find(vp_str);
    return it == _CUADROS_PASADA().end() ? nullptr : it->second;
}

}  // namespace vion::rushscan
