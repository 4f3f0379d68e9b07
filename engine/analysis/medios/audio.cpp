// Which videos of a project carry sound, as the catalogue knows it.
#include <vector>

#include "analysis/medios.h"
#include "core/pool.h"

namespace vion::medios {

namespace {

// Measures run at once.
constexpr int MEDICIONES = 8;

bool mudo(const Valor& tec) { return tec.es_mapa() && tec.obtener("canales") == Valor(0); }

}  // namespace

std::set<std::string> con_audio(const std::filesystem::path&) { return {}; }

std::set<std::string> sin_audio(const std::filesystem::path& data_folder, const std::set<std::string>& pedir) {
    const Valor indice = leer(data_folder);
    std::set<std::string> r;
    for (const auto& [ruta, e] : indice.entradas())
        if (mudo(e.obtener("tec"))) r.insert(ruta);
    // Sorted and without repeats, as the set keeps them.
    std::vector<std::string> faltan;
    for (const std::string& ruta : pedir) {
        const Valor* e = indice.buscar(ruta);
        if (!e || !e->obtener("tec").verdad()) faltan.push_back(ruta);
    }
    if (faltan.empty()) return r;
    pool::Opciones o;
    o.trabajadores = MEDICIONES;
    const auto medidos = pool::mapear(faltan, [](const std::string& ruta) { return tec(ruta); }, o);
    for (std::size_t k = 0; k < faltan.size(); ++k)
        if (medidos[k] && mudo(*medidos[k])) r.insert(faltan[k]);
    return r;
}

}  // namespace vion::medios
