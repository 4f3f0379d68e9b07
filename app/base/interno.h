// What the base's own files share.
#pragma once

#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace corvelle::base {

// The system's text of an error code: its message, " (os error ", the code and ")".
std::string texto_error(int codigo);

// Strict JSON (no NaN or infinities) in which no object gives a key twice: the seal's records and the manifest
// must not let a later member win. Throws the reader's std::invalid_argument (its text is the description).
vion::herramientas::Valor json_sin_repetidas(std::string_view texto);

}  // namespace corvelle::base
