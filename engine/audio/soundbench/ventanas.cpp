// The window series of one camera clip against a recorder and the robust line through it.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {
namespace {

// Python's int(): truncation toward zero.
std::int64_t entero(double x) { return static_cast<std::int64_t>(x); }

// The samples [desde, desde + largo) of `x`, fewer at its end, none past it (a slice).
std::span<const float> trozo(std::span<const float> x, std::int64_t desde, std::int64_t largo) {
    const auto n = static_cast<std::int64_t>(x.size());
    desde = std::clamp<std::int64_t>(desde, 0, n);
    const std::int64_t hasta = std::clamp<std::int64_t>(desde + std::max<std::int64_t>(largo, 0), desde, n);
    return x.subspan(static_cast<std::size_t>(desde), static_cast<std::size_t>(hasta - desde));
}

std::vector<bool> dentro(std::span<const double> t, std::span<const double> d, double a, double b, double tol) {
    std::vector<bool> in(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) in[i] = std::abs(d[i] - (a + b * t[i])) <= tol;
    return in;
}

// The samples' own bits folded into two 64-bit sums of interleaved lanes: which sound a window or a stretch holds,
// wherever it lies in memory.
struct Huella {
    std::uint64_t a, b;
    auto operator<=>(const Huella&) const = default;
};
Huella huella(std::span<const float> x) {
    std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
    const auto bits = [&](std::size_t i) {
        std::uint32_t u;
        std::memcpy(&u, &x[i], sizeof u);
        return static_cast<std::uint64_t>(u);
    };
    std::size_t i = 0;
    for (; i + 1 < x.size(); i += 2) {
        a = (a ^ bits(i)) * 0x100000001b3ULL;
        b = (b ^ bits(i + 1)) * 0x100000001b3ULL;
    }
    if (i < x.size()) a = (a ^ bits(i)) * 0x100000001b3ULL;
    return {a, b};
}

// One window's correlation as it depends on nothing else: the camera's piece, the recorder's, the drift the first
// was read at and the rule of the later peak.
struct ClaveVentana {
    Huella cam, pro;
    std::size_t n_cam, n_pro;
    double deriva;
    bool tardio;
    int fs;
    bool operator<(const ClaveVentana& o) const {
        return std::tie(cam, pro, n_cam, n_pro, deriva, tardio, fs) <
               std::tie(o.cam, o.pro, o.n_cam, o.n_pro, o.deriva, o.tardio, o.fs);
    }
};

}  // namespace

struct VentanasGuardadas::Ventanas {
    std::mutex cerrojo;
    std::map<ClaveVentana, PicoGcc> por_clave;
};

namespace {
thread_local VentanasGuardadas::Ventanas* ventanas_guardadas = nullptr;
}  // namespace

VentanasGuardadas::VentanasGuardadas() {
    if (ventanas_guardadas) return;  // an outer one keeps them already
    propias_ = std::make_unique<Ventanas>();
    ventanas_guardadas = propias_.get();
}

VentanasGuardadas::~VentanasGuardadas() {
    if (propias_) ventanas_guardadas = nullptr;
}

VentanasGuardadas::Ventanas* VentanasGuardadas::del_hilo() { return ventanas_guardadas; }

VentanasGuardadas::Compartidas::Compartidas(Ventanas* v) : antes_(ventanas_guardadas) {
    if (!antes_) ventanas_guardadas = v;
}

VentanasGuardadas::Compartidas::~Compartidas() { ventanas_guardadas = antes_; }

std::optional<Recta> recta_robusta(std::span<const double> t, std::span<const double> d, double tol) {
    const std::size_t n = t.size();
    if (n < 3 || d.size() != n) return std::nullopt;
    std::vector<double> pendientes;
    pendientes.reserve(n * (n - 1) / 2);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (std::abs(t[j] - t[i]) > 1e-9) pendientes.push_back((d[j] - d[i]) / (t[j] - t[i]));
    if (pendientes.empty()) return std::nullopt;
    double b = numeros::mediana(std::move(pendientes));
    std::vector<double> cortes(n);
    for (std::size_t i = 0; i < n; ++i) cortes[i] = d[i] - b * t[i];
    double a = numeros::mediana(std::move(cortes));
    auto in = dentro(t, d, a, b, tol);
    if (std::count(in.begin(), in.end(), true) >= 3) {
        // Least squares through the inliers; inliers that all share one time leave no slope to fit, and the robust
        // line stands.
        double st = 0, sd = 0, k = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (in[i]) st += t[i], sd += d[i], ++k;
        const double mt = st / k, md = sd / k;
        double sxy = 0, sxx = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (in[i]) sxy += (t[i] - mt) * (d[i] - md), sxx += (t[i] - mt) * (t[i] - mt);
        if (sxx > 0.0) {
            b = sxy / sxx;
            a = md - b * mt;
            in = dentro(t, d, a, b, tol);
        }
    }
    Recta r;
    r.desfase = a;
    r.deriva = b;
    double s2 = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (in[i]) {
            const double e = d[i] - (a + b * t[i]);
            s2 += e * e;
            ++k;
        }
    if (k) r.residuo_rms = std::sqrt(s2 / static_cast<double>(k));
    r.inliers = std::move(in);
    return r;
}

