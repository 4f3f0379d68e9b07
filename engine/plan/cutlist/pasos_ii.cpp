// Steps not built yet: a build that reaches one of them stops here.
#include <stdexcept>

#include "plan/cutlist/corrida.h"

namespace vion::cutlist {

void paso_puntuar(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_precalentar(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_medir(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_recortar(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_sonda(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_proteger(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }

}  // namespace vion::cutlist
