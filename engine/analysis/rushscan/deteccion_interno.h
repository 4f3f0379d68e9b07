// Private helpers of the scene detection on the single read.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace vion::rushscan::detail {

// A short name of a failure's kind for the log lines ("OSError", "ValueError", ...).
std::string tipo_fallo(const std::exception& e);
// "kind: message" of a failure.
std::string fallo_texto(const std::exception& e);
// Free bytes of the disk holding `ruta` (the stand-in of _poner_espacio_libre when one is set).
std::uint64_t espacio_libre(const std::filesystem::path& ruta);

}  // namespace vion::rushscan::detail

#include "analysis/rushscan/interno.h"

namespace vion::rushscan::detail {

// The scene detection phase of the analyzer (filled into `_fase_escenas`): new or changed videos, the scene cache,
// the queue on the workbench, the detection pool with its hooks, the scene count and the camera rotation vote.
TrasDeteccion _fase_deteccion(Corrida& c);

}  // namespace vion::rushscan::detail
