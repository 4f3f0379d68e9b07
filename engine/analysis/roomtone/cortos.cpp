// The short rule over voice clips that no placed microphone closes yet, and the small readings the searches share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "analysis/roomtone.h"
#include "analysis/roomtone/interno.h"
#include "audio/soundbench.h"

namespace vion::roomtone {

namespace sb = soundbench;

// Tries placed microphone files against the voice clips they overlap and collects what is found,
// rejected or missing in a shared Comun. cortos filters the pairs by cheap checks first and leaves
// the reading and measuring of sound to _un_corto. Results enter Comun through its three methods,
// which take cerrojo only for the insertion, so the lock is not held while sound is measured.
// Rejected pairs leave a mark that spares them until the rule or their offset changes.
void Comun::hallar(const std::string& ruta, const std::string& clip, Valor r) {
    std::lock_guard<std::mutex> l(cerrojo);
    nuevos.emplace_back(ruta, clip, std::move(r));
}

// Replaces any earlier mark under the same key. The mutex is not recursive, so the caller must not
// hold cerrojo.
void Comun::rechazar(const std::string& clave, Valor valor) {
    std::lock_guard<std::mutex> l(cerrojo);
    intentos.poner(clave, std::move(valor));
}

void Comun::falta(const std::string& ruta) {
    std::lock_guard<std::mutex> l(cerrojo);
    faltan.insert(ruta);
}

// The fine clock counts only for an anchored file and when it is not zero: a fine epoch of 0 with
// an anchor of 1200 gives 1200.
std::optional<double> _epoch(const Valor& f) {
    const Valor s = detail::mapa_de(f, "sincronia");
    const Valor anc = detail::mapa_de(f, "anclaje");
    if (anc.obtener("estado") != Valor("anclado")) return std::nullopt;
    const Valor se = s.obtener("epoch");
    if (s.obtener("estado") == Valor("fino") && se.es_numero() && se.como_real() != 0.0) return se.como_real();
    const Valor ae = anc.obtener("epoch");
    if (ae.es_numero()) return ae.como_real();
    return std::nullopt;
}

// 25 fps gives 0.04 s, while 60 fps is held at CUADRO_S, which also stands in for a missing, zero
// or infinite rate.
double _cuadro(const Valor& fa, const std::string& clip) {
    const Valor e = fa.obtener(clip);
    const double fps = detail::mapa_de(e, "metadata").obtener("fps").numero_o(0.0);
    if (fps > 0.0 && std::isfinite(fps)) return std::max(sb::CUADRO_S, 1.0 / fps);
    return sb::CUADRO_S;
}

Textos _cerrados(const Valor& fichas) {
    Textos out;
    if (!fichas.es_mapa()) return out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        const Valor pc = detail::mapa_de(detail::mapa_de(f, "sincronia"), "por_clip");
        for (const auto& [clip, m] : pc.entradas())
            if (m.es_mapa() && m.obtener("ok").verdad()) out.insert(clip);
    }
    return out;
}

// Positions measured in the returned sound need the returned base added. With a reach of 5, a clip
// of 10 s at second 2 reads from 0 to 17.
std::pair<std::optional<std::vector<float>>, double> _tramo(const std::string& ruta, double desde, double dur) {
    const double base = std::max(0.0, desde - sb::LEER_CORTO_S);
    const double hasta = desde + dur + sb::LEER_CORTO_S;
    return {sb::pcm(ruta, base, hasta - base), base};
}

// No value means a sound could not be read; an empty list means the pair was tried and gave
// nothing to keep. The clip is loaded first, so the microphone is not read when that fails.
std::optional<std::vector<Valor>> _un_corto(const std::string& ruta, const std::string& c, const LeerClip& cam_de,
                                            double off0, double dur, bool nunca, bool de_voz) {
    (void)c;
    const auto cam = cam_de();
    if (!cam) return std::nullopt;
    auto [pro, base] = _tramo(ruta, off0, dur);
    if (!pro) return std::nullopt;
    std::vector<Valor> out;
    if (nunca) {
        Valor r = sb::a_absoluto(sb::medir_clip(*cam, *pro, off0 - base), base);
        const Valor tramos = r.obtener("tramos");
        // A clip measured in several stretches ends here with nothing kept, and the short rule is
        // not tried.
        if (tramos.es_lista() && !tramos.vacio()) return out;
        // Outside voice microphones, a good measurement must also fall on one place only;
        // otherwise it is kept as failed and the short rule still gets its turn.
        if (!de_voz && r.obtener("ok").verdad() &&
            !sb::picos_unicos(*cam, *pro, r.obtener("pos_s").numero_o(0.0) - base)) {
            r = r.copia();
            r.poner("ok", false);
            r.poner("motivo", "la voz no cae en un solo lugar del micrófono");
        }
        out.push_back(r);
        if (r.obtener("ok").verdad()) return out;
    }
    if (auto p = sb::regla_corta(*cam, *pro, off0 - base)) {
        out.push_back(Valor::mapa({{"pos_s", herramientas::redondear(base + *p, 6)},
                                   {"ok", true},
                                   {"motivo", ""},
                                   {"via", "corto"},
                                   {"buscado_s", herramientas::redondear(off0, 3)}}));
    }
    return out;
}

