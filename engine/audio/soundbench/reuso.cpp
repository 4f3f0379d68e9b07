// Whether an earlier measurement of the same folder and the same recordings can be reused as it is.
#include <set>
#include <system_error>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

// Returns the saved `archivos` map when it can stand in for a new measurement, and an empty map
// for every refusal, so the caller needs no error path. The checks run from the document as a
// whole to each recording, and the audio folder is listed last, once the saved data has passed
// everything else.
Valor ya_medido(const fs::path& carpeta_datos, const std::string& carpeta_audio) {
    const fs::path ruta = carpeta_datos / ARCHIVO_RESULTADOS;
    std::error_code ec;
    // With `ec` a failed lookup does not throw; it counts as no file.
    if (!fs::exists(ruta, ec)) return Valor::mapa();
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception&) {
        return Valor::mapa();
    }
    if (!doc.es_mapa()) return Valor::mapa();
    // Versions 2 and 3 are read but measured again; a file saved between the two phases is never reused.
    const Valor version = doc.obtener("version");
    if (!version.es_entero() || (version.como_entero() != 4 && version.como_entero() != VERSION_RESULTADOS))
        return Valor::mapa();
    if (doc.obtener("parcial").verdad()) return Valor::mapa();
    const Valor carpeta = doc.obtener("carpeta_audio");
    // The text must match exactly: the same folder spelled another way is measured again.
    if ((carpeta.es_texto() ? carpeta.como_texto() : std::string()) != carpeta_audio) return Valor::mapa();
    const Valor archivos = doc.obtener("archivos");
    if (!archivos.es_mapa() || archivos.vacio()) return Valor::mapa();
    for (const auto& [clave, ficha] : archivos.entradas())
        if (!ficha.obtener("clase").verdad()) return Valor::mapa();
    for (const auto& [clave, ficha] : archivos.entradas()) {
        const Valor sincronia = ficha.obtener("sincronia");
        const Valor por_clip = sincronia.es_mapa() ? sincronia.obtener("por_clip") : Valor();
        // A recording without per-clip results has nothing pending, so it does not block reuse.
        if (!por_clip.es_mapa()) continue;
        for (const auto& [clip, entrada] : por_clip.entradas())
            if (entrada.obtener("pendiente").verdad()) return Valor::mapa();
    }
    // Only version 4 files face this test; one recording that meets it discards the whole file.
    if (version.como_entero() == 4)
        for (const auto& [clave, ficha] : archivos.entradas())
            if (por_posicion(ficha)) return Valor::mapa();
    std::set<std::string> ahora;
    for (const fs::path& p : archivos_de_audio(carpeta_audio)) ahora.insert(p.string());
    std::set<std::string> guardadas;
    for (const auto& [clave, ficha] : archivos.entradas()) guardadas.insert(clave);
    // Paths are compared as sets, so order is irrelevant: saved {a, b} against {a, b, c} now means
    // measuring again.
    if (ahora != guardadas) return Valor::mapa();
    return archivos;
}

}  // namespace vion::soundbench
