#include <stdexcept>
#include <string>

#include "core/herramientas.h"
#include "core/proyecto.h"
#include "review/confianza.h"

namespace vion::confianza {

namespace fs = std::filesystem;
using herramientas::Valor;

Valor generar(const fs::path& d) {
    // A plan that cannot be read or holds no `timeline` list (half-written by a running build) is no cut.
    if (proyecto::plan_valido(d).es_nulo()) return Valor::mapa({{"version", 1}, {"sin_corte", true}});
    throw std::runtime_error("no construido todavía: confianza.generar");
}

fs::path guardar(const fs::path&, const Valor&, const std::string&) {
    throw std::runtime_error("no construido todavía: confianza.guardar");
}

}  // namespace vion::confianza
