// A clip measured against a recording that may have lost or repeated audio inside it: the runs of windows at one
// delay level, each run's position with one drift for the clip, the exact edge of each jump, and the one-piece
// measurement with its fallback cluster and jump suspicion; the whole-clip search and the two window passes on top.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "core/config.h"
#include "core/pool.h"
#include "layers/fft.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

std::string unir(const std::vector<std::string>& fallas) {
    std::string t;
    for (const auto& f : fallas) t += (t.empty() ? "" : "; ") + f;
    return t;
}

std::vector<double> tomar(std::span<const double> x, const std::vector<std::size_t>& i) {
    std::vector<double> out;
    out.reserve(i.size());
    for (std::size_t k : i) out.push_back(x[k]);
    return out;
}

}  // namespace

std::vector<Tramo> tramos_de_ventanas(std::span<const double> ts, std::span<const double> ds,
                                      std::span<const double> nits, double tol) {
    std::vector<std::size_t> orden(ts.size());
    std::iota(orden.begin(), orden.end(), 0);
    std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return ts[a] < ts[b]; });
    std::vector<std::vector<std::size_t>> grupos;
    for (std::size_t i : orden) {
        if (!(nits[i] >= MIN_NITIDEZ)) continue;
        if (!grupos.empty() && std::abs(ds[i] - numeros::mediana(tomar(ds, grupos.back()))) <= tol)
            grupos.back().push_back(i);
        else
            grupos.push_back({i});
    }
    std::vector<bool> largo(grupos.size());
    for (std::size_t g = 0; g < grupos.size(); ++g) largo[g] = grupos[g].size() >= MIN_VENTANAS_TRAMO;
    const auto primero_largo = std::find(largo.begin(), largo.end(), true);
    if (primero_largo != largo.end()) {
        const std::size_t pl = static_cast<std::size_t>(primero_largo - largo.begin());
        const std::size_t ul = largo.size() - 1 - static_cast<std::size_t>(std::find(largo.rbegin(), largo.rend(), true) - largo.rbegin());
        // Both pairs are formed before either edge is rescued.
        const std::pair<std::size_t, std::size_t> pares[] = {{0, pl}, {grupos.size() - 1, ul}};
        std::vector<bool> rescatar = largo;
        for (const auto& [borde, ref] : pares) {
            if (largo[borde]) continue;
            const auto nb = tomar(nits, grupos[borde]);
            const double salto = std::abs(numeros::mediana(tomar(ds, grupos[borde])) - numeros::mediana(tomar(ds, grupos[ref])));
            if (*std::min_element(nb.begin(), nb.end()) >= MIN_NITIDEZ_BORDE && salto >= MIN_SALTO_S &&
                salto <= MAX_SALTO_S)
                rescatar[borde] = true;
        }
        largo = rescatar;
    }
    std::vector<std::vector<std::size_t>> salida;
    for (std::size_t g = 0; g < grupos.size(); ++g) {
        if (!largo[g]) continue;
        if (!salida.empty() && std::abs(numeros::mediana(tomar(ds, grupos[g])) - numeros::mediana(tomar(ds, salida.back()))) <= tol)
            salida.back().insert(salida.back().end(), grupos[g].begin(), grupos[g].end());
        else
            salida.push_back(grupos[g]);
    }
    std::vector<Tramo> out;
    for (auto& s : salida) {
        const double nivel = numeros::mediana(tomar(ds, s));
        out.push_back({std::move(s), nivel});
    }
    return out;
}

double _largo_ventana(std::span<const double> ts) {
    if (ts.size() < 2) return VENTANA_S;
    std::vector<double> t(ts.begin(), ts.end());
    std::sort(t.begin(), t.end());
    double paso = INFINITY;
    for (std::size_t i = 1; i < t.size(); ++i) paso = std::min(paso, t[i] - t[i - 1]);
    return std::clamp(2.0 * paso, VENTANA_MINIMA_S, VENTANA_S);
}

double _pendiente(std::span<const double> tc, std::span<const double> ds) {
    if (tc.size() < static_cast<std::size_t>(MIN_VENTANAS)) return 0.0;
    const auto [lo, hi] = std::minmax_element(tc.begin(), tc.end());
    const auto r = recta_robusta(tc, ds, TOL_VENTANAS_CLIP);
    if (!r) return 0.0;
    const auto dentro = std::count(r->inliers.begin(), r->inliers.end(), true);
    if (!(std::abs(r->deriva) * 1000000.0 <= MAX_DERIVA_SONIDO_PPM &&
          static_cast<double>(dentro) >= MIN_FRACCION_IN * static_cast<double>(tc.size())))
        return 0.0;
    // A shorter clip's windows still show an ordinary drift well above their scatter (80 ppm moves a minute's
    // windows 5 ms): read at its middle without it, the clip's start would be off by the drift over half the clip.
    if (*hi - *lo < MIN_TRAMO_DERIVA_S && !pendiente_sostenida(tc, ds, *r)) return 0.0;
    return r->deriva;
}

std::vector<double> _banda(std::span<const float> x, int fs) {
    const std::size_t n = x.size();
    if (n == 0) return {};
    std::vector<double> v(x.begin(), x.end());
    auto e = fft::directa(std::span<const double>(v), n);
    for (std::size_t k = 0; k < e.size(); ++k) {
        const double f = static_cast<double>(k) * fs / static_cast<double>(n);
        if (f < 200.0 || f > 3800.0) e[k] = 0.0;
    }
    return fft::inversa(std::span<const std::complex<double>>(e), n);
}

