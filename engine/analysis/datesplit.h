// datesplit: the recording sessions (days, occasions) of an event's footage.
//
// Every entry of the footage analysis record gets a `session_index` and a `session_confidence`, either from a days
// manifest (a clip belongs to the day whose folder holds it) or by detection: one time line of all cameras cut
// where nobody recorded for longer than the gap, checked by each camera's own pauses and file numbers, doubtful
// clips placed by their sound, and a manual split file of the user's overriding all of it.
//
// Evidence, strongest first: A, the time gap across all cameras (alone it decides the number); B, the gaps inside
// each camera's own recordings; C, the sound of uncertain clips against each session's first sure clip; D, breaks
// in a camera's file numbers (a tie-breaker only).
#pragma once

#include <filesystem>
#include <optional>

#include "core/herramientas.h"
#include "layers/sync.h"

namespace vion::datesplit {

using herramientas::Valor;

// A pause in recording longer than this starts a new session.
inline constexpr double SESSION_GAP_THRESHOLD_HOURS = 4.0;
// A clip whose confidence is below this is uncertain; also the least sound likeness that moves a clip.
inline constexpr double SESSION_CONFIDENCE_WARN = 0.15;
// Seconds of sound taken from each clip by the audio refinement.
inline constexpr int AUDIO_SESSION_DETECT_DURATION_S = 60;

// The user's manual split and our diagnostic report, in the project folder.
inline constexpr const char* ARCHIVO_DIVISION = "session_split.json";
inline constexpr const char* ARCHIVO_INFORME = "session_report.json";

// The session of every video clip of `footage_analysis` (read only), as a new map clip path → {session_index,
// confidence, signals, uncertain} in record order. With an existing `override_file` the split comes from that file
// alone; when every video already carries a session, those come back. `modulo` does the audio work (the layer by
// default). Raises nothing of its own; an unreadable split file or an audio failure reaches the caller.
Valor detect_sessions(const Valor& footage_analysis, double gap_h = SESSION_GAP_THRESHOLD_HOURS,
                      const std::optional<std::filesystem::path>& override_file = std::nullopt,
                      const sync::Modulo& modulo = sync::modulo());

// Sets `session_index` and `session_confidence` on every entry of the footage analysis record, in place, from the
// days manifest when one is given (an empty record counts as none), else by detection with the project's
// `session_split.json`; writes `session_report.json` into `output_dir` and prints its summary. Nothing is caught:
// a failure leaves the record as far as it was changed, for the caller not to save.
void asignar_sesiones(Valor footage_analysis, const std::filesystem::path& output_dir,
                      const std::optional<Valor>& manifest = std::nullopt);

// Writes `session_report.json` for a session assignment map (clips in path order) and prints its summary lines.
void write_session_report(const Valor& assignments, const std::filesystem::path& output_dir);

}  // namespace vion::datesplit
