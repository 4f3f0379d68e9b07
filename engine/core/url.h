// Percent-encoding of file URLs and dialog paths.
#pragma once

#include <string>
#include <string_view>

namespace vion::herramientas {

// Every "%XY" of two hexadecimal digits as the byte it names; anything else (a lone "%") kept. The bytes stay as
// they are: no text encoding is forced on the result.
std::string sin_porcentajes(std::string_view texto);

}  // namespace vion::herramientas
