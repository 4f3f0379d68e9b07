// The search by sound: speeches on which no usable microphone falls, looked for by their sound alone in the
// recordings the audio stage could not use, batch after batch.
#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/roomtone.h"
#include "analysis/roomtone/interno.h"
#include "audio/soundbench.h"

namespace vion::roomtone {

namespace sb = soundbench;

// Scales by 32767 and clamps: 0.5 gives 16383.5 and becomes 16384, 1.0 gives 32767, and 1.5 is
// held at 32767.
std::vector<std::int16_t> _a_16(const std::vector<float>& x) {
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = std::nearbyint(static_cast<double>(x[i]) * 32767.0);  // halves to even
        // The negated test is what catches NaN, for which every comparison is false. Both limits
        // must come before the cast, since converting NaN or an out-of-range value to an integer
        // is undefined.
        if (!(v >= -32768.0)) v = -32768.0;  // NaN as well
        if (v > 32767.0) v = 32767.0;
        out[i] = static_cast<std::int16_t>(v);
    }
    return out;
}

namespace {

// A clip's excerpt as kept in the cache, at two bytes a sample instead of the four of a float.
// `ini` is carried over unchanged from sb::Centro.
struct Centro16 {
    double ini = 0.0;
    std::vector<std::int16_t> muestras;
};

}  // namespace

