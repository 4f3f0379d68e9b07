// State shared by the channel, the stages and the timings. Private to the eventos module.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/eventos.h"

namespace vion::eventos::detail {

// The objects below are never destroyed: the heartbeat and the live-view fetch are detached threads
// that may still touch them while the process ends.

// Serialises every event line; also guards the stage starts and the timings.
std::recursive_mutex& cerrojo();

// The channel's descriptor, -1 while inactive or closed.
extern std::atomic<int> salida;

// Stage starts of this run (guarded by cerrojo()).
std::vector<std::pair<std::string, double>>& tramos();

// Empties the background and part timings (under cerrojo()).
void vaciar_tiempos();

// The progress state reset by activar.
void reiniciar_progreso();

}  // namespace vion::eventos::detail
