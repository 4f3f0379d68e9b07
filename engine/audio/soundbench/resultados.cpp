// The audio results as the rest of the engine reads them, in their least form: no results yet.
#include "audio/soundbench.h"

namespace vion::soundbench {

herramientas::Valor leer_soundbench(const std::filesystem::path&) { return herramientas::Valor::mapa(); }

std::map<std::int64_t, herramientas::Valor> reemplazos_de_audio(const herramientas::Valor&, const herramientas::Valor&,
                                                                const ConVoz&) {
    return {};
}

ConVoz voz_sin_musica(const std::filesystem::path&) { return {}; }

}  // namespace vion::soundbench
