// The publication of the review table: built and written under the lock, announced after it.
#include "core/eventos.h"
#include "review/mesa/interno.h"

namespace vion::mesa {

namespace fs = std::filesystem;

std::int64_t publicar(const fs::path& carpeta, const Valor* analisis) {
    std::int64_t rev = 0;
    {
        const auto cerrojo = _cerrojo(carpeta);
        const Valor doc = generar(carpeta, analisis);
        rev = _rev_siguiente(carpeta);
        Valor m = Valor::mapa({{"version", doc["version"]}, {"rev", rev}});
        for (const auto& [k, v] : doc.entradas())
            if (k != "version") m.poner(k, v);
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        // A folder in its place is the record's damage: kept aside, the record written.
        herramientas::apartar_si_ocupado(carpeta / ARCHIVO);
        herramientas::escribir_json(carpeta / ARCHIVO, m, op);
        _publicada(carpeta, rev);
    }
    eventos::mesa(rev);
    return rev;
}

}  // namespace vion::mesa
