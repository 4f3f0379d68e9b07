// Files of a split recording that continue one another: a file placed in the day places its neighbours, a finely
// synchronised file re-places them for their own measurement, and a clip confirmed in one file is tried in the
// neighbour that covers it too, at the position continuity predicts.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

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
// Continuity alone knows the neighbour, not what the recorder lost between the two files; a file its own sound
// placed is said so, where it truly is.
std::string motivo(double desfase, const std::string& fuente) {
    return (desfase > 0.0 ? "sigue a " : "termina donde empieza ") + nombre(fuente) +
           ", sin contar lo que se haya perdido entre ambos";
}
std::string motivo_medido(double desfase, const std::string& fuente) {
    return (desfase > 0.0 ? "sigue a " : "precede a ") + nombre(fuente) + "; su propio sonido lo ubicó";
}

// Whether a start measured by the file's own sound fits the neighbour's estimate: later in a file that follows it
// (earlier in one that precedes it) by what the recorder may have lost at the split, as much as the file times may
// hide, give or take a short rule's radius.
bool cabe_lo_perdido(double medido, double estimado, double desfase) {
    const double perdido = desfase > 0.0 ? medido - estimado : estimado - medido;
    return perdido >= -HEREDADO_RADIO_S && perdido <= TOL_CONTINUIDAD_S + HEREDADO_RADIO_S;
}

// The recording's start by the sharpest of its whole-file correlation votes that fits the neighbour's estimate (a
// clip whose start is only its file's date says nothing of the day).
std::optional<double> por_su_voto(const Valor& anclaje, const Valor& footage, double estimado, double desfase) {
    const Valor votos = anclaje.obtener("votos_gcc");
    if (!votos.es_lista() || !footage.es_mapa()) return std::nullopt;
    std::optional<double> mejor;
    double nitidez = 0.0;
    for (const Valor& v : votos.elementos()) {
        if (!v.es_lista() || v.tamano() < 3 || !v[0].es_texto() || !v[1].es_numero()) continue;
        const Valor e = footage.obtener(v[0].como_texto());
        const Valor t0 = e.es_mapa() ? e.obtener("recording_start_time") : Valor();
        if (!t0.es_numero() || e.obtener("time_source") == Valor("mtime")) continue;
        const double epoch = t0.como_real() - v[1].como_real();
        const double n = v[2].numero_o(0.0);
        if (!cabe_lo_perdido(epoch, estimado, desfase) || (mejor && n <= nitidez)) continue;
        mejor = epoch;
        nitidez = n;
    }
    return mejor;
}

// The file's anchoring moved to where its own sound put it: placed, what it held otherwise kept.
void anclar_por_su_sonido(Valor& destino, double epoch, double desfase, const std::string& fuente) {
    Valor a = mapa_de(destino, "anclaje").profunda();
    a.poner("estado", "anclado");
    a.poner("epoch", epoch);
    if (!a.contiene("metodo")) {
        Valor lista = a.obtener("metodos").es_lista() ? a["metodos"] : Valor::lista();
        if (std::find(lista.elementos().begin(), lista.elementos().end(), Valor("continuidad")) ==
            lista.elementos().end())
            lista.agregar("continuidad");
        a.poner("metodos", lista);
    }
    a.poner("motivo", motivo_medido(desfase, fuente));
    destino.poner("anclaje", a);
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

std::vector<std::string> anclar_por_continuidad(Valor& fichas, const Valor& footage) {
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
                const double estimado = epoch.como_real() + s.desfase;
                Valor nuevo = antes.profunda();
                nuevo.poner("estado", "anclado");
                nuevo.poner("epoch", estimado);
                Valor lista = metodos.es_lista() ? metodos.profunda() : Valor::lista();
                lista.agregar("continuidad");
                nuevo.poner("metodos", lista);
                nuevo.poner("motivo", motivo(s.desfase, s.fuente));
                destino.poner("anclaje", nuevo);
                // Its own sound's vote, where it fits, says where it starts, the lost seconds counted.
                if (const auto voto = por_su_voto(antes, footage, estimado, s.desfase))
                    anclar_por_su_sonido(destino, *voto, s.desfase, s.fuente);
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
        return Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", motivos_clip::AUDIO_ILEGIBLE}});
    return medir(*cam, *pro);
}

}  // namespace