// Takes one batch of clips through all the recordings. For each recording it picks the pairs still
// open, gets a candidate position from kept votes or a search, and confirms it on a finer reading.
// A clip found in one recording is still looked for in the others.
void _por_sonido(const Valor& fichas, const Valor& fa, const std::vector<std::string>& clips, Comun& com,
                 const Seguir& seguir) {
    if (!fichas.es_mapa()) return;
    std::map<std::string, std::optional<Centro16>> cache4;
    Textos sin_leer;
    // Stored as the value of each rejected attempt, so pairs rejected under another value of the
    // rule are tried again.
    const Valor regla(sb::REGLA_SONIDO);
    std::vector<std::string> rutas = fichas.claves();
    std::sort(rutas.begin(), rutas.end());
    for (const std::string& ruta : rutas) {
        const Valor f = fichas[ruta];
        if (!f.es_mapa()) continue;
        const Valor anc = detail::mapa_de(f, "anclaje");
        // An anchored recording is skipped only when its class is voice; with any other class it
        // is still searched.
        const bool anclado = anc.obtener("estado") == Valor("anclado");
        if (f.obtener("duplicado_de").verdad() || f.obtener("clase") == Valor(sb::CLASE_VACIO) ||
            (anclado && f.obtener("clase") == Valor(sb::CLASE_VOZ)))
            continue;
        if (!detail::existe(ruta)) {
            com.falta(ruta);
            continue;
        }
        // Any entry for the clip closes the pair, a failed one included.
        const Valor hechos = detail::mapa_de(detail::mapa_de(f, "sincronia"), "por_clip");
        auto clave_de = [&ruta](const std::string& c) { return "sonido|" + ruta + "|" + c; };
        std::vector<std::string> pend;
        {
            // The lock covers only this look at the shared attempts, so an interrupt does not have
            // to wait for a whole search to take it.
            std::lock_guard<std::mutex> l(com.cerrojo);
            for (const auto& c : clips) {
                if (hechos.contiene(c)) continue;
                const Valor* previo = com.intentos.buscar(clave_de(c));
                if (previo && *previo == regla) continue;
                pend.push_back(c);
            }
        }
        if (pend.empty()) continue;
        double largo = f.obtener("duracion_s").numero_o(0.0);
        std::map<std::string, sb::PicoBuscado> votos;
        const Textos en_pend(pend.begin(), pend.end());
        const Valor vg = anc.obtener("votos_gcc");
        // Votes kept from the anchoring spare those clips the search; only pending clips without
        // one go into `buscar`.
        if (vg.es_lista()) {
            for (const auto& voto : vg.elementos()) {
                // A kept vote that is not a triple is a malformed record: it reaches the pass.
                if (!voto.es_lista() || voto.tamano() != 3)
                    throw std::invalid_argument("voto de anclaje mal formado en " + ruta);
                const Valor& cv = voto[0];
                if (!cv.es_texto() || !en_pend.count(cv.como_texto())) continue;
                votos[cv.como_texto()] = {voto[1].como_real(), voto[2].como_real()};
            }
        }
        bool completo = true;
        std::vector<std::string> buscar;
        for (const auto& c : pend)
            if (!votos.count(c)) buscar.push_back(c);
        if (!buscar.empty()) {
            std::map<std::string, sb::PicoBuscado> visto;
            Valor estado = Valor::mapa();
            try {
                std::vector<std::pair<std::string, std::optional<sb::Centro>>> centros;
                for (const auto& c : buscar) {
                    // Each clip is read once per batch, and a failure is cached too. Clips whose
                    // audio cannot be read also go into `sin_leer`, which later keeps them from
                    // being marked as rejected.
                    if (!cache4.count(c)) {
                        const auto a = sb::pcm_de_camara(c, sb::SR_GCC);
                        if (!a) sin_leer.insert(c);
                        const auto x = sb::centro_gcc(a.get(), sb::SR_GCC);
                        if (x) cache4[c] = Centro16{x->ini, _a_16(x->muestras)};
                        else cache4[c] = std::nullopt;
                    }
                    const auto& e = cache4[c];
                    if (!e) {
                        centros.emplace_back(c, std::nullopt);
                        continue;
                    }
                    sb::Centro ce;
                    ce.ini = e->ini;
                    ce.muestras.resize(e->muestras.size());
                    // Undoes the scaling of _a_16. Even the first use reads from the cache, so
                    // every recording is compared with the same rounded samples.
                    for (std::size_t i = 0; i < e->muestras.size(); ++i)
                        ce.muestras[i] = static_cast<float>(e->muestras[i] / 32767.0);
                    centros.emplace_back(c, std::move(ce));
                }
                visto = sb::buscar_en_archivo(ruta, centros, largo, sb::SR_GCC, sb::TROZO_BUSCAR_S, seguir, &estado);
            } catch (const std::exception& e) {
                if (!detail::ordinario(e)) throw;
                detail::error("búsqueda por sonido en " + ruta, e);
                // Marks the searched clips as tried, so a recording that fails this way is not
                // searched for them again under the same rule.
                for (const auto& c : buscar) com.rechazar(clave_de(c), regla);
                continue;
            }
            if (seguir && !seguir()) return;
            for (auto& [c, p] : visto) votos[c] = p;
            // Without a known length, or with a search that did not reach the end, a clip with no
            // peak proves nothing.
            completo = estado.obtener("completo", true).verdad() && largo > 0.0;
        }
        for (const auto& c : pend) {
            if (seguir && !seguir()) return;
            // Left without a mark, so a later pass tries the pair again. A clip that does have a
            // peak goes on even if the search was incomplete.
            if (sin_leer.count(c) || (!votos.count(c) && !completo)) continue;
            const auto v = votos.find(c);
            std::optional<Valor> hallado;
            try {
                // A missing or too faint peak leaves `hallado` empty, and the pair is rejected
                // below.
                if (v != votos.end() && v->second.nitidez >= sb::MIN_NITIDEZ_BUSCAR) {
                    const double pos = v->second.pos_s;
                    const auto cam = sb::pcm_de_camara(c, sb::FS);
                    if (!cam) continue;
                    // `base` is where the extracted piece starts in the recording. With pos 125.0
                    // and base 120.0 the confirmation starts from 5.0; if it answers 5.02, the
                    // stored position is 125.02.
                    auto [pro, base] = _tramo(ruta, pos, static_cast<double>(cam->size()) / sb::FS);
                    if (!pro) continue;
                    const auto p = sb::confirmar_por_sonido(*cam, *pro, pos - base, sb::FS, _cuadro(fa, c));
                    if (p)
                        hallado = Valor::mapa({{"pos_s", herramientas::redondear(base + *p, 6)},
                                               {"ok", true},
                                               {"motivo", ""},
                                               {"via", "sonido"},
                                               {"nitidez_busqueda", herramientas::redondear(v->second.nitidez, 2)},
                                               {"de_fondo", true}});
                }
            } catch (const std::exception& e) {
                if (!detail::ordinario(e)) throw;
                detail::error("confirmar " + c + " en " + ruta, e);
                // An ordinary error counts as a rejection, while an exit request has already left
                // through the throw above.
                hallado.reset();
            }
            if (hallado) com.hallar(ruta, c, *hallado);
            else com.rechazar(clave_de(c), regla);
        }
    }
}

void por_sonido(const Ruta& d, const Valor& fichas, const Valor& fa, const std::vector<std::string>& clips,
                Comun& c, const Seguir& seguir) {
    (void)d;
    // Each batch starts with an empty cache, which bounds the audio held in memory at the price of
    // walking the recordings again. With batches of 4, ten clips would go as 4, 4 and 2.
    for (std::size_t i = 0; i < clips.size(); i += LOTE_SONIDO) {
        if (seguir && !seguir()) return;
        const auto fin = std::min(clips.size(), i + LOTE_SONIDO);
        _por_sonido(fichas, fa, std::vector<std::string>(clips.begin() + i, clips.begin() + fin), c, seguir);
    }
}

}  // namespace vion::roomtone
