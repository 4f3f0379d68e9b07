// The run recipes: what the single read, the audience-reaction detector and the transcription of this run were
// measured with, as short hashes recorded once per project in sellos.json.
#include <cctype>
#include <cstdlib>
#include <string>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/sellos.h"
#include "core/config.h"

namespace vion::rushscan {
namespace {

std::optional<std::string> entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The draft mode and the fast read, read once like the module's other switches.
struct Interruptores {
    bool borrador, rapida;
};
const Interruptores& interruptores() {
    static const Interruptores i = [] {
        Interruptores r{};
        r.borrador = entorno("VION_BORRADOR") == std::optional<std::string>("1");
        const auto rap = entorno("VION_RAPIDA");
        r.rapida = !rap || *rap == "1" || r.borrador;
        return r;
    }();
    return i;
}

// The scene-cut threshold: VION_ESCENAS_UMBRAL as a number, 45.0 when unset.
double umbral_escenas() {
    const auto v = entorno("VION_ESCENAS_UMBRAL");
    if (!v) return 45.0;
    size_t usado = 0;
    const double d = std::stod(*v, &usado);
    while (usado < v->size() && std::isspace(static_cast<unsigned char>((*v)[usado]))) ++usado;
    if (usado != v->size()) throw std::invalid_argument("VION_ESCENAS_UMBRAL no es un número: " + *v);
    return d;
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
    const auto& s = interruptores();
    const Valor lectura = Valor::mapa({{"umbral", umbral_escenas()},
                                       {"rapida", s.rapida},
                                       {"borrador", s.borrador},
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