std::optional<Recta> recta_de_reloj(std::span<const double> t, std::span<const double> d) {
    const auto l = linea_de_ajuste(t, d, CUADRO_S, MAX_DERIVA_PPM * 1e-6, 3);
    if (!l) return std::nullopt;
    Recta r;
    r.desfase = l->desfase;
    r.deriva = l->deriva;
    r.inliers.assign(t.size(), false);
    double s2 = 0.0;
    for (std::size_t i : l->puntos) {
        r.inliers[i] = true;
        const double e = d[i] - (r.desfase + r.deriva * t[i]);
        s2 += e * e;
    }
    r.residuo_rms = std::sqrt(s2 / static_cast<double>(l->puntos.size()));
    return r;
}

std::vector<float> estirar(std::span<const float> c, double deriva) {
    // Camera sample u lies at recorder sample u × (1 + deriva): the piece is read at the recorder's steps,
    // linearly between samples.
    std::vector<float> out;
    if (c.empty()) return out;
    const auto m = static_cast<std::size_t>(static_cast<double>(c.size()) * (1.0 + deriva));
    out.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const double x = static_cast<double>(k) / (1.0 + deriva);
        const auto j = static_cast<std::size_t>(x);
        const double f = x - static_cast<double>(j);
        const float a = c[std::min(j, c.size() - 1)], b = c[std::min(j + 1, c.size() - 1)];
        out[k] = static_cast<float>(a + (b - a) * f);
    }
    return out;
}

std::vector<float> con_ceros(std::span<const float> x, std::int64_t i0, std::int64_t i1) {
    std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(0, i1 - i0)), 0.0f);
    const auto n = static_cast<std::int64_t>(x.size());
    for (std::int64_t j = std::max<std::int64_t>(0, i0); j < std::min(n, i1); ++j)
        out[static_cast<std::size_t>(j - i0)] = x[static_cast<std::size_t>(j)];
    return out;
}

std::pair<Serie, std::size_t> sin_otras_voces(const Serie& s) {
    const std::size_t n = s.tiempos.size();
    if (s.niveles.size() != n || s.retardos.size() != n || s.nitideces.size() != n) return {s, 0};
    std::vector<std::size_t> idx;
    std::vector<double> tt, dd, peso;
    for (std::size_t i = 0; i < n; ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) {
            idx.push_back(i);
            tt.push_back(s.tiempos[i] + s.ventana_s / 2.0);
            dd.push_back(s.retardos[i]);
            peso.push_back(std::pow(10.0, s.niveles[i] / 20.0));
        }
    const std::size_t k = idx.size();
    if (k < static_cast<std::size_t>(MIN_VENTANAS) + 1) return {s, 0};
    if (const auto r = recta_robusta(tt, dd); !r || (r->residuo_rms && *r->residuo_rms <= MAX_RESIDUO_S)) return {s, 0};
    // Each pair of windows proposes a line; the one whose windows within TOL_VOZ_PROPIA_S the recorder hears loudest
    // over all of them (their amplitudes summed) is its own voice.
    const auto sobre = [&](double a, double b, double tol) {
        std::vector<std::size_t> v;
        for (std::size_t i = 0; i < k; ++i)
            if (std::abs(dd[i] - (a + b * tt[i])) <= tol) v.push_back(i);
        return v;
    };
    double mejor_peso = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i + 1; j < k; ++j) {
            if (std::abs(tt[j] - tt[i]) < 1e-9) continue;
            const double pend = (dd[j] - dd[i]) / (tt[j] - tt[i]);
            if (std::abs(pend) * 1e6 > MAX_DERIVA_SONIDO_PPM) continue;
            double suma = 0.0;
            for (std::size_t x : sobre(dd[i] - pend * tt[i], pend, TOL_VOZ_PROPIA_S)) suma += peso[x];
            if (suma > mejor_peso) mejor_peso = suma, a = dd[i] - pend * tt[i], b = pend;
        }
    // Least squares through those windows, and the windows within the tolerance of that.
    std::vector<std::size_t> suyas = sobre(a, b, TOL_VOZ_PROPIA_S);
    if (suyas.size() >= 2) {
        double st = 0.0, sd = 0.0;
        for (std::size_t x : suyas) st += tt[x], sd += dd[x];
        const double mt = st / static_cast<double>(suyas.size()), md = sd / static_cast<double>(suyas.size());
        double sxy = 0.0, sxx = 0.0;
        for (std::size_t x : suyas) sxy += (tt[x] - mt) * (dd[x] - md), sxx += (tt[x] - mt) * (tt[x] - mt);
        if (sxx > 0.0 && std::abs(sxy / sxx) * 1e6 <= MAX_DERIVA_SONIDO_PPM) b = sxy / sxx, a = md - b * mt;
        suyas = sobre(a, b, TOL_VOZ_PROPIA_S);
    }
    if (suyas.size() < static_cast<std::size_t>(MIN_VENTANAS)) return {s, 0};
    std::vector<bool> propia(k, false);
    std::vector<double> nivel_propio, nivel_otro;
    for (std::size_t x : suyas) propia[x] = true, nivel_propio.push_back(s.niveles[idx[x]]);
    std::vector<std::size_t> otras;
    for (std::size_t i = 0; i < k; ++i)
        if (!propia[i] && std::abs(dd[i] - (a + b * tt[i])) <= MAX_OTRA_VOZ_S) otras.push_back(i), nivel_otro.push_back(s.niveles[idx[i]]);
    if (otras.empty() || numeros::mediana(nivel_propio) - numeros::mediana(nivel_otro) < MIN_VOZ_PROPIA_DB) return {s, 0};
    Serie out = s;
    for (std::size_t i : otras) out.nitideces[idx[i]] = 0.0;
    return {std::move(out), otras.size()};
}

