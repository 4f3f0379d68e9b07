// In and out points of a scene, the length caps and the shared window helpers.
#include <algorithm>
#include <numeric>

#include "analysis/trimming/interno.h"
#include "speech/voicekit.h"

namespace vion::trimming {

using herramientas::redondear;
using namespace detail;

namespace {

// Chooses one in point and one out point for a scene. compute_in_out_points tries the best-scored
// highlight region that is long enough, then the span of the stable segments, then the scene's own
// times; for spoken types the transcript moves the in point to just before the first words. The
// chosen range goes through cerrar, which applies the length cap and then, for speech and
// ceremony, pulls the end back to the last phrase. No state is kept between calls.
double r3(double x) { return redondear(x, 3); }

bool es_tipo(std::string_view tipo, std::initializer_list<std::string_view> tipos) {
    return std::find(tipos.begin(), tipos.end(), tipo) != tipos.end();
}

// The transcript segments with words that overlap (desde, hasta): end > desde and start < hasta, a missing
// bound reading 0 in the filter.
std::vector<const Valor*> con_palabras(const Valor& transcript, double desde, double hasta) {
    // The pointers lead into `transcript`, so they hold only while it lives unchanged. An empty
    // result means there are no words to follow, and callers then keep their other in point.
    std::vector<const Valor*> v;
    if (!transcript.verdad()) return v;
    const Valor* segs = transcript.como_mapa().buscar("segments");
    if (segs == nullptr || !segs->verdad()) return v;
    for (const Valor& s : segs->elementos()) {
        if (!(real_o(s, "end", 0.0) > desde && real_o(s, "start", 0.0) < hasta)) continue;
        const Valor* texto = s.como_mapa().buscar("text");
        if (texto == nullptr || !texto->verdad()) continue;
        if (!voicekit::quitar_blancos(texto->como_texto()).empty()) v.push_back(&s);
    }
    return v;
}

// The earliest start among segments (each must have one).
double primera_palabra(const std::vector<const Valor*>& segs) {
    double m = (*segs.front())["start"].como_real();
    for (const Valor* s : segs) m = std::min(m, (*s)["start"].como_real());
    return m;
}

// The lead trimmed off the start of a scene of `d` seconds.
double entrada(double d) {
    // Steps by length, with a percentage and a ceiling beyond 3 s: 5 s loses 0.25, 8 s loses 0.56,
    // 20 s loses 1.4 and 100 s stops at 6.
    if (d <= 3) return 0.0;
    if (d <= 6) return std::min(0.4, 0.05 * d);
    if (d <= 12) return std::min(0.8, 0.07 * d);
    if (d <= 30) return std::min(1.5, 0.07 * d);
    if (d <= 60) return std::min(3.0, 0.07 * d);
    return std::min(6.0, 0.06 * d);
}

// The cap, then the phrase clamp for the types that speak to the end.
Tramo cerrar(double in_point, double out_point, const Valor& transcript, std::string_view scene_type,
             const Valor& skill, double min_dur, std::optional<double> peak_t = std::nullopt) {
    // The cap goes first because the clamp can only move the end earlier: the length stays within
    // the cap, and the phrase looked for is the last one inside the capped range.
    auto [a, b] = _apply_max_duration(in_point, out_point, scene_type, skill, peak_t);
    if (es_tipo(scene_type, {"speech", "ceremony"})) b = _clamp_to_phrase_end(a, b, transcript, min_dur);
    return {a, b};
}

}  // namespace

Tramo compute_in_out_points(const Valor& scene, const Valor& transcript, std::string_view scene_type,
                            const Valor& skill) {
    double raw_start = real_o(scene, "start_time", 0.0);
    // Without end_time the end is start plus duration; without a duration either, it is 5 s after
    // the start.
    double raw_end = real_o(scene, "end_time", raw_start + real_o(scene, "duration", 5.0));
    const double min_dur = regla(skill, "min_clip_duration").como_real();
    // "preparation" follows the words at its in point but is not in cerrar's list, so its end is
    // not clamped to a phrase.
    const bool hablado = es_tipo(scene_type, {"speech", "ceremony", "preparation"});

    const Valor* regiones = scene.como_mapa().buscar("highlight_regions");
    const Valor* foto = scene.como_mapa().buscar("is_photo");
    if (regiones != nullptr && regiones->verdad() && !(foto != nullptr && foto->verdad())) {
        // Best score first; equal scores keep the list order.
        std::vector<std::pair<double, const Valor*>> orden;
        for (const Valor& h : regiones->elementos()) orden.emplace_back(real_o(h, "score", 0.0), &h);
        std::stable_sort(orden.begin(), orden.end(),
                         [](const auto& a, const auto& b) { return menor(b.first, a.first); });
        for (const auto& [score, h] : orden) {
            double h_start = (*h)["start"].como_real();
            const double h_end = (*h)["end"].como_real();
            // A region that is too short gives way to the next best score. When none is long
            // enough, control falls through to the stable segments below.
            if (h_end - h_start < min_dur) continue;
            if (hablado) {
                const auto segs = con_palabras(transcript, h_start, h_end);
                if (!segs.empty()) {
                    // The inner min lets the in point go back for words already under way but not
                    // forward to later ones: for a region starting at 10, a first word at 9.2
                    // gives 8.7 and a first word at 11 leaves 10. The scene start is the floor.
                    const double adj = std::max(raw_start, std::min(primera_palabra(segs) - 0.5, h_start));
                    if (h_end - adj >= min_dur) h_start = adj;
                }
            }
            return cerrar(h_start, h_end, transcript, scene_type, skill, min_dur, instante(*h, "audio_peak_t"));
        }
    }

    const Valor* estables = scene.como_mapa().buscar("stable_segments");
    if (estables != nullptr && estables->verdad()) {
        // From the first stable segment's start to the last one's end, with whatever lies between
        // them; the list order is taken as time order.
        const double adj_start = (*estables)[0]["start"].como_real();
        const double adj_end = (*estables)[-1]["end"].como_real();
        if (adj_end - adj_start >= min_dur) {
            raw_start = adj_start;
            raw_end = adj_end;
        }
    }

    const double duration = raw_end - raw_start;
    const double out_point = raw_end;
    if (hablado) {
        const auto segs = con_palabras(transcript, raw_start, raw_end);
        if (!segs.empty()) {
            // Unlike in a region, the in point may move forward here: scene from 0, first word at
            // 4, in point 3.5. If less than min_dur remains, the trim by length below decides
            // instead.
            const double in_point = std::max(raw_start, primera_palabra(segs) - 0.5);
            if (out_point - in_point >= min_dur)
                return cerrar(in_point, out_point, transcript, scene_type, skill, min_dur);
        }
    }

    double in_point = raw_start + entrada(duration);
    // A trim that leaves too little is dropped whole, not reduced.
    if (out_point - in_point < min_dur) in_point = raw_start;
    return cerrar(in_point, out_point, transcript, scene_type, skill, min_dur);
}

Tramo _apply_max_duration(double in_point, double out_point, std::string_view scene_type, const Valor& skill,
                          std::optional<double> peak_t) {
    const bool narrativo = regla(skill, "narrative_types").contiene(Valor(scene_type));
    const double max_dur =
        regla(skill, narrativo ? "narrative_max_duration" : "max_clip_duration").como_real();
    if (out_point - in_point > max_dur) {
        // A peak outside the range cannot anchor a window, so the head is kept: 100 to 130 with a
        // cap of 10 gives 100 to 110.
        if (peak_t && in_point <= *peak_t && *peak_t <= out_point)
            return _window_around(*peak_t, in_point, out_point, max_dur);
        out_point = in_point + max_dur;
    }
    return {r3(in_point), r3(out_point)};
}

double _clamp_to_phrase_end(double in_point, double out_point, const Valor& transcript, double min_dur) {
    // The opposite overlap test from the in point's: start before the out point, end after the in point.
    if (!transcript.verdad()) return out_point;
    const Valor* segs = transcript.como_mapa().buscar("segments");
    if (segs == nullptr || !segs->verdad()) return out_point;
    std::optional<double> ultimo;
    for (const Valor& s : segs->elementos()) {
        if (!(real_o(s, "start", 0.0) < out_point && real_o(s, "end", 0.0) > in_point)) continue;
        const Valor* texto = s.como_mapa().buscar("text");
        if (texto == nullptr || !texto->verdad() || voicekit::quitar_blancos(texto->como_texto()).empty()) continue;
        const double fin = s["end"].como_real();
        // The latest end wins, so the order of the transcript segments does not matter.
        ultimo = ultimo ? std::max(*ultimo, fin) : fin;
    }
    if (!ultimo) return out_point;
    const double candidato = *ultimo + 0.3;
    // With the out point at 20, a last phrase ending at 17 gives 17.3; a phrase running past 20
    // leaves 20, as does a cut that would go below min_dur.
    if (candidato < out_point && candidato - in_point >= min_dur) return r3(candidato);
    return out_point;
}

Tramo _window_around(double peak_t, double lo, double hi, double dur) {
    // The start is held between lo and hi - dur, so a peak near either edge still gets a full
    // window: with lo 0, hi 20 and dur 8 it never passes 12. A range shorter than dur comes back
    // whole.
    const double start = std::min(std::max(lo, peak_t - dur * PEAK_AT), std::max(lo, hi - dur));
    const double end = std::min(hi, start + dur);
    return {r3(start), r3(end)};
}

Tramo _expand_to(double s, double e, double min_dur, double lo, double hi) {
    if (e - s >= min_dur) return {s, e};
    // Widened around the middle, then shifted to fit: 10 to 11 with min_dur 3 and hi 11.5 becomes
    // 8.5 to 11.5. If lo to hi is itself shorter than min_dur the result is too, so the caller
    // must check the length.
    const double start = std::max(lo, std::min((s + e) / 2 - min_dur / 2, hi - min_dur));
    return {start, std::min(hi, start + min_dur)};
}

}  // namespace vion::trimming
