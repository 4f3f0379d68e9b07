// Numbers of the plan record as the stored kinds give them: a sum or difference of whole numbers stays whole, a
// whole number rounds to itself, so that the written record keeps 0 apart from 0.0.
#pragma once

#include <string_view>
#include <utility>

#include "core/herramientas.h"

namespace vion::cutlist::detail {

using herramientas::Valor;

// The value under a key that must be there (std::out_of_range names it), never inserting.
inline const Valor& req(const Valor& registro, std::string_view clave) { return registro[clave]; }

inline bool es_entero_py(const Valor& x) { return x.es_entero() || x.es_bool(); }

inline Valor sumar(const Valor& a, const Valor& b) {
    if (es_entero_py(a) && es_entero_py(b)) return a.como_entero() + b.como_entero();
    return a.como_real() + b.como_real();
}

inline Valor restar(const Valor& a, const Valor& b) {
    if (es_entero_py(a) && es_entero_py(b)) return a.como_entero() - b.como_entero();
    return a.como_real() - b.como_real();
}

inline Valor redondear(const Valor& x, int n) {
    if (es_entero_py(x)) return x.como_entero();
    return herramientas::redondear(x.como_real(), n);
}

// The sum of `clave` over the records of a list, from the whole number 0.
inline Valor suma(const Valor& registros, std::string_view clave) {
    Valor t = std::int64_t{0};
    for (const Valor& r : registros.elementos()) t = sumar(t, req(r, clave));
    return t;
}

}  // namespace vion::cutlist::detail
