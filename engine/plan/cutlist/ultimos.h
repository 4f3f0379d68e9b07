// The last steps' pieces that work on the whole run.
#pragma once

#include <string>

#include "plan/cutlist/corrida.h"

namespace vion::cutlist {

// The plan record of the run, before the speech stacking, the microphone sound and the reasons.
Valor _armar_plan(const Corrida& c, const std::string& created_at);
// The scene motion limit of the reasons step for this run.
LimEscena _lim_escena(const Corrida& c);

}  // namespace vion::cutlist
