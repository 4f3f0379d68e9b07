// trimming: clip lengths and the style record of the cut.
//
// Least form: the factory style record.
#pragma once

#include "core/herramientas.h"

namespace vion::trimming {

// The factory style record (a fresh map each call, so a caller's change never reaches another).
herramientas::Valor DEFAULT_SKILL();

}  // namespace vion::trimming