void cortos(const Ruta& d, const Valor& fichas, const Valor& fa, const Textos& voz, const Textos& disc,
            const Textos& fuera, Comun& com, const Seguir& seguir) {
    (void)d;
    if (!fichas.es_mapa()) return;
    const auto todos = sb::tabla_de_clips(fa);
    // Taken once, before the loop: a clip placed during this run is still tried in the remaining
    // microphones.
    const Textos cerrados = _cerrados(fichas);
    std::vector<std::string> rutas = fichas.claves();
    std::sort(rutas.begin(), rutas.end());
    for (const std::string& ruta : rutas) {
        const Valor f = fichas[ruta];
        if (!f.es_mapa()) continue;
        const auto epoch = _epoch(f);
        const double largo = f.obtener("duracion_s").numero_o(0.0);
        if (f.obtener("duplicado_de").verdad() || f.obtener("clase") == Valor(sb::CLASE_VACIO) || !epoch ||
            *epoch == 0.0)
            continue;
        if (!detail::existe(ruta)) {
            com.falta(ruta);
            continue;
        }
        const bool de_voz = f.obtener("clase") == Valor(sb::CLASE_VOZ);
        const Valor hechos = detail::mapa_de(detail::mapa_de(f, "sincronia"), "por_clip");
        const auto clips = sb::_clips_de(f, fa, todos);
        // Sorts the clips by path and keeps the first entry of a repeated one. The pointers rely
        // on clips staying alive through the loop.
        std::map<std::string, const sb::ClipEnReloj*> por_clip;
        for (const auto& ce : *clips) por_clip.emplace(ce.clip, &ce);
        const Textos& grupo = de_voz ? voz : disc;
        for (const auto& [clip, ce] : por_clip) {  // path order
            if (!grupo.count(clip) || cerrados.count(clip) || fuera.count(clip)) continue;
            const Valor h = detail::mapa_de(hechos, clip);
            if (!ce->t0 || !ce->dur || *ce->dur == 0.0) continue;
            const double t0 = *ce->t0, dur = *ce->dur;
            if (dur < sb::MIN_PEDAZO_CORTO_S || dur > sb::MAX_CORTO_GENERAL_S) continue;
            // A file at 1000 lasting 600 and a clip at 1590 lasting 20 share 10 s.
            if (std::min(*epoch + largo, t0 + dur) - std::max(*epoch, t0) < sb::MIN_PEDAZO_CORTO_S) continue;
            const Valor tramos = h.obtener("tramos");
            if (tramos.es_contenedor() && !tramos.vacio()) continue;
            if (h.obtener("pendiente") == Valor(true)) continue;
            if (!detail::existe(clip)) {
                com.falta(clip);
                continue;
            }
            // Second of the microphone file where the clip should begin, negative when the clip
            // started first.
            const double off0 = t0 - *epoch;
            const std::string clave = "corto|" + ruta + "|" + clip;
            // Rounding to hundredths lets tiny clock changes pass: 590.001 matches a stored
            // 590.00, but 590.30 is tried again.
            const Valor marca = Valor::lista({sb::REGLA_CORTO, herramientas::redondear(off0, 2)});
            {
                // The lock ends with this block, before the measuring and before rechazar or
                // hallar take it again.
                std::lock_guard<std::mutex> l(com.cerrojo);
                const Valor* previo = com.intentos.buscar(clave);
                if (previo && *previo == marca) continue;
            }
            if (seguir && !seguir()) return;
            // The general measurement is only for a pair with no stored entry at all, even a
            // failed one.
            const bool nunca = !hechos.contiene(clip) && dur >= sb::MIN_CLIP_PROPIO_S &&
                               sb::_medible(*epoch, largo, t0, dur);
            const std::string cl = clip;
            std::optional<std::vector<Valor>> rs;
            try {
                rs = _un_corto(ruta, clip, [&cl] { return sb::pcm_de_camara(cl, sb::FS); }, off0, dur, nunca, de_voz);
            } catch (const std::exception& e) {
                if (!detail::ordinario(e)) throw;
                detail::error("regla corta de " + clip + " en " + ruta, e);
                // An ordinary failure counts as an attempt, so the pair is not repeated while its
                // mark stays equal.
                com.rechazar(clave, marca);
                continue;
            }
            if (!rs) continue;  // unreadable: not an attempt, tried again next run
            bool alguno = false;
            // Failed measurements are handed over too; the pair is marked as rejected only when
            // none of them is ok.
            for (Valor r : *rs) {
                r = r.copia();
                r.poner("de_fondo", true);
                alguno = alguno || r.obtener("ok").verdad();
                com.hallar(ruta, clip, r);
            }
            if (!alguno) com.rechazar(clave, marca);
        }
    }
}

}  // namespace vion::roomtone
