// Disks of the project: mount point, the disk's name as the user sees it, free and needed space.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

Ruta montaje(const Ruta& ruta) {
    const auto puntos = detail::puntos_de_montaje();
    const std::set<std::string> montados(puntos.begin(), puntos.end());
    fs::path r = detail::real(ruta);
    for (;;) {
        if (montados.count(r.string()) || r == r.root_path() || r.empty()) return r.empty() ? fs::path("/") : r;
        r = r.parent_path();
    }
}

std::optional<std::string> volumen(const Ruta& ruta) {
    const fs::path d = detail::carpeta_de_disco(detail::real(ruta));
    if (d.empty()) return std::nullopt;
    return d.filename().string();
}

Valor datos_disco(const Ruta& ruta, bool del_proyecto) {
    const fs::path m = montaje(ruta);
    const std::string disco = m == "/" ? std::string("Linux") : m.filename().string();
    const double libre = static_cast<double>(plataforma::espacio_libre_bytes(m));
    Valor d = Valor::mapa();
    d.poner("disco", disco);
    d.poner("libre_gb", std::floor(libre / plataforma::GB * 10.0) / 10.0);
    d.poner("del_proyecto", del_proyecto);
    return d;
}

Valor datos_espacio(const Ruta& dir, double necesario_gb) {
    Valor d = Valor::mapa();
    // A figure computed as 1.2 may carry a tail in the last bit; it must not round up to 1.3.
    d.poner("necesario_gb", std::ceil(necesario_gb * 10.0 - 1e-9) / 10.0);
    d.actualizar(datos_disco(dir, true));
    return d;
}

double espacio_necesario_gb(const Ruta& dir, const Valor& p, bool completo) {
    struct stat st{};
    double bloque = 4096.0;
    if (::stat((fs::path(dir) / ARCHIVO).c_str(), &st) == 0 || ::stat(fs::path(dir).c_str(), &st) == 0)
        bloque = std::max(bloque, static_cast<double>(st.st_blksize));
    const double pequenos = 4.0 * static_cast<double>(p.obtener("videos_total").entero_o(0)) + 200.0;
    double gb = 0.2 + bloque * pequenos / plataforma::GB;
    if (!completo) return gb;

    auto leer_o_nada = [&](const char* nombre) {
        auto v = herramientas::leer_json(fs::path(dir) / nombre);
        return v ? *v : Valor();
    };
    const Valor medios = leer_o_nada("medios.json").obtener("archivos");
    const Valor analisis = leer_o_nada("footage_analysis.json");
    double horas = 0.0;
    const Valor camaras = p.obtener("camaras");
    if (!camaras.es_lista()) return gb;
    for (const auto& c : camaras.elementos()) {
        const std::string carpeta = c.obtener("carpeta").texto_o("");
        std::error_code ec;
        if (!fs::is_directory(carpeta, ec)) continue;
        for (const auto& v : _videos(carpeta)) {
            const std::string clave = v.string();
            if (medios.obtener(clave).obtener("proxy").verdad()) continue;  // already written
            const double s = analisis.obtener(clave).obtener("metadata").obtener("duration_seconds").numero_o(-1.0);
            if (s >= 0.0) {
                horas += s / 3600.0;
            } else {
                const auto tam = fs::file_size(v, ec);
                if (!ec) horas += static_cast<double>(tam) / BYTES_MATERIAL_HORA;
            }
        }
    }
    return gb + horas * GB_VISOR_HORA;
}

}  // namespace vion::proyecto
