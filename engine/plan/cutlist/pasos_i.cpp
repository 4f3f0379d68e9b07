// Steps not built yet: a build that reaches one of them stops here.
#include <stdexcept>

#include "plan/cutlist/corrida.h"

namespace vion::cutlist {

void paso_ajustes(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_puerta(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_pool(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_expandir(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }
void paso_metas(Corrida&) { throw std::runtime_error("no construido todavía: armar"); }

}  // namespace vion::cutlist
