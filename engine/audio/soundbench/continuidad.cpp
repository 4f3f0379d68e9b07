// Files of a split recording that continue one another: a file placed in the day places its neighbours, a finely
// synchronised file re-places them for their own measurement, and a clip confirmed in one file is tried in the
// neighbour that covers it too, at the position continuity predicts.
#include <algorithm>
#include <array>
#include <map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

Valor mapa_de(const Valor& f, std::string_view clave) {
    const Valor v = f.es_mapa() ? f.obtener(clave) : Valor();
    return v.es_mapa() ? v : Valor::mapa();
}
double largo_de(const Valor& f) { return f.es_mapa() ? f.obtener("duracion_s").numero_o(0.0) : 0.0; }
std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }
bool colocado(const Valor& f) { return mapa_de(f, "anclaje").obtener("estado") == Valor("anclado"); }
std::string motivo(double desfase, const std::string& fuente) {
    return (desfase > 0.0 ? "sigue a " : "termina donde empieza ") + nombre(fuente);
}

// The two directions of a pair (a, b), b continuing a: from a to b at + a's length, then from b to a at − it.
struct Sentido {
    const std::string& fuente;
    const std::string& destino;
    double desfase;
};
std::array<Sentido, 2> sentidos(const std::pair<std::string, std::string>& par, const Valor& fichas) {
    const double l = largo_de(fichas.obtener(par.first));
    return {Sentido{par.first, par.second, l}, Sentido{par.second, par.first, -l}};
}

}  // namespace

std::vector<std::string> anclar_por_continuidad(Valor& fichas) {
    std::vector<std::string> colocados;
    if (!fichas.es_mapa()) return colocados;
    const auto pares = archivos_encadenados(fichas);
    for (std::size_t paso = 0; paso < pares.size(); ++paso) {
        bool alguno = false;
        for (const auto& par : pares) {
            if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
            for (const Sentido& s : sentidos(par, fichas)) {
                const Valor fuente = fichas[s.fuente];
                Valor& destino = fichas[s.destino];
                if (!colocado(fuente) || colocado(destino)) continue;
                const Valor antes = mapa_de(destino, "anclaje");
                const Valor metodos = antes.obtener("metodos");
                bool solo_reloj = true;
                if (metodos.es_lista())
                    for (const Valor& m : metodos.elementos()) solo_reloj &= m == Valor("dispositivo");
                if (!solo_reloj) continue;
                const Valor epoch = mapa_de(fuente, "anclaje").obtener("epoch");
                if (!epoch.es_numero()) continue;  // "anclado" without an epoch places nothing
                Valor nuevo = antes.profunda();
                nuevo.poner("estado", "anclado");
                nuevo.poner("epoch", epoch.como_real() + s.desfase);
                Valor lista = metodos.es_lista() ? metodos.profunda() : Valor::lista();
                lista.agregar("continuidad");
                nuevo.poner("metodos", lista);
                nuevo.poner("motivo", motivo(s.desfase, s.fuente));
                destino.poner("anclaje", nuevo);
                colocados.push_back(s.destino);
                alguno = true;
            }
        }
        if (!alguno) break;
    }
    return colocados;
}

bool _fino(const Valor& ficha) {
    const Valor s = mapa_de(ficha, "sincronia");
    return s.obtener("estado") == Valor("fino") && s.obtener("epoch").es_numero();
}

Valor _posiciones(const Valor& ficha, const Valor& footage) {
    Valor out = Valor::mapa();
    if (_fino(ficha) && footage.es_mapa()) {
        const Valor s = mapa_de(ficha, "sincronia");
        const double epoch = s["epoch"].como_real();
        std::set<std::string> camaras;
        const Valor cs = s.obtener("camaras");
        if (cs.es_lista())
            for (const Valor& c : cs.elementos())
                if (c.es_texto()) camaras.insert(c.como_texto());
        for (const auto& [clip, e] : footage.entradas()) {
            const Valor t = e.es_mapa() ? e.obtener("recording_start_time") : Valor();
            if (!t.es_numero() || !clave_nombra(camaras, clip)) continue;
            out.poner(clip, herramientas::redondear(t.como_real() - epoch, 6));
        }
    }
    const Valor uno_a_uno = clips_sincronizados(ficha);
    for (const auto& [clip, pos] : uno_a_uno.entradas()) out.poner(clip, pos);
    return out;
}

