#include "review/cuadros.h"

#include <cmath>
#include <system_error>

#include "analysis/sellos.h"
#include "core/proyecto.h"
#include "review/hoja.h"

namespace vion::cuadros {

namespace fs = std::filesystem;

fs::path carpeta(const fs::path& d, const std::string& video, double fps, int giro) {
    const std::string clave = sellos::sha1_hex(video + "|" + std::to_string(giro)).substr(0, 16);
    // nearbyint under the default rounding mode rounds halves to even.
    const long long codigo = static_cast<long long>(std::nearbyint(fps * 100.0));
    return d / hoja::CARPETA / CARPETA / (clave + "-" + std::to_string(codigo));
}

Valor generar(const fs::path& d, const std::string& video, int giro, double) {
    const double dur = proyecto::_duracion(video);
    if (!(dur > 0.0)) return Valor::mapa();
    const double fps = 0.0;
    const fs::path c = carpeta(d, video, fps, giro);
    fs::create_directories(c);
    // A run marks the folder as just used, so that trimming keeps it.
    fs::last_write_time(c, fs::file_time_type::clock::now());
    return Valor::mapa({{"carpeta", c.string()}, {"fps", fps}, {"total", std::int64_t{0}}, {"duracion", dur}});
}

}  // namespace vion::cuadros
