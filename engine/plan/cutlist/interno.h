// What only the gate's own files use.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "analysis/curvas.h"
#include "core/herramientas.h"
#include "core/pool.h"

namespace vion::cutlist::detail {

// The stop signals (an exit request, a stopped pool, a measure asked to stop): the handlers that swallow ordinary
// failures rethrow these.
inline bool es_parada(const std::exception& e) {
    return dynamic_cast<const herramientas::SalidaPedida*>(&e) != nullptr ||
           dynamic_cast<const pool::Detenido*>(&e) != nullptr || dynamic_cast<const curvas::Parado*>(&e) != nullptr;
}

// Window refinement: the frames the people pass ahead of time asks for, (video_file, t) in request order.
std::vector<std::pair<std::string, double>> pedidos_personas(const herramientas::Valor& all_selected);

}  // namespace vion::cutlist::detail
