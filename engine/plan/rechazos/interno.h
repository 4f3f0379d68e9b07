// What the label files share.
#pragma once

#include <string_view>

#include "plan/rechazos.h"

namespace vion::rechazos::detail {

// The text under `clave` of a map; empty when absent, not a text, or `d` is not a map (no table key is empty).
inline std::string_view texto(const Valor& d, std::string_view clave) {
    const Valor* v = d.buscar(clave);
    return v && v->es_texto() ? std::string_view(v->como_texto()) : std::string_view();
}

}  // namespace vion::rechazos::detail
