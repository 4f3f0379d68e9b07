// No good take is lost in silence: a take that gave not one shot enters the cut with its best stretch, unless that
// stretch is blurred or whipped. Losing a take costs far more than one shot too many, which the user deletes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "analysis/rushscan.h"
#include "core/config.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// A missing or null key reads 0.0, so a discard without `start` or `end` is measured from or to
// zero instead of stopping the pass.
double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

std::string raiz(const std::string& vf) { return std::filesystem::path(vf).stem().string(); }

std::string dos(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// A profile that is no map counts as empty too, so callers need one test before they read any
// measure.
bool vacio(const Valor& p) { return !p.es_mapa() || p.vacio(); }

void log(const std::string& linea, bool flush = false) { rushscan::tprint(linea, rushscan::Impresion{.flush = flush}); }

}  // namespace

// Works in two passes: the first lists the videos with scenes but no selected segment, the second
// picks one stretch for each, measures it with `_perfil` and builds a clip record. It changes none
// of its inputs; the records come back as a new list in the order of `footage_analysis`, empty
// when nothing is rescued.
Valor _ultima_oportunidad(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards,
                          double max_b, double min_dur) {
    const char* dbg = std::getenv("VION_DEBUG_RESCATE");
    const bool depurar = dbg && *dbg;
    std::set<std::string, std::less<>> cubiertos;
    for (const auto& c : all_selected.elementos()) {
        const Valor s = c.obtener("segments");
        // A selected clip with an empty `segments` list doesn't cover its file: that take still
        // counts as having given nothing.
        if (s.es_lista() && !s.vacio()) cubiertos.insert(c["video_file"].como_texto());
    }
    std::map<std::string, std::vector<Valor>, std::less<>> descartes;
    for (const auto& d : all_discards.elementos()) {
        const Valor vf = d.obtener("video_file");
        if (vf.es_texto()) descartes[vf.como_texto()].push_back(d);
    }
    std::vector<std::pair<std::string, Valor>> pendientes;
    for (const auto& [vf, e] : footage_analysis.entradas()) {
        // Only files with at least one scene get through the tests below, and the search for the
        // nearest scene further down relies on that.
        if (cubiertos.count(vf) || !e.es_mapa() || e.obtener("type") == Valor("photo")) continue;
        const Valor sc = e.obtener("scenes");
        if (sc.es_lista() && !sc.vacio()) pendientes.emplace_back(vf, sc);
    }
    const std::size_t total = pendientes.size();
    if (total)
        log("  [Cobertura] revisando " + std::to_string(total) + " toma(s) que no aportaron ningún plano…", true);

    Valor out = Valor::lista();
    const auto& c = config::CLIPINT;
    for (std::size_t k = 0; k < total; ++k) {
        const auto& [vf, escenas] = pendientes[k];
        const std::size_t n = k + 1;
        // Progress shows at every fifth file and at the last one: 12 files log 5, 10 and 12.
        if (n % 5 == 0 || n == total) log("    [Cobertura] " + std::to_string(n) + "/" + std::to_string(total), true);
        if (depurar) log("    [rescate] candidata " + raiz(vf));
        // A stretch shorter than the file's minimum shot is no shot, rescued or not.
        const double minimo = std::max(MIN_DUR_PISO, _ctx_min_dur(vf, min_dur));
        std::vector<Valor> cand;
        if (const auto it = descartes.find(vf); it != descartes.end())
            for (const auto& d : it->second)
                if (num0(d, "end") - num0(d, "start") >= minimo) cand.push_back(d);
        double ini = 0.0, fin = 0.0;
        if (!cand.empty()) {
            // Longest first, and the stable sort keeps discards of equal `duration` in the order
            // they came. The cut to six bounds how many profiles are measured for one file.
            std::stable_sort(cand.begin(), cand.end(),
                             [](const Valor& x, const Valor& y) { return num0(x, "duration") > num0(y, "duration"); });
            if (cand.size() > 6) cand.resize(6);
            std::optional<double> mejor;
            for (const auto& d : cand) {
                // Only the first `max_b` seconds are scored, because only they can be kept: with
                // `max_b` 5, a discard of 10 to 18 is judged on 10 to 15.
                const double a = num0(d, "start"), b = std::min(num0(d, "end"), a + max_b);
                const Valor p = _perfil(vf, a, b);
                // Shake divides the sharpness: 120 with shake 2 scores 40 and loses to a steady 60
                // with shake 0. A stretch without a profile scores 0.
                const double puntaje =
                    vacio(p) ? 0.0 : p.obtener("sharpness").numero_o(0.0) / (1.0 + p.obtener("shake").numero_o(0.0));
                // The first candidate is taken even with a score of 0, so `ini` and `fin` are set
                // whenever there are candidates. The strict comparison leaves a tie to the earlier
                // one, which is the longer by `duration`.
                if (!mejor || puntaje > *mejor) {
                    mejor = puntaje;
                    ini = a;
                    fin = num0(d, "end");
                }
            }
        } else {
            bool primera = true;
            // With no discard long enough, the stretch runs from the earliest scene start to the
            // latest scene end, whatever the scene order: scenes 4-6 and 0-4 give 0-6.
            for (const auto& s : escenas.elementos()) {
                const double a = num0(s, "start_time"), b = num0(s, "end_time");
                ini = primera ? a : std::min(ini, a);
                fin = primera ? b : std::max(fin, b);
                primera = false;
            }
        }
        // Both branches can leave a stretch longer than the clip limit; the start stays and the
        // end moves in. The length is tested again after it, since a `max_b` below `minimo` or a
        // short span of scenes leaves no shot.
        fin = std::min(fin, ini + max_b);
        if (fin - ini < minimo) continue;
        const Valor p = _perfil(vf, ini, fin);
        const bool hay = !vacio(p);
        if (depurar)
            log("    [rescate] " + raiz(vf) + " " + dos(ini) + "-" + dos(fin) +
                " sharp=" + (hay ? herramientas::str(p.obtener("sharpness")) : "None") +
                " shake=" + (hay ? herramientas::str(p.obtener("shake")) : "None"));
        // A take without a profile is never rescued. The limits themselves pass: only a sharpness
        // below the minimum or a shake above the maximum rejects. Both come straight from the
        // configuration, with no user factor applied.
        if (!hay || p.obtener("sharpness").numero_o(0.0) < c.rescate_min_sharpness ||
            p.obtener("shake").numero_o(0.0) > c.rescate_max_shake)
            continue;
        // The rescued clip borrows its descriptive fields from the scene whose start is nearest to
        // `ini`, the earlier one on a tie. With `ini` 7.2 and scenes starting at 5 and 12, the
        // distances are 2.2 and 4.8, so the first is used.
        const Valor* ref = nullptr;
        for (const auto& s : escenas.elementos())
            if (!ref || std::fabs(num0(s, "start_time") - ini) < std::fabs(num0(*ref, "start_time") - ini)) ref = &s;
        const Valor& r = *ref;
        // One rounded pair serves the scene bounds, the in and out points and the single segment,
        // so they agree exactly. The duration is rounded from the unrounded difference instead:
        // 1.0004 to 3.0006 gives 1.0 and 3.001, but a duration of 2.0.
        const double a = redondear(ini, 3), b = redondear(fin, 3);
        // `scene_start` and `scene_end` hold the rescued stretch, not the borrowed scene's bounds.
        // The segment carries `rescatado` and a null score, which tell it from a scored one.
        out.agregar(Valor::mapa({
            {"video_file", vf},
            {"scene_index", r.obtener("scene_index", 0)},
            {"scene_start", a},
            {"scene_end", b},
            {"scene_type", r.obtener("scene_type", "detail")},
            {"is_photo", false},
            {"in_point", a},
            {"out_point", b},
            {"estimated_duration", redondear(fin - ini, 3)},
            {"segments", Valor::lista({Valor::mapa({{"start", a},
                                                    {"end", b},
                                                    {"score", Valor()},
                                                    {"reason", "última oportunidad"},
                                                    {"rescatado", true}})})},
            {"reason", "última oportunidad: la toma no aportaba ningún plano"},
            {"score", r.obtener("score", 0)},
            {"score_breakdown", Valor::mapa()},
            {"blur_score", r.obtener("blur_score", 0)},
            {"motion_score", redondear(r.obtener("motion_score").numero_o(0.0), 1)},
            {"face_count", r.obtener("face_count", 0)},
            {"quality", r.obtener("quality", "good")},
            {"stable_segments", Valor::lista()},
            {"transcript_excerpt", ""},
            {"is_speech", false},
            {"video_rotation", r.obtener("video_rotation", 0)},
            {"clip_width", r.obtener("clip_width", 1920)},
            {"clip_height", r.obtener("clip_height", 1080)},
        }));
    }
    if (!out.vacio()) {
        std::vector<std::string> nombres;
        for (const auto& x : out.elementos()) nombres.push_back(raiz(x["video_file"].como_texto()));
        // Only the names for the log are sorted; `out` keeps its own order.
        std::sort(nombres.begin(), nombres.end());  // bytewise: code point order for UTF-8
        std::string lista;
        for (const auto& n : nombres) lista += (lista.empty() ? "" : ", ") + n;
        log("  [Cobertura] " + std::to_string(out.tamano()) +
            " toma(s) entran con su mejor tramo — si no, se perdían enteras: " + lista);
    }
    return out;
}

}  // namespace vion::cutlist
