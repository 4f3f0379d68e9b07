// What the files of contexto share: reading the entries and scenes of the footage analysis.
#pragma once

#include <cmath>
#include <string_view>

#include "analysis/contexto.h"

namespace vion::contexto::detail {

// A field of a record; nullptr when the record is not a map or lacks the field.
inline const Valor* campo(const Valor& registro, std::string_view clave) {
    return registro.es_mapa() ? registro.buscar(clave) : nullptr;
}

// A number that may be missing (absent, null, 0 or empty): `defecto` then. A field of another kind fails.
inline double real_o(const Valor& registro, std::string_view clave, double defecto = 0.0) {
    const Valor* v = campo(registro, clave);
    return v != nullptr && v->verdad() ? v->como_real() : defecto;
}

// The scenes of an entry (an empty list when it has none).
inline const herramientas::Lista& escenas(const Valor& entrada) {
    static const herramientas::Lista ninguna;
    const Valor* s = campo(entrada, "scenes");
    return s != nullptr && s->verdad() ? s->como_lista() : ninguna;
}

// Numbers ordered as Python sorts them, with a NaN (only a hand-edited file holds one) last so that a sort stays
// well defined.
inline bool menor(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

}  // namespace vion::contexto::detail
