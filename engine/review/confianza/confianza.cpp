#include <stdexcept>
#include <string>

#include "core/herramientas.h"
#include "review/confianza.h"

namespace vion::confianza {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A plan that cannot be read or holds no `timeline` list (half-written by a running build) is no cut.
bool hay_plan(const fs::path& d) {
    try {
        const auto plan = herramientas::leer_json(d / "edit_plan.json");
        return plan && plan->es_mapa() && plan->obtener("timeline").es_lista();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Valor generar(const fs::path& d) {
    if (!hay_plan(d)) return Valor::mapa({{"version", 1}, {"sin_corte", true}});
    throw std::runtime_error("no construido todavía: confianza.generar");
}

fs::path guardar(const fs::path&, const Valor&, const std::string&) {
    throw std::runtime_error("no construido todavía: confianza.guardar");
}

}  // namespace vion::confianza
