// Which discards of a plan are shown as left out, and the review control group of each.
#include <algorithm>
#include <utility>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace {

std::optional<std::string_view> texto(const Valor& d, std::string_view k) {
    const Valor* v = d.buscar(k);
    if (v == nullptr || !v->es_texto()) return std::nullopt;
    return std::string_view(v->como_texto());
}

}  // namespace

Valor plan_valido(const Ruta& d) {
    try {
        Valor plan = herramientas::leer_json_o(d / "edit_plan.json");
        return plan.es_mapa() && plan.obtener("timeline").es_lista() ? plan : Valor();
    } catch (const std::exception&) {
        return Valor();
    }
}

Valor descartes_listados(const Valor& plan) {
    Valor fuera = Valor::lista();
    const Valor timeline = plan.obtener("timeline");
    const Valor log = plan.obtener("discard_log");
    if (!log.es_lista()) return fuera;
    for (const Valor& d : log.elementos()) {
        if (!d.es_mapa() || !d.contiene("start") || !d.contiene("end")) continue;
        const double s = std::as_const(d)["start"].como_real(), e = std::as_const(d)["end"].como_real();
        const Valor vf = d.obtener("video_file");
        bool cubierto = false;
        if (timeline.es_lista())
            for (const Valor& c : timeline.elementos()) {
                if (!c.es_mapa() || c.obtener("video_file") != vf) continue;
                const double solape = std::min(e, std::as_const(c)["end"].como_real()) -
                                      std::max(s, std::as_const(c)["start"].como_real());
                if (solape > 0.5 * (e - s)) {
                    cubierto = true;
                    break;
                }
            }
        if (!cubierto) fuera.agregar(d);
    }
    return fuera;
}

std::string grupo_motivo(std::optional<std::string_view> clave, std::optional<std::string_view> reason) {
    if (reason)
        for (const auto& [r, g] : _POR_REASON)
            if (r == *reason) return std::string(g);
    if (clave)
        for (const auto& [g, textos] : _GRUPOS)
            if (std::find(textos.begin(), textos.end(), *clave) != textos.end()) return std::string(g);
    return "movido";
}

std::string _grupo_control(const Valor& d) {
    const auto reason = texto(d, "reason");
    const auto clave = texto(d, reason == "ventana_mala" ? "detail" : "quality");
    return grupo_motivo(clave, reason);
}

}  // namespace vion::proyecto
