// The services of higher areas that the project's answers use, filled by the command line at start-up.
#include <mutex>

#include "core/proyecto.h"

namespace vion::proyecto {

namespace {
std::mutex cerrojo;
Vecinos& guardados() {
    static Vecinos v;
    return v;
}
}  // namespace

void poner_vecinos(Vecinos v) {
    std::lock_guard<std::mutex> l(cerrojo);
    guardados() = std::move(v);
}

const Vecinos& vecinos() {
    std::lock_guard<std::mutex> l(cerrojo);
    return guardados();
}

}  // namespace vion::proyecto
