// Small helpers of the analyzer's files: the debug line, trimming and padding text, offsets applied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::rushscan::detail {

// A debug-level line of the run log (standard error).
void depurar(std::string_view texto);

// Python's str.strip(): white space in the Unicode sense at both ends.
std::string recortar(std::string_view s);

// The number of characters (code points) of a UTF-8 text.
size_t caracteres(std::string_view s);

// `s` padded with blanks to `ancho` characters, on the right (izquierda) or on the left.
std::string a_la_izquierda(std::string_view s, size_t ancho);
std::string a_la_derecha(std::string_view s, size_t ancho);

// Sets recording_start_time = recording_start_time_raw - the camera's offset (0.0 without one; an entry without
// camera_id is "cam_0") and time_offset_applied on every entry with a raw time. `solo_cambios`: only where the
// applied offset differs (a missing one counts as 0.0). The number of entries changed.
std::int64_t reaplicar_desfases(herramientas::Valor& footage_analysis, const std::map<std::string, double>& desfases,
                                bool solo_cambios);

}  // namespace vion::rushscan::detail