Valor confirmar_continuidad(const std::string& ruta_dst, const std::string& clip, double pos, CacheAudio* cache) {
    return con_audio(ruta_dst, clip, cache, [&](const std::vector<float>& cam, const std::vector<float>& pro) {
        return medir_clip(cam, pro, pos);
    });
}

Valor confirmar_continuidad_en_tramos(const std::string& ruta_dst, const std::string& clip, double pos,
                                      double deriva_ppm, CacheAudio* cache, double perdido_s) {
    return con_audio(ruta_dst, clip, cache, [&](const std::vector<float>& cam, const std::vector<float>& pro) {
        if (const auto p = confirmar_en_tramos(cam, pro, pos, deriva_ppm, FS, perdido_s))
            return Valor::mapa({{"pos_s", herramientas::redondear(*p, 6)}, {"ok", true}, {"motivo", ""}});
        return Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", motivos_clip::NINGUN_TRAMO}});
    });
}

namespace {

// Where a stretch's sound lies in `local` between `h` and `h + perdido` (a radius of the short rule beyond both), when
// one sharp peak with no rival says so: the place the short rule is then asked about.
std::optional<double> en_lo_perdido(std::span<const float> parte, std::span<const float> local, double h,
                                    double perdido, int fs) {
    const double R = HEREDADO_RADIO_S;
    const double desde = h + std::min(0.0, perdido) - R, ancho = std::fabs(perdido) + 2 * R;
    const auto n = static_cast<std::int64_t>(local.size());
    const std::int64_t j0 = std::llround(desde * fs);
    const std::int64_t j1 = j0 + static_cast<std::int64_t>(parte.size()) + std::llround(ancho * fs);
    if (j0 < 0 || j1 > n) return std::nullopt;
    const PicoGcc g = gcc_phat_unico(parte, local.subspan(static_cast<std::size_t>(j0), static_cast<std::size_t>(j1 - j0)),
                                     fs, ancho);
    // A peak outside the span (a lag before it, where the stretch hangs over the slice's start) is no loss.
    if (g.nitidez < MIN_NITIDEZ || g.rival > MAX_SEGUNDO_PICO || g.retardo_s < 0.0 || g.retardo_s > ancho)
        return std::nullopt;
    return static_cast<double>(j0) / fs + g.retardo_s;
}

}  // namespace

