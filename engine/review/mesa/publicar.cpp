// The publication of the review table: not built yet in this version.
#include <stdexcept>

#include "review/mesa.h"

namespace vion::mesa {

void publicar(const std::filesystem::path&) {
    throw std::logic_error("la mesa de revisión todavía no se publica desde el motor");
}

}  // namespace vion::mesa
