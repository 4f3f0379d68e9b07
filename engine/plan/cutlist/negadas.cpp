// A speech the user answered is no speech is not played as one: no clip of the same moment inherits speech from it,
// and a speech block that would hold it stops at its edge.
#include <algorithm>
#include <filesystem>

#include "analysis/rushscan.h"
#include "plan/cutlist.h"
#include "speech/voicekit.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// What a speech entry must go on past an answered speech, on either side, to be more than an angle of it.
constexpr double RESTO_MIN_S = 1.0;
// Voice of its own a speech entry holds beside an answered speech for it to be another speech.
constexpr double VOZ_PROPIA_S = 3.0;

double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

double comun(const Ventana& a, const Ventana& b) {
    return std::max(0.0, std::min(a.second, b.second) - std::max(a.first, b.first));
}

}  // namespace

std::optional<Ventana> _dicho_en_el_dia(const Valor& footage_analysis, const Valor& transcripts,
                                        const std::string& vf) {
    const Valor e = footage_analysis.es_mapa() ? footage_analysis.obtener(vf) : Valor();
    const Valor rst = e.es_mapa() ? e.obtener("recording_start_time") : Valor();
    const Valor tr = transcripts.es_mapa() ? transcripts.obtener(vf) : Valor();
    const Valor segs = tr.es_mapa() ? tr.obtener("segments") : Valor();
    if (!rst.es_numero() || !segs.es_lista()) return std::nullopt;
    std::optional<Ventana> w;
    for (const Valor& s : segs.elementos()) {
        if (!s.obtener("start").es_numero() || !s.obtener("end").es_numero()) continue;
        const double a = s["start"].como_real(), b = s["end"].como_real();
        if (!(b > a)) continue;
        w = w ? Ventana{std::min(w->first, a), std::max(w->second, b)} : Ventana{a, b};
    }
    if (!w) return std::nullopt;
    return Ventana{rst.como_real() + w->first, rst.como_real() + w->second};
}

std::vector<Negada> _hablas_negadas(const Valor& footage_analysis, const Valor& transcripts, const Textos& negados) {
    std::vector<Negada> out;
    for (const std::string& vf : negados)
        if (const auto w = _dicho_en_el_dia(footage_analysis, transcripts, vf)) out.push_back({vf, *w});
    return out;
}

bool _dice_lo_negado(const std::optional<Ventana>& dicho, const std::string& vf, const std::vector<Negada>& negadas) {
    if (!dicho || !(dicho->second > dicho->first)) return false;
    return std::any_of(negadas.begin(), negadas.end(), [&](const Negada& n) {
        return n.video_file != vf && comun(*dicho, n.w) > 0.5 * (dicho->second - dicho->first);
    });
}

std::int64_t _parar_en_negadas(Valor& edit_plan, const std::vector<Negada>& negadas, const Valor& transcripts,
                               const Textos& confirmados) {
    Valor timeline = edit_plan.obtener("timeline");
    if (!timeline.es_lista() || negadas.empty()) return 0;
    std::int64_t cortados = 0;
    for (Valor& x : timeline.elementos()) {
        if (!x.es_mapa() || !x.obtener("is_speech").verdad() || !x.obtener("absolute_start").es_numero() ||
            !x.obtener("start").es_numero() || !x.obtener("end").es_numero())
            continue;
        const std::string vf = x.obtener("video_file").texto_o("");
        const Valor tr = transcripts.es_mapa() ? transcripts.obtener(vf) : Valor();
        for (const Negada& n : negadas) {
            const double a = num0(x, "absolute_start"), ini = num0(x, "start"), fin = num0(x, "end");
            const Ventana w{a, a + (fin - ini)};
            // It holds the answered speech (most of it), and more than it: the same take going on past its words.
            if (n.video_file == vf || !(comun(w, n.w) > 0.5 * (n.w.second - n.w.first))) continue;
            const double antes = n.w.first - w.first, despues = w.second - n.w.second;
            if (antes <= RESTO_MIN_S && despues <= RESTO_MIN_S) continue;
            // Its own words on either side, in its file's time.
            const double origen = a - ini;
            const double voz_antes = antes > RESTO_MIN_S && tr.es_mapa()
                                         ? voicekit::voice_seconds_in_range(tr, ini, n.w.first - origen)
                                         : 0.0;
            const double voz_despues = despues > RESTO_MIN_S && tr.es_mapa()
                                           ? voicekit::voice_seconds_in_range(tr, n.w.second - origen, fin)
                                           : 0.0;
            // Its words are the answered speech's, heard by another camera: answered Yes on its own card, that
            // answer stands for its file.
            if (std::max(voz_antes, voz_despues) < VOZ_PROPIA_S && confirmados.count(vf)) continue;
            // It stops where the answered one begins, or begins where that one ends: on the side of its own
            // words, else on the side where it starts.
            const bool antes_queda = antes > RESTO_MIN_S && (voz_antes >= voz_despues || despues <= RESTO_MIN_S);
            if (antes_queda) {
                x.poner("end", redondear(ini + antes, 3));
            } else {
                x.poner("start", redondear(ini + (n.w.second - a), 3));
                x.poner("absolute_start", redondear(n.w.second, 3));
            }
            x.poner("duration", redondear(num0(x, "end") - num0(x, "start"), 3));
            rushscan::tprint("  [Plan] " + std::filesystem::path(vf).filename().string() +
                             ": el discurso se detiene donde empieza el que respondiste que no es discurso (" +
                             std::filesystem::path(n.video_file).filename().string() + ")");
            ++cortados;
        }
    }
    return cortados;
}

}  // namespace vion::cutlist
