#include "analysis/trimming.h"

namespace vion::trimming {

using herramientas::Valor;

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

}  // namespace vion::trimming
