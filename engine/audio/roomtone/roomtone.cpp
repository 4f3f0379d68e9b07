/*
 * Touches no disk: one function answers a constant, the other throws.
 */
#include "audio/roomtone.h"

#include <stdexcept>

namespace vion::roomtone {

bool pendiente(const std::filesystem::path&) { return false; }

Valor correr(const std::filesystem::path&, const std::function<bool()>&) {
    // Thrown without consulting `seguir`, so a stop request cannot prevent it.
    throw std::runtime_error("no construido todavía: búsqueda de micrófonos de fondo");
}

}  // namespace vion::roomtone
