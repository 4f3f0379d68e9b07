// Where a song starts playing in a slot, and the clip ends moved onto its grid.
#include <cmath>
#include <limits>

#include "music/beatlock.h"

namespace vion::beatlock {

std::optional<double> _best_chorus_start(const Valor& analysis) {
    const Valor secciones = analysis.obtener("sections", Valor::lista());
    const Valor* mejor = nullptr;
    double conf = 0.0;
    for (const Valor& s : secciones.elementos()) {
        if (s["label"] != Valor("chorus")) continue;
        const double c = s.obtener("chorus_confidence").numero_o(0.0);
        // Strict comparison keeps the earliest of equal choruses, and the null check lets a chorus
        // with no confidence, counted as 0, still be chosen.
        if (!mejor || c > conf) {
            mejor = &s;
            conf = c;
        }
    }
    if (!mejor) return std::nullopt;
    return (*mejor)["start"].como_real();
}

double _pick_song_in(const Valor& analysis, double climax_offset, double slot_dur, double out_target) {
    const double duration = analysis["duration"].como_real();
    const auto chorus = _best_chorus_start(analysis);
    // A chorus at 60 s with the climax 20 s into the slot starts the song at 40 s; a chorus that
    // comes before the climax offset starts it at 0.
    double base = chorus && *chorus > climax_offset ? *chorus - climax_offset : 0.0;
    // Keeps the whole slot inside the song; a song shorter than the slot starts at 0.
    base = std::min(base, std::max(0.0, duration - slot_dur));
    const Valor ph = analysis.obtener("phrases", Valor::lista());
    if (ph.vacio() || out_target <= 0) return base;
    const std::vector<double> phrases = ph.como_reales();
    double best = base, best_dist = std::numeric_limits<double>::infinity();
    for (int k = -4; k <= 4; ++k) {
        const double cand = base + 0.5 * k;
        // When the song is shorter than the slot every candidate fails here, so `best` stays at
        // `base`.
        if (cand < 0 || cand + slot_dur > duration) continue;
        const double out_pt = cand + out_target;
        double dist = std::numeric_limits<double>::infinity();
        for (double p : phrases) dist = std::min(dist, std::fabs(out_pt - p));
        // Ties go to the earlier start: with base 40, target 30 and phrases at 69 and 71, both 39
        // and 41 fit exactly and 39 wins.
        if (dist < best_dist) {
            best = cand;
            best_dist = dist;
        }
    }
    return herramientas::redondear(best, 3);
}

int _snap_timeline(std::vector<Valor>& clips, const Rejilla& snap_for, double min_dur,
                   const std::map<std::string, double>& max_ends) {
    int count = 0;
    double position = 0.0;
    // Each cut where it plays: a speech's stacked angles add no time before the clips after it.
    const std::vector<double> avance = _avances(Valor::lista_de(clips));
    for (std::size_t j = 0; j < clips.size(); ++j) {
        Valor& c = clips[j];
        const double dur = c["duration"].como_real();
        double boundary = position + avance[j];
        // A clip with no advance has no cut of its own to move; speech keeps its end but still
        // pushes `position` forward.
        if (!c.obtener("is_speech").verdad() && avance[j] > 0.0) {
            const auto [grid, tolerance] = snap_for(boundary);
            if (!grid.empty()) {
                double nearest = grid.front();
                for (double g : grid)
                    if (std::fabs(g - boundary) < std::fabs(nearest - boundary)) nearest = g;
                const double delta = nearest - boundary;
                const double new_end = c["end"].como_real() + delta;
                const auto fin = max_ends.find(c["video_file"].como_texto());
                // The source limit applies only when lengthening, and a file absent from
                // `max_ends` has none.
                if (std::fabs(delta) <= tolerance && dur + delta >= min_dur &&
                    (delta <= 0 || fin == max_ends.end() || new_end <= fin->second)) {
                    c["end"] = herramientas::redondear(new_end, 3);
                    c["duration"] = herramientas::redondear(dur + delta, 3);
                    // Later clips are measured from the moved cut: a boundary at 5.0 snapped to
                    // 4.8 starts the next clip at 4.8, so shifts don't pile up against the grid.
                    boundary = nearest;
                    ++count;
                }
            }
        }
        position = boundary;
    }
    return count;
}

}  // namespace vion::beatlock
