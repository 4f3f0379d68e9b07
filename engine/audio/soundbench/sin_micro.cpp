// Voice shots that a placeable voice recording most likely heard (by its position in the day) but that no file of
// its lane plays: the warnings of the trust report and the review table.
#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

Valor planos_sin_micro(const Valor& timeline, const Valor& fichas, const ConVoz& con_voz) {
    Valor out = Valor::mapa();
    if (!timeline.es_lista()) return out;
    const std::vector<Usable> usables = audios_usables(fichas);
    // The positioned voice files, each as a record that its position places on any clip.
    std::vector<std::pair<std::vector<Usable>, std::string>> voces;
    for (const Usable& u : usables) {
        const Valor f = fichas.es_mapa() ? fichas.obtener(u.ruta) : Valor();
        if (!f.es_mapa() || f.obtener("clase") != Valor(CLASE_VOZ) || f.obtener("duplicado_de").verdad()) continue;
        auto epoch_de = [&](std::string_view k) -> std::optional<double> {
            const Valor s = f.obtener(k);
            const Valor e = s.es_mapa() ? s.obtener("epoch") : Valor();
            if (!e.es_numero() || e.como_real() == 0.0) return std::nullopt;
            return e.como_real();
        };
        auto e = epoch_de("sincronia");
        if (!e) e = epoch_de("anclaje");
        if (!e) continue;
        Usable r = u;
        r.epoch = e;
        r.propios.clear();
        r.camaras.reset();
        voces.emplace_back(std::vector<Usable>{std::move(r)}, _pista(u.ruta));
    }
    if (voces.empty()) return out;
    const auto& tl = timeline.elementos();
    for (std::size_t i = 0; i < tl.size(); ++i) {
        const Valor& c = tl[i];
        if (!c.es_mapa()) continue;
        const Valor track = c.obtener("track");
        if (track.verdad()) continue;  // an angle stacked over a speech
        if (!c.obtener("is_speech").verdad() && !(con_voz && con_voz(c))) continue;
        if (!c.obtener("absolute_start").es_numero()) continue;
        std::optional<std::set<std::string>> puestas;
        for (const auto& [uno, pista] : voces) {
            const auto [dur, cob] = cobertura(c, uno);
            if (cob.empty() || (cob.front().cub < MIN_PARCIAL_S && !cubre(dur, cob.front().cub))) continue;
            if (!puestas) {
                puestas.emplace();
                const Valor vigentes = piezas_vigentes(c, usables);
                for (const Valor& p : vigentes.elementos())
                    for (const Usable& u : usables)
                        if (u.archivo == p["archivo"].como_texto()) puestas->insert(_pista(u.ruta));
            }
            if (puestas->count(pista)) continue;
            const std::string& ruta = uno.front().ruta;
            if (!out.contiene(ruta)) out.poner(ruta, Valor::lista());
            out[ruta].agregar(static_cast<std::int64_t>(i));
        }
    }
    return out;
}

}  // namespace vion::soundbench
