// The measured tables of the run (each file's typical motion, each moment's shake and light limits), the
// chronological keys and listing of the chosen clips, and the tally of the window reasons.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/contexto.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

// Returns a reference, so the empty list is static to outlive the call; otherwise the result
// points into `clip` and lives only as long as it does.
const Valor& segmentos(const Valor& clip) {
    static const Valor vacia = Valor::lista();
    const Valor* s = clip.buscar("segments");
    return s && s->es_lista() ? *s : vacia;
}

// Every measured window of the chosen clips, in clip and window order.
template <class F>
void por_ventana(const Valor& all_selected, bool solo_escenas, F&& cada) {
    for (const auto& c : all_selected.elementos()) {
        // With `solo_escenas`, photos and speeches are skipped before their windows are profiled.
        if (solo_escenas && (c.obtener("is_photo").verdad() || c.obtener("is_speech").verdad())) continue;
        const std::string& vf = std::as_const(c)["video_file"].como_texto();
        for (const auto& s : segmentos(c).elementos()) {
            const Valor p = _perfil(vf, s["start"].como_real(), s["end"].como_real());
            // A window without a profile is dropped here. The callbacks read a missing figure as
            // 0, so letting it through would pull the medians and percentiles down.
            if (p.es_mapa() && !p.vacio()) cada(vf, p);
        }
    }
}

// A value that is neither null nor text is written out by `repr`, so a numeric camera id still
// shows in the listing.
std::string texto_de(const Valor& v, std::string_view defecto) {
    if (v.es_nulo()) return std::string(defecto);
    return v.es_texto() ? v.como_texto() : herramientas::repr(v);
}

std::string fmt1(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f", x);
    return b;
}

}  // namespace

// Takes no segment start, so the key rests on the clip's own in_point.
ClaveTimeline _clave_cronologica(const Valor& clip, const Valor& footage_analysis) {
    return _timeline_sort_key(clip, footage_analysis);
}

// The row's segment start replaces the in_point on the clock, which sets apart two rows of the
// same clip. A row without a start counts from 0.
ClaveTimeline _clave_fila(const Fila& fila, const Valor& footage_analysis) {
    return _timeline_sort_key(fila.first, footage_analysis, fila.second.obtener("start").numero_o(0.0));
}

// One line per clip, numbered from 1 in the order received. Nothing is sorted here, so the listing
// shows the chronological order only if the clips already have it.
std::vector<std::string> _lineas_orden(const Valor& all_selected, const Valor& footage_analysis) {
    std::vector<std::string> out;
    std::size_t p = 0;
    for (const auto& c : all_selected.elementos()) {
        ++p;
        const std::string vf = c.obtener("video_file").texto_o("");
        const Valor* fe = footage_analysis.buscar(vf);
        // A file absent from the analysis still gets its line, with "?" for camera and source and
        // a time of 0.
        const Valor entrada = fe && fe->es_mapa() ? *fe : Valor::mapa();
        std::string cam = texto_de(entrada.obtener("camera_id"), "?");
        // Padded by characters, not bytes.
        const std::size_t ancho = Valor(cam).tamano();
        if (ancho < 8) cam.append(8 - ancho, ' ');
        const std::string src = texto_de(entrada.obtener("time_source"), "?");
        char pos[32], ts[64];
        std::snprintf(pos, sizeof pos, "%03zu", p);
        std::snprintf(ts, sizeof ts, "%.0f", entrada.obtener("recording_start_time").numero_o(0.0));
        std::string linea = std::string("    ") + pos + "  " + cam + "  ts=" + ts + "  src=" + src;
        // Marks the source that `_timeline_sort_key` refuses as a clock: such a clip is placed by
        // its sequence number, whatever time the line shows.
        if (src == "mtime") linea += " [!mtime]";
        linea += "  " + std::filesystem::path(vf).filename().string();
        out.push_back(std::move(linea));
    }
    return out;
}

// Each file's median of motion_med over its measured windows, with photos and speeches left out. A
// file with no measured window gets no entry.
PorTexto<double> _movimiento_por_archivo(const Valor& all_selected) {
    std::vector<std::pair<std::string, std::vector<double>>> acc;
    std::unordered_map<std::string, std::size_t> donde;
    por_ventana(all_selected, true, [&](const std::string& vf, const Valor& p) {
        auto [it, nuevo] = donde.try_emplace(vf, acc.size());
        if (nuevo) acc.push_back({vf, {}});
        acc[it->second].second.push_back(p.obtener("motion_med").numero_o(0.0));
    });
    PorTexto<double> out;
    for (auto& [vf, vals] : acc) {
        std::sort(vals.begin(), vals.end());
        // With an even count this takes the upper of the two middle values: 1, 2, 3, 9 gives 3.
        // The list is never empty, because a file is added together with its first value.
        out[vf] = vals[vals.size() / 2];
    }
    return out;
}

