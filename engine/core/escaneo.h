// escaneo: the footage scan of a camera folder: the videos and photos at any depth, without ghost twins, hidden
// files, folders, pipes and devices named like them, the engine's output folder, other programs' proxies and the
// program folders of a project saved inside the folder; sorted by path components; restricted to the listed files
// of a loose-file camera. The project record counts its videos with it and the analyzer takes its inventory from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/valor.h"

namespace vion::escaneo {

using Ruta = std::filesystem::path;

// Extensions of video and photo files, lower case with the dot: the one list every part of the engine takes a clip
// or a photo by (the scan, the reports, the exports, the `extensiones` command). A new one is added here alone.
inline constexpr auto VIDEO_EXTENSIONS = std::to_array<std::string_view>(
    {".mp4", ".mp4v", ".m4v", ".mts", ".m2ts", ".mov", ".avi", ".flv", ".wmv", ".mkv", ".mxf"});
inline constexpr auto IMAGE_EXTENSIONS = std::to_array<std::string_view>(
    {".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".heic", ".heif", ".raw", ".arw", ".cr2", ".cr3", ".nef", ".dng"});
// The engine's output folder among the footage folders; every path holding it (with this letter case) is skipped.
inline constexpr std::string_view CARPETA_SALIDA = "Vionworks";
// Folders where other programs keep proxy copies inside a camera folder (compared without letter case); the
// chosen folder and its parents are never taken for one.
inline constexpr std::array<std::string_view, 1> CARPETAS_AJENAS = {"Proxies"};

// Whether `ruta` is a link to a file that is none of `extensiones`: a link is taken by what it leads to, so a
// clip's name on a link to a file named as no clip whose first bytes are no video or photo container either (a
// link to /etc/hostname) names no clip, as that file in the folder would not. A link that leads nowhere is not:
// the readers find it unreadable.
bool _enlace_ajeno(const Ruta& ruta, std::span<const std::string_view> extensiones);

// The videos / photos under `carpeta`: `_archivos` with the matching extensions.
std::vector<Ruta> get_video_files(const Ruta& carpeta);
std::vector<Ruta> get_image_files(const Ruta& carpeta);
// Every file below `carpeta` (taken by name; links to folders not entered; unreadable places contribute nothing)
// whose lower-cased extension is one of `extensiones` and that is no ghost, output, foreign proxy or program file
// of a saved project, nor a folder, FIFO, device or kernel file under such a name; sorted by path components (byte
// order); then the loose-file filter.
// Each path is `carpeta` as given joined with the entry's relative path. Never fails.
std::vector<Ruta> _archivos(const Ruta& carpeta, std::span<const std::string_view> extensiones);
// The file's own name begins with "." ("._" twins included).
bool _es_fantasma(const Ruta& f);
// Some component of the path is exactly CARPETA_SALIDA.
bool _es_salida(const Ruta& f);
// Some component of a chosen folder's own path is exactly CARPETA_SALIDA: the scan of it gives nothing.
bool _dentro_de_salida(const Ruta& carpeta);
// A folder component is one of CARPETAS_AJENAS (any case), or the stem ends with "_proxy" (any case).
bool _es_proxy_ajeno(const Ruta& f);
// For one scan of `carpeta`: true for the paths below it that lie in a program folder (`proyecto::_del_programa`)
// directly inside a folder holding `proyecto.json` (probed once per folder per scan).
std::function<bool(const Ruta&)> _de_un_proyecto(const Ruta& carpeta);

// A clip on the disk as a read found it: its size, its modification time and a mark of its first and last bytes.
// A clip replaced under its name, or still being copied, differs from what was read in at least one of them.
struct Firma {
    std::int64_t bytes = 0;
    double mtime = 0.0;
    std::string huella;  // empty when not taken
};
// Bytes read at each end of the file for its mark.
inline constexpr std::int64_t HUELLA_BYTES = 16384;
// The clip's signature now (the mark only with `con_huella`: it reads the file); none when the file cannot be
// examined (gone, a disk unplugged) or is no regular file.
std::optional<Firma> firma(const Ruta& f, bool con_huella = true);
// The signature as a footage entry keeps it: `file_mtime`, `file_size` and `file_huella`.
void poner_firma(herramientas::Valor& entrada, const Firma& f);
// Whether the footage entry `e` was read from the file as it stands (`ahora`): its modification time within a
// second, and its size (also taken from an older entry's row stamp) and mark wherever the entry keeps them.
bool misma(const herramientas::Valor& e, const Firma& ahora);

}  // namespace vion::escaneo
