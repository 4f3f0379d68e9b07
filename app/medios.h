// The media commands that answer without the engine: which paths exist, media durations by the base's ffprobe
// (cached per path and modification time, cancellable by token), the media files of dropped folders, and the
// cancel of a token's work.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/base.h"
#include "core/herramientas.h"

namespace corvelle::medios {

using vion::herramientas::Valor;

// `existen`: one boolean per path, true when its attributes can be read following links (a file or a folder).
Valor existen(const std::vector<std::string>& rutas);

// How a probe is watched: its deadline after the start and the pause between looks.
struct PlazosSondeo {
    std::chrono::milliseconds limite{10000};
    std::chrono::milliseconds pausa{20};
};

// `duraciones`: one entry per path, in order: seconds (a JSON number) or null. The base's ffmpeg/ffprobe runs on
// `file:` and the path, at most four at a time; a result is kept per path as given and its modification time.
// Without a base or its ffprobe, every path is null; when a worker cannot start, an empty list.
Valor duraciones(const base::Lugares& lugares, const std::vector<std::string>& rutas, std::uint64_t token,
                 const PlazosSondeo& plazos = {});

// Probes started in this process (the cache's tests count them).
std::uint64_t sondeos_iniciados();

// Whether `cancelar_medios` marked the token; and the mark itself (a token stays marked for good).
bool token_cancelado(std::uint64_t token);
void cancelar_medios(std::uint64_t token);

// The walk's bounds: entries examined, files listed for `exts`, files listed for `fotos`.
inline constexpr std::uint64_t ENTRADAS_MAX = 1999999;
inline constexpr std::uint64_t EXTS_MAX = 20000;
inline constexpr std::uint64_t FOTOS_MAX = 200000;

// `listar_soltado`: {"archivos": [...], "demasiado": bool}. Folders are walked depth-first in the order the system
// lists them; names beginning with "." inside a folder and every link are skipped; a file is listed when "." and
// its lower-cased extension (or "" without one) is an entry of `exts` or `fotos`. `demasiado` when a bound
// stopped the walk; a cancelled token stops it without. A path is listed byte for byte: one that is not UTF-8 goes
// to the page as the events write such names (each stray byte an escaped \udcXX), which reads back as the file.
Valor listar_soltado(const std::vector<std::string>& rutas, const std::vector<std::string>& exts,
                     const std::vector<std::string>& fotos, std::uint64_t token);

}  // namespace corvelle::medios
