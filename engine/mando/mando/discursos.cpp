// The speech search (the edit-plan step's probe) and the command that answers the speech candidates.
#include <stdexcept>

#include "mando/mando/interno.h"

namespace vion::mando {

std::optional<Valor> _candidatos(const std::string&) { throw std::runtime_error("no construido todavía: discursos"); }
Valor _pendientes(const std::string&) { throw std::runtime_error("no construido todavía: discursos"); }
Valor _buscar_discursos(const std::string&) { throw std::runtime_error("no construido todavía: discursos"); }

void cmd_discursos(const Linea& args) {
    _proyecto(args);
    throw std::runtime_error("no construido todavía: discursos");
}

}  // namespace vion::mando
