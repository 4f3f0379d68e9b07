// Reading the catalogue index.
#include "core/plataforma.h"
#include "core/vista.h"
#include "analysis/medios.h"

namespace vion::medios {

namespace {

// Rebuilds the catalogue from a parsed index, copying known members only, so both readers share
// one set of checks and one entry shape.
Valor catalogo(const std::optional<Valor>& doc, bool con_tec) {
    try {
        if (!doc || !doc->es_mapa()) return Valor::mapa();
        if (!(doc->obtener("version") == Valor(VERSION))) return Valor::mapa();
        Valor archivos = doc->obtener("archivos");
        if (!archivos.es_mapa()) return Valor::mapa();
        Valor r = Valor::mapa();
        for (const auto& [ruta, e] : archivos.entradas()) {
            // One bad entry empties the whole result.
            if (!e.es_mapa()) return Valor::mapa();
            Valor x = Valor::mapa({{"clave", e.obtener("clave")}, {"proxy", e.obtener("proxy")}, {"onda", e.obtener("onda")}});
            // Without `con_tec` the member is absent. Such a map must not reach `_guardar`, which
            // writes the index whole and would lose the technical records.
            if (con_tec) x.poner("tec", e.obtener("tec"));
            // Both flags leave here as real booleans, whatever the index held.
            x.poner("fallo", Valor(e.obtener("fallo").verdad()));
            x.poner("directo", Valor(e.obtener("directo").verdad()));
            r.poner(ruta, x);
        }
        return r;
    } catch (...) {
        return Valor::mapa();
    }
}

}  // namespace

Valor leer(const std::filesystem::path& data_folder) {
    try {
        return catalogo(herramientas::leer_json(data_folder / INDICE), true);
    } catch (...) {
        return Valor::mapa();
    }
}

Valor leer_sin_tec(const std::filesystem::path& data_folder) {
    try {
        // This list must name each member `catalogo` copies apart from `tec`; one added there and
        // not here would be missing from this reader's entries.
        return catalogo(herramientas::json_leer_con_de_cada(plataforma::leer_bytes(data_folder / INDICE), "archivos",
                                                            {"clave", "proxy", "onda", "fallo", "directo"}),
                        false);
    } catch (...) {
        return Valor::mapa();
    }
}

namespace {
// The build's live view reads viewer copies through the catalogue without the core library linking
// this one.
const bool registrado = [] {
    // Runs during static initialisation, as the initialiser of a constant whose value carries no
    // information. The hook returns full entries, `tec` included, and an unreadable index reaches
    // the view as an empty map.
    vista::poner_medios([](const std::filesystem::path& carpeta) { return leer(carpeta); });
    return true;
}();
}  // namespace

}  // namespace vion::medios
