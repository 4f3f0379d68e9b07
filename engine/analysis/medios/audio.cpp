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

bool directo(const std::filesystem::path& data_folder, const std::string& ruta) {
    return leer(data_folder).obtener(ruta).obtener("directo").verdad();
}

std::set<std::string> con_audio(const std::filesystem::path& data_folder) {
    std::set<std::string> r;
    const Valor indice = leer(data_folder);
    for (const auto& [ruta, e] : indice.entradas()) {
        const Valor t = e.obtener("tec");
        if (t.es_mapa() && !t.vacio() && !(t.obtener("canales") == Valor(0))) r.insert(ruta);
    }
    return r;
}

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
    std::vector<std::string> dudosos;
    for (std::size_t k = 0; k < faltan.size(); ++k) {
        if (medidos[k] && mudo(*medidos[k])) r.insert(faltan[k]);
        const Valor* e = indice.buscar(faltan[k]);
        if (!medidos[k] && !(e && e->obtener("onda").verdad())) dudosos.push_back(faltan[k]);
    }
    if (dudosos.empty()) return r;
    // What cannot be measured carries sound only when a waveform or a usable transcript shows it.
    const Valor tr = herramientas::leer_json_o(data_folder / "transcripts.json", Valor::mapa());
    for (const std::string& ruta : dudosos) {
        const Valor t = tr.es_mapa() ? tr.obtener(ruta) : Valor();
        const bool oido = t.es_mapa() && !t.obtener("error").verdad() && t.obtener("segments").es_lista();
        if (!oido) r.insert(ruta);
    }
    return r;
}

}  // namespace vion::medios
