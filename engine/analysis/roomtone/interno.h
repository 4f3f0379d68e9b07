// What only the pass's own files use.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::roomtone::detail {

// The map under `clave`, or an empty map when it is missing or not a map (a shared container when it is one).
herramientas::Valor mapa_de(const herramientas::Valor& v, std::string_view clave);
// Whether a path exists now; a file-system error reads as missing.
bool existe(const std::string& ruta);
// An ordinary error, as opposed to an exit request: only ordinary errors are caught and logged by the searches.
bool ordinario(const std::exception& e);
// "ERROR roomtone: <what>: <error>" on the engine log.
void error(const std::string& que, const std::exception& e);
// "[audio] <texto>" on standard output, flushed at once.
void aviso(const std::string& texto);

}  // namespace vion::roomtone::detail
