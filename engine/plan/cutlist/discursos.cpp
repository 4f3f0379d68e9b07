// A speech enters the cut whole: the whole-speech stretch, stretching speech clips over their spoken span, the
// whole-speech tests, and speech inherited along one recording session.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "analysis/rushscan.h"
#include "core/config.h"
#include "plan/cutlist.h"
#include "speech/voicekit.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

bool marca(const Valor& m, std::string_view k) { return m.obtener(k).verdad(); }

// Whatever is missing or of another type comes back as an empty list, so callers can loop without
// checking.
Valor lista_de(const Valor& m, std::string_view k) {
    const Valor v = m.es_mapa() ? m.obtener(k) : Valor();
    return v.es_lista() ? v : Valor::lista();
}

std::string texto_sin_blancos(const Valor& s) {
    const Valor t = s.obtener("text");
    const std::string x = t.es_texto() ? t.como_texto() : std::string();
    const auto a = x.find_first_not_of(" \t\n\r\f\v");
    if (a == std::string::npos) return {};
    return x.substr(a, x.find_last_not_of(" \t\n\r\f\v") - a + 1);
}

}  // namespace

std::vector<Ventana> _tramos_discurso(double fin_archivo, double ini) {
    return {{redondear(ini, 3), redondear(fin_archivo, 3)}};
}

std::int64_t _proteger_discursos(Valor& all_selected, const Valor& transcripts) {
    std::int64_t n = 0;
    for (auto& c : all_selected.elementos()) {
        if (marca(c, "is_photo") || !marca(c, "is_speech")) continue;
        const std::string vf = std::as_const(c)["video_file"].como_texto();
        const Valor tr = transcripts.es_mapa() ? transcripts.obtener(vf) : Valor();
        // The infinities are the neutral starting values for min and max; they are not used unless
        // a spoken segment was found.
        double primera = std::numeric_limits<double>::infinity(), ultima = -primera;
        bool hablado = false;
        const Valor segs = lista_de(tr, "segments");
        for (const auto& s : segs.elementos()) {
            // Segments with blank text do not widen the spoken span.
            if (texto_sin_blancos(s).empty()) continue;
            hablado = true;
            primera = std::min(primera, s["start"].como_real());
            ultima = std::max(ultima, s["end"].como_real());
        }
        if (!hablado) continue;  // a speech without transcription keeps the bounds it was given
        const double in = std::as_const(c)["in_point"].como_real(), out = std::as_const(c)["out_point"].como_real();
        // With words from 20 to 120 s, a clip of 96 s is left alone and one of 90 s is stretched.
        if (out - in >= 0.95 * (ultima - primera)) continue;  // only lengths are compared
        const auto& fd = estado().file_dur;
        const auto it = fd.find(vf);
        // An unknown or zero file length becomes infinity, so the end is not clamped.
        const double fin = it != fd.end() && it->second != 0.0 ? it->second : std::numeric_limits<double>::infinity();
        if (primera >= fin) continue;
        // The bounds are only widened, then held inside the file: a clip 30-80 with words 20-120
        // in a file of 121.5 s becomes 19.0-121.5, estimated at 102.5 s.
        const double nuevo_out = redondear(std::min(std::max(out, ultima + 3.0), fin), 3);
        const double nuevo_in = redondear(std::max(std::min(in, primera - 1.0), 0.0), 3);
        if (nuevo_out <= nuevo_in) continue;
        c.poner("in_point", nuevo_in);
        c.poner("out_point", nuevo_out);
        c.poner("estimated_duration", redondear(nuevo_out - nuevo_in, 3));
        Valor segmentos_c = lista_de(c, "segments");
        // Every segment of the clip gets the same full bounds, and the reason written here is one
        // of the two that _has_full_speech looks for.
        for (auto& s : segmentos_c.elementos()) {
            s.poner("start", nuevo_in);
            s.poner("end", nuevo_out);
            s.poner("reason", "full_speech_enforced");
        }
        ++n;
    }
    return n;
}

bool _has_full_speech(const Valor& clip) {
    const Valor segs = lista_de(clip, "segments");
    for (const auto& s : segs.elementos()) {
        const Valor r = s.obtener("reason");
        if (r == Valor("full_speech") || r == Valor("full_speech_enforced")) return true;
    }
    return false;
}