std::shared_ptr<const std::vector<float>> CacheAudio::cargar(const std::string& ruta) {
    for (const auto& [r, a] : entradas_)
        if (r == ruta) return a;
    while (entradas_.size() >= MAX_ENTRADAS) entradas_.erase(entradas_.begin());
    std::shared_ptr<const std::vector<float>> a;
    if (auto x = pcm(ruta, 0.0, std::nullopt, FS)) a = std::make_shared<const std::vector<float>>(std::move(*x));
    entradas_.emplace_back(ruta, a);
    return a;
}

std::vector<std::string> CacheAudio::rutas() const {
    std::vector<std::string> r;
    for (const auto& [ruta, a] : entradas_) r.push_back(ruta);
    return r;
}

namespace {

// A measurement of the clip against the file, both read through the cache; a file that cannot be read is its record.
template <class Medir>
Valor con_audio(const std::string& ruta_dst, const std::string& clip, CacheAudio* cache, Medir medir) {
    CacheAudio propia;
    CacheAudio& c = cache ? *cache : propia;
    const auto cam = c.cargar(clip);
    const auto pro = c.cargar(ruta_dst);
    if (!cam || !pro)
        return Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", "ffmpeg no pudo leer el audio"}});
    return medir(*cam, *pro);
}

}  // namespace

Valor confirmar_continuidad(const std::string& ruta_dst, const std::string& clip, double pos, CacheAudio* cache) {
    return con_audio(ruta_dst, clip, cache, [&](const std::vector<float>& cam, const std::vector<float>& pro) {
        return medir_clip(cam, pro, pos);
    });
}

Valor confirmar_continuidad_en_tramos(const std::string& ruta_dst, const std::string& clip, double pos,
                                      double deriva_ppm, CacheAudio* cache) {
    return con_audio(ruta_dst, clip, cache, [&](const std::vector<float>& cam, const std::vector<float>& pro) {
        if (const auto p = confirmar_en_tramos(cam, pro, pos, deriva_ppm))
            return Valor::mapa({{"pos_s", herramientas::redondear(*p, 6)}, {"ok", true}, {"motivo", ""}});
        return Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", "ningún tramo lo confirmó"}});
    });
}

// A take that goes on only a little past the split leaves the neighbour too little common voice for the whole
// measurement's windows: the clip's part inside the file is tried a stretch at a time from the split on (at most
// MAX_TRAMOS_CORTE), by the short rule (1 s windows, three bands, no better place around), each against the file
// around it with silence where the file has none, so that a stretch at its edge searches as far as one in its middle.
std::optional<double> confirmar_en_tramos(std::span<const float> cam, std::span<const float> pro, double pos,
                                          double deriva_ppm, int fs) {
    // Clip second c lies at file second pos + c·(1 + deriva): a stretch far into the clip is sought, and its place
    // taken back to the clip's start, along that line.
    constexpr int MAX_TRAMOS_CORTE = 6;
    const double ritmo = 1.0 + deriva_ppm * 1e-6;
    const double dur_cam = static_cast<double>(cam.size()) / fs, dur_pro = static_cast<double>(pro.size()) / fs;
    const double a = std::max(0.0, -pos / ritmo), b = std::min(dur_cam, (dur_pro - pos) / ritmo);
    if (b - a < MIN_PEDAZO_CORTO_S) return std::nullopt;
    // The split is where the clip leaves the file: at the part's start when the clip began before the file.
    const bool desde_el_principio = a > 0.0 || b >= dur_cam;
    const auto n = static_cast<std::int64_t>(pro.size());
    for (int t = 0; t < MAX_TRAMOS_CORTE; ++t) {
        const double paso = t * ANCHO_CORTO_S / 2;
        const double x0 = desde_el_principio ? a + paso : std::max(a, b - paso - ANCHO_CORTO_S);
        const double x1 = desde_el_principio ? std::min(b, a + paso + ANCHO_CORTO_S) : b - paso;
        if (x1 - x0 < MIN_PEDAZO_CORTO_S) break;
        const auto c0 = static_cast<std::size_t>(std::llround(x0 * fs));
        const auto c1 = std::min(cam.size(), static_cast<std::size_t>(std::llround(x1 * fs)));
        if (c1 <= c0) break;
        const auto parte = cam.subspan(c0, c1 - c0);
        const double desde = static_cast<double>(c0) / fs, lugar = pos + desde * ritmo;
        const std::int64_t i0 = std::llround((lugar - LEER_CORTO_S) * fs);
        const std::int64_t i1 = std::llround((lugar + (x1 - x0) * ritmo + LEER_CORTO_S) * fs);
        std::vector<float> local(static_cast<std::size_t>(std::max<std::int64_t>(0, i1 - i0)), 0.0f);
        for (std::int64_t j = std::max<std::int64_t>(0, i0); j < std::min(n, i1); ++j)
            local[static_cast<std::size_t>(j - i0)] = pro[static_cast<std::size_t>(j)];
        const double origen = static_cast<double>(i0) / fs;
        const auto p = confirmar_corto(parte, local, lugar - origen, fs);
        if (!p || borde_corrido(parte, local, *p, fs)) continue;
        return *p + origen - desde * ritmo;
    }
    return std::nullopt;
}

