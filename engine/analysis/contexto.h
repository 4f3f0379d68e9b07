// contexto: thresholds adapted to the moment and to camera groups.
//
// Least form: the camera model that separates the camera groups of a project.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::contexto {

// Encoders that name software, not a camera (lower-case prefixes).
inline constexpr std::array<std::string_view, 8> _ENCODER_GENERICO = {"lavf",  "lavc",  "avc coding", "x264",
                                                                       "x265",  "h.264", "h.265",      "hevc"};

// The camera model a tag map names ("Apple iPhone 13", "GoPro HERO9", "Sony XAVC", an encoder's own name), or the
// empty text. `tags` null counts as empty.
std::string modelo_camara(const herramientas::Valor& tags);

}  // namespace vion::contexto
