// The driver's pool: the engine's task pool (core/pool.h), under the names the driver uses.
#pragma once

#include "analysis/curvas.h"
#include "core/pool.h"

namespace vion::curvas::detail {

using Reloj = pool::Reloj;
using TareaBase = pool::TareaBase;
template <class T>
using Tarea = pool::Tarea<T>;

}  // namespace vion::curvas::detail