double _parecido(std::span<const double> a, std::span<const double> b, int m) {
    double na = 0.0;
    for (double x : a) na += x * x;
    na = std::sqrt(na);
    const std::size_t largo = a.size();
    if (na < 1e-09 || b.size() < largo + 2 * static_cast<std::size_t>(m)) return 0.0;
    double mejor = 0.0;
    for (std::size_t k = 0; k <= 2 * static_cast<std::size_t>(m); ++k) {
        double punto = 0.0, ns = 0.0;
        for (std::size_t i = 0; i < largo; ++i) {
            punto += a[i] * b[k + i];
            ns += b[k + i] * b[k + i];
        }
        ns = std::sqrt(ns);
        if (ns > 1e-09) mejor = std::max(mejor, punto / (na * ns));
    }
    return mejor;
}

double borde_del_salto(std::span<const float> cam, std::span<const float> pro, double pos1, double pos2, double t_a,
                       double t_b, int fs, double pend) {
    const double hueco = std::max(0.0, pos1 - pos2);
    const int m = std::max(1, static_cast<int>(0.002 * fs));
    const auto w = static_cast<std::size_t>(VENTANA_BORDE_S * fs);
    const double inicio = std::max(0.0, t_a);
    const double alto = std::min(static_cast<double>(cam.size()) / fs, t_b) - VENTANA_BORDE_S;
    std::vector<double> us;
    if (alto > inicio) {
        const auto cuantos = static_cast<std::size_t>(std::ceil((alto - inicio) / PASO_BORDE_S));
        for (std::size_t i = 0; i < cuantos; ++i) us.push_back(inicio + static_cast<double>(i) * PASO_BORDE_S);
    }
    if (us.size() < 2) return (t_a + t_b) / 2;
    const auto parecido_en = [&](const std::vector<double>& a, double u, double pos) {
        // The recorder's clock runs `pend` apart: late in a long clip the window lies milliseconds off second u.
        const auto j = static_cast<std::int64_t>(std::nearbyint((u * (1.0 + pend) + pos) * fs)) - m;
        if (j < 0 || j >= static_cast<std::int64_t>(pro.size())) return 0.0;
        const auto desde = static_cast<std::size_t>(j);
        const auto trozo = pro.subspan(desde, std::min(pro.size() - desde, w + 2 * static_cast<std::size_t>(m)));
        const auto b = _banda(trozo, fs);
        return _parecido(a, b, m);
    };
    std::vector<double> s1, s2;
    for (double u : us) {
        const auto i0 = std::min(cam.size(), static_cast<std::size_t>(u * fs));
        const auto a = _banda(cam.subspan(i0, std::min(w, cam.size() - i0)), fs);
        s1.push_back(parecido_en(a, u, pos1));
        s2.push_back(parecido_en(a, u, pos2));
    }
    const std::size_t n = us.size();
    std::vector<double> c1(n + 1, 0.0), c2(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k) c1[k + 1] = c1[k] + s1[k];
    for (std::size_t k = n; k-- > 0;) c2[k] = c2[k + 1] + s2[k];
    const auto salto = static_cast<std::size_t>(std::max(0.0, std::nearbyint(hueco / PASO_BORDE_S)));
    std::size_t mejor = 0;
    double valor = -INFINITY;
    for (std::size_t k = 0; k <= n; ++k) {
        const double v = c1[k] + c2[std::min(n, k + salto)];
        if (v > valor) valor = v, mejor = k;
    }
    return (mejor < n ? us[mejor] : us[n - 1]) + VENTANA_BORDE_S / 2;
}

