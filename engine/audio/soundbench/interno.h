// What only the pro-audio stage's own files and its tests use.
#pragma once
#include <filesystem>
#include <functional>
#include <utility>

#include "audio/soundbench.h"

namespace vion::soundbench {

// Stand-ins for the stage's work (tests). An empty slot runs the module's own: `procesar` (given the microphone
// folder, the project folder and `diferir`) and `clips_de_voz`.
struct Fases {
    std::function<std::pair<herramientas::Valor, Cierre>(const std::filesystem::path& carpeta,
                                                         const std::filesystem::path& d, bool diferir)>
        procesar;
    std::function<ClipsDeVoz(const std::filesystem::path& d)> clips_de_voz;
};
Fases& fases();

}  // namespace vion::soundbench
