// Judgement criteria (read once) and method switches (read at every call).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/config.h"

namespace vion::config {

namespace {

// On only when the variable holds exactly "1", or when it is unset and defecto is "1". Any other
// value, such as "true" or "yes", turns the switch off even where the default is on.
bool interruptor(const char* variable, const char* defecto) {
    const char* v = std::getenv(variable);
    return std::string_view(v ? v : defecto) == "1";
}

// The four values go in by position, so their order has to match the order in which Criterio takes
// them.
Criterio leer_criterio() {
    return Criterio{_criterio("PERSONAS"), _criterio("LUZ"), _criterio("DISCURSO_OSCURO"), _criterio("DURACION")};
}

}  // namespace

// The reverse rule of interruptor: only exactly "0" turns a criterion off. Unset, "1" or "no" all
// leave it on.
bool _criterio(std::string_view x) {
    const std::string variable = "VION_CRITERIO_" + std::string(x);
    const char* v = std::getenv(variable.c_str());
    return std::string_view(v ? v : "1") != "0";
}

bool Criterio::operator[](std::string_view clave) const {
    if (clave == "personas") return personas;
    if (clave == "luz") return luz;
    if (clave == "discurso_oscuro") return discurso_oscuro;
    if (clave == "duracion_aprendida") return duracion_aprendida;
    throw std::out_of_range("criterio desconocido: " + std::string(clave));
}

// Filled while the program's globals are initialised, so changing the variables later in the
// process has no effect here, unlike the switches below, which call getenv each time.
const Criterio CRITERIO = leer_criterio();

bool armado_curvas() { return interruptor("VION_ARMADO_CURVAS", "1"); }
bool mic_solo_voz() { return interruptor("VION_MIC_SOLO_VOZ", "1"); }
bool personas_analisis() { return interruptor("VION_PERSONAS_ANALISIS", "1"); }
bool splicer() { return interruptor("VION_SPLICER", "0"); }
bool voz_del_microfono() { return interruptor("VION_VOZ_DEL_MICROFONO", "0"); }
bool proxy_liviano() { return interruptor("VION_PROXY_LIVIANO", "0"); }
bool personas_sola() { return interruptor("VION_PERSONAS_SOLA", "0"); }
bool personas_discurso() { return interruptor("VION_PERSONAS_DISCURSO", "1"); }

}  // namespace vion::config
