// The shared end of the module programs (build/cutlist, build/rushscan, the music tools).
#pragma once

#include <functional>

#include "core/programas.h"

namespace vion::herramientas {

// Runs `cuerpo` and ends the process with its status. A SalidaPedida writes its message (if any) to standard
// error and ends with its code; any other exception writes "ERROR: <what>" there and ends with 1. Standard output
// is flushed before any error line. The process ends through _exit: worker and listener threads may still run and
// are not waited for.
[[noreturn]] void terminar_programa(const std::function<int()>& cuerpo);

}  // namespace vion::herramientas