Valor _medir_tramos(std::span<const float> cam, std::span<const float> pro, double off0, std::span<const double> ts,
                    std::span<const double> ds, const std::vector<Tramo>& tramos, int fs, std::optional<double> tol_env,
                    std::optional<double> deriva) {
    const double dur = static_cast<double>(cam.size()) / fs;
    const double vent = _largo_ventana(ts);
    std::vector<double> tc(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) tc[i] = ts[i] + vent / 2;
    std::size_t ancho = 0;
    double mayor = -INFINITY;
    for (std::size_t k = 0; k < tramos.size(); ++k) {
        const auto c = tomar(tc, tramos[k].indices);
        const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
        if (*hi - *lo > mayor) mayor = *hi - *lo, ancho = k;
    }
    const double pend = deriva ? *deriva
                        : tramos.empty()
                            ? 0.0
                            : _pendiente(tomar(tc, tramos[ancho].indices), tomar(ds, tramos[ancho].indices));
    std::vector<std::string> fallas;
    struct Registro {
        double desde, hasta, pos;
    };
    std::vector<Registro> reg;
    for (std::size_t k = 0; k < tramos.size(); ++k) {
        const auto c = tomar(tc, tramos[k].indices);
        const auto t = tomar(ts, tramos[k].indices);
        auto dk = tomar(ds, tramos[k].indices);
        const double medio = numeros::mediana(c);
        for (std::size_t i = 0; i < dk.size(); ++i) dk[i] -= pend * (c[i] - medio);
        const double nivel = numeros::mediana(dk);
        const auto [t0, t1] = std::minmax_element(t.begin(), t.end());
        if (dk.size() >= static_cast<std::size_t>(MIN_VENTANAS_TRAMO)) {
            const auto f = _fallas_clip(cam, pro, off0, nivel, dk, fs, std::pair{*t0, *t1 + vent}, tol_env);
            if (!f.empty()) fallas.push_back(motivos_clip::tramo(k + 1, unir(f)));
        }
        reg.push_back({*t0, *t1 + vent, herramientas::redondear(off0 + nivel - pend * medio, 6)});
    }
    const std::vector<Registro> busqueda = reg;
    if (!reg.empty()) {
        reg.front().desde = 0.0;
        reg.back().hasta = dur;
    }
    for (std::size_t k = 0; k + 1 < reg.size(); ++k) {
        const double b = borde_del_salto(cam, pro, reg[k].pos, reg[k + 1].pos, busqueda[k].hasta - vent,
                                         busqueda[k + 1].desde + vent, fs, pend);
        reg[k].hasta = herramientas::redondear(b, 3);
        reg[k + 1].desde = herramientas::redondear(b + std::max(0.0, reg[k].pos - reg[k + 1].pos), 3);
    }
    Valor lista = Valor::lista();
    for (const auto& r : reg) lista.agregar(Valor::lista({r.desde, r.hasta, r.pos}));
    Valor out = Valor::mapa({{"pos_s", reg.empty() ? Valor() : Valor(reg.front().pos)},
                             {"ok", fallas.empty()},
                             {"motivo", unir(fallas)},
                             {"tramos", lista}});
    if (pend != 0.0) out.poner("deriva_ppm", herramientas::redondear(pend * 1000000.0, 3));
    return out;
}

Valor _medir_un_tramo(std::span<const float> cam, std::span<const float> pro, double off0, std::span<const double> ts,
                      std::span<const double> ds, std::span<const double> nits, int fs, std::optional<double> tol_env,
                      const std::vector<bool>& sonido, std::optional<double> deriva) {
    const double vent = _largo_ventana(ts);
    std::vector<double> tc, dd, nn;
    std::vector<bool> oido;
    for (std::size_t i = 0; i < ts.size(); ++i)
        if (nits[i] >= MIN_NITIDEZ) {
            tc.push_back(ts[i] + vent / 2);
            dd.push_back(ds[i]);
            nn.push_back(nits[i]);
            oido.push_back(i >= sonido.size() || sonido[i]);
        }
    // On a clock already known the clip has only its place to tell: fewer windows hold it.
    const int minimo = deriva ? MIN_VENTANAS_A_DERIVA : MIN_VENTANAS;
    if (dd.size() < static_cast<std::size_t>(minimo))
        return Valor::mapa({{"pos_s", Valor()},
                            {"ok", false},
                            {"motivo", motivos_clip::pocas_ventanas(dd.size(), minimo)}});
    const double pend = deriva ? *deriva : _pendiente(tc, dd);
    double ref = off0;
    if (pend != 0.0) {
        // Detrended around the middle: clip second 0 then lies at (off0 - pend·medio) + the median delay.
        const double medio = numeros::mediana(tc);
        for (std::size_t i = 0; i < dd.size(); ++i) dd[i] -= pend * (tc[i] - medio);
        ref = off0 - pend * medio;
    }
    double d = numeros::mediana(dd);
    auto fallas = _fallas_clip(cam, pro, ref, d, dd, fs, std::nullopt, tol_env);
    if (!fallas.empty()) {
        std::vector<std::size_t> mejor;
        double suma_mejor = -INFINITY;
        for (std::size_t x = 0; x < dd.size(); ++x) {
            std::vector<std::size_t> g;
            double suma = 0.0;
            for (std::size_t j = 0; j < dd.size(); ++j)
                if (std::abs(dd[j] - dd[x]) <= TOL_VENTANAS_CLIP) g.push_back(j), suma += nn[j];
            if (suma > suma_mejor) suma_mejor = suma, mejor = std::move(g);
        }
        if (mejor.size() >= static_cast<std::size_t>(MIN_VENTANAS)) {
            const auto dgs = tomar(dd, mejor);
            const double dg = numeros::mediana(dgs);
            if (_fallas_clip(cam, pro, ref, dg, dgs, fs, std::nullopt, tol_env).empty()) {
                d = dg;
                fallas.clear();
            }
        }
    }
    // A block of displaced windows at the start or the end of the clip is a dropout or a repeat inside it; one with
    // level windows on both sides is a stray peak, and so is one of room tone alone.
    std::vector<double> dif(dd.size());
    for (std::size_t i = 0; i < dd.size(); ++i) dif[i] = std::abs(dd[i] - d);
    bool sospecha = false;
    for (std::size_t i = 0; i < dd.size() && !sospecha; ++i) {
        if (!(dif[i] >= MIN_SALTO_S && dif[i] <= MAX_SALTO_S) || !oido[i]) continue;
        bool antes = false, despues = false;
        for (std::size_t j = 0; j < i; ++j) antes = antes || dif[j] <= TOL_VENTANAS_CLIP;
        for (std::size_t j = i + 1; j < dd.size(); ++j) despues = despues || dif[j] <= TOL_VENTANAS_CLIP;
        sospecha = !antes || !despues;
    }
    Valor out = Valor::mapa({{"pos_s", herramientas::redondear(ref + d, 6)},
                             {"ok", fallas.empty()},
                             {"motivo", unir(fallas)},
                             {"sospecha", sospecha}});
    if (pend != 0.0) out.poner("deriva_ppm", herramientas::redondear(pend * 1000000.0, 3));
    return out;
}

