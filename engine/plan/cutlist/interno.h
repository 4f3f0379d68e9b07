// What only the gate's own files use.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "analysis/curvas.h"
#include "core/herramientas.h"
#include "core/pool.h"
#include "core/proyecto.h"

namespace vion::cutlist::detail {

// The stop signals (an exit request, a stopped pool, a measure asked to stop): the handlers that swallow ordinary
// failures rethrow these.
inline bool es_parada(const std::exception& e) {
    return dynamic_cast<const herramientas::SalidaPedida*>(&e) != nullptr ||
           dynamic_cast<const pool::Detenido*>(&e) != nullptr || dynamic_cast<const curvas::Parado*>(&e) != nullptr;
}

// Runs `f`, which reads the project record `archivo` (one of those besides the analysis and the transcripts): a
// value of the wrong kind in it is that record's damage, named (the answer would otherwise blame the analysis,
// whose values reach every step).
template <class F>
decltype(auto) del_registro(const char* archivo, F&& f) {
    try {
        return f();
    } catch (const herramientas::ErrorTipo& e) {
        std::fprintf(stderr, "  [Registro] %s dañado: %s\n", archivo, herramientas::para_registro(e.what()).c_str());
        throw proyecto::registro_danado(archivo);
    }
}

// Window refinement: the frames the people pass ahead of time asks for, (video_file, t) in request order.
std::vector<std::pair<std::string, double>> pedidos_personas(const herramientas::Valor& all_selected);

}  // namespace vion::cutlist::detail
