// What the files of trimming share: reading optional fields and the skill record, and the score series.
#pragma once

#include <cmath>
#include <string_view>
#include <vector>

#include "analysis/trimming.h"

namespace vion::trimming::detail {

// The number under `clave` of a record, or `defecto` when the field is missing (absent, null, 0, false, "" or
// []). A record that is not a map, or a field that is not a number, fails.
inline double real_o(const Valor& registro, std::string_view clave, double defecto) {
    const Valor* v = registro.como_mapa().buscar(clave);
    return v != nullptr && v->verdad() ? v->como_real() : defecto;
}

// A time that may be absent: null and absent are no value, every number (0.0 included) is a time.
inline std::optional<double> instante(const Valor& registro, std::string_view clave) {
    const Valor* v = registro.como_mapa().buscar(clave);
    if (v == nullptr || v->es_nulo()) return std::nullopt;
    return v->como_real();
}

// The value of a skill key, or DEFAULT_SKILL's when the record lacks it. `skill` must be a map.
const Valor& regla(const Valor& skill, std::string_view clave);

// Numbers compared as Python sorts them, with a NaN (which only a hand-edited file can hold) ordered last so that
// a sort stays well defined.
inline bool menor(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// One sample of a score series: its time and its score (the first two entries of the row).
struct Muestra {
    double t;
    double score;
};
// Every row of `serie` read; rows with `region_start` <= t <= `region_end` kept, in order. A row with fewer than
// two entries, or a time or score that is not a number, fails.
std::vector<Muestra> muestras_en(const Valor& serie, double region_start, double region_end);

}  // namespace vion::trimming::detail