namespace {

// The levels of a clip's frames kept while a clip's passes run on this thread (NivelesGuardados), by the very samples
// they were read from: every pass asks for the same clip's.
struct NivelesDe {
    const float* datos;
    std::size_t n;
    int fs;
    std::vector<double> nivel;
};
thread_local std::vector<NivelesDe>* niveles_guardados = nullptr;

class NivelesGuardados {
public:
    NivelesGuardados() : mios_(!niveles_guardados) {
        if (mios_) niveles_guardados = &propios_;
    }
    ~NivelesGuardados() {
        if (mios_) niveles_guardados = nullptr;
    }
    NivelesGuardados(const NivelesGuardados&) = delete;
    NivelesGuardados& operator=(const NivelesGuardados&) = delete;

private:
    bool mios_;
    std::vector<NivelesDe> propios_;
};

// The level of each CUADRO_SONIDO_S frame of `cam`, in dB.
std::vector<double> niveles_de_cuadros(std::span<const float> cam, int fs) {
    // Two cascaded 200 Hz high-pass sections (a fourth-order Butterworth): mains hum and its first harmonics
    // carry no weight in a frame's level.
    struct Seccion {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double operator()(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    const auto seccion = [&](double q) {
        const double w = 2.0 * M_PI * std::min(200.0, 0.4 * fs) / fs, al = std::sin(w) / (2.0 * q), c = std::cos(w);
        const double a0 = 1.0 + al;
        return Seccion{(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - al) / a0};
    };
    Seccion s1 = seccion(0.5412), s2 = seccion(1.3066);
    const auto n_cuadro = std::max<std::size_t>(1, static_cast<std::size_t>(CUADRO_SONIDO_S * fs));
    std::vector<double> nivel;
    double e = 0.0;
    for (std::size_t i = 0; i < cam.size(); ++i) {
        const double y = s2(s1(cam[i]));
        e += y * y;
        if ((i + 1) % n_cuadro == 0) {
            nivel.push_back(10.0 * std::log10(e / static_cast<double>(n_cuadro) + 1e-20));
            e = 0.0;
        }
    }
    return nivel;
}

}  // namespace

std::vector<bool> ventanas_con_sonido(std::span<const float> cam, int fs, std::span<const double> ts,
                                      double ventana_s) {
    const std::vector<double>* guardado = nullptr;
    std::vector<double> propio;
    if (niveles_guardados) {
        for (const auto& x : *niveles_guardados)
            if (x.datos == cam.data() && x.n == cam.size() && x.fs == fs) guardado = &x.nivel;
        if (!guardado) {
            niveles_guardados->push_back({cam.data(), cam.size(), fs, niveles_de_cuadros(cam, fs)});
            guardado = &niveles_guardados->back().nivel;
        }
    } else {
        propio = niveles_de_cuadros(cam, fs);
        guardado = &propio;
    }
    const std::vector<double>& nivel = *guardado;
    std::vector<bool> out(ts.size(), true);
    if (nivel.empty()) return out;
    // The floor: the quiet end of the clip's frames, past any digital silence.
    std::vector<double> oidos;
    for (double v : nivel)
        if (v > -150.0) oidos.push_back(v);
    if (oidos.empty()) return out;
    std::sort(oidos.begin(), oidos.end());
    const double umbral = oidos[oidos.size() / 10] + MIN_SOBRE_PISO_DB;
    std::vector<std::size_t> altos(nivel.size() + 1, 0);
    for (std::size_t k = 0; k < nivel.size(); ++k) altos[k + 1] = altos[k] + (nivel[k] >= umbral ? 1 : 0);
    if (altos.back() == 0) return out;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const auto a = std::min(nivel.size(), static_cast<std::size_t>(std::max(0.0, ts[i]) / CUADRO_SONIDO_S));
        const auto b = std::clamp(static_cast<std::size_t>((ts[i] + ventana_s) / CUADRO_SONIDO_S), a, nivel.size());
        out[i] = b > a && static_cast<double>(altos[b] - altos[a]) >= FRACCION_CON_SONIDO * static_cast<double>(b - a);
    }
    return out;
}

namespace {

// One windowed pass: its record, the slope its windows show (that drift plus what they still hold; none when they
// cannot hold one up) and their robust scatter about that slope's line (infinite without one).
struct Pasada {
    Valor r;
    std::optional<double> pendiente;
    double dispersion = HUGE_VAL;
};

// The windows `s` (medir_retardos's, with the later-peak rule) read on a clock `estirar` off when given (none: the
// clip's), and levelled by `deriva` (none: the clip's own slope).
Pasada pasada(std::span<const float> cam, std::span<const float> pro, double off0, int fs, Serie s,
              std::optional<double> tol_env, std::optional<double> estirar, std::optional<double> deriva) {
    const double medio = _largo_ventana(s.tiempos) / 2.0;
    if (estirar) {
        // Read at each window's start; the runs below take a window's delay at its middle, where the line is then.
        for (double& d : s.retardos) d += *estirar * medio;
        for (double& d : s.altos) d += *estirar * medio;
    }
    // Another talker the recorder heard through the room places the clip by a path that is not its own voice's.
    s = sin_otras_voces(s).first;
    const auto sonido = ventanas_con_sonido(cam, fs, s.tiempos, _largo_ventana(s.tiempos));
    const auto en_piezas = [](const std::vector<Tramo>& t) {
        bool piezas = t.size() >= 2;
        for (std::size_t k = 0; piezas && k + 1 < t.size(); ++k)
            piezas = std::abs(t[k].nivel - t[k + 1].nivel) >= MIN_SALTO_S;
        return piezas;
    };
    const auto medir = [&](std::span<const double> retardos) {
        // A run none of whose windows hears sound is set aside; room tone on the line of a run with sound stays in it.
        std::vector<double> nits = s.nitideces;
        auto tramos = tramos_de_ventanas(s.tiempos, retardos, nits);
        const bool piezas_antes = en_piezas(tramos);
        for (bool quitado = true; quitado && tramos.size() >= 2;) {
            quitado = false;
            for (const Tramo& t : tramos)
                if (std::none_of(t.indices.begin(), t.indices.end(), [&](std::size_t i) { return sonido[i]; })) {
                    for (std::size_t i : t.indices) nits[i] = 0.0;
                    quitado = true;
                }
            if (quitado) tramos = tramos_de_ventanas(s.tiempos, retardos, nits);
        }
        if (en_piezas(tramos)) return _medir_tramos(cam, pro, off0, s.tiempos, retardos, tramos, fs, tol_env, deriva);
        if (tramos.size() == 1 && piezas_antes) {
            // The runs apart were room tone: the clip is its one run with sound, measured as any run is.
            Valor r = _medir_tramos(cam, pro, off0, s.tiempos, retardos, tramos, fs, tol_env, deriva);
            r.borrar("tramos");
            return r;
        }
        // In one piece every clear window still counts and places the clip; one of room tone a jump away raises no
        // suspicion of lost audio.
        return _medir_un_tramo(cam, pro, off0, s.tiempos, retardos, s.nitideces, fs, tol_env, sonido, deriva);
    };
    // Read at the recording's drift, as for its line: where only a few windows took a later peak, those picks are
    // more likely the voice's own periodicity or a reflection both rooms share than another path, and the highest
    // peaks place the clip when they stand.
    std::size_t tarde = 0;
    for (std::size_t i = 0; i < s.retardos.size() && i < s.altos.size(); ++i)
        if (std::abs(s.retardos[i] - s.altos[i]) > MIN_TARDIO_S / 2) ++tarde;
    Valor r;
    bool altos = false;
    if (deriva && tarde > 0 && 2 * tarde < s.retardos.size() && s.altos.size() == s.retardos.size()) {
        r = medir(s.altos);
        altos = r.obtener("ok") == Valor(true);
    }
    if (!altos) r = medir(s.retardos);
    std::vector<double> t, d;
    for (std::size_t i = 0; i < s.tiempos.size(); ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) t.push_back(s.tiempos[i] + medio), d.push_back((altos ? s.altos : s.retardos)[i]);
    // How loud the recorder is where the clip's windows found it: the file's own voice, or another one it hears faintly.
    if (const auto nivel = nivel_de_ventanas(s)) r.poner("nivel_ventanas_db", herramientas::redondear(*nivel, 1));
    Pasada out{r, std::nullopt, HUGE_VAL};
    if (const auto l = recta_robusta(t, d, TOL_VENTANAS_CLIP);
        l && static_cast<double>(std::count(l->inliers.begin(), l->inliers.end(), true)) >=
                 MIN_FRACCION_IN * static_cast<double>(t.size())) {
        std::vector<double> dev;
        for (std::size_t i = 0; i < t.size(); ++i) dev.push_back(d[i] - (l->desfase + l->deriva * t[i]));
        const double centro = numeros::mediana(dev);
        for (double& x : dev) x = std::abs(x - centro);
        out.dispersion = 1.4826 * numeros::mediana(dev);
        if (pendiente_sostenida(t, d, *l) && std::abs(l->deriva) * 1e6 <= MAX_DERIVA_SONIDO_PPM) out.pendiente = l->deriva;
    }
    return out;
}

}  // namespace

Valor _medir_con_ventanas(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                          double ventana_s, double paso_s, std::optional<double> tol_env, std::optional<double> deriva,
                          std::optional<double> leida) {
    // At the recording's drift the windows are read again on its clock, and that reading stands where it lines up
    // tighter: a room's reflections can split a stretched window's sharper peak between two paths. A drift smears
    // each window's peak over drift x window, and a room's reflections then pull it late (close to a millisecond
    // over 20 s at 95 ppm): on the recording's clock each window lines up at one lag. Both readings are made
    // together, each window's piece of the recording transformed once for them.
    const bool otra_lectura = deriva && std::abs(*deriva) * ventana_s * fs > 1.0;
    std::vector<double> derivas = {0.0};
    if (otra_lectura) derivas.push_back(leida ? *leida : *deriva);
    const std::optional<double> estirar = otra_lectura ? std::optional<double>(derivas[1]) : std::nullopt;
    std::vector<Serie> series = medir_retardos_a(cam, pro, off0, fs, ventana_s, paso_s, true, derivas);
    Pasada r = pasada(cam, pro, off0, fs, std::move(series[0]), tol_env, std::nullopt, deriva);
    if (!otra_lectura) return r.r;
    Pasada otra = pasada(cam, pro, off0, fs, std::move(series[1]), tol_env, estirar, deriva);
    if (otra.r.obtener("ok") == Valor(true) && (r.r.obtener("ok") != Valor(true) || otra.dispersion < r.dispersion))
        return otra.r;
    return r.r;
}

namespace {

// The clip's passes, its windows searched around `desde`; the long ones, at a drift, read again stretched by
// `leida` (none: by the drift).
Valor medir_desde(std::span<const float> cam, std::span<const float> pro, double desde, int fs,
                  std::optional<double> tol_env, std::optional<double> deriva, std::optional<double> leida) {
    // Every pass checks its place by the envelopes of the whole clip and of its stretch: mostly the same stretch;
    // and finds which of its windows hear sound by the same frames' levels.
    const RetardosGuardados envolventes;
    const NivelesGuardados niveles;
    // Those envelopes filter the clip and its stretch in turn, each at its own length.
    const fft::ChirpsGuardados chirps;
    Valor r = _medir_con_ventanas(cam, pro, desde, fs, VENTANA_S, PASO_S, tol_env, deriva, leida);
    bool sospecha = r.sacar("sospecha", false).verdad();
    if (static_cast<double>(cam.size()) / fs >= 3 * VENTANA_FINA_S) {
        Valor r2 = _medir_con_ventanas(cam, pro, desde, fs, VENTANA_FINA_S, VENTANA_FINA_S / 2, tol_env, deriva);
        const bool s2 = r2.sacar("sospecha", false).verdad();
        // The finer windows also stand where they show a drift the long ones could not hold up: read without it,
        // the clip's start is off by the drift over half the clip.
        const bool deriva_fina = r2.contiene("deriva_ppm") && !r.contiene("deriva_ppm") && !r.contiene("tramos");
        if (r2.obtener("ok") == Valor(true) && !s2 &&
            (r2.contiene("tramos") || r.obtener("ok") != Valor(true) || sospecha || deriva_fina))
            return r2;
        if (s2 && !r.contiene("tramos")) sospecha = true;
    }
    if (sospecha && r.obtener("ok") == Valor(true) && !r.contiene("tramos")) {
        Valor c = r.copia();
        c.poner("ok", false);
        c.poner("motivo", motivos_clip::PARTE_CORRIDA);
        return c;
    }
    return r;
}

}  // namespace

Valor medir_clip(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                 std::optional<double> tol_env, std::optional<double> deriva) {
    const auto [off_c, nit_c] = ubicar_clip(cam, pro, off0, fs);
    return medir_desde(cam, pro, nit_c >= MIN_NITIDEZ_TOMA ? off_c : off0, fs, tol_env, deriva, std::nullopt);
}

Valor medir_clip_en_su_linea(std::span<const float> cam, std::span<const float> pro, const LecturaDeLinea& linea,
                             int fs, std::optional<double> deriva) {
    // The line's windows found the clip around where they searched: no search of the whole clip is needed for it.
    return medir_desde(cam, pro, linea.off0, fs, std::nullopt, deriva, linea.leida);
}

}  // namespace vion::soundbench

