/*
 * Scores a moment by the strongest event that covers it, counting the preroll before each event's
 * start; the reference overload forwards to the pointer one.
 */
#include <algorithm>

#include "analysis/cheerdetect.h"

namespace vion::cheerdetect {

double reaction_score_at(const Valor* events, double t, const config::Audio& cfg) {
    if (events == nullptr || !events->es_lista() || events->vacio()) return 0.0;
    const double preroll = cfg.preroll;
    double mejor = 0.0;
    for (const Valor& ev : events->elementos()) {
        const double start = ev.obtener("start").numero_o(0.0);
        const double end = ev.obtener("end").numero_o(0.0);
        const double desde = start - preroll;
        if (t < desde || t > end) continue;
        // With a preroll of 2 and a start of 10, t = 9 keeps 0.8 of the strength. With a preroll
        // of 0 the division below is not reached.
        double v = ev.obtener("strength").numero_o(0.0);
        // The crowd starts reacting a little before the detector's onset: a ramp leading up to it.
        if (t < start) v *= 0.6 + 0.4 * (t - desde) / preroll;
        mejor = std::max(mejor, v);
    }
    return mejor;
}

double reaction_score_at(const Valor& events, double t, const config::Audio& cfg) {
    return reaction_score_at(&events, t, cfg);
}

}  // namespace vion::cheerdetect
