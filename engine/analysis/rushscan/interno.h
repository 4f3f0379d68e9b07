// Private helpers of the footage inventory.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace vion::rushscan::detail