std::optional<double> nivel_de_ventanas(const Serie& s) {
    std::vector<double> v;
    for (std::size_t i = 0; i < s.nitideces.size() && i < s.niveles.size(); ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) v.push_back(s.niveles[i]);
    if (v.empty()) return std::nullopt;
    return numeros::mediana(std::move(v));
}

Serie medir_retardos(std::span<const float> cam, std::span<const float> pro, double off0, int fs, double ventana_s,
                     double paso_s, bool tardio, double deriva) {
    const double derivas[] = {deriva};
    return std::move(medir_retardos_a(cam, pro, off0, fs, ventana_s, paso_s, tardio, derivas)[0]);
}

std::vector<Serie> medir_retardos_a(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                                    double ventana_s, double paso_s, bool tardio, std::span<const double> derivas) {
    if (!(paso_s > 0.0) || !(ventana_s > 0.0)) throw std::invalid_argument("medir_retardos: ventana y paso positivos");
    if (!std::isfinite(off0)) throw std::invalid_argument("medir_retardos: off0 no es un número");
    const double busq = BUSQUEDA_S;
    const double pro_len = static_cast<double>(pro.size()) / fs, span = static_cast<double>(cam.size()) / fs;
    const auto rango = [&](double v) {
        return std::pair{std::max(0.0, busq - off0), std::min(span - v, pro_len - off0 - v - busq)};
    };
    double ventana = ventana_s, paso = paso_s;
    auto [s0, s1] = rango(ventana);
    if (!(s1 >= s0 && 1 + entero((s1 - s0) / paso) >= MIN_VENTANAS)) {
        // Shorter windows, or a denser step, so that the least number of windows still fits.
        std::vector<double> candidatas = {ventana_s};
        for (double v : {15.0, 10.0, 7.0, VENTANA_MINIMA_S})
            if (v < ventana_s && std::find(candidatas.begin(), candidatas.end(), v) == candidatas.end())
                candidatas.push_back(v);
        std::optional<std::array<double, 4>> eleccion;
        for (double v : candidatas) {
            const auto [a0, a1] = rango(v);
            if (a1 <= a0) continue;
            const double p = (a1 - a0) / (MIN_VENTANAS - 1);
            if (!eleccion) eleccion = {v, std::max(0.5, p), a0, a1};
            if (p >= v / 2.0) {
                eleccion = {v, p, a0, a1};
                break;
            }
        }
        if (eleccion) std::tie(ventana, paso, s0, s1) = std::tuple((*eleccion)[0], (*eleccion)[1], (*eleccion)[2],
                                                                   (*eleccion)[3]);
    }
    const std::size_t nd = derivas.size();
    std::vector<Serie> out(nd);
    for (std::size_t d = 0; d < nd; ++d) out[d].ventana_s = derivas[d] != 0.0 ? 0.0 : ventana;
    const std::int64_t w = entero(ventana * fs);
    const std::int64_t largo_pro = entero((ventana + 2 * busq) * fs), minimo_pro = entero((ventana + busq) * fs);
    std::vector<double> inicios;
    for (double s = s0; s <= s1 + 1e-9; s += paso) inicios.push_back(s);
    // One window's reading; none where it has no whole piece of both sounds or the camera is silent in it.
    struct Lectura {
        double tiempo, retardo, alto, nitidez, nivel;
    };
    std::vector<std::optional<Lectura>> leidas(inicios.size() * nd);
    // Each window is a correlation of its own, the longest part of a clip's measurement: they are read side by
    // side, each the same as alone, and kept in their order. The ones already read on this thread's watch (the
    // line's windows, which the clip's own measurement reads again) are taken as they were.
    VentanasGuardadas::Ventanas* const guardadas = ventanas_guardadas;
    en_paralelo(inicios.size(), [&](std::size_t k) {
        const double s = inicios[k];
        const std::int64_t i0 = entero(s * fs);
        const auto c0 = trozo(cam, i0, w);
        const std::int64_t j0 = entero((off0 + s - busq) * fs);
        const auto p = j0 >= 0 ? trozo(pro, j0, largo_pro) : std::span<const float>();
        if (static_cast<std::int64_t>(c0.size()) != w || static_cast<std::int64_t>(p.size()) < minimo_pro) return;
        double e = 0.0;
        for (float x : c0) e += static_cast<double>(x) * x;
        if (!(std::sqrt(e / static_cast<double>(c0.size())) > 0.0003)) return;
        // The recorder's piece is the same at every drift: its spectrum is made once, at the length of the first
        // reading that needs it, and serves each other reading of that length.
        std::size_t n_pro = 0;
        std::vector<std::complex<double>> espectro_pro;
        using Bits = decltype(huella(c0));
        const Bits huella_cam = guardadas ? huella(c0) : Bits{}, huella_pro = guardadas ? huella(p) : Bits{};
        for (std::size_t d = 0; d < nd; ++d) {
            const double deriva = derivas[d];
            const auto correlacion = [&] {
                std::span<const float> c = c0;
                std::vector<float> estirada;
                if (deriva != 0.0) {
                    estirada = estirar(c0, deriva);
                    c = estirada;
                }
                if (nd == 1) return gcc_phat_unico(c, p, fs, 2 * busq, 0.7, BANDA_VOZ, tardio);
                const std::size_t n = largo_gcc(c.size(), p.size(), fs, 2 * busq);
                if (espectro_pro.empty() || n != n_pro) espectro_pro = espectro_gcc(p, n), n_pro = n;
                return gcc_phat_con_espectro(c, espectro_pro, n, fs, 2 * busq, 0.7, BANDA_VOZ, tardio);
            };
            PicoGcc pico;
            if (guardadas) {
                const ClaveVentana clave{huella_cam, huella_pro, c0.size(), p.size(), deriva, tardio, fs};
                bool hallada = false;
                {
                    std::lock_guard l(guardadas->cerrojo);
                    if (const auto it = guardadas->por_clave.find(clave); it != guardadas->por_clave.end())
                        pico = it->second, hallada = true;
                }
                if (!hallada) {
                    pico = correlacion();
                    std::lock_guard l(guardadas->cerrojo);
                    guardadas->por_clave.emplace(clave, pico);
                }
            } else {
                pico = correlacion();
            }
            // The delay is taken between the samples the two pieces really start on, and between lags: truncating
            // both starts to a sample put up to one sample of noise on every window, which over the few seconds of
            // a short clip's windows read as drift of several ppm.
            const double desde_cam = static_cast<double>(i0) / fs, desde_pro = static_cast<double>(j0) / fs;
            // The recorder's level over the stretch the window found: its own voice is loud in it, another talker not.
            const auto k0 = std::clamp<std::int64_t>(j0 + entero((busq + pico.retardo_s) * fs), 0,
                                                     static_cast<std::int64_t>(pro.size()));
            const auto k1 = std::min<std::int64_t>(k0 + w, static_cast<std::int64_t>(pro.size()));
            double q = 0.0;
            for (std::int64_t j = k0; j < k1; ++j) q += static_cast<double>(pro[static_cast<std::size_t>(j)]) * pro[static_cast<std::size_t>(j)];
            leidas[k * nd + d] = Lectura{s, desde_pro + pico.retardo_s + pico.fraccion_s - off0 - desde_cam,
                                         desde_pro + pico.alto_s - off0 - desde_cam, pico.nitidez,
                                         k1 > k0 ? 10.0 * std::log10(q / static_cast<double>(k1 - k0) + 1e-18) : -180.0};
        }
    });
    for (std::size_t k = 0; k < inicios.size(); ++k)
        for (std::size_t d = 0; d < nd; ++d) {
            const auto& l = leidas[k * nd + d];
            if (!l) continue;
            Serie& o = out[d];
            o.niveles.push_back(l->nivel);
            o.tiempos.push_back(l->tiempo);
            o.retardos.push_back(l->retardo);
            o.altos.push_back(l->alto);
            o.nitideces.push_back(l->nitidez);
        }
    return out;
}

}  // namespace vion::soundbench
