// mesa: the review table (`mesa.json`) and its publication.
//
// Least form: `publicar` writes the document's head (`version`, `rev`) and its `archivos` list under the
// publisher lock and announces it; `provisorios` cuts the provisional pieces of a clip before any edit plan
// exists. The full document (rows, controls, speeches) belongs to the review table's own work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::curvas {
class Curva;
}

namespace vion::mesa {

using herramientas::Valor;

// The review table's file in the project folder.
inline constexpr std::string_view ARCHIVO = "mesa.json";
// The document's version; the workbench accepts no other.
inline constexpr std::int64_t VERSION = 2;

// The revision of the next `mesa.json`: 1 without the file; the stored `rev` + 1 when it is an integer above 0;
// otherwise the current time in whole milliseconds.
std::int64_t _rev_siguiente(const std::filesystem::path& carpeta);

// Builds the review table afresh, writes `mesa.json` with the next revision and emits the `mesa` event; the
// revision. Any failure propagates with nothing written and no event.
std::int64_t publicar(const std::filesystem::path& carpeta);

// The provisional pieces of a clip: within each scene ({start_time, end_time}) consecutive pieces of the style's
// `max_clip_duration`, the last one only when it lasts at least `min_clip_duration` (within 1e-9). The measured
// reasons `r` and the states `e` stay null in this form.
Valor provisorios(const curvas::Curva& curva, const std::string& video, const Valor& escenas, const Valor& skill);

}  // namespace vion::mesa
