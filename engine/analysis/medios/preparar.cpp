// The media run of a project and the review table's republication after a change of the viewer's media.
#include <cstdio>
#include <exception>
#include <system_error>

#include "analysis/medios.h"
#include "core/eventos.h"

namespace vion::medios {

namespace fs = std::filesystem;

void _avisar_mesa(const fs::path& d) {
    std::error_code ec;
    if (fs::exists(d / "mesa.json", ec)) {
        try {
            const auto& publicar = proyecto::vecinos().publicar_mesa;
            if (!publicar) throw std::logic_error("sin publicador de la mesa");
            publicar(d);
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "no se pudo publicar la mesa: %s\n", e.what());
        }
    }
    try {
        eventos::emitir("mesa", eventos::Campos{{"motivo", "medios"}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aviso de mesa: %s\n", e.what());
    }
}

Valor ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos, int,
                    const std::function<bool()>& seguir,
                    const std::function<void(std::int64_t, std::int64_t)>& progreso, bool) {
    const fs::path d = data_folder;
    const auto cerrado = cerrojo(d);
    if (!cerrado) return Valor::mapa({{"ya_en_curso", true}});
    const Valor catalogo = leer(d);
    const auto total = static_cast<std::int64_t>(videos.size());
    std::int64_t hechos = 0, proxies = 0;
    for (const auto& v : videos) {
        if (seguir && !seguir()) break;
        const Valor proxy = catalogo.obtener(v.ruta).obtener("proxy");
        std::error_code ec;
        if (proxy.es_texto() && !proxy.como_texto().empty() && fs::exists(d / proxy.como_texto(), ec)) ++proxies;
        ++hechos;
        if (progreso) progreso(hechos, total);
    }
    eventos::emitir("medios", eventos::Campos{{"proxies", proxies}, {"total", total}});
    return Valor::mapa({{"proxies", proxies}, {"total", total}, {"sin_espacio", false}});
}

}  // namespace vion::medios
