// Each moment of the event plays once on the cut: with several cameras, a shot whose event time the cut already
// played (another camera's shot of the same seconds, placed earlier) keeps only what is new, or leaves.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// Clock slack for "inside a speech": what a camera placed to the second may be off by (the stacking's own).
constexpr double HOLGURA_S = 1.0;
constexpr double HOLGURA_CUADRO_S = 0.001;

struct Lugar {
    Valor sesion;
    double origen = 0.0;  // the file's start on the event clock
    double fps = 0.0;
    double holgura = 0.0;  // how far off that start may be: a clock placed only to the second
};

// Where a row's file starts on the event clock, when that is known: the time camera's own clock, a camera the
// event's sound placed (a camera without a recording time too), one the user corrected by hand, or one whose own
// clock agrees with the time camera's and nothing measured (a camera without sound), to the second. A camera whose
// clock disagrees with the others (`sequence_fallback`), or that has only its file date, may be minutes off: two
// of its shots are not taken for one moment.
std::optional<Lugar> lugar(const Fila& f, const Valor& footage_analysis) {
    const Valor e = footage_analysis.es_mapa() ? footage_analysis.obtener(f.first["video_file"].como_texto()) : Valor();
    if (!e.es_mapa()) return std::nullopt;
    const Valor rst = e.obtener("recording_start_time");
    if (!rst.es_numero()) return std::nullopt;
    const Valor metodo = e.obtener("sync_method");
    const bool medido = metodo == Valor("audio_evento") || metodo == Valor("manual");
    const bool con_hora = !(e.obtener("time_source", "mtime") == Valor("mtime"));
    const bool solo_reloj = metodo == Valor("propio") && con_hora;
    if (!medido && !(metodo == Valor("referencia") && con_hora) && !solo_reloj) return std::nullopt;
    const Valor meta = e.obtener("metadata");
    const double fps = meta.es_mapa() ? meta.obtener("fps").numero_o(0.0) : 0.0;
    return Lugar{e.obtener("session_index", std::int64_t{0}), rst.como_real(), fps, solo_reloj ? HOLGURA_S : 0.0};
}

std::string camara(const Fila& f, const Valor& footage_analysis) {
    const Valor e = footage_analysis.es_mapa() ? footage_analysis.obtener(f.first["video_file"].como_texto()) : Valor();
    const Valor c = e.es_mapa() ? e.obtener("camera_id") : Valor();
    return c.es_texto() ? c.como_texto() : f.first["video_file"].como_texto();
}

}  // namespace

UnaVez _una_vez(const std::vector<Fila>& filas, const Valor& footage_analysis, double min_dur) {
    struct Tramo {
        std::size_t fila;
        Lugar l;
        double a, b;  // event clock
    };
    std::vector<std::optional<Tramo>> tramos(filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i) {
        const auto& [c, s] = filas[i];
        if (c.obtener("is_photo").verdad()) continue;
        if (const auto l = lugar(filas[i], footage_analysis))
            tramos[i] = Tramo{i, *l, l->origen + s["start"].como_real(), l->origen + s["end"].como_real()};
    }

    // What the cut plays, by session. Speeches and the shots the user put in are never trimmed here: they are
    // played from the start, so a plain shot before a speech gives up its tail to it.
    // Each played stretch with the slack of the clock that placed it and its camera.
    struct Sonado {
        Ventana w;
        double holgura;
        std::string camara;
    };
    std::map<std::string, std::vector<Sonado>> sonado;
    const auto clave = [](const Lugar& l) { return herramientas::str(l.sesion); };
    std::vector<std::size_t> hablas;
    for (std::size_t i = 0; i < filas.size(); ++i)
        if (tramos[i] && _exento_de_controles(filas[i].first, filas[i].second)) {
            sonado[clave(tramos[i]->l)].push_back(
                {{tramos[i]->a, tramos[i]->b}, tramos[i]->l.holgura, camara(filas[i], footage_analysis)});
            if (filas[i].first.obtener("is_speech").verdad()) hablas.push_back(i);
        }

    UnaVez r;
    for (std::size_t i = 0; i < filas.size(); ++i) {
        const auto& t = tramos[i];
        if (!t || _exento_de_controles(filas[i].first, filas[i].second)) {
            r.filas.push_back(filas[i]);
            continue;
        }
        // Inside another camera's speech it is an angle of it: the stacking places it or takes it out.
        const std::string cam = camara(filas[i], footage_analysis);
        const bool angulo = std::any_of(hablas.begin(), hablas.end(), [&](std::size_t h) {
            const Tramo& x = *tramos[h];
            return camara(filas[h], footage_analysis) != cam && clave(x.l) == clave(t->l) &&
                   t->a >= x.a - HOLGURA_S && t->b <= x.b + HOLGURA_S;
        });
        if (angulo) {
            r.filas.push_back(filas[i]);
            continue;
        }
        auto& ya = sonado[clave(t->l)];
        // Where either clock is placed only to the second, what another camera played is taken that much wider:
        // a moment shown again is worse than a second of it not shown. One camera's shots share their clock.
        std::vector<Ventana> tocados;
        for (const Sonado& y : ya) {
            const double x = y.camara == cam ? 0.0 : std::max(y.holgura, t->l.holgura);
            tocados.push_back({y.w.first - x, y.w.second + x});
        }
        const auto libres = _restar(t->a, t->b, tocados);
        double libre = 0.0;
        for (const auto& [x, y] : libres) libre += y - x;
        // Less than half a frame shared is two shots that meet, not a moment played twice.
        const double medio = t->l.fps > 0 ? 0.5 / t->l.fps : 0.0005;
        if ((t->b - t->a) - libre <= medio) {
            r.filas.push_back(filas[i]);
            ya.push_back({{t->a, t->b}, t->l.holgura, cam});
            continue;
        }
        // What is new, in the file's time on whole frames: the longest stretch, if it still makes a shot.
        std::optional<Ventana> mejor;
        for (const auto& [x, y] : libres) {
            double s0 = x - t->l.origen, s1 = y - t->l.origen;
            // A millisecond of slack: two cameras' frames seldom line up, and a start that a fraction of a
            // millisecond of the played moment precedes is not heard twice (epoch-second clocks also carry rounding
            // that would push a start falling on a frame to the next one, a frame of the event lost).
            if (t->l.fps > 0) {
                s0 = std::ceil((s0 - HOLGURA_CUADRO_S) * t->l.fps) / t->l.fps;
                s1 = std::floor((s1 + HOLGURA_CUADRO_S) * t->l.fps) / t->l.fps;
            }
            if (s1 - s0 >= min_dur - 1e-6 && (!mejor || s1 - s0 > mejor->second - mejor->first))
                mejor = Ventana{s0, s1};
        }
        if (!mejor) {
            ++r.fuera;
            continue;
        }
        Valor seg = filas[i].second.copia();
        seg.poner("start", redondear(mejor->first, 3));
        seg.poner("end", redondear(mejor->second, 3));
        r.filas.emplace_back(filas[i].first, std::move(seg));
        ya.push_back({{t->l.origen + mejor->first, t->l.origen + mejor->second}, t->l.holgura, cam});
        ++r.recortados;
    }
    return r;
}

}  // namespace vion::cutlist