// A take that goes on only a little past the split leaves the neighbour too little common voice for the whole
// measurement's windows: the clip's part inside the file is tried a stretch at a time from the split on (at most
// MAX_TRAMOS_CORTE), by the short rule (1 s windows, three bands, no better place around), each against the file
// around it with silence where the file has none, so that a stretch at its edge searches as far as one in its middle.
std::optional<double> confirmar_en_tramos(std::span<const float> cam, std::span<const float> pro, double pos,
                                          double deriva_ppm, int fs, double perdido_s) {
    // Clip second c lies at file second pos + c·(1 + deriva): a stretch far into the clip is sought, and its place
    // taken back to the clip's start, along that line.
    constexpr int MAX_TRAMOS_CORTE = 6;
    const double ritmo = 1.0 + deriva_ppm * 1e-6;
    const double dur_cam = static_cast<double>(cam.size()) / fs, dur_pro = static_cast<double>(pro.size()) / fs;
    const double a = std::max(0.0, -pos / ritmo), b = std::min(dur_cam, (dur_pro - pos) / ritmo);
    if (b - a < MIN_PEDAZO_CORTO_S) return std::nullopt;
    // The split is where the clip leaves the file: at the part's start when the clip began before the file.
    const bool desde_el_principio = a > 0.0 || b >= dur_cam;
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
        const std::vector<float> local = con_ceros(pro, i0, i1);
        const double origen = static_cast<double>(i0) / fs;
        auto p = confirmar_corto(parte, local, lugar - origen, fs);
        if (!p && perdido_s != 0.0)
            if (const auto h = en_lo_perdido(parte, local, lugar - origen, perdido_s, fs))
                p = confirmar_corto(parte, local, *h, fs);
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
                        // The chain's prediction leaves out what the recorder lost at the split, as much as
                        // the file times may hide: later in the recording, so earlier in a file that follows.
                        t = confirmar_continuidad_en_tramos(s.destino, clip, pred,
                                                            propia != 0.0 ? propia : deriva_de(fichas[s.fuente]), &cache,
                                                            s.desfase > 0.0 ? -TOL_CONTINUIDAD_S : TOL_CONTINUIDAD_S);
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
                // A line that met no camera where the file was thought to be no longer says a camera misses it.
                if (sinc.obtener("estado") == Valor("sin_medir") && !sinc.obtener("camaras").verdad())
                    sinc.poner("motivo", "sin recta con las cámaras: sus clips se midieron uno por uno");
                const double propia = deriva_de(destino), de_fuente = deriva_de(fichas[s.fuente]);
                if (propia == 0.0 && de_fuente != 0.0) sinc.poner("deriva_heredada_ppm", de_fuente);
                // The clip measured by a voice file's own sound places the file where it is (a closed line
                // already placed it by its own).
                const Valor t0 = footage.obtener(clip).es_mapa() ? footage[clip].obtener("recording_start_time")
                                                                 : Valor();
                const Valor medida = r.obtener("pos_s");
                if (destino.obtener("clase") == Valor(CLASE_VOZ) && !_fino(destino) && t0.es_numero() &&
                    medida.es_numero())
                    anclar_por_su_sonido(destino, t0.como_real() - medida.como_real(), s.desfase, s.fuente);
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
        std::map<std::string, double> desfase_de;
        std::map<std::string, std::string> fuente_de;
        for (const auto& par : pares) {
            if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
            for (const Sentido& s : sentidos(par, fichas)) {
                const Valor fuente = fichas[s.fuente], destino = fichas[s.destino];
                if (!_fino(fuente) || _fino(destino) || probados.archivos.count(s.destino) ||
                    destino.obtener("clase") != Valor(CLASE_VOZ))
                    continue;
                probados.archivos.insert(s.destino);
                desfase_de[s.destino] = s.desfase;
                fuente_de[s.destino] = s.fuente;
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
                    // The line measured where the file starts, the lost seconds counted: its anchoring says so.
                    if (const Valor e = nuevo.obtener("epoch"); e.es_numero() && f["anclaje"].es_mapa()) {
                        f["anclaje"].poner("epoch", e);
                        f["anclaje"].poner("motivo", motivo_medido(desfase_de[ruta], fuente_de[ruta]));
                    }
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
    medir_a_deriva_de_la_cadena(fichas, footage, pares, cache, memo, solo);
}

std::optional<double> posicion_a_deriva(std::span<const float> cam, std::span<const float> pro, double pos,
                                        double deriva_ppm, int fs) {
    // Read at the recorder's pace, a window lines up at one lag, that of its first sample, not wherever its voice
    // falls (which a drift smears a long window's peak towards); short windows close together, so that a few
    // seconds of voice at the file's edge still give several.
    constexpr double VENTANA = VENTANA_MINIMA_S, PASO = 1.0, R = CUADRO_S;
    const double ritmo = 1.0 + deriva_ppm * 1e-6;
    const double dur_cam = static_cast<double>(cam.size()) / fs, dur_pro = static_cast<double>(pro.size()) / fs;
    const double a = std::max(0.0, -pos / ritmo), b = std::min(dur_cam, (dur_pro - pos) / ritmo);
    const auto w = static_cast<std::size_t>(std::llround(VENTANA * fs));
    std::vector<double> ps;
    for (double x = a; x + VENTANA <= b + 1e-9; x += PASO) {
        const auto c0 = static_cast<std::size_t>(std::llround(x * fs));
        if (c0 + w > cam.size()) break;
        const std::vector<float> parte = estirar(cam.subspan(c0, w), deriva_ppm * 1e-6);
        double e = 0.0;
        for (float v : parte) e += static_cast<double>(v) * v;
        if (!(std::sqrt(e / static_cast<double>(parte.size())) > 0.0003)) continue;
        const double desde = static_cast<double>(c0) / fs, lugar = pos + desde * ritmo;
        const std::int64_t i0 = std::llround((lugar - R) * fs);
        const std::vector<float> local =
            con_ceros(pro, i0, i0 + static_cast<std::int64_t>(parte.size()) + std::llround(2 * R * fs));
        const PicoGcc g = gcc_phat_unico(parte, local, fs, 2 * R);
        if (g.nitidez < MIN_NITIDEZ) continue;
        ps.push_back(static_cast<double>(i0) / fs + g.retardo_s + g.fraccion_s - desde * ritmo);
    }
    if (ps.size() < 3) return std::nullopt;
    const double m = numeros::mediana(ps);
    std::vector<double> cerca;
    for (double p : ps)
        if (std::fabs(p - m) <= TOL_A_DERIVA_S) cerca.push_back(p);
    if (cerca.size() < 3 || 3 * cerca.size() < 2 * ps.size()) return std::nullopt;
    return numeros::mediana(cerca);
}

std::optional<double> inicio_en_el_clip(std::span<const float> cam, std::span<const float> parte, double desde,
                                        double hasta, double deriva_ppm, int fs) {
    if (parte.empty() || !(hasta >= desde)) return std::nullopt;
    const double d = deriva_ppm * 1e-6;
    const std::vector<float> a = estirar(parte, -d / (1.0 + d));  // the recording at the camera's pace
    const double R = CUADRO_S, ancho = hasta - desde + 2 * R;
    const std::int64_t j0 = std::llround((desde - R) * fs);
    const std::vector<float> b = con_ceros(cam, j0, j0 + static_cast<std::int64_t>(a.size()) + std::llround(ancho * fs));
    const PicoGcc g = gcc_phat_unico(a, b, fs, ancho);
    if (g.nitidez < MIN_NITIDEZ_TOMA || g.rival > MAX_SEGUNDO_PICO || g.retardo_s < 0.0 || g.retardo_s > ancho)
        return std::nullopt;
    return static_cast<double>(j0) / fs + g.retardo_s + g.fraccion_s;
}

namespace {

// Whether a sharp correlation vote of the file's own (on a clip with a recording time) puts its start elsewhere.
bool otro_voto_lo_contradice(const Valor& ficha, const Valor& footage, double epoch) {
    constexpr double TOL_VOTO_S = 0.1;
    const Valor votos = mapa_de(ficha, "anclaje").obtener("votos_gcc");
    if (!votos.es_lista() || !footage.es_mapa()) return false;
    for (const Valor& v : votos.elementos()) {
        if (!v.es_lista() || v.tamano() < 3 || !v[0].es_texto() || !v[1].es_numero()) continue;
        const Valor e = footage.obtener(v[0].como_texto());
        const Valor t0 = e.es_mapa() ? e.obtener("recording_start_time") : Valor();
        if (!t0.es_numero() || e.obtener("time_source") == Valor("mtime") || v[2].numero_o(0.0) < MIN_NITIDEZ_UNICO)
            continue;
        if (std::fabs(t0.como_real() - v[1].como_real() - epoch) > TOL_VOTO_S) return true;
    }
    return false;
}

// A voice file with no clip confirmed, beside the finely synchronised `fuente`: each clip over the span its start
// may take, the seconds lost at the split counted, searched with the seconds of the file next to the split.
void buscar_en_lo_perdido(Valor& fichas, const Valor& footage, const Sentido& s, double ppm, CacheAudio& cache,
                          Valor* memo, const std::optional<std::set<std::string>>& solo) {
    Valor& destino = fichas[s.destino];
    const Valor epoch_fuente = mapa_de(fichas[s.fuente], "sincronia").obtener("epoch");
    if (!epoch_fuente.es_numero() || !footage.es_mapa()) return;
    const double estimado = epoch_fuente.como_real() + s.desfase, dur = largo_de(destino);
    const double ritmo = 1.0 + ppm * 1e-6;
    // The file's seconds beside the split: its start in a file that follows, its end in one that precedes.
    const double tramo = std::min(dur, ANCHO_CORTO_S), desde_archivo = s.desfase > 0.0 ? 0.0 : dur - tramo;
    const double lo = s.desfase > 0.0 ? estimado : estimado - TOL_CONTINUIDAD_S;
    const double hi = s.desfase > 0.0 ? estimado + TOL_CONTINUIDAD_S : estimado;
    const bool con_memo = memo && memo->es_mapa();
    for (const auto& [clip, e] : footage.entradas()) {
        const Valor t0 = e.es_mapa() ? e.obtener("recording_start_time") : Valor();
        if (!e.es_mapa() || e.obtener("type") != Valor("video") || !t0.es_numero() ||
            e.obtener("time_source") == Valor("mtime") || (solo && !solo->count(clip)))
            continue;
        const double dur_clip = mapa_de(e, "metadata").obtener("duration_seconds").numero_o(0.0);
        // The stretch's clip seconds at the earliest and the latest start; a clip it cannot meet is not read.
        const double c_lo = lo - t0.como_real() + desde_archivo / ritmo, c_hi = hi - t0.como_real() + desde_archivo / ritmo;
        if (c_hi + tramo / ritmo <= 0.0 || (dur_clip > 0.0 && c_lo >= dur_clip)) continue;
        const std::string clave = herramientas::json_texto(Valor::lista(
            {"en_lo_perdido", s.destino, clip, herramientas::redondear(estimado, 6), herramientas::redondear(ppm, 3)}));
        Valor medida;
        if (con_memo && memo->contiene(clave)) {
            medida = (*memo)[clave];
        } else {
            const auto cam = cache.cargar(clip);
            const auto pro = cache.cargar(s.destino);
            if (cam && pro) {
                const auto i0 = std::min(pro->size(), static_cast<std::size_t>(std::llround(desde_archivo * FS)));
                const auto i1 = std::min(pro->size(), i0 + static_cast<std::size_t>(std::llround(tramo * FS)));
                const auto parte = std::span<const float>(*pro).subspan(i0, i1 - i0);
                if (const auto c = inicio_en_el_clip(*cam, parte, c_lo, c_hi, ppm))
                    // Clip second 0 in the file's seconds.
                    medida = herramientas::redondear(desde_archivo - *c * ritmo, 6);
            }
            if (con_memo) memo->poner(clave, medida);
        }
        if (!medida.es_numero()) continue;
        const double epoch = t0.como_real() - medida.como_real();
        if (otro_voto_lo_contradice(destino, footage, epoch)) continue;
        if (!destino.obtener("sincronia").es_mapa())
            destino.poner("sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}}));
        Valor& sinc = destino["sincronia"];
        if (!sinc.obtener("por_clip").es_mapa()) sinc.poner("por_clip", Valor::mapa());
        sinc["por_clip"].poner(clip, Valor::mapa({{"pos_s", medida},
                                                  {"ok", true},
                                                  {"motivo", "continuidad con " + nombre(s.fuente) + ", medida"},
                                                  {"deriva_ppm", herramientas::redondear(ppm, 3)}}));
        sinc.poner("deriva_heredada_ppm", ppm);
        if (!sinc.obtener("epoch").es_numero()) sinc.poner("epoch", epoch);
        if (!colocado(destino)) anclar_por_su_sonido(destino, epoch, s.desfase, s.fuente);
    }
}

}  // namespace

void medir_a_deriva_de_la_cadena(Valor& fichas, const Valor& footage,
                                 const std::vector<std::pair<std::string, std::string>>& pares, CacheAudio& cache,
                                 Valor* memo, const std::optional<std::set<std::string>>& solo) {
    if (!fichas.es_mapa() || pares.empty()) return;
    // Each file's drift from its nearest finely synchronised file, one neighbour further each pass.
    std::map<std::string, double> reloj;
    for (const auto& [ruta, f] : fichas.entradas())
        if (_fino(f) && deriva_de(f) != 0.0) reloj[ruta] = deriva_de(f);
    for (std::size_t paso = 0; paso < pares.size(); ++paso) {
        std::map<std::string, double> nuevos;
        for (const auto& par : pares) {
            if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
            for (const Sentido& s : sentidos(par, fichas))
                if (reloj.count(s.fuente) && !reloj.count(s.destino) && !nuevos.count(s.destino))
                    nuevos[s.destino] = reloj[s.fuente];
        }
        if (nuevos.empty()) break;
        reloj.insert(nuevos.begin(), nuevos.end());
    }
    // A file beside a fine one with nothing confirmed yet: its own sound over what the split may have lost.
    for (const auto& par : pares) {
        if (!fichas.contiene(par.first) || !fichas.contiene(par.second)) continue;
        for (const Sentido& s : sentidos(par, fichas)) {
            const Valor& d = fichas[s.destino];
            if (!_fino(fichas[s.fuente]) || !reloj.count(s.fuente) || _fino(d) ||
                d.obtener("clase") != Valor(CLASE_VOZ) || !clips_sincronizados(d).vacio())
                continue;
            buscar_en_lo_perdido(fichas, footage, s, reloj[s.fuente], cache, memo, solo);
        }
    }
    const bool con_memo = memo && memo->es_mapa();
    for (const auto& [ruta, ppm] : reloj) {
        Valor& f = fichas[ruta];
        if (_fino(f)) continue;
        const Valor pc = mapa_de(mapa_de(f, "sincronia"), "por_clip");
        std::optional<double> epoch;
        for (const auto& [clip, e] : pc.entradas()) {
            // A clip read in pieces around lost audio keeps the pieces' own measurement.
            if (!e.es_mapa() || e.obtener("ok") != Valor(true) || !e.obtener("pos_s").es_numero() ||
                e.contiene("tramos") || (solo && !solo->count(clip)))
                continue;
            const double pos = e["pos_s"].como_real();
            const Valor a_la_deriva = herramientas::redondear(ppm, 3);
            const Valor t0 = footage.es_mapa() && footage.obtener(clip).es_mapa()
                                 ? footage[clip].obtener("recording_start_time")
                                 : Valor();
            const bool con_hora = t0.es_numero() && footage[clip].obtener("time_source") != Valor("mtime");
            // Measured at this drift already (an earlier pass or run): it stands as it is.
            if (e.obtener("deriva_ppm") == a_la_deriva) {
                if (!epoch && con_hora) epoch = t0.como_real() - pos;
                continue;
            }
            const std::string clave = herramientas::json_texto(Valor::lista(
                {"a_deriva", ruta, clip, herramientas::redondear(pos, 6), herramientas::redondear(ppm, 3)}));
            Valor medida;
            if (con_memo && memo->contiene(clave)) {
                medida = (*memo)[clave];
            } else {
                const auto cam = cache.cargar(clip);
                const auto pro = cache.cargar(ruta);
                if (cam && pro)
                    if (const auto p = posicion_a_deriva(*cam, *pro, pos, ppm)) medida = herramientas::redondear(*p, 6);
                if (con_memo) memo->poner(clave, medida);
            }
            if (!medida.es_numero()) continue;
            Valor& sinc = f["sincronia"];
            Valor& entrada = sinc["por_clip"][clip];
            entrada.poner("pos_s", medida);
            entrada.poner("deriva_ppm", a_la_deriva);
            sinc.poner("deriva_heredada_ppm", ppm);
            if (!epoch && con_hora) epoch = t0.como_real() - medida.como_real();
        }
        // The file's start is where its own sound put it, on the records that say where it starts (a line that
        // placed nothing keeps saying so).
        if (!epoch) continue;
        if (f["sincronia"].obtener("estado") == Valor("aproximado")) f["sincronia"].poner("epoch", *epoch);
        if (colocado(f)) f["anclaje"].poner("epoch", *epoch);
    }
}

}  // namespace vion::soundbench
