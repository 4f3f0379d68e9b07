// Refining a shot window inside its take: rescue of a jolted window, the trimming module's picker, growing a clean
// shot, trimming dirty edges, splitting at jerks and the drone spans of a scene.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// An empty profile (fewer than two readable frames) counts as none.
bool vacio(const Valor& p) { return !p.es_mapa() || p.vacio(); }

Valor tramo(double a, double b) { return Valor::mapa({{"start", a}, {"end", b}}); }

Ventana par(const shotsense::Tramo& t) { return {t.ini, t.fin}; }

// A curve of the profile, empty when absent or not a list.
std::vector<double> curva(const Valor& prof, std::string_view clave) {
    const Valor* c = prof.es_mapa() ? prof.buscar(clave) : nullptr;
    return c && c->es_lista() ? c->como_reales() : std::vector<double>{};
}

// The element at floor(n / 2) of the ascending values (the upper median); 0.0 for none.
double mediana_alta(std::vector<double> xs) {
    if (xs.empty()) return 0.0;
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

}  // namespace

// Looks for a replacement window between lo and hi, first at the same length and then shorter. The
// flag in the result is true only when the window passed the lax gate instead of the strict one.
// No result means that no candidate passed.
std::optional<std::pair<Ventana, bool>> _rewindow(const std::string& video_path, const Valor& seg, double min_dur,
                                                  double lo, double hi, bool lax_shorten) {
    const double dur = seg["end"].como_real() - seg["start"].como_real();
    const Valor libre = tramo(lo, hi);
    // Same length elsewhere first: the user would rather keep the shot whole than short.
    if (hi - lo > dur + 0.2) {
        const Valor prof = _perfil(video_path, lo, hi);
        if (!vacio(prof))
            if (auto w = shotsense::pick_window(libre, prof, dur, true))
                if (!_bad_window(_perfil(video_path, w->ini, w->fin), false, video_path))
                    return std::pair{par(*w), false};
    }
    const Valor prof = hi - lo > min_dur ? _perfil(video_path, lo, hi) : Valor();
    // Longest first, and the first that passes wins. With dur 4 and min_dur 2 the tries are 3.0,
    // 2.4 and 2.0. With dur 2.5 the first two, 1.875 and 1.5, fall below the minimum and only 2.0
    // is tried.
    for (const double d : {dur * 0.75, dur * 0.6, min_dur}) {
        if (d < min_dur - 0.01 || d > dur - 0.1) continue;
        if (vacio(prof)) continue;
        const auto w = shotsense::pick_window(libre, prof, d, true);
        if (!w) continue;
        const Valor p = _perfil(video_path, w->ini, w->fin);
        if (!_bad_window(p, false, video_path)) return std::pair{par(*w), false};
        // The lax gate counts only when a person is prominent enough, and prominence is asked for
        // last, once both gates have been tried.
        if (lax_shorten && !_bad_window(p, true, video_path) &&
            _prominencia(video_path, tramo(w->ini, w->fin)) >= config::CLIPINT.level1_rescue_min_person)
            return std::pair{par(*w), true};
    }
    return std::nullopt;
}

// The path is captured by copy, so the picker can be kept after this call returns. An answer of
// monostate means that it has nothing to propose.
trimming::WindowPicker _window_picker(const std::string& video_path) {
    return [video_path](double start, double end, std::optional<double> dur,
                        trimming::ModoVentana mode) -> trimming::RespuestaVentana {
        const Valor prof = _perfil(video_path, start, end);
        if (vacio(prof)) return std::monostate{};
        // This check goes first because the lines below dereference dur.
        if (!dur || mode == trimming::ModoVentana::trim) return par(shotsense::clean_span(prof, start, end));
        if (mode == trimming::ModoVentana::runs) {
            std::vector<Ventana> runs;
            for (const auto& r : shotsense::clean_runs(prof, start, end, *dur)) runs.push_back(par(r));
            return runs;
        }
        const double base = shotsense::window_dirt(prof, start, start, *dur);
        if (base <= 1.0) return std::monostate{};  // a clean start: the caller's own cut stands
        const auto w = shotsense::pick_window(tramo(start, end), prof, *dur, true);
        // The new place must be strictly less dirty than the caller's start; a tie leaves the
        // caller's cut alone.
        if (w && shotsense::window_dirt(prof, start, w->ini, *dur) < base) return par(*w);
        return std::monostate{};
    };
}