// Sets the shake and light limits of each moment from what was measured in it and its neighbours.
// It first gathers the figures by moment, then takes the 75th percentile over each neighbourhood,
// and last writes a log line for each kind of limit that rose above its base.
std::pair<std::map<std::int64_t, PorTexto<double>>, std::vector<std::string>>
_umbrales_contexto(const Valor& all_selected, const std::map<std::int64_t, double>& mov) {
    // The moment of each file comes from the shared state, so `ctx_grupo` must be filled before
    // this runs; without it the result is empty.
    const auto& ctx = estado().ctx_grupo;
    std::vector<std::int64_t> orden;
    std::map<std::int64_t, std::vector<double>> sh, br;
    // Photos and speeches are not filtered out here, unlike in the motion table.
    por_ventana(all_selected, false, [&](const std::string& vf, const Valor& p) {
        auto it = ctx.find(vf);
        if (it == ctx.end()) return;  // a file outside the analysis has no moment
        const std::int64_t g = it->second;
        // Must come before the push below, which creates the entry and would make every moment
        // look already seen.
        if (!sh.count(g)) orden.push_back(g);
        sh[g].push_back(p.obtener("shake").numero_o(0.0));
        br[g].push_back(p.obtener("bright_std").numero_o(0.0));
    });

    std::map<std::int64_t, PorTexto<double>> umbral;
    if (orden.empty()) return {umbral, {}};
    // The neighbourhood of `contexto::vecindario`, with the ids in use gathered once rather than per context.
    std::set<std::int64_t> usados;
    for (const auto& [vf, g] : ctx) usados.insert(g);
    auto vecindario = [&](std::int64_t g) {
        std::vector<std::int64_t> v;
        // Ids that no file uses are skipped: with `VECINOS` at 1, moment 5 looks at 4, 5 and 6, or
        // at 5 and 6 if 4 is unused.
        for (std::int64_t x = g - contexto::VECINOS; x <= g + contexto::VECINOS; ++x)
            if (usados.contains(x)) v.push_back(x);
        return v;
    };
    const Valor clipint = config::tabla("CLIPINT");
    const double base_luz = config::CLIPINT.level1_max_bright_std;
    const double base_temblor = config::CLIPINT.level1_max_shake;
    std::vector<double> luz_alta, temblor_alto;
    for (const std::int64_t g : orden) {
        std::vector<double> v_sh, v_br;
        for (const std::int64_t id : vecindario(g)) {
            // The windows are pooled, not averaged per moment, so a neighbour with many windows
            // weighs more than one with few. A neighbour in use but without measured windows adds
            // nothing.
            if (auto it = sh.find(id); it != sh.end()) v_sh.insert(v_sh.end(), it->second.begin(), it->second.end());
            if (auto it = br.find(id); it != br.end()) v_br.insert(v_br.end(), it->second.begin(), it->second.end());
        }
        PorTexto<double> e;
        const Valor t = contexto::thresholds(contexto::pct(v_sh, 0.75), clipint);
        // If `thresholds` gives no number for shake, the configured base holds.
        e["level1_max_shake"] = t.obtener("level1_max_shake").numero_o(base_temblor);
        auto m = mov.find(g);
        // Light also depends on the moment's motion, and a moment absent from `mov` counts as
        // still.
        e["level1_max_bright_std"] = contexto::luz(contexto::pct(v_br, 0.75), m == mov.end() ? 0.0 : m->second,
                                                   base_luz);
        // The 0.01 margin keeps rounding noise out of the report: over a base of 10, a limit of
        // 10.005 is not listed as raised.
        if (e["level1_max_bright_std"] > base_luz + 0.01) luz_alta.push_back(e["level1_max_bright_std"]);
        if (e["level1_max_shake"] > base_temblor + 0.01) temblor_alto.push_back(e["level1_max_shake"]);
        // The move empties `e`, so both comparisons above have to come first.
        umbral[g] = std::move(e);
    }
    std::vector<std::string> lineas;
    // Says nothing when no limit was raised. Otherwise it gives the base, the lowest and highest
    // raised limit, and how many there are out of all the entries in `umbral`, so it can only run
    // once the loop has filled that table.
    auto reporte = [&](const char* que, double base, const std::vector<double>& vals) {
        if (vals.empty()) return;
        const auto [lo, hi] = std::minmax_element(vals.begin(), vals.end());
        lineas.push_back(std::string("  [Contexto] ") + que + " " + herramientas::repr_real(base) + " → " + fmt1(*lo) +
                         "-" + fmt1(*hi) + " en " + std::to_string(vals.size()) + " de " +
                         std::to_string(umbral.size()) + " archivos");
    };
    reporte("luz variable tolerada", base_luz, luz_alta);
    reporte("temblor tolerado", base_temblor, temblor_alto);
    return {umbral, lineas};
}

// Tallies equal reasons, the most frequent first: a, b, b, c gives "b: 2, a: 1, c: 1". An empty
// list gives an empty text.
std::string _recuento(const std::vector<std::string>& detalles) {
    std::vector<std::pair<std::string, std::size_t>> cuenta;
    std::unordered_map<std::string, std::size_t> donde;
    for (const auto& d : detalles) {
        auto [it, nuevo] = donde.try_emplace(d, cuenta.size());
        if (nuevo) cuenta.push_back({d, 0});
        // Reached by index because `cuenta` may reallocate as it grows, which would leave a stored
        // pointer dangling.
        ++cuenta[it->second].second;
    }
    // The stable sort keeps reasons with the same count in order of first appearance, so the text
    // does not change between runs.
    std::stable_sort(cuenta.begin(), cuenta.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    for (const auto& [d, n] : cuenta) {
        if (!out.empty()) out += ", ";
        out += d + ": " + std::to_string(n);
    }
    return out;
}

}  // namespace vion::cutlist
