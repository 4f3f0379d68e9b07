// voicestand: light playable copies (proxies) of the speech candidates' videos, so that a user can hear a
// candidate in the review panel: MP4, 360 pixels high, H.264 video and AAC audio, index at the front. Camera files
// with big-endian PCM audio play there without sound; the proxy fixes that.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::voicestand {

inline constexpr int ALTO = 360;
// Constant-quality value of the engine's H.264 proxies (other proxy writers read it too).
inline constexpr int CRF = 30;
// The video encoder arguments for 900k and CRF.
const std::vector<std::string>& CODIFICADOR();

// Folder of the proxies inside the data folder.
inline constexpr const char* CARPETA = "voicestand";

// The proxy of a video: the stem, a hyphen and a short hash of the full path, ".mp4", in the proxy folder (two
// cameras' C0001.MP4 never share one). Pure; creates nothing.
std::filesystem::path ruta_proxy(const std::filesystem::path& data_folder, const std::filesystem::path& video_file);

// Whether `proxy` exists and is not older than its source (a proxy older than its source counts as missing).
bool proxy_al_dia(const std::filesystem::path& proxy, const std::filesystem::path& video_file);

// Makes one proxy: sweeps the folder's abandoned partial files, encodes into `<stem>.<pid>-<n>.parcial.mp4` beside
// `destino` with a time limit scaled to the clip's duration, and puts the result in place in one rename. True when
// the proxy is in place, false when the encoder failed (the partial is removed). A folder that cannot be made, an
// encoder that cannot start and a failed rename reach the caller.
bool generar(const std::filesystem::path& video_file, const std::filesystem::path& destino, int alto = ALTO);

// Makes the proxies of a candidate list (records with `video_file`), one at a time in list order, printing one
// line per candidate; returns how many were newly made.
int generar_todas(const std::filesystem::path& data_folder, const herramientas::Valor& candidatos);

// The module's command line: `voicestand <carpeta de datos>`; returns the exit code.
int cli(int argc, char** argv);

}  // namespace vion::voicestand