// Grows the window step by step, tail first and then head, until neither side accepts another
// piece or the cap is reached. Without a cap, only lo and hi bound it.
std::optional<Ventana> _extend_useful(const std::string& video_path, const Valor& seg, double lo, double hi) {
    const double step = config::CLIPINT.level1_extend_step;
    const bool momento = seg.obtener("momento").verdad();
    double cap = std::numeric_limits<double>::infinity();
    if (momento)
        cap = trimming::MOMENTOS_MAX_DUR;
    else if (auto t = _tope_largo_de(video_path, "level1_extend_max_dur"))
        cap = *t;
    // Only the piece being added is judged, against the whole gate.
    const auto limpio = [&](double a, double b) {
        // A piece of 0.3 s or less is refused, so a remainder that short at the edge of the take
        // is left out.
        if (!(b - a > 0.3)) return false;
        const Valor p = _perfil(video_path, a, b);
        return !vacio(p) && !_bad_window(p, false, video_path);
    };
    double s = seg["start"].como_real(), e = seg["end"].como_real();
    bool grew = false;
    while (e - s < cap) {
        bool moved = false;
        if (e < hi && limpio(e, std::min(e + step, hi))) {
            e = std::min(e + step, hi);
            moved = grew = true;
        }
        // The length is checked again because the tail may just have reached the cap in this same
        // pass.
        if (e - s < cap && s > lo && limpio(std::max(s - step, lo), s)) {
            s = std::max(s - step, lo);
            moved = grew = true;
        }
        if (!moved) break;
    }
    if (!grew) return std::nullopt;
    // The cap is tested before a piece is added, so the last one can overshoot it: with a cap of 6
    // and a step of 0.5, 5.8 s becomes 6.3 s. A momento is cut back to the cap at its end; other
    // windows keep the extra.
    const double x = momento ? std::min(e, s + cap) : e;
    return Ventana{redondear(s, 3), redondear(x, 3)};
}

std::optional<Ventana> _trim_edges(const std::string& video_path, const Valor& seg, double min_dur) {
    const auto& c = config::CLIPINT;
    const double s = seg["start"].como_real(), e = seg["end"].como_real();
    const Valor prof = _perfil(video_path, s, e);
    const double step = prof.es_mapa() ? prof.obtener("sample_step").numero_o(0.0) : 0.0;
    const std::vector<double> shp = curva(prof, "sharp_curve"), shk = curva(prof, "shake_curve");
    if (step == 0.0 || shp.size() < 4) return std::nullopt;
    const double med_sh = mediana_alta(shp), med_sk = mediana_alta(shk);
    // What can be removed without going below min_dur, shared by both ends. When the window is
    // already shorter this is negative and nothing gets trimmed.
    const double libre = e - s - min_dur;
    const auto nsh = static_cast<long>(shp.size()), nsk = static_cast<long>(shk.size());

    // Seconds become whole samples, rounded down: 1.0 s with a step of 0.3 allows 3.
    const long head_cap =
        static_cast<long>(std::min({c.level1_settle_max_trim, c.level1_settle_max_frac * (e - s), libre}) / step);
    // Each sample is compared with the window's own medians, so a shot that is soft throughout is
    // not eaten away. A median shake of 0 turns the shake test off.
    const auto malo = [&](long i) {
        return shp[i] < c.level1_settle_sharp_ratio * med_sh ||
               (med_sk != 0.0 && i < nsk && shk[i] > c.level1_settle_shake_ratio * med_sk);
    };
    long i = 0;
    while (i < std::min(head_cap, nsh) && malo(i)) ++i;

    // The tail gets only what the head left: with 1.0 s free and two samples of 0.25 s gone, 0.5 s
    // remains.
    const long tail_cap = static_cast<long>(std::min(c.level1_tail_max_trim, libre - i * step) / step);
    const double lim = _shake_max(video_path);
    long j = 0;
    // Reads the shake curve backwards from its end. A sample must exceed both the ratio to the
    // median and the absolute limit, so a small rise in a very steady shot is not trimmed.
    while (j < std::max(0L, tail_cap) && med_sk != 0.0 && nsk - 1 - j >= 0 &&
           shk[nsk - 1 - j] > c.level1_tail_shake_ratio * med_sk && shk[nsk - 1 - j] > lim)
        ++j;
    if (i == 0 && j == 0) return std::nullopt;
    return Ventana{redondear(s + i * step, 3), redondear(e - j * step, 3)};
}

