// What only likevault's own files and tests use.
#pragma once

#include <string>
#include <string_view>

#include "music/likevault.h"

namespace vion::likevault::detail {

// The entry's id as text; std::invalid_argument when it has none.
std::string id_de(const Valor& entry);
// A text field of a record, the empty text when absent or not a text.
std::string texto(const Valor& v, std::string_view clave);
// Whether a member holds a non-empty list.
bool lista_llena(const Valor& v, std::string_view clave);

}  // namespace vion::likevault::detail
