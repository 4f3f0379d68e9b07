// Premiere colour labels close to the application's colours, and the project's camera order.
#include <cmath>
#include <iostream>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/eventos.h"
#include "core/proyecto.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

double distancia(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Every folder's assignment, failures included, for the life of the process.
std::mutex g_asignaciones_mutex;
// Call it with `g_asignaciones_mutex` held, since it hands out the shared map itself. An empty
// optional in it is a remembered failure, not a missing entry.
std::map<std::string, std::optional<Asignacion>>& asignaciones() {
    static std::map<std::string, std::optional<Asignacion>> m;
    return m;
}

std::optional<Asignacion> calcular_asignacion(const fs::path& carpeta) {
    try {
        const auto etiquetas = leer_etiquetas_premiere(carpeta);
        if (!etiquetas) return std::nullopt;
        // Speech goes first, so its result is at 0 and camera `k` is at `k + 1` below. Being first
        // also gives it first choice, because a label once taken is gone.
        std::vector<std::string> deseados = {std::string(COLOR_DISCURSO)};
        for (std::string_view c : COLORES_APP) deseados.emplace_back(c);
        const auto nombres = asignar_etiquetas(deseados, *etiquetas);
        Asignacion a;
        // The fallback is made colour by colour: when the user's labels run out, just the colours
        // left without one take their fixed name.
        a.discurso = nombres.at(0).value_or(std::string(SPEECH_LABEL_COLOR));
        for (std::size_t k = 0; k < a.camaras.size(); ++k)
            a.camaras[k] = nombres.at(k + 1).value_or(std::string(CAMERA_LABEL_COLORS[k]));
        return a;
    } catch (const std::exception& e) {
        std::cout << "  [XML] sin las etiquetas de Premiere del usuario (" << e.what()
                  << "): salen los nombres de siempre" << std::endl;
        return std::nullopt;
    }
}

// A failure that only says the file or folder is not there.
bool no_encontrado(const std::exception& e) {
    // Filesystem errors derive from `std::system_error`, so this recognises them too. Other
    // failures return false and are reported by the caller.
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return s->code() == std::errc::no_such_file_or_directory;
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> leer_etiquetas_premiere(const std::optional<fs::path>& carpeta) {
    // The default folder is found outside the `try`, so a failure there reaches the caller, while
    // a problem reading the file gives no value.
    const fs::path buzon = carpeta ? *carpeta : _buzon_conector();
    try {
        const std::optional<Valor> doc = herramientas::leer_json(buzon / "etiquetas.json");
        if (!doc || !doc->es_mapa()) return std::nullopt;
        const Valor* colores = doc->buscar("colores");
        if (!colores) return std::nullopt;
        return colores_aceptados(*colores);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::optional<std::string>> asignar_etiquetas(const std::vector<std::string>& colores,
                                                          const std::vector<std::string>& etiquetas) {
    // `posicion` is the label's index in `etiquetas`. It is stored because erasing taken labels
    // shifts the indices within the set.
    struct Libre {
        std::size_t posicion;
        std::array<double, 3> lab;
    };
    std::vector<Libre> coloreadas, grises;
    for (std::size_t k = 0; k < etiquetas.size(); ++k) {
        // The distance of the a and b values from zero measures how colourful a label is; below
        // the threshold it goes to the greys.
        const auto lab = _lab(etiquetas[k]);
        (std::hypot(lab[1], lab[2]) < CROMA_MIN_GRIS ? grises : coloreadas).push_back({k, lab});
    }
    std::vector<std::optional<std::string>> out;
    out.reserve(colores.size());
    for (const std::string& c : colores) {
        // Colours are served in order, each taking the nearest label left, and greys are used only
        // once the coloured ones are gone. With two coloured labels and one grey, the first two
        // requests get colour, the third gets the grey and the fourth gets nothing.
        std::vector<Libre>& pool = !coloreadas.empty() ? coloreadas : grises;
        if (pool.empty()) {
            out.emplace_back(std::nullopt);
            continue;
        }
        const auto lab = _lab(c);
        // The sets keep position order, so a strict comparison leaves a tie to the lowest position.
        std::size_t mejor = 0;
        double d_mejor = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < pool.size(); ++k) {
            const double dk = distancia(lab, pool[k].lab);
            if (dk < d_mejor) {
                d_mejor = dk;
                mejor = k;
            }
        }
        out.emplace_back(std::string(NOMBRES_PREMIERE.at(pool[mejor].posicion)));
        // Removes the taken label while keeping the others in order, which the tie rule above
        // depends on; swapping in the last one would break it.
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(mejor));
    }
    return out;
}

std::optional<Asignacion> _asignacion_de(const fs::path& carpeta) {
    // Held during the calculation as well, so two threads asking for one folder do not both read
    // its file. The mutex is not recursive, so `calcular_asignacion` must not call back into this
    // function.
    std::lock_guard<std::mutex> g(g_asignaciones_mutex);
    auto& m = asignaciones();
    const std::string clave = carpeta.string();
    if (auto it = m.find(clave); it != m.end()) return it->second;
    auto a = calcular_asignacion(carpeta);
    m.emplace(clave, a);
    return a;
}

std::optional<Asignacion> _asignacion() {
    fs::path buzon;
    // A failure to find the folder is not stored, as there is no key to store it under, so the
    // next call tries again.
    try {
        buzon = _buzon_conector();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return _asignacion_de(buzon);
}

std::string color_camara(std::string_view camera_id, const std::vector<std::string>& orden) {
    std::size_t posicion = 0;  // a camera id of an older cache is drawn as A
    for (std::size_t k = 0; k < orden.size(); ++k)
        if (orden[k] == camera_id) {
            posicion = k;
            break;
        }
    // An empty result means no label, and `maestros_de_video` then omits the element. It covers
    // clips without a camera and cameras placed beyond the end of the fixed palette.
    if (camera_id.empty() || posicion >= CAMERA_LABEL_COLORS.size()) return "";
    if (const auto a = _asignacion()) return a->camaras[posicion];
    return std::string(CAMERA_LABEL_COLORS[posicion]);
}

std::string color_discurso() {
    if (const auto a = _asignacion()) return a->discurso;
    return std::string(SPEECH_LABEL_COLOR);
}

std::optional<std::vector<std::string>> orden_del_proyecto(const fs::path& carpeta) {
    try {
        std::vector<std::string> ids = proyecto::ids_camaras(proyecto::leer(carpeta));
        // An empty list is reported as no order, the same as a failure.
        if (ids.empty()) return std::nullopt;
        return ids;
    } catch (const eventos::ErrorMotor& e) {
        // These three codes pass without a message; any other engine error is printed. Either way
        // there is no order, and the export goes on.
        if (e.codigo != "proyecto_inexistente" && e.codigo != "disco_proyecto" && e.codigo != "proyecto_movido")
            std::cout << "  [XML] sin el orden de cámaras del proyecto (" << e.what()
                      << "): las etiquetas salen por orden de id" << std::endl;
        return std::nullopt;
    } catch (const std::exception& e) {
        if (!no_encontrado(e))
            std::cout << "  [XML] sin el orden de cámaras del proyecto (" << e.what()
                      << "): las etiquetas salen por orden de id" << std::endl;
        return std::nullopt;
    }
}

}  // namespace vion::sequencer