std::optional<std::vector<Ventana>> _split_jerks(const std::string& video_path, const Valor& seg, double min_dur) {
    const double s = seg["start"].como_real(), e = seg["end"].como_real();
    const Valor prof = _perfil(video_path, s, e);
    const std::vector<double> shk = curva(prof, "shake_curve");
    // Two pieces of minimum length and the gap between them must fit, or no split is possible.
    if (shk.size() < 4 || e - s < 2 * min_dur + trimming::VISIBLE_CUT_GAP) return std::nullopt;
    const double umbral = std::max(mediana_alta(shk) * config::CLIPINT.level1_jerk_ratio, _shake_max(video_path));
    const auto runs = shotsense::clean_runs(prof, s, e, min_dur, std::numeric_limits<double>::infinity(), umbral);
    if (runs.size() < 2) return std::nullopt;
    // The gap logic below compares each run with the previous kept piece, so it needs them in time
    // order.
    std::vector<shotsense::Tramo> orden(runs);
    std::sort(orden.begin(), orden.end(), [](const auto& x, const auto& y) {
        return std::pair{x.ini, x.fin} < std::pair{y.ini, y.fin};
    });
    std::vector<Ventana> out;
    for (auto [a, b] : orden) {
        // Pushes the start forward until the jump is visible: with a gap of 0.5, a piece ending at
        // 4.0 moves a start of 4.2 to 4.5. The run is then dropped if what remains is under
        // min_dur.
        if (!out.empty() && a - out.back().second < trimming::VISIBLE_CUT_GAP)
            a = out.back().second + trimming::VISIBLE_CUT_GAP;
        if (b - a >= min_dur) out.emplace_back(redondear(a, 3), redondear(b, 3));
    }
    if (out.size() < 2) return std::nullopt;
    return out;
}

std::vector<Ventana> _tramos_drone(const std::string& video_path, const Valor& scene) {
    const double a = scene.obtener("start_time").numero_o(0.0);
    // Without an end_time the scene ends where it starts, giving an empty stretch.
    const double b = scene.obtener("end_time").numero_o(a);
    std::vector<shotsense::Tramo> spans;
    // A stored curve brings its own step and origin for turning samples into times; without one,
    // the samples are read from the video and placed every 0.5 s from the scene start.
    if (const auto c = shotsense::_curva_v2(video_path)) {
        const auto m = curvas::muestras_drone(*c, a, b);
        shotsense::SerieMov serie;
        serie.reserve(m.muestras.size());
        for (const auto& x : m.muestras) serie.push_back({x[0], x[1], x[2]});
        spans = shotsense::tramos_movimiento(serie, m.paso, m.t0);
    } else {
        spans = shotsense::tramos_movimiento(shotsense::muestras_movimiento(video_path, a, b), 0.5, a);
    }
    std::vector<Ventana> out;
    for (const auto& t : spans) out.push_back(par(t));
    return out;
}

}  // namespace vion::cutlist
