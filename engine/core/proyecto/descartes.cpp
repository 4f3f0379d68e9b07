// Which discards of a plan are shown as left out, and the review control group of each.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>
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

namespace {

// Whether a timeline entry has the shape every reader takes for granted: a mapping whose `video_file` is text,
// whose `start`, `end` and `duration` are numbers when present, and whose numbers all fit a 64-bit integer.
bool entrada_sana(const Valor& c) {
    if (!c.es_mapa() || !c.obtener("video_file").es_texto()) return false;
    for (const char* k : {"start", "end", "duration"})
        if (const Valor* v = c.buscar(k); v && (!v->es_numero() || v->es_bool())) return false;
    return herramientas::cifras_sanas(c);
}

}  // namespace

Valor plan_valido(const Ruta& d) {
    try {
        Valor plan = herramientas::leer_json_o(d / "edit_plan.json");
        if (!plan.es_mapa() || !plan.obtener("timeline").es_lista()) return Valor();
        // A plan whose entries are of the wrong shape is damaged: absent to its readers, like one that does not parse.
        for (const Valor& c : plan["timeline"].elementos())
            if (!entrada_sana(c)) {
                std::fprintf(stderr, "  [Registro] edit_plan.json dañado: una entrada del corte no tiene su forma\n");
                return Valor();
            }
        return plan;
    } catch (const std::exception&) {
        return Valor();
    }
}

Valor descartes_listados(const Valor& plan) {
    Valor fuera = Valor::lista();
    const Valor timeline = plan.obtener("timeline");
    const Valor log = plan.obtener("discard_log");
    if (!log.es_lista()) return fuera;
    // The chosen shots of each file, in timeline order: a discard is only ever compared with its own file's.
    std::unordered_map<std::string, std::vector<const Valor*>> por_archivo;
    std::vector<std::pair<Valor, std::vector<const Valor*>>> otros;
    if (timeline.es_lista())
        for (const Valor& c : timeline.elementos()) {
            if (!c.es_mapa()) continue;
            const Valor vf = c.obtener("video_file");
            const Valor* t = &c;
            if (vf.es_texto()) {
                por_archivo[vf.como_texto()].push_back(t);
            } else {
                auto it = std::find_if(otros.begin(), otros.end(), [&](const auto& o) { return o.first == vf; });
                if (it == otros.end()) otros.push_back({vf, {t}});
                else it->second.push_back(t);
            }
        }
    static const std::vector<const Valor*> ninguno;
    for (const Valor& d : log.elementos()) {
        if (!d.es_mapa() || !d.contiene("start") || !d.contiene("end")) continue;
        const double s = std::as_const(d)["start"].como_real(), e = std::as_const(d)["end"].como_real();
        const Valor vf = d.obtener("video_file");
        const std::vector<const Valor*>* tramos = &ninguno;
        if (vf.es_texto()) {
            auto it = por_archivo.find(vf.como_texto());
            if (it != por_archivo.end()) tramos = &it->second;
        } else {
            auto it = std::find_if(otros.begin(), otros.end(), [&](const auto& o) { return o.first == vf; });
            if (it != otros.end()) tramos = &it->second;
        }
        bool cubierto = false;
        for (const Valor* c : *tramos)
            if (std::min(e, (*c)["end"].como_real()) - std::max(s, (*c)["start"].como_real()) > 0.5 * (e - s)) {
                cubierto = true;
                break;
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
