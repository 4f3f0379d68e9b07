#include <stdexcept>

#include "speech/dicho.h"

namespace vion::dicho {

herramientas::Valor generar(const std::filesystem::path&) {
    throw std::runtime_error("no construido todavía: dicho.generar");
}

}  // namespace vion::dicho
