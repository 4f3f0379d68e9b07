// How far the project's analysis got: the stages a run left undone, and the clips that changed after their read.
#include <algorithm>

#include "core/escaneo.h"
#include "core/proyecto.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

void etapas_pendientes(const Ruta& dir, const std::vector<std::string>& ids) {
    detail::actualizar(dir, [&](Valor& p) { p.poner(PENDIENTE, Valor::lista_de(ids)); });
}

void etapas_hechas(const Ruta& dir, const std::vector<std::string>& ids) {
    detail::actualizar(dir, [&](Valor& p) {
        const Valor antes = p.obtener(PENDIENTE);
        if (!antes.es_lista()) return;
        Valor quedan = Valor::lista();
        for (const Valor& e : antes.elementos())
            if (!(e.es_texto() && std::find(ids.begin(), ids.end(), e.como_texto()) != ids.end())) quedan.agregar(e);
        p.poner(PENDIENTE, quedan);
    });
}

std::vector<std::string> etapas_faltantes(const Valor& p) {
    std::vector<std::string> r;
    const Valor l = p.es_mapa() ? p.obtener(PENDIENTE) : Valor();
    if (l.es_lista())
        for (const Valor& e : l.elementos())
            if (e.es_texto()) r.push_back(e.como_texto());
    return r;
}

std::vector<std::string> cambiados(const Valor& fa, bool con_huella) {
    std::vector<std::string> r;
    if (!fa.es_mapa()) return r;
    for (const auto& [ruta, e] : fa.entradas()) {
        // An entry keeps what it was read from (its file time at least) unless something else wrote it.
        if (!e.es_mapa() || e.obtener("type") != Valor("video") || !e.obtener("file_mtime").es_numero()) continue;
        const auto ahora = escaneo::firma(ruta, con_huella);
        if (ahora && !escaneo::misma(e, *ahora)) r.push_back(ruta);
    }
    return r;
}

eventos::ErrorMotor medios_cambiados(const std::vector<std::string>& rutas) {
    Valor nombres = Valor::lista();
    for (const auto& r : rutas) nombres.agregar(std::filesystem::path(r).filename().string());
    return eventos::ErrorMotor("medios_cambiados", Valor::mapa({{"archivos", nombres}, {"rutas", Valor::lista_de(rutas)}}));
}

}  // namespace vion::proyecto
