// The media catalogue of a project: one index `medios.json` of its videos with their key, technical
// record, viewer copy and waveform.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/herramientas.h"

namespace vion::medios {

using herramientas::Valor;

inline constexpr std::int64_t VERSION = 1;
inline constexpr const char* INDICE = "medios.json";
// Viewer proxies: largest short side in pixels, bitrate of the Windows encoder, seconds between key frames.
inline constexpr int ALTO_PROXY = 540;
inline constexpr const char* BITRATE = "1500k";
inline constexpr double CLAVE_CADA_S = 0.5;

// The catalogue of `data_folder`: a map from each video's path to its entry (`clave`, `proxy`, `onda`,
// `tec`, `fallo`, `directo`). Never fails: a missing, unreadable or damaged index, or one of another
// version, gives the empty map; nothing is written.
Valor leer(const std::filesystem::path& data_folder);

}  // namespace vion::medios
