// trimming: which part of an analysed scene goes into the cut.
//
// The in and out points of a scene (its best highlight region, its stable segments, its first words or a lead that
// grows with its length, under the style's length caps and the phrase-end clamp), and the clip segments of a scene
// in the cut: short moments at score peaks, pieces between score valleys, long regions cut at camera jolts or into
// even pieces, near neighbours merged and every cut wide enough to show. Pure computations over the records of the
// footage analysis; the one thing they are handed from above is the window picker of a media file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/herramientas.h"

namespace vion::trimming {

using herramientas::Valor;

// Shortest shot when the skill record names none, seconds.
inline constexpr double MIN_CLIP_DURATION = 2.0;
// The narrowest gap between two pieces of one take that still shows as a cut, seconds.
inline constexpr double VISIBLE_CUT_GAP = 1.5;
inline constexpr double MERGE_GAP = 2.0;
inline constexpr int MOTION_SCORE_REJECT = 30;
inline constexpr int MIN_SCORE = 25;
// A region whose clipped length is above this gives short moments or valley pieces.
inline constexpr double MOMENTOS_REGION_MIN = 10.0;
// The longest highlight moment, seconds.
inline constexpr double MOMENTOS_MAX_DUR = 4.0;
// Share of a peak window that lies before the peak.
inline constexpr double PEAK_AT = 0.4;
// The largest gap between segments of two regions that still merge, seconds.
inline constexpr double ADJACENT_MERGE_GAP = 0.5;

// The factory style record (a fresh map each call, so a caller's change never reaches another).
Valor DEFAULT_SKILL();

// A span (start, end) in seconds of the media file.
using Tramo = std::pair<double, double>;

// The window picker of one media file, built by the plan builder and handed in: asked for [start, end] with a
// duration `dur` and a mode, it answers no value, a window (in, out), or a list of settled runs.
//   window: a window of `dur` seconds cleaner than the first `dur` seconds of the span, or no value;
//   runs:   the settled runs between camera jolts, each at least `dur` long, in time order (the whole span as the
//           one run when none is that long), or no value when the span cannot be profiled;
//   trim:   the span with its dirty ends removed (also what a window request without `dur` answers).
enum class ModoVentana { window, runs, trim };
using RespuestaVentana = std::variant<std::monostate, Tramo, std::vector<Tramo>>;
using WindowPicker =
    std::function<RespuestaVentana(double start, double end, std::optional<double> dur, ModoVentana mode)>;

// In and out points

// (in, out) of a scene, 3 decimals. `transcript` is the scene file's entry of transcripts.json (null or an empty
// record when the file has none); `skill` must be a map (a missing key takes DEFAULT_SKILL's value).
Tramo compute_in_out_points(const Valor& scene, const Valor& transcript, std::string_view scene_type,
                            const Valor& skill);
// The span capped at the style's longest shot for the scene type; a reaction peak inside an over-long span keeps
// the capped window around it. 3 decimals.
Tramo _apply_max_duration(double in_point, double out_point, std::string_view scene_type, const Valor& skill,
                          std::optional<double> peak_t = std::nullopt);
// The out point moved to 0.3 s after the last word spoken in the span, when that shortens it and leaves at least
// `min_dur`; otherwise `out_point` unchanged.
double _clamp_to_phrase_end(double in_point, double out_point, const Valor& transcript, double min_dur);
// A window of `dur` seconds inside [lo, hi] that begins PEAK_AT × dur before the peak. 3 decimals.
Tramo _window_around(double peak_t, double lo, double hi, double dur);
// [s, e] stretched to `min_dur` around its centre inside [lo, hi] when shorter (not rounded).
Tramo _expand_to(double s, double e, double min_dur, double lo, double hi);

// Clip segments

// The clip segments of a scene in the window [in_point, out_point], in order of start: maps {start, end, score
// (null when none), reason[, audio_reaction][, momento | pieza]}. `max_seg_dur` unset or 0: no cap;
// `scene_type` "dance" takes the dance rule; `reacciones` is the file's list of audience reactions (or null).
// VION_MOMENTOS is read at every call: "1" moments, "2" or unset valleys, anything else neither.
Valor get_clip_segments(const Valor& scene, double in_point, double out_point, double min_dur = 2.0,
                        std::optional<double> max_seg_dur = std::nullopt, std::string_view scene_type = "",
                        const WindowPicker& window_picker = {}, const Valor& reacciones = Valor());
// A long region [s, e] cut into the picker's settled runs, or into even pieces of at most `max_dur` with visible
// gaps between them.
std::vector<Tramo> _split_region(double s, double e, double max_dur, double min_dur,
                                 const WindowPicker& window_picker = {});

// Short moments and valley pieces

// Short windows inside a region at its strongest audience reactions and then its score peaks, at least `gap`
// apart, at most `max_n` (unset or 0: one per whole 6 s, at least one); sorted. `serie` is the scene's
// highlight_series ([t, score, ...] rows). Empty for a flat region.
std::vector<Tramo> elegir_momentos(const Valor& serie, double region_start, double region_end, const Valor& reacciones,
                                   double min_dur, double dur = 2.5, double gap = 4.0,
                                   std::optional<std::int64_t> max_n = std::nullopt);
// A region cut at the valleys of the score series, with `hueco` seconds (unset: VISIBLE_CUT_GAP) left out around
// every cut; never empty (the whole region when nothing is cut).
std::vector<Tramo> partir_en_valles(const Valor& serie, double region_start, double region_end, double min_dur,
                                    double profundidad = 0.15, std::optional<double> hueco = std::nullopt);

}  // namespace vion::trimming
