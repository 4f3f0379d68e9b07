// The style record and the reading of its keys.
#include "analysis/trimming/interno.h"

namespace vion::trimming {

Valor DEFAULT_SKILL() {
    return Valor::mapa({{"min_clip_duration", 2.0},
                        {"max_clip_duration", 5.0},
                        {"motion_reject_threshold", 50},
                        {"speech_motion_reject_threshold", 65},
                        {"min_score", 25},
                        {"narrative_types", Valor::lista({"speech", "ceremony"})},
                        {"narrative_max_duration", 12.0},
                        {"expand_stable_segments", true},
                        {"pacing", "event-cinematic"}});
}

namespace detail {

const Valor& regla(const Valor& skill, std::string_view clave) {
    // Built once and only read afterwards, so that concurrent lookups share it safely.
    static const Valor defectos = DEFAULT_SKILL();
    const Valor* v = skill.como_mapa().buscar(clave);
    return v != nullptr && v->verdad() ? *v : defectos[clave];
}

std::vector<Muestra> muestras_en(const Valor& serie, double region_start, double region_end) {
    std::vector<Muestra> sub;
    if (serie.es_nulo()) return sub;
    for (const Valor& fila : serie.elementos()) {
        const double t = fila[0].como_real();
        const double score = fila[1].como_real();
        if (region_start <= t && t <= region_end) sub.push_back({t, score});
    }
    return sub;
}

}  // namespace detail
}  // namespace vion::trimming
