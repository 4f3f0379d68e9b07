// The one hash helper of the engine's file keys and names.
#pragma once

#include <string>
#include <string_view>

namespace vion::herramientas {

// Lower-case hexadecimal SHA-1 of bytes.
std::string sha1_hex(std::string_view bytes);

}  // namespace vion::herramientas
