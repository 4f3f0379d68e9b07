// cuadros: strips of small frames of one whole clip, so that the workbench can drag along its timeline without
// stutter.
//
// Least form until the strip extraction lands: the run creates its strip folder and answers the clip's duration,
// with no strips (rate 0, no frames).
#pragma once

#include <filesystem>
#include <string>

#include "core/herramientas.h"

namespace vion::cuadros {

using herramientas::Valor;

// The folder of the strips inside the thumbnails folder.
inline constexpr const char* CARPETA = "cuadros";

// The strip folder of a clip at a rotation and strip rate: <d>/miniaturas/cuadros/<key>-<code>, the key the first 16
// hex digits of the SHA-1 of "<video>|<giro>" (the video text as given), the code the rate times 100 rounded half to
// even. Nothing is created.
std::filesystem::path carpeta(const std::filesystem::path& d, const std::string& video, double fps, int giro);

// {carpeta, fps, total, duracion} of the clip's strips; the empty record when the clip has no duration (nothing is
// created then).
Valor generar(const std::filesystem::path& d, const std::string& video, int giro, double centro);

}  // namespace vion::cuadros
