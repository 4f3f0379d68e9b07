// The build command: the edit-plan step inside this process, then the review table and the files' states.
#include <stdexcept>

#include "core/plataforma.h"
#include "mando/mando/interno.h"

namespace vion::mando {

std::string _estilo() { return (plataforma::raiz_motor() / "mi-estilo.txt").string(); }

void cmd_armar(const Linea& args) {
    _proyecto(args);
    throw std::runtime_error("no construido todavía: armar");
}

}  // namespace vion::mando
