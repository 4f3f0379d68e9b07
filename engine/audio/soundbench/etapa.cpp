// The microphone stage as the analysis drives it. Least form: the stage measures nothing yet and says so, so that
// the analysis reports it and goes on.
#include <stdexcept>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

Fases& fases() {
    static Fases f;
    return f;
}

std::pair<herramientas::Valor, Cierre> procesar(const std::filesystem::path& carpeta, const std::filesystem::path& d,
                                                std::shared_ptr<Transcribir>, const std::string&, bool,
                                                bool diferir) {
    if (fases().procesar) return fases().procesar(carpeta, d, diferir);
    throw std::runtime_error("medición de micrófonos no disponible todavía");
}

ClipsDeVoz clips_de_voz(const std::filesystem::path& d, bool) {
    if (fases().clips_de_voz) return fases().clips_de_voz(d);
    return std::nullopt;
}

}  // namespace vion::soundbench
