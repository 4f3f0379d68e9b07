// Steps not built yet: a build that reaches one of them stops here.
#include <stdexcept>

#include "plan/cutlist/corrida.h"

namespace vion::cutlist {

void paso_secciones(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_filas(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_correcciones(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_plan(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_escribir(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }

}  // namespace vion::cutlist
