// The run recipes: what the single read, the audience-reaction detector and the transcription of this run were
// measured with, as short hashes recorded once per project in sellos.json.
#include <cstdlib>
#include <string>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/sellos.h"
#include "core/config.h"

namespace vion::rushscan {
namespace {

std::optional<std::string> entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The fast read: VION_RAPIDA unset or "1", and always in draft mode; read once like the module's other switches.
bool rapida() {
    static const bool r = [] {
        const auto v = entorno("VION_RAPIDA");
        return !v || *v == "1" || _BORRADOR;
    }();
    return r;
}

}  // namespace

std::string nombre_motor(std::string_view codigo) {
    // "fw" is served here by the offline recogniser layer; its stamps must not pass for another back end's.
    if (codigo == "mlx") return "mlx-whisper";
    return "pocketsphinx";
}

Valor _recetas_crudas(const Ruta& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas) {
    // 1-2. The transcription recipe.
    const Valor transcripcion = Valor::mapa({{"motor", nombre_motor(config::whisper_motor())},
                                             {"modelo", modelo},
                                             {"idiomas", Valor::lista_de(idiomas)}});
    // 3. The read recipe.
    Valor env = Valor::mapa();
    for (const char* n : {"VION_LECTURA", "VION_LECTURA_NOREF", "VION_RAPIDA_PASO", "VION_VT", "VION_AV"})
        if (auto v = entorno(n)) env.poner(n, *v);
    const Valor lectura = Valor::mapa({{"umbral", _umbral_escenas()},
                                       {"rapida", rapida()},
                                       {"borrador", _BORRADOR},
                                       {"caras", _CARAS},
                                       {"calidad_pasada", _calidad_en_pasada()},
                                       {"paso", curvas::paso_carpeta(output_dir.string())},
                                       {"rotacion", ROTATION_V},
                                       {"curva", static_cast<std::int64_t>(curvas::VERSION)},
                                       {"entorno", env}});
    return Valor::mapa({{"audio", config::tabla("AUDIO")}, {"transcripcion", transcripcion}, {"lectura", lectura}});
}

Valor _recetas(const Ruta& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas) {
    const Valor crudas = _recetas_crudas(output_dir, modelo, idiomas);
    sellos::Datos datos;
    for (const auto& [k, v] : crudas.entradas()) datos.emplace_back(k, v);
    return sellos::recetas(output_dir, datos);
}

}  // namespace vion::rushscan
