// The analyzer's clocks: the recording start and tags of a clip, the camera identifiers, manual offsets and
// calibration, the timestamp report and the clock synchronisation step.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/rushscan.h"
#include "core/herramientas.h"

namespace vion::rushscan {

// ---------------------------------------------------------------------------------------------------------------
// Recording start, tags, camera model
// ---------------------------------------------------------------------------------------------------------------

// {timestamp, source, raw, warnings, tags}: the start from the clip's creation time ("creation_time_utc",
// "creation_time_naive_local") or `fallback_mtime` less the duration ("mtime"). Never fails.
Valor _extract_recording_start_time(const Ruta& path, double fallback_mtime,
                                    const std::optional<std::string>& assume_tz = std::nullopt);
// The same from a probe record shaped like ffprobe's -show_format -show_streams answer (absent: the file did not
// open), for the file named `nombre`.
Valor _inicio_de_sonda(const std::optional<Valor>& sonda, double fallback_mtime,
                       const std::optional<std::string>& assume_tz, const std::string& nombre);

// ---------------------------------------------------------------------------------------------------------------
// Camera identifiers
// ---------------------------------------------------------------------------------------------------------------

// "cam_" and the slug of the folder's name (the project module's one rule).
std::string _slug_camara(const Ruta& carpeta);
// Video and photo path text -> camera identifier for every video and photo of `folders` (from the project's
// identifiers when the folder lies in a camera folder of `proyecto_dir`'s record, else from the folder's name).
std::map<std::string, std::string> assign_camera_ids(const std::vector<Ruta>& folders,
                                                     const std::optional<Ruta>& proyecto_dir = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Manual offsets, calibration, timestamp report
// ---------------------------------------------------------------------------------------------------------------

using Desfases = std::map<std::string, double>;

// `t` less the camera's offset (0.0 for a camera without one).
double _apply_single_offset(double t, const std::string& camera_id, const Desfases& offsets);
// One corrected start per entry of `base_times`; a path missing from `camera_id_map` counts as "cam_1".
std::map<std::string, double> apply_cam_offsets(const std::map<std::string, double>& base_times,
                                                const std::map<std::string, std::string>& camera_id_map,
                                                const Desfases& offsets);
// "HH:MM:SS[.f]" in seconds; std::invalid_argument for anything else.
double _parse_hhmmss(std::string_view s);
// Camera identifier -> clock offset, from a calibration file over the footage analysis record; prints one line per
// calibrated camera and one warning per skipped one. Failures of the file reach the caller.
Desfases load_calibration(const Ruta& cal_path, const Valor& footage_analysis);
// Prints the timestamp report (nothing when the record holds no video), each camera by its name in `nombres`
// (camera identifier -> the user's name; an identifier not in it stands for itself); its advice in the user's
// language `interfaz` ("en", else Spanish).
void _print_timestamp_diagnostics(const Valor& footage_analysis, bool verbose = false,
                                  const std::map<std::string, std::string>& nombres = {},
                                  const std::string& interfaz = "es");
// A number with its sign and one decimal, ties to even: +2.0, -1.5, +0.0, -0.0.
std::string con_signo(double x);

// ---------------------------------------------------------------------------------------------------------------
// The clock synchronisation step
// ---------------------------------------------------------------------------------------------------------------

// Writes `data` to `path` (indent 2) and prints "  → Guardado: NAME (N entradas)".
void _flush_json(const Valor& data, const Ruta& path);
// Synchronises the camera clocks of `fa` (changed in place) and saves it in `output_dir`; the clock module's
// result, or null when the synchronisation failed (then every clock field is as before). The decision's progress
// goes to the bar while the quality stage is the current one, filling its clocks' part. Its lines name each camera
// by its name in `nombres`, as the timestamp report does.
Valor _sincronizar_relojes(Valor fa, const Ruta& output_dir, const std::map<std::string, std::string>& nombres = {});


}  // namespace vion::rushscan
