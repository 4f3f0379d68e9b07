// rushscan: the footage inventory and the recording clock of the analyzer.
//
// - The scan: the videos and photos of a camera folder at any depth, without ghost twins and hidden files, the
//   engine's output folder, other programs' proxies and the program folders of a project saved inside the folder;
//   sorted by path components; restricted to the listed files of a loose-file camera.
// - Recording start times from the clip's creation time (in a zone the user names when it carries none) or from the
//   file time; container tags and the camera model patch of stored analyses.
// - Camera identifiers from folder names or from the project; manual offsets, calibration and the timestamp report;
//   the clock synchronisation step over the footage analysis record.
// - `tprint`, the analyzer's print under one process-wide lock.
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

#include "core/herramientas.h"

namespace vion::rushscan {

using herramientas::Valor;
using Ruta = std::filesystem::path;

// ---------------------------------------------------------------------------------------------------------------
// The scan
// ---------------------------------------------------------------------------------------------------------------

// Extensions of video and photo files, lower case with the dot.
inline constexpr std::array<std::string_view, 11> VIDEO_EXTENSIONS = {
    ".mp4", ".mp4v", ".m4v", ".mts", ".m2ts", ".mov", ".avi", ".flv", ".wmv", ".mkv", ".mxf"};
inline constexpr std::array<std::string_view, 14> IMAGE_EXTENSIONS = {
    ".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".heic", ".heif", ".raw", ".arw", ".cr2", ".cr3", ".nef", ".dng"};
// The engine's output folder among the footage folders; every path holding it (with this letter case) is skipped.
inline constexpr std::string_view CARPETA_SALIDA = "Vionworks";
// Folders where other programs keep proxy copies (compared without letter case).
inline constexpr std::array<std::string_view, 1> CARPETAS_AJENAS = {"Proxies"};

// The videos / photos under `carpeta`: `_archivos` with the matching extensions.
std::vector<Ruta> get_video_files(const Ruta& carpeta);
std::vector<Ruta> get_image_files(const Ruta& carpeta);
// Every entry below `carpeta` (files and folders, taken by name; links to folders not entered; unreadable places
// contribute nothing) whose lower-cased extension is one of `extensiones` and that is no ghost, output, foreign
// proxy or program file of a saved project; sorted by path components (byte order); then the loose-file filter.
// Each path is `carpeta` as given joined with the entry's relative path. Never fails.
std::vector<Ruta> _archivos(const Ruta& carpeta, std::span<const std::string_view> extensiones);
// The file's own name begins with "." ("._" twins included).
bool _es_fantasma(const Ruta& f);
// Some component of the path is exactly CARPETA_SALIDA.
bool _es_salida(const Ruta& f);
// A folder component is one of CARPETAS_AJENAS (any case), or the stem ends with "_proxy" (any case).
bool _es_proxy_ajeno(const Ruta& f);
// For one scan of `carpeta`: true for the paths below it that lie in a program folder (`proyecto::_del_programa`)
// directly inside a folder holding `proyecto.json` (probed once per folder per scan).
std::function<bool(const Ruta&)> _de_un_proyecto(const Ruta& carpeta);

// Print settings of `tprint`, as the ordinary print takes them.
struct Impresion {
    std::string sep = " ";
    std::string end = "\n";
    std::FILE* file = nullptr;  // standard output when null
    bool flush = false;
};
// The lock every `tprint` holds for its whole write.
std::mutex& _print_lock();
// Prints the values joined by `sep` and ended by `end`, under `_print_lock`.
void tprint(std::initializer_list<std::string_view> valores, const Impresion& como = {});
void tprint(std::string_view linea, const Impresion& como = {});

// ---------------------------------------------------------------------------------------------------------------
// Dates and zones: the one ISO 8601 reader of the engine
// ---------------------------------------------------------------------------------------------------------------

// A calendar date with an optional time of day and an optional UTC offset.
struct FechaIso {
    std::int64_t local_us = 0;                // the wall-clock reading in microseconds, counted as if it were UTC
    std::optional<std::int64_t> offset_s;     // the UTC offset in seconds, when the text carries one
};
// Reads "YYYY-MM-DD" (or "YYYYMMDD"), optionally one separator character and a time "HH[:MM[:SS[.f]]]" (or
// "HHMMSS[.f]"; fractions beyond microseconds are cut), optionally "Z" or an offset "±HH[:MM[:SS]]" / "±HHMM".
// Nothing for anything else, impossible dates and times, and offsets of a day or more.
std::optional<FechaIso> leer_iso8601(std::string_view texto);
// The instant (epoch seconds) of a reading with an offset.
double instante(const FechaIso& f);
// The instant of a wall-clock reading in a zone: "UTC" in any letter case, or an IANA zone name. A reading that
// occurs twice, or not at all, takes the offset in force before the change. Nothing when the zone is unknown.
std::optional<double> instante_en_zona(std::int64_t local_us, std::string_view zona);
// The same in the machine's zone (TZ when set, else /etc/localtime).
double instante_local(std::int64_t local_us);

// ---------------------------------------------------------------------------------------------------------------
// Recording start, tags, camera model
// ---------------------------------------------------------------------------------------------------------------

// {timestamp, source, raw, warnings, tags}: the start from the clip's creation time ("creation_time_utc",
// "creation_time_naive_local") or `fallback_mtime` less the duration ("mtime"). Never fails.
Valor _extract_recording_start_time(const Ruta& path, double fallback_mtime,
                                    const std::optional<std::string>& assume_tz = std::nullopt);
// The tags of the container and, for keys it lacks, of its first video stream; an empty map for a file without
// tags; nothing when the file cannot be opened or read.
std::optional<Valor> leer_tags(const Ruta& ruta);
// Fills `metadata.modelo_camara` of the entries of `footage_analysis.json` that lack it and whose media exist;
// writes the record (indent 2) only when something was filled. Returns the count; failures reach the caller.
std::int64_t ensure_modelo_camara(const Ruta& data_folder);

// ---------------------------------------------------------------------------------------------------------------
// Camera identifiers
// ---------------------------------------------------------------------------------------------------------------

// "cam_" and the slug of the folder's name (the project module's one rule).
std::string _slug_camara(const Ruta& carpeta);
// Video path text -> camera identifier for every video of `folders` (from the project's identifiers when the
// folder lies in a camera folder of `proyecto_dir`'s record, else from the folder's name).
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
// Prints the timestamp report (nothing when the record holds no video).
void _print_timestamp_diagnostics(const Valor& footage_analysis, bool verbose = false);
// A number with its sign and one decimal, ties to even: +2.0, -1.5, +0.0, -0.0.
std::string con_signo(double x);

// ---------------------------------------------------------------------------------------------------------------
// The clock synchronisation step
// ---------------------------------------------------------------------------------------------------------------

// Writes `data` to `path` (indent 2) and prints "  → Guardado: NAME (N entradas)".
void _flush_json(const Valor& data, const Ruta& path);
// Synchronises the camera clocks of `fa` (changed in place) and saves it in `output_dir`; the clock module's
// result, or null when the synchronisation failed (then every clock field is as before).
Valor _sincronizar_relojes(Valor fa, const Ruta& output_dir);

}  // namespace vion::rushscan