namespace vion::soundbench {

namespace {

// The samples of the recording that the part [a, b] of a clip expected at `off0` is searched in.
std::pair<std::int64_t, std::int64_t> alcance_de_la_parte(double off0, double a, double b, int fs) {
    const double margen = BUSQUEDA_CLIP_S + BUSQUEDA_S;
    return {std::llround((off0 + a - margen) * fs), std::llround((off0 + b + margen) * fs)};
}

// A clip measured on its part [a, b] inside the recording, against the recording around it with silence where it has
// none, so that windows near the recording's edge search as far as anywhere else; the record in the whole clip's
// seconds. Where its closed line read it (`linea`, in `pro`'s seconds), it is measured there.
// `soltar`, when given, is called once `pro` is no longer read (the part copied out of it).
Valor medir_la_parte(std::span<const float> cam, std::span<const float> pro, double off0, double a, double b, int fs,
                     std::optional<double> deriva, const LecturaDeLinea* linea, const std::function<void()>& soltar = {}) {
    const auto c0 = std::min(cam.size(), static_cast<std::size_t>(std::llround(a * fs)));
    const auto c1 = std::clamp(static_cast<std::size_t>(std::llround(b * fs)), c0, cam.size());
    const auto [i0, i1] = alcance_de_la_parte(off0, a, b, fs);
    // A copy only where the recording ends inside that stretch: the recording itself where it holds all of it.
    std::vector<float> copia;
    std::span<const float> local;
    if (i0 >= 0 && i1 <= static_cast<std::int64_t>(pro.size())) {
        local = pro.subspan(static_cast<std::size_t>(i0), static_cast<std::size_t>(i1 - i0));
    } else {
        copia = con_ceros(pro, i0, i1);
        local = copia;
        // An hour of the recording is not held twice while the part is measured.
        if (soltar) soltar();
    }
    const double desde = static_cast<double>(c0) / fs, origen = static_cast<double>(i0) / fs;
    const auto parte = cam.subspan(c0, c1 - c0);
    Valor r = linea ? medir_clip_en_su_linea(parte, local, {linea->off0 + desde - origen, linea->leida}, fs, deriva)
                    : medir_clip(parte, local, off0 + desde - origen, fs, std::nullopt, deriva);
    // Back to the recording's seconds and the whole clip's: the part's second 0 lies `desde` clip seconds in, which
    // on a drifting recorder are that many seconds and the drift over them.
    const double ritmo = 1.0 + r.obtener("deriva_ppm").numero_o(0.0) * 1e-6;
    const auto mover = [&](const Valor& pos) {
        return pos.es_numero() ? Valor(herramientas::redondear(pos.como_real() + origen - desde * ritmo, 6)) : pos;
    };
    r.poner("pos_s", mover(r.obtener("pos_s")));
    if (const Valor t = r.obtener("tramos"); t.es_lista()) {
        Valor lista = Valor::lista();
        for (const Valor& x : t.elementos())
            lista.agregar(Valor::lista({herramientas::redondear(x[0].como_real() + desde, 3),
                                        herramientas::redondear(x[1].como_real() + desde, 3), mover(x[2])}));
        r.poner("tramos", lista);
    }
    return r;
}

}  // namespace

Valor medir_en_parte(std::span<const float> cam, std::span<const float> pro, double off0, double a, double b, int fs,
                     std::optional<double> deriva) {
    return medir_la_parte(cam, pro, off0, a, b, fs, deriva, nullptr);
}

herramientas::Valor medir_por_clip(const Suministro& pro, double epoch, double dur_s,
                                   const std::vector<ClipEnReloj>& clips, int fs, CacheCamaras* cache,
                                   const std::optional<std::set<std::string>>& solo, herramientas::Valor* memo,
                                   const std::string& ruta, std::optional<double> deriva,
                                   const std::function<void(double)>& avance) {
    const SuministroTramo entera = [&](double, double) { return Pedazo{pro ? pro() : nullptr, 0.0}; };
    return medir_por_clip(entera, epoch, dur_s, clips, fs, cache, solo, memo, ruta, deriva, avance);
}

namespace {

// Clips measured side by side: each holds its stretch of the recording (the clip and its margins), its sound
// mapped from disk, one correlation's transforms at a time and the filters of its envelopes, some 0.1 GB at most
// (six at once took the stage from 0.37 GB to 0.95 GB on a three-hour recorder).
constexpr int MAX_CLIPS_A_LA_VEZ = 4;
constexpr double GB_POR_CLIP = 0.1;

}  // namespace

herramientas::Valor medir_por_clip(const SuministroTramo& tramo, double epoch, double dur_s,
                                   const std::vector<ClipEnReloj>& clips, int fs, CacheCamaras* cache,
                                   const std::optional<std::set<std::string>>& solo, herramientas::Valor* memo,
                                   const std::string& ruta, std::optional<double> deriva,
                                   const std::function<void(double)>& avance,
                                   const std::map<std::string, LecturaDeLinea>* lineas) {
    Cronometro tiempo("por_clip");
    Valor out = Valor::mapa();
    // The share measured goes by the seconds of the clips to measure (a clip of unknown length counts a second).
    const auto largo = [](const ClipEnReloj& c) { return std::max(1.0, c.dur.value_or(0.0)); };
    struct Medida {
        const ClipEnReloj* c = nullptr;
        std::optional<std::pair<double, double>> parte;
        std::string clave;
        // Taken from the memo, or the result of an earlier clip of the same key (measured beside it).
        std::optional<Valor> hecho;
        std::optional<std::size_t> igual_a;
        std::shared_ptr<const SonidoCamara> cam;
        Pedazo sonido;
        std::optional<LecturaDeLinea> linea;
        double o = 0.0;
        Valor r;
    };
    std::vector<Medida> medidas;
    double total_s = 0.0;
    for (const auto& c : clips) {
        const auto parte = _parte_medible(epoch, dur_s, c.t0, c.dur);
        if ((!parte && !_medible(epoch, dur_s, c.t0, c.dur)) || (solo && !solo->count(c.clip))) continue;
        total_s += largo(c);
        Medida m;
        m.c = &c;
        m.parte = parte;
        medidas.push_back(std::move(m));
    }
    // The stretches are read, and the memo and the supplier's kept stretch used, clip after clip in the clips'
    // order (the supplier keeps one stretch and may read the next one from it): only the measurements run side by
    // side, and their results are taken in that order, so that they are those of one clip after another.
    std::mutex cerrojo;
    std::condition_variable turno_cv;
    std::size_t turno = 0;
    std::optional<std::size_t> fin;  // the clip where the recording could not be read: it and those after it are not measured
    std::map<std::string, std::size_t> claves;  // keys of the clips prepared and not yet taken
    const auto preparar = [&](std::size_t i) {
        Medida& m = medidas[i];
        const ClipEnReloj& c = *m.c;
        const double off0 = *c.t0 - epoch;
        // Equal tuples are equal keys: the offset to 6 decimals is part of the measurement.
        Valor k = Valor::lista({"clip", ruta, c.clip, herramientas::redondear(off0, 6)});
        if (deriva) k.agregar(herramientas::redondear(*deriva * 1e6, 3));
        m.clave = herramientas::json_texto(k);
        if (memo && memo->es_mapa()) {
            if (memo->contiene(m.clave)) {
                m.hecho = (*memo)[m.clave].profunda();
                return;
            }
            // Its memo entry is on its way from a clip being measured.
            if (const auto it = claves.find(m.clave); it != claves.end()) {
                m.igual_a = it->second;
                return;
            }
        }
        m.cam = sonido_de_camara(c.clip, fs, cache);
        if (!m.cam) return;
        const double dur = static_cast<double>(m.cam->size()) / fs;
        // A clip of a closed line reads the stretch its line read (decoded once for both), the others theirs.
        const LecturaDeLinea* en_linea = nullptr;
        if (lineas)
            if (const auto l = lineas->find(c.clip); l != lineas->end()) en_linea = &l->second;
        const double base = en_linea ? en_linea->off0 : off0;
        m.sonido = tramo ? tramo(base - MARGEN_TRAMO_S, base + dur + MARGEN_TRAMO_S) : Pedazo{};
        if (!m.sonido.muestras) {
            fin = i;
            m.cam.reset();
            return;
        }
        if (memo && memo->es_mapa()) claves.emplace(m.clave, i);
        m.o = off0 - m.sonido.inicio;
        // Where its closed line read it, in the stretch's seconds.
        if (en_linea) m.linea = LecturaDeLinea{en_linea->off0 - m.sonido.inicio, en_linea->leida};
        // A part the stretch does not hold is measured on a copy with silence beyond the recording: the supplier
        // need not keep the stretch for it (the measurement holds it until copied).
        if (m.parte) {
            const auto [i0, i1] = alcance_de_la_parte(m.o, m.parte->first, m.parte->second, fs);
            if (i0 < 0 || i1 > static_cast<std::int64_t>(m.sonido.muestras->size())) tramo(NAN, NAN);
        }
    };
    const auto medir = [&](Medida& m) {
        if (!m.cam) return;
        const std::span<const float> cam = *m.cam;
        const auto& pro = *m.sonido.muestras;
        Valor r;
        if (m.parte)
            r = medir_la_parte(cam, pro, m.o, m.parte->first, m.parte->second, fs, deriva, m.linea ? &*m.linea : nullptr,
                               [&] { m.sonido.muestras.reset(); });
        else if (m.linea)
            r = medir_clip_en_su_linea(cam, pro, *m.linea, fs, deriva);
        else
            r = medir_clip(cam, pro, m.o, fs, std::nullopt, deriva);
        if (m.sonido.inicio != 0.0) r = a_absoluto(r, m.sonido.inicio);
        m.r = std::move(r);
        m.cam.reset();
        m.sonido.muestras.reset();
    };
    double hecho_s = 0.0;
    const auto tomar_resultado = [&](std::size_t i) {
        Medida& m = medidas[i];
        hecho_s += largo(*m.c);
        if (m.hecho) {
            out.poner(m.c->clip, std::move(*m.hecho));
        } else if (m.igual_a) {
            if (out.contiene(medidas[*m.igual_a].c->clip))
                out.poner(m.c->clip, out.obtener(medidas[*m.igual_a].c->clip).profunda());
        } else if (!m.r.es_nulo()) {
            if (memo && memo->es_mapa()) memo->poner(m.clave, m.r.profunda());
            out.poner(m.c->clip, std::move(m.r));
        }
        if (const auto it = claves.find(m.clave); it != claves.end() && it->second == i) claves.erase(it);
        m.r = Valor();
        // Told after each clip, as before the next one starts: the clip where the recording failed is told too.
        if (avance && i + 1 < medidas.size()) avance(hecho_s / total_s);
    };
    const int trabajadores = static_cast<int>(std::min<std::size_t>(
        medidas.size(), static_cast<std::size_t>(std::min(MAX_CLIPS_A_LA_VEZ, config::trabajadores(GB_POR_CLIP, 0)))));
    if (trabajadores <= 1) {
        for (std::size_t i = 0; i < medidas.size(); ++i) {
            preparar(i);
            if (fin) break;
            medir(medidas[i]);
            tomar_resultado(i);
        }
    } else {
        VentanasGuardadas::Ventanas* const ventanas = VentanasGuardadas::del_hilo();
        pool::Opciones o;
        o.trabajadores = trabajadores;
        pool::en_orden(
            medidas.size(),
            [&](std::size_t i) {
                {
                    std::unique_lock l(cerrojo);
                    turno_cv.wait(l, [&] { return turno == i; });
                    // The next clip's turn comes whatever this one's preparation does.
                    struct Siguiente {
                        std::size_t& turno;
                        std::condition_variable& cv;
                        ~Siguiente() {
                            ++turno;
                            cv.notify_all();
                        }
                    } siguiente{turno, turno_cv};
                    if (fin) return;
                    preparar(i);
                    if (fin) return;
                }
                const VentanasGuardadas::Compartidas compartidas(ventanas);
                const CorrelacionesEnElHilo en_el_hilo;
                medir(medidas[i]);
            },
            [&](std::size_t i, std::exception_ptr fallo) {
                if (fallo) std::rethrow_exception(fallo);
                std::lock_guard l(cerrojo);
                if (fin && i >= *fin) return;
                tomar_resultado(i);
            },
            o);
    }
    if (avance && total_s > 0.0 && !fin) avance(1.0);
    return out;
}

}  // namespace vion::soundbench
