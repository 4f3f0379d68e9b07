// Moving the loose thumbnails of the older layout into the thumbnail pack.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;
using herramientas::Valor;

std::int64_t migrar(const fs::path& d) {
    if (!hay_viejas(d)) return 0;
    const fs::path carpeta = d / CARPETA;
    try {
        // The pack lock the extraction's writer takes too.
        Cerrojo l(d);
        Valor ind = indice(d);
        const std::string paquete = _paquete_de(carpeta, ind);
        ind.poner("paquete", paquete);
        // Items past a pack cut short are dropped before anything is appended over their range.
        Valor items = _sanos(carpeta, ind);
        std::vector<fs::path> viejas;
        for (const auto& e : fs::directory_iterator(carpeta))
            if (_vieja(e.path().filename().string())) viejas.push_back(e.path());
        std::sort(viejas.begin(), viejas.end());
        bool agregado = false;
        for (const auto& v : viejas) {
            const std::string clave = v.filename().string().substr(0, 16);
            if (items.contiene(clave)) continue;
            // A JPEG, read as the bytes it is, without following a link: a thumbnail linked to another file would
            // pack that file into the project. A link or anything but a file is no thumbnail of ours; it goes with
            // the loose names and is made again when asked for.
            std::string bytes;
            try {
                bytes = plataforma::leer_propio(d, fs::path(CARPETA) / v.filename());
            } catch (const plataforma::EnlaceEnProyecto&) {
            } catch (const fs::filesystem_error& x) {
                if (!plataforma::registro_danado(x.code())) throw;
            }
            if (bytes.empty()) continue;
            struct stat sv{};
            if (::lstat(v.c_str(), &sv) != 0) throw std::system_error(errno, std::generic_category(), v.string());
            const double mtime = herramientas::redondear(
                static_cast<double>(sv.st_mtim.tv_sec) + static_cast<double>(sv.st_mtim.tv_nsec) / 1e9, 3);
            const std::int64_t desde = _agregar(carpeta, paquete, bytes);
            agregado = true;
            items.poner(clave, Valor::lista({desde, static_cast<std::int64_t>(bytes.size()), mtime}));
        }
        if (agregado) {
            // The pack on the disk before the index that names its new bytes.
            const fs::path ruta = carpeta / paquete;
            const int p = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
            if (p < 0) throw std::system_error(errno, std::generic_category(), ruta.string());
            const bool ok = ::fsync(p) == 0;
            const int e = errno;
            ::close(p);
            if (!ok) throw std::system_error(e, std::generic_category(), ruta.string());
        }
        ind.poner("items", items);
        herramientas::escribir_json(carpeta / INDICE, ind);
        for (const auto& v : viejas)
            for (const fs::path& f : {v, carpeta / ("._" + v.filename().string())}) {
                std::error_code ec;
                fs::remove(f, ec);
                if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("no se pudo borrar", f, ec);
            }
        return static_cast<std::int64_t>(viejas.size());
    } catch (const std::system_error&) {
        // filesystem_error is a system_error too: the marker keeps the migration from being tried at every query.
        try {
            herramientas::escribir_texto(carpeta / SIN_MIGRAR, "");
        } catch (const std::exception&) {
        }
        return 0;
    }
}

}  // namespace vion::hoja
