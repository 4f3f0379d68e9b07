// How prominent the largest person of a window is: the best featured-speaker score over the instants at which
// people are looked for.
#include <algorithm>

#include "analysis/shotsense.h"
#include "analysis/voicevet.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

double _person_prominence(const std::string& video_path, const Valor& seg) {
    double mejor = 0.0;
    for (double t : _tiempos_persona(seg)) {
        shotsense::CajasPersona p;
        try {
            p = shotsense::_person_boxes_at(video_path, t);
        } catch (const std::exception& e) {
            if (detail::es_parada(e)) throw;
            continue;  // an unreadable instant does not lower the others
        }
        if (p.cajas.empty()) continue;
        const auto [fh, fw] = p.forma;
        mejor = std::max(mejor, voicevet::frame_speaker_score(p.cajas, static_cast<double>(fw),
                                                              static_cast<double>(fh)));
    }
    return mejor;
}

}  // namespace vion::cutlist
