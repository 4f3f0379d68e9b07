// The primary evidence: one time line of all cameras, cut in the middle of every stretch longer than the gap in
// which no camera was recording.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "analysis/datesplit/interno.h"

namespace vion::datesplit {

std::vector<double> _find_global_boundaries(const Clips& clips_sorted, double gap_s) {
    std::vector<double> boundaries;
    // The latest end of every clip so far, not the previous clip's: a camera still rolling joins the line.
    std::optional<double> prev_end;
    for (const auto& [path, entrada] : clips_sorted) {
        const double start = inicio_de(entrada);
        const double end = start + duracion_de(entrada);
        if (prev_end && start - *prev_end > gap_s) boundaries.push_back(*prev_end + (start - *prev_end) / 2.0);
        prev_end = std::max(end, prev_end.value_or(0.0));
    }
    return boundaries;
}

Valor _assign_by_boundaries(const Clips& clips_sorted, const std::vector<double>& boundaries, double gap_s) {
    Valor result = Valor::mapa();
    for (const auto& [path, entrada] : clips_sorted) {
        const double t = inicio_de(entrada);
        std::int64_t session_idx = 0;
        for (double b : boundaries)
            if (t >= b) ++session_idx;
        double conf = 1.0;
        if (!boundaries.empty()) {
            double nearest_dist = std::numeric_limits<double>::infinity();
            for (double b : boundaries) nearest_dist = std::min(nearest_dist, std::abs(t - b));
            conf = std::min(nearest_dist / (gap_s / 2.0), 1.0);
        }
        result.poner(path, Valor::mapa({{"session_index", session_idx}, {"ts_confidence", conf}}));
    }
    return result;
}

}  // namespace vion::datesplit
