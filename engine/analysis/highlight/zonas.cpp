// Camera-handling zones and stable segments of a motion series.
#include <algorithm>
#include <optional>

#include "analysis/highlight.h"

namespace vion::highlight {

using herramientas::redondear;

// Compares each sample with the one before it and turns every jump between low and high motion
// into a zone, then returns the zones sorted and disjoint; fewer than two samples give none.
std::vector<Zona> _detect_camera_handling_zones(const std::vector<MotionSample>& motion_timeline) {
    std::vector<Zona> zonas;
    for (std::size_t i = 1; i < motion_timeline.size(); ++i) {
        const auto [t0, m0] = motion_timeline[i - 1];
        const auto [t1, m1] = motion_timeline[i];
        // Samples this far apart do not show when the change happened, so 2.0 and 2.7 make no
        // zone.
        if (t1 - t0 > 0.6) continue;
        // The guard lies on the violent side of the jump.
        if (m0 < CAMERA_HANDLING_LOW && m1 > CAMERA_HANDLING_HIGH) {
            zonas.emplace_back(t0 - 0.5, t1 + CAMERA_HANDLING_GUARD);
        } else if (m0 > CAMERA_HANDLING_HIGH && m1 < CAMERA_HANDLING_LOW) {
            zonas.emplace_back(t0 - CAMERA_HANDLING_GUARD, t1 + 0.5);
        }
    }
    if (zonas.empty()) return zonas;
    // The merge looks only at the last zone kept, so starts must ascend; the two kinds of jump
    // reach back by different amounts.
    std::sort(zonas.begin(), zonas.end());
    std::vector<Zona> unidas;
    for (const Zona& z : zonas) {
        // Touching zones join too: (1, 3) and (3, 4) become (1, 4). The max keeps a contained zone
        // from shortening its host.
        if (!unidas.empty() && z.first <= unidas.back().second) {
            unidas.back().second = std::max(unidas.back().second, z.second);
        } else {
            unidas.push_back(z);
        }
    }
    return unidas;
}

Valor _extract_stable_segments(const std::vector<MotionSample>& motion_timeline, double start_sec, double end_sec) {
    Valor segmentos = Valor::lista();
    std::optional<double> desde;
    double suma = 0.0;
    int n = 0;
    // Call only while `desde` is set; at least one sample has then been added, so `n` is not zero.
    auto cerrar = [&](double hasta) {
        if (hasta - *desde >= MIN_STABLE_DURATION) {
            segmentos.agregar(Valor::mapa({{"start", redondear(std::max(start_sec, *desde), 3)},
                                           {"end", redondear(std::min(end_sec, hasta), 3)},
                                           {"avg_motion", redondear(suma / n, 1)}}));
        }
        desde.reset();
        suma = 0.0;
        n = 0;
    };
    for (const MotionSample& m : motion_timeline) {
        if (m.motion <= STABLE_FRAME_THRESHOLD) {
            if (!desde) desde = m.t;
            suma += m.motion;
            ++n;
        } else if (desde) {
            // The run lasts until the first unsteady sample: steady at 1.0 and 1.5, unsteady at
            // 2.0, gives 1.0 to 2.0.
            cerrar(m.t);
        }
    }
    if (desde) cerrar(end_sec);
    return segmentos;
}

}  // namespace vion::highlight
