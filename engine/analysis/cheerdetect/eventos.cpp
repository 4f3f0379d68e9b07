/*
 * Selects the events that overlap the open interval, in their original order; one that merely
 * touches either limit is excluded.
 */
#include "analysis/cheerdetect.h"

namespace vion::cheerdetect {

Valor events_in(const Valor& events, double start, double end) {
    Valor r = Valor::lista();
    if (!events.es_lista()) return r;
    for (const Valor& ev : events.elementos()) {
        if (ev.obtener("end").numero_o(0.0) > start && ev.obtener("start").numero_o(0.0) < end) r.agregar(ev);
    }
    return r;
}

}  // namespace vion::cheerdetect
