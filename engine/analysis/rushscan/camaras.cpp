// Camera identifiers of videos and photos: from the project's cameras when the folder lies in one, else from the
// folder's name.
#include <system_error>

#include "analysis/rushscan/interno.h"
#include "core/solo.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

// `dentro` is `carpeta` or lies below it, by whole components.
bool bajo(const fs::path& carpeta, const fs::path& dentro) {
    auto a = carpeta.begin(), b = dentro.begin();
    for (; a != carpeta.end(); ++a, ++b) {
        if (a->empty()) continue;
        if (b == dentro.end() || *a != *b) return false;
    }
    return true;
}

size_t profundidad(const fs::path& p) {
    size_t n = 0;
    for (const auto& c : p)
        if (!c.empty()) ++n;
    return n;
}

// Resolved camera folder -> project identifier; throws on any problem of the record.
std::map<fs::path, std::string> carpetas_del_proyecto(const fs::path& archivo) {
    const Valor p = herramientas::json_leer(plataforma::leer_texto(archivo));
    if (!p.es_mapa() || !p.contiene("camaras")) throw std::invalid_argument("'camaras'");
    const Valor camaras = p["camaras"];
    if (!camaras.es_lista()) throw std::invalid_argument("'camaras' no es una lista");
    for (const auto& c : camaras.elementos())
        if (!c.es_mapa() || !c.contiene("carpeta")) throw std::invalid_argument("'carpeta'");
    const auto ids = proyecto::ids_camaras(p);
    std::map<fs::path, std::string> out;
    const auto& lista = camaras.elementos();
    for (size_t i = 0; i < lista.size() && i < ids.size(); ++i) {
        const Valor carpeta = lista[i]["carpeta"];
        if (!carpeta.es_texto()) throw std::invalid_argument("'carpeta' no es un texto");
        out[solo::canonica(carpeta.como_texto())] = ids[i];
    }
    return out;
}

}  // namespace

std::string _slug_camara(const Ruta& carpeta) { return proyecto::_slug_camara(carpeta.string()); }

std::map<std::string, std::string> assign_camera_ids(const std::vector<Ruta>& folders,
                                                     const std::optional<Ruta>& proyecto_dir) {
    std::map<fs::path, std::string> del_proyecto;
    if (proyecto_dir) {
        const fs::path archivo = *proyecto_dir / proyecto::ARCHIVO;
        std::error_code ec;
        if (fs::exists(archivo, ec)) {
            try {
                del_proyecto = carpetas_del_proyecto(archivo);
            } catch (const std::exception& e) {
                del_proyecto.clear();
                tprint(std::string("  [Cámaras] sin los ids del proyecto (") + e.what() +
                       "): salen del nombre de la carpeta");
            }
        }
    }
    auto id_de = [&](const Ruta& carpeta) {
        const fs::path r = solo::canonica(carpeta);
        const std::string* mejor = nullptr;
        size_t hondo = 0;
        for (const auto& [k, id] : del_proyecto) {
            if (!bajo(k, r)) continue;
            const size_t n = profundidad(k);
            if (!mejor || n > hondo) {
                mejor = &id;
                hondo = n;
            }
        }
        return mejor ? *mejor : _slug_camara(carpeta);
    };
    std::map<std::string, std::string> mapa;
    for (const auto& f : folders) {
        const auto videos = get_video_files(f);
        // A photo belongs to the camera of its folder, as its clips do: it is no camera of its own.
        const auto fotos = get_image_files(f);
        if (videos.empty() && fotos.empty()) continue;
        const std::string id = id_de(f);
        for (const auto& v : videos) mapa[v.string()] = id;
        for (const auto& i : fotos) mapa[i.string()] = id;
    }
    return mapa;
}

}  // namespace vion::rushscan
