// The session detector's own steps, shared by its files and its tests. What other modules call is in
// analysis/datesplit.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/datesplit.h"

namespace vion::datesplit {

// (clip path, footage entry): the entry itself, shared with the record.
using Clip = std::pair<std::string, Valor>;
using Clips = std::vector<Clip>;

// ---- Log lines and texts ---------------------------------------------------------------------------------------

// "WARNING datesplit: ...", "INFO datesplit: ...", "DEBUG datesplit: ..." on standard error.
void avisar(std::string_view texto);
void informar(std::string_view texto);
void depurar(std::string_view texto);

// `x` with `decimales` decimals, as "%.Nf" writes it in the "C" locale.
std::string fijo(double x, int decimales);
// The last component of a clip path (its file name).
std::string nombre_de(std::string_view ruta);
// A clip's start: its `recording_start_time`, 0.0 when absent, null or 0.
double inicio_de(const Valor& entrada);
// A clip's length: `metadata`.`duration_seconds`, 0.0 when either is absent.
double duracion_de(const Valor& entrada);
// The file number of a clip path: the last maximal run of decimal digits (any script) of its stem, 0 without one;
// read as a double (exact up to 2^53, so a run too long for 64 bits still has a value).
double numero_de_archivo(std::string_view ruta);

// ---- Global time gaps ------------------------------------------------------------------------------------------

// The middles of the stretches longer than `gap_s` in which no clip of `clips_sorted` runs, ascending.
std::vector<double> _find_global_boundaries(const Clips& clips_sorted, double gap_s);
// Clip path → {session_index, ts_confidence}, in the order of `clips_sorted`.
Valor _assign_by_boundaries(const Clips& clips_sorted, const std::vector<double>& boundaries, double gap_s);

// ---- Per-camera evidence ---------------------------------------------------------------------------------------

// Clip path → the session that the clip's camera's own pauses give it (from 0 within the camera), or null when
// that camera shows no pause longer than `gap_s`.
Valor _cam_gap_signals(const Valor& video_clips, double gap_s);
// Clip path → the session that the jumps of the clip's camera's file numbers give it, or null.
Valor _sequence_signals(const Valor& video_clips);

// ---- Fusion, audio, manual split -------------------------------------------------------------------------------

// The assignment record of one clip from its entry, its `initial_assign` record (null when it has none) and its
// per-camera and file-number proposals (null when none).
Valor _fuse_clip(const Valor& entrada, const Valor& inicial, const Valor& cam_session, const Valor& seq_session);

// Places the uncertain clips by their sound against each session's anchor (its first sure clip), in place.
void _refine_with_audio(Valor& assignments, const Valor& video_clips, const std::vector<std::string>& uncertain_clips,
                        const sync::Modulo& modulo = sync::modulo());

// The assignment map of the user's split file: each camera cut at its named file into sessions 0 and 1. A file
// that cannot be read, is not JSON, or holds something other than camera records raises, naming the file.
Valor _apply_override(const Valor& video_clips, const std::filesystem::path& override_file);

// The audio module that `asignar_sesiones` hands to the detection: the layer, unless a test set a scripted one
// (nullopt puts the layer back).
const sync::Modulo& _modulo_sesiones();
void _poner_modulo_sesiones(std::optional<sync::Modulo> modulo);

}  // namespace vion::datesplit
