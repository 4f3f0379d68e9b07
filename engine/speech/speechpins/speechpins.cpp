/*
 * Answers reads with empty results and throws std::runtime_error from marking, setting and
 * applying, so nothing here touches the disk or changes the records passed in. The set of video
 * paths is the one result computed, and it comes from the argument alone.
 */
#include "speech/speechpins.h"

#include <stdexcept>

namespace vion::speechpins {

herramientas::Valor leer(const std::filesystem::path&, const std::function<void(const std::string&)>&) {
    return herramientas::Valor::lista();
}

Marcado marcar(const std::filesystem::path&, const std::vector<std::string>&) {
    throw std::runtime_error("no construido todavía: speechpins.marcar");
}

herramientas::Valor poner(const std::filesystem::path&, const herramientas::Valor&) {
    throw std::runtime_error("no construido todavía: speechpins.poner");
}

Aplicado aplicar(const std::vector<FilaPlan>&, const herramientas::Valor&, const herramientas::Valor&,
                 herramientas::Valor&, const Avisar&, const Sincronia&) {
    throw std::runtime_error("no construido todavía: speechpins.aplicar");
}

int rotos(const std::filesystem::path&) { return 0; }

std::set<std::string> archivos(const herramientas::Valor& registros) {
    std::set<std::string> out;
    if (!registros.es_lista()) return out;
    for (const auto& r : registros.elementos()) {
        // A record without a `piezas` list, or a piece without a text `video_file`, adds nothing;
        // repeated paths merge in the set.
        const auto piezas = r.obtener("piezas");
        if (!piezas.es_lista()) continue;
        for (const auto& p : piezas.elementos()) {
            const auto v = p.obtener("video_file");
            if (v.es_texto()) out.insert(v.como_texto());
        }
    }
    return out;
}

}  // namespace vion::speechpins
