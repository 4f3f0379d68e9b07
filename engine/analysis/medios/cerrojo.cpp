// Saving the catalogue and the media lock that one media run per project holds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "analysis/medios.h"
#include "core/plataforma.h"

namespace vion::medios {

namespace fs = std::filesystem;

void _guardar(const fs::path& data_folder, const Valor& catalogo) {
    // Every entry with its six members in their order, the two flags as booleans.
    Valor archivos = Valor::mapa();
    if (catalogo.es_mapa())
        for (const auto& [ruta, e] : catalogo.entradas())
            archivos.poner(ruta, Valor::mapa({{"clave", e.obtener("clave")},
                                              {"proxy", e.obtener("proxy")},
                                              {"onda", e.obtener("onda")},
                                              {"tec", e.obtener("tec")},
                                              {"fallo", Valor(e.obtener("fallo").verdad())},
                                              {"directo", Valor(e.obtener("directo").verdad())}}));
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    // A folder in the catalogue's place moves aside whole (nothing in it is lost): the catalogue is rebuilt anyway.
    herramientas::apartar_si_ocupado(data_folder / INDICE);
    herramientas::escribir_json(data_folder / INDICE, Valor::mapa({{"version", VERSION}, {"archivos", archivos}}), op);
}

std::unique_ptr<plataforma::Bloqueo> cerrojo(const fs::path& data_folder) {
    const fs::path ruta = data_folder / CERROJO;
    // O_NONBLOCK: a FIFO in the lock's place must not hold the open; only a regular file is the lock, anything
    // else is its damage, named.
    const int fd = plataforma::abrir_escritura(ruta, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fs::filesystem_error("el cerrojo de medios no es un archivo común", ruta,
                                   std::error_code(EINVAL, std::generic_category()));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != ENOLCK && err != EOPNOTSUPP) {
            ::close(fd);
            if (err == EWOULDBLOCK) return nullptr;
            throw std::system_error(err, std::generic_category(), ruta.string());
        }
    }
    return std::make_unique<plataforma::Bloqueo>(fd);
}


}  // namespace vion::medios