// True for a clip of a speech file none of whose segments carries a full-speech reason.
bool _se_borra(const Valor& c, const Textos& speech_files) {
    return speech_files.count(c["video_file"].como_texto()) && !_has_full_speech(c);
}

// Repeats passes until one marks nothing. It must end, because a pass that continues the loop has
// marked at least one new clip and no mark is removed.
void _propagate_speech_sessions(Valor& all_selected, const Valor& footage_analysis, const Valor& transcripts,
                                const Textos& demoted) {
    const double gap = config::SPEAKER.session_gap_s;
    // A clip that says the speech the user answered is none, seen from another camera, inherits nothing.
    const std::vector<Negada> negadas = _hablas_negadas(footage_analysis, transcripts, demoted);
    // A file without a numeric recording start has no window, so it can neither pass speech on nor
    // inherit it. A missing duration gives a window of zero length.
    const auto ventana = [&](const std::string& vf) -> std::optional<Ventana> {
        const Valor e = footage_analysis.es_mapa() ? footage_analysis.obtener(vf) : Valor();
        if (!e.es_mapa()) return std::nullopt;
        const Valor t = e.obtener("recording_start_time");
        if (!t.es_numero()) return std::nullopt;
        const Valor md = e.obtener("metadata");
        const double dur = md.es_mapa() ? md.obtener("duration_seconds").numero_o(0.0) : 0.0;
        return Ventana{t.como_real(), t.como_real() + dur};
    };
    std::int64_t marcados = 0;
    for (bool otra = true; otra;) {
        otra = false;
        std::vector<Ventana> fuentes;
        for (const auto& c : all_selected.elementos())
            if (marca(c, "is_speech"))
                if (auto w = ventana(c["video_file"].como_texto())) fuentes.push_back(*w);
        // Can only happen on the first pass, before anything has been marked.
        if (fuentes.empty()) return;
        // The sources were taken above: a clip marked now is one only from the next pass on.
        for (auto& c : all_selected.elementos()) {
            if (marca(c, "is_speech") || marca(c, "is_photo")) continue;
            const std::string vf = std::as_const(c)["video_file"].como_texto();
            if (demoted.count(vf)) continue;
            const auto w = ventana(vf);
            if (!w) continue;
            // True when the windows overlap or lie at most gap apart: with a gap of 300 s, a clip
            // at 1000-1100 still reaches a source that starts at 1400. A file near this clip but
            // far from that source can inherit on a later pass.
            const bool cerca = std::any_of(fuentes.begin(), fuentes.end(), [&](const Ventana& s) {
                return w->first - gap <= s.second && s.first - gap <= w->second;
            });
            if (!cerca) continue;
            const Valor tr =
                transcripts.es_mapa() && transcripts.obtener(vf).es_mapa() ? transcripts.obtener(vf) : Valor::mapa();
            // The words are counted over the whole file, not between the clip's own in and out
            // points. Hebrew text passes the test below whatever its length; other text needs
            // enough words and, unless the file is in de_grabacion, enough seconds of voice.
            const auto [palabras, texto] = voicekit::words_in_range(tr, 0.0, std::numeric_limits<double>::infinity());
            // A voice the recordings placed to the frame measured is not held to the half minute a camera's must
            // last, as in the speech rule.
            if (!voicekit::is_hebrew_text(texto) &&
                (palabras < config::SPEAKER.session_min_words ||
                 (voicekit::voice_seconds_in_range(tr) < config::SPEAKER.voice_min_seconds &&
                  !estado().de_grabacion.count(vf))))
                continue;
            // Checked last, once the clip has met the other conditions: being near a speech and
            // having real words is not enough if those words repeat a speech that was turned down.
            if (_dice_lo_negado(_dicho_en_el_dia(footage_analysis, transcripts, vf), vf, negadas)) continue;
            c.poner("is_speech", true);
            ++marcados;
            otra = true;
        }
    }
    if (marcados > 0)
        rushscan::tprint("  [Plan] Speech session: " + std::to_string(marcados) +
                         " clip(s) heredan discurso por continuidad de grabación");
}

}  // namespace vion::cutlist
