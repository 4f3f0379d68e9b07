// Moving the loose thumbnails of the older layout into the thumbnail pack.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
    const fs::path carpeta = d / CARPETA;
    std::error_code ec;
    std::vector<fs::path> viejas;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
        if (_vieja(it->path().filename().string())) viejas.push_back(it->path());
    if (viejas.empty()) return 0;
    std::sort(viejas.begin(), viejas.end());

    try {
        // The pack lock the extraction's writer takes too.
        Cerrojo l(d);
        Valor ind = indice(d);
        std::string paquete;
        if (ind["paquete"].es_texto()) {
            paquete = ind["paquete"].como_texto();
        } else {
            long long gen = 0;
            for (const auto& e : fs::directory_iterator(carpeta))
                if (auto g = _gen(e.path().filename().string())) gen = std::max<long long>(gen, *g);
            paquete = "hoja-" + std::to_string(std::max(1LL, gen)) + ".mjpeg";
        }
        std::int64_t movidas = 0;
        {
            const fs::path ruta = carpeta / paquete;
            const int p = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (p < 0) throw std::system_error(errno, std::generic_category(), ruta.string());
            struct stat st{};
            if (::fstat(p, &st) != 0) {
                const int e = errno;
                ::close(p);
                throw std::system_error(e, std::generic_category(), ruta.string());
            }
            std::int64_t fin = st.st_size;
            Valor& items = ind["items"];
            for (const auto& v : viejas) {
                const std::string clave = v.filename().string().substr(0, 16);
                const std::string bytes = plataforma::leer_texto(v);
                struct stat sv{};
                ::stat(v.c_str(), &sv);
                const double mtime = herramientas::redondear(
                    static_cast<double>(sv.st_mtim.tv_sec) + static_cast<double>(sv.st_mtim.tv_nsec) / 1e9, 3);
                for (size_t hecho = 0; hecho < bytes.size();) {
                    const ssize_t n = ::write(p, bytes.data() + hecho, bytes.size() - hecho);
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        const int e = errno;
                        ::close(p);
                        throw std::system_error(e, std::generic_category(), ruta.string());
                    }
                    hecho += static_cast<size_t>(n);
                }
                items.poner(clave, Valor::lista({fin, static_cast<std::int64_t>(bytes.size()), mtime}));
                fin += static_cast<std::int64_t>(bytes.size());
                ++movidas;
            }
            const bool ok = ::fsync(p) == 0;
            const int e = errno;
            ::close(p);
            if (!ok) throw std::system_error(e, std::generic_category(), ruta.string());
        }
        ind.poner("paquete", paquete);
        herramientas::escribir_json(carpeta / INDICE, ind);
        for (const auto& v : viejas) {
            fs::remove(v, ec);
            fs::remove(carpeta / ("._" + v.filename().string()), ec);
        }
        return movidas;
    } catch (const std::system_error&) {
        herramientas::escribir_texto(carpeta / SIN_MIGRAR, "");
        return 0;
    }
}

}  // namespace vion::hoja
