// The outcome summary of the microphone recordings that the project status shows.
#include "audio/soundbench.h"

namespace vion::soundbench {

herramientas::Valor resumen(const std::filesystem::path& d) {
    using herramientas::Valor;
    bool medido = false;
    try {
        if (auto sb = herramientas::leer_json(d / "soundbench.json"))
            medido = sb->obtener("archivos").es_mapa() && !sb->obtener("archivos").vacio();
    } catch (const std::exception&) {
    }
    return Valor::mapa({{"medido", medido},
                        {"sincronizados", Valor::lista()},
                        {"revisar", Valor::lista()},
                        {"sin_voz", 0},
                        {"soundbites", 0}});
}

}  // namespace vion::soundbench