bool _pasar_clips(Valor& fichas, const Valor& footage, const std::vector<std::pair<std::string, std::string>>& pares,
                  const std::map<std::string, double>& largo, Probados& probados, CacheAudio& cache, Valor* memo,
                  const std::optional<std::set<std::string>>& solo_clips) {
    bool pasado = false;
    const bool con_memo = memo && memo->es_mapa();
    for (const auto& par : pares) {
        if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
        for (const Sentido& s : sentidos(par, fichas)) {
            const Valor confirmados = clips_sincronizados(fichas[s.destino]);
            const Valor posiciones = _posiciones(fichas[s.fuente], footage);
            for (const auto& [clip, p] : posiciones.entradas()) {
                if (!p.es_numero()) continue;
                const double pred = p.como_real() - s.desfase;
                if (confirmados.contiene(clip) || probados.pares.count({s.destino, clip}) ||
                    (solo_clips && !solo_clips->count(clip)))
                    continue;
                const auto l = largo.find(clip);
                const double dur_clip = l == largo.end() ? 0.0 : l->second;
                if (std::min(largo_de(fichas[s.destino]), pred + dur_clip) - std::max(0.0, pred) <= MAX_HUECO_S) continue;
                probados.pares.insert({s.destino, clip});
                const std::string clave = herramientas::json_texto(
                    Valor::lista({"clip", s.destino, clip, herramientas::redondear(pred, 6)}));
                Valor r;
                if (con_memo && memo->contiene(clave)) {
                    r = (*memo)[clave].profunda();
                } else {
                    r = confirmar_continuidad(s.destino, clip, pred, &cache);
                    if (con_memo) memo->poner(clave, r.profunda());
                }
                if (r.obtener("ok") != Valor(true)) {
                    // Too little common voice for the whole measurement: a stretch of it by the short rule.
                    const std::string en_tramos = herramientas::json_texto(
                        Valor::lista({"tramos", s.destino, clip, herramientas::redondear(pred, 6)}));
                    Valor t;
                    if (con_memo && memo->contiene(en_tramos)) {
                        t = (*memo)[en_tramos].profunda();
                    } else {
                        const double propia = deriva_de(fichas[s.destino]);
                        t = confirmar_continuidad_en_tramos(s.destino, clip, pred,
                                                            propia != 0.0 ? propia : deriva_de(fichas[s.fuente]), &cache);
                        if (con_memo) memo->poner(en_tramos, t.profunda());
                    }
                    if (t.obtener("ok") != Valor(true)) continue;
                    r = t;
                }
                Valor& destino = fichas[s.destino];
                if (!destino.obtener("sincronia").es_mapa())
                    destino.poner("sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}}));
                Valor& sinc = destino["sincronia"];
                if (!sinc.obtener("por_clip").es_mapa()) sinc.poner("por_clip", Valor::mapa());
                r.poner("motivo", "continuidad con " + nombre(s.fuente) + ", medida");
                sinc["por_clip"].poner(clip, r);
                const double propia = deriva_de(destino), de_fuente = deriva_de(fichas[s.fuente]);
                if (propia == 0.0 && de_fuente != 0.0) sinc.poner("deriva_heredada_ppm", de_fuente);
                pasado = true;
            }
        }
    }
    return pasado;
}

void encadenar(Valor& fichas, const Valor& footage, const std::optional<std::set<std::string>>& solo, Valor* memo) {
    if (!fichas.es_mapa()) return;
    const auto pares = archivos_encadenados(fichas);
    if (pares.empty()) return;
    std::map<std::string, double> largo;
    if (footage.es_mapa())
        for (const auto& [clip, e] : footage.entradas())
            if (e.es_mapa() && e.obtener("type") == Valor("video"))
                largo[clip] = mapa_de(e, "metadata").obtener("duration_seconds").numero_o(0.0);
    Probados probados;
    CacheAudio cache;

    for (std::size_t paso = 0; paso <= pares.size(); ++paso) {
        // 1. The files to re-place, each from the first finely synchronised neighbour met.
        std::vector<std::pair<std::string, Valor>> notados;
        for (const auto& par : pares) {
            if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
            for (const Sentido& s : sentidos(par, fichas)) {
                const Valor fuente = fichas[s.fuente], destino = fichas[s.destino];
                if (!_fino(fuente) || _fino(destino) || probados.archivos.count(s.destino) ||
                    destino.obtener("clase") != Valor(CLASE_VOZ))
                    continue;
                probados.archivos.insert(s.destino);
                notados.emplace_back(
                    s.destino,
                    Valor::mapa({{"estado", "anclado"},
                                 {"epoch", mapa_de(fuente, "sincronia")["epoch"].como_real() + s.desfase},
                                 {"metodo", "continuidad"},
                                 {"motivo", motivo(s.desfase, s.fuente)}}));
            }
        }
        // 2. What they had, then the continuity placement.
        struct Antes {
            std::optional<Valor> anclaje, sincronia;
        };
        std::map<std::string, Antes> antes;
        for (const auto& [ruta, anc] : notados) {
            Valor& f = fichas[ruta];
            Antes a;
            if (f.contiene("anclaje")) a.anclaje = f["anclaje"];
            if (f.contiene("sincronia")) a.sincronia = f["sincronia"];
            antes[ruta] = a;
            f.poner("anclaje", anc);
        }
        // 3. Their own measurement against the cameras, kept only when it closes.
        if (!notados.empty()) {
            Valor solo_estos = Valor::mapa();
            for (const auto& [ruta, anc] : notados) solo_estos.poner(ruta, fichas[ruta]);
            const Valor medidos = sincronizar_todos(solo_estos, footage, 2, solo, memo);
            for (const auto& [ruta, nuevo_const] : medidos.entradas()) {
                if (!fichas.contiene(ruta) || !antes.count(ruta) || !nuevo_const.es_mapa()) continue;
                Valor nuevo = nuevo_const.profunda();
                const Antes& a = antes[ruta];
                Valor& f = fichas[ruta];
                const Valor previo_pc = a.sincronia && a.sincronia->es_mapa() ? mapa_de(*a.sincronia, "por_clip")
                                                                              : Valor::mapa();
                const Valor nuevo_pc = mapa_de(nuevo, "por_clip");
                if (nuevo.obtener("estado") == Valor("fino")) {
                    Valor pc = previo_pc.profunda();
                    for (const auto& [clip, e] : nuevo_pc.entradas())
                        if (e.obtener("ok") == Valor(true) || pc.obtener(clip).obtener("ok") != Valor(true))
                            pc.poner(clip, e);
                    nuevo.poner("por_clip", pc);
                    f.poner("sincronia", nuevo);
                    continue;
                }
                if (a.anclaje) f.poner("anclaje", *a.anclaje); else f.borrar("anclaje");
                if (a.sincronia) f.poner("sincronia", *a.sincronia); else f.borrar("sincronia");
                std::vector<std::pair<std::string, Valor>> buenos;
                for (const auto& [clip, e] : nuevo_pc.entradas())
                    if (e.obtener("ok") == Valor(true)) buenos.emplace_back(clip, e);
                if (buenos.empty()) continue;
                if (!f.obtener("sincronia").es_mapa())
                    f.poner("sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}}));
                Valor& sinc = f["sincronia"];
                if (!sinc.obtener("por_clip").es_mapa()) sinc.poner("por_clip", Valor::mapa());
                for (const auto& [clip, e] : buenos)
                    if (!sinc["por_clip"].contiene(clip)) sinc["por_clip"].poner(clip, e);
            }
        }
        // 4. Clips along the chain.
        const bool pasado = _pasar_clips(fichas, footage, pares, largo, probados, cache, memo);
        if (notados.empty() && !pasado) break;
    }
}

}  // namespace vion::soundbench
