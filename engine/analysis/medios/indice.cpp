// Reading the catalogue index.
#include "core/vista.h"
#include "analysis/medios.h"

namespace vion::medios {

Valor leer(const std::filesystem::path& data_folder) {
    try {
        auto doc = herramientas::leer_json(data_folder / INDICE);
        if (!doc || !doc->es_mapa()) return Valor::mapa();
        if (!(doc->obtener("version") == Valor(VERSION))) return Valor::mapa();
        Valor archivos = doc->obtener("archivos");
        if (!archivos.es_mapa()) return Valor::mapa();
        Valor r = Valor::mapa();
        for (const auto& [ruta, e] : archivos.entradas()) {
            // One bad entry empties the whole result.
            if (!e.es_mapa()) return Valor::mapa();
            r.poner(ruta, Valor::mapa({{"clave", e.obtener("clave")},
                                       {"proxy", e.obtener("proxy")},
                                       {"onda", e.obtener("onda")},
                                       {"tec", e.obtener("tec")},
                                       {"fallo", Valor(e.obtener("fallo").verdad())},
                                       {"directo", Valor(e.obtener("directo").verdad())}}));
        }
        return r;
    } catch (...) {
        return Valor::mapa();
    }
}

namespace {
// The build's live view reads viewer copies through the catalogue without the core library linking
// this one.
const bool registrado = [] {
    vista::poner_medios([](const std::filesystem::path& carpeta) { return leer(carpeta); });
    return true;
}();
}  // namespace

}  // namespace vion::medios
