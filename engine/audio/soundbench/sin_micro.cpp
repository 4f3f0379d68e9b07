// Voice shots that a placeable voice recording most likely heard (by its position in the day) but that no file of
// its lane plays: the warnings of the trust report and the review table.
#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

Valor planos_sin_micro(const Valor& timeline, const Valor& fichas, const ConVoz& con_voz, bool solo_camara) {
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
    // Where the cut plays the camera's sound: the recording is missed only there, not where another one sounds.
    const EnElCorte corte = en_el_corte(timeline, usables);
    const auto& tl = timeline.elementos();
    for (std::size_t i = 0; i < tl.size(); ++i) {
        const Valor& c = tl[i];
        if (!c.es_mapa()) continue;
        const Valor track = c.obtener("track");
        if (track.verdad() || c.obtener("stack_ref").es_texto()) continue;  // an angle stacked over a speech
        if (!c.obtener("is_speech").verdad() && !(con_voz && con_voz(c))) continue;
        if (!c.obtener("absolute_start").es_numero()) continue;
        std::optional<std::vector<std::pair<double, double>>> camara;
        for (const auto& [uno, pista] : voces) {
            const auto [dur, cob] = cobertura(c, uno);
            if (cob.empty() || (cob.front().cub < MIN_PARCIAL_S && !cubre(dur, cob.front().cub))) continue;
            // A recording laid in the shot was synced there: where it is silent its own signal or edges are.
            const std::string& suya = uno.front().ruta;
            const auto en = [&](const std::map<std::string, std::set<std::int64_t>>& m) {
                const auto it = m.find(suya);
                return it != m.end() && it->second.count(static_cast<std::int64_t>(i)) > 0;
            };
            if (solo_camara && (en(corte.suena) || en(corte.muda))) continue;
            if (!camara) camara = corte.camara_en(static_cast<std::int64_t>(i), dur);
            // The camera's seconds inside the stretch the recording lies over.
            const double a = std::max(0.0, -cob.front().p0), b = cob.front().fin.value_or(a + cob.front().cub);
            double suyos = 0.0;
            for (const auto& [x, y] : *camara) suyos += std::max(0.0, std::min(b, y) - std::max(a, x));
            if (solo_camara && suyos <= MAX_HUECO_S) continue;
            const std::string& ruta = uno.front().ruta;
            if (!out.contiene(ruta)) out.poner(ruta, Valor::lista());
            out[ruta].agregar(static_cast<std::int64_t>(i));
        }
    }
    return out;
}

std::set<std::string> clips_con_camara(const Valor& timeline, const EnElCorte& corte) {
    std::set<std::string> out;
    if (!timeline.es_lista()) return out;
    for (std::size_t i = 0; i < timeline.tamano(); ++i) {
        const Valor& c = timeline[i];
        if (!c.es_mapa() || c.obtener("track").verdad() || c.obtener("stack_ref").es_texto()) continue;
        const double dur = c.obtener("end").numero_o(0.0) - c.obtener("start").numero_o(0.0);
        double camara = 0.0;
        for (const auto& [a, b] : corte.camara_en(static_cast<std::int64_t>(i), dur)) camara += b - a;
        if (camara > MAX_HUECO_S) out.insert(c.obtener("video_file").texto_o(""));
    }
    return out;
}

}  // namespace vion::soundbench
