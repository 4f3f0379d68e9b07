// What the build adds to the audio results before it places microphones on the cut: the voice shots the analysis
// did not foresee, measured against every microphone that covers them, and the pieces of hand-marked speeches placed
// from a measured neighbour. Both only add; a pair with an entry is never measured again, a copy that exists is
// never rewritten, and what another writer stored meanwhile is folded in just before the save.
#include <cmath>
#include <system_error>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/plataforma.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// One null value that outlives its callers, so that a lookup returning a reference has something
// to refer to when it finds nothing.
const Valor& nulo() {
    static const Valor v;
    return v;
}

// Gives null unless v is a map and its k is one too. Calls can therefore be nested over a record
// with missing levels, and one es_mapa test on the result covers the whole path.
Valor mapa_o_nada(const Valor& v, std::string_view k) {
    const Valor x = v.es_mapa() ? v.obtener(k) : Valor();
    return x.es_mapa() ? x : Valor();
}

// A document that cannot be read or parsed gives nullopt instead of an exception; the callers then
// return without writing.
std::optional<Valor> leer_doc(const fs::path& ruta) {
    try {
        return herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// NaN and infinity count as no number, so they do not reach the position sums below.
std::optional<double> numero(const Valor& v) {
    if (v.es_numero() && std::isfinite(v.como_real())) return v.como_real();
    return std::nullopt;
}

// The error_code overload keeps a failed query from throwing; a path that cannot be checked counts
// as absent.
bool existe(const std::string& ruta) {
    std::error_code ec;
    return !ruta.empty() && fs::exists(ruta, ec);
}

// The record's `sincronia` with a `por_clip`, created as an approximate line without epoch when missing.
Valor asegurar_por_clip(Valor& ficha) {
    Valor s = ficha.obtener("sincronia");
    if (!s.es_mapa()) {
        s = Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}});
        ficha.poner("sincronia", s);
    }
    Valor pc = s.obtener("por_clip");
    if (!pc.es_mapa()) {
        pc = Valor::mapa();
        s.poner("por_clip", pc);
    }
    // The value handed back shares its storage with the record: what a caller puts in it lands in
    // ficha without being stored again.
    return pc;
}

// The file's first sample on the day's clock: its fine sync line's epoch, else its anchoring's.
std::optional<double> epoch_de(const Valor& ficha, bool solo_fino) {
    const Valor s = mapa_o_nada(ficha, "sincronia");
    if (s.es_mapa() && (!solo_fino || s.obtener("estado") == Valor("fino")))
        if (auto e = numero(s.obtener("epoch")); e && *e != 0.0) return e;
    // Reached when the sync line is missing, is not fine although solo_fino asks for it, or holds
    // no usable epoch, zero included. The anchoring's epoch is only tested for being finite, so it
    // may itself be zero.
    return numero(mapa_o_nada(ficha, "anclaje").obtener("epoch"));
}

// Whether `audio_corregido` names a copy other than the recording itself.
bool con_copia_propia(const Valor& ficha, const std::string& ruta) {
    // Equal text settles it without touching the disk; otherwise equivalent recognises two
    // spellings of one file. If that query fails, for example because a file is gone, it answers
    // false and the name counts as a separate copy.
    const Valor a = ficha.obtener("audio_corregido");
    if (!a.es_texto() || a.como_texto().empty()) return false;
    if (a.como_texto() == ruta) return false;
    std::error_code ec;
    return !fs::equivalent(a.como_texto(), ruta, ec);
}

// Not the plain opposite of con_copia_propia: with no audio_corregido both are false.
bool es_la_grabacion(const Valor& ficha, const std::string& ruta) {
    const Valor a = ficha.obtener("audio_corregido");
    return a.es_texto() && !a.como_texto().empty() && !con_copia_propia(ficha, ruta);
}

std::set<std::string> claves_de(const Valor& mapa) {
    std::set<std::string> out;
    if (mapa.es_mapa())
        for (const auto& [k, v] : mapa.entradas()) out.insert(k);
    return out;
}

// A recording with clips still to measure. Each name in faltan was found in tabla first, which is
// why the measuring loop can use at() without a test.
struct Pendiente {
    std::string ruta;
    double epoch;
    std::map<std::string, std::pair<double, double>> tabla;  // clip -> start, length
    std::vector<std::string> faltan;
};

// The save that ends a build writer: the merge with what another writer stored and the write in one lock scope.
void guardar_sumando(const fs::path& d, Valor& archivos, const Valor& doc, std::int64_t version) {
    const Valor ca = doc.obtener("carpeta_audio");
    // Taken before the stored file is read again: a writer that saved between that read and this
    // write would otherwise lose its entries.
    BloqueoResultados bloqueo(d);
    sumar_lo_escrito(d, archivos, version);
    guardar_soundbench(d, archivos, ca.es_texto() ? std::optional<std::string>(ca.como_texto()) : std::nullopt,
                       version, doc.obtener("parcial").verdad());
}

}  // namespace

// Replaceable steps, shared by the whole process. A member left empty makes the code below use the
// stage's own function instead.
ServiciosCompletar& servicios_completar() {
    static ServiciosCompletar s;
    return s;
}

// Turns a measurement made on a stretch of the recording into one on the whole file. With base
// 120, a pos_s of 3.5 becomes 123.5, and the third value of each tramo moves by the same 120 while
// the first two stay. The list is built anew, so r keeps its own. Each tramo must have at least
// three values.
Valor a_absoluto(const Valor& r, double base) {
    Valor out = r.copia();
    if (auto p = numero(r.obtener("pos_s"))) out.poner("pos_s", herramientas::redondear(*p + base, 6));
    const Valor tramos = r.obtener("tramos");
    if (tramos.es_lista() && !tramos.vacio()) {
        Valor nuevos = Valor::lista();
        for (const Valor& t : tramos.elementos())
            nuevos.agregar(Valor::lista({t[0], t[1], herramientas::redondear(t[2].como_real() + base, 6)}));
        out.poner("tramos", nuevos);
    }
    return out;
}

// Folds the stored results into fichas, in place. It does nothing unless the stored document has
// this same version, and it looks only at files that fichas already holds: a file found only on
// disk is not added.
void sumar_lo_escrito(const fs::path& d, Valor& fichas, std::int64_t version) {
    if (!fichas.es_mapa()) return;
    const auto doc = leer_doc(d / ARCHIVO_RESULTADOS);
    if (!doc || !doc->es_mapa()) return;
    const Valor v = doc->obtener("version");
    if (!v.es_entero() || v.como_entero() != version) return;
    const Valor guardadas = doc->obtener("archivos");
    if (!guardadas.es_mapa()) return;
    for (auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa()) continue;
        const Valor g = guardadas.obtener(ruta);
        if (!g.es_mapa()) continue;
        const Valor gpc = mapa_o_nada(mapa_o_nada(g, "sincronia"), "por_clip");
        if (gpc.es_mapa())
            for (const auto& [clip, e] : gpc.entradas()) {
                // Looked up again for each clip, because asegurar_por_clip may have created the
                // map for the one before.
                const Valor pc = mapa_o_nada(mapa_o_nada(f, "sincronia"), "por_clip");
                const Valor m = pc.es_mapa() ? pc.obtener(clip) : Valor();
                // A stored entry fills a gap. It replaces an entry already here only if it is
                // confirmed and marked de_fondo while ours is neither confirmed nor pending; so a
                // confirmed measurement of ours stays, whatever the disk says.
                const bool tomar = m.es_nulo() || (e.obtener("ok").verdad() && e.obtener("de_fondo").verdad() &&
                                                   !m.obtener("ok").verdad() && !m.obtener("pendiente").verdad());
                if (tomar) asegurar_por_clip(f).poner(clip, e);
            }
        // The copy's name travels with the values stored beside it, since they belong to that copy
        // and not to another. Having a copy now, the record drops its note of a failed one.
        if (!f.obtener("audio_corregido").verdad() && g.obtener("audio_corregido").verdad()) {
            f.poner("audio_corregido", g.obtener("audio_corregido"));
            if (g.contiene("factor_copia")) f.poner("factor_copia", g.obtener("factor_copia"));
            if (g.contiene("cabeza_copia_s")) f.poner("cabeza_copia_s", g.obtener("cabeza_copia_s"));
            if (g.contiene("tramo_copia_s")) f.poner("tramo_copia_s", g.obtener("tramo_copia_s"));
            f.borrar("copia_fallo");
        }
    }
}

// Gives the records without the clip entries and copies that a build marked as its own. A record
// with no such mark goes into the result as it is; for the others the record, its sincronia and
// its por_clip are rebuilt, so the caller's fichas do not change.
Valor sin_lo_del_armado(const Valor& fichas) {
    if (!fichas.es_mapa()) return fichas;
    Valor out = Valor::mapa();
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa()) {
            out.poner(ruta, f);
            continue;
        }
        const Valor pc = mapa_o_nada(mapa_o_nada(f, "sincronia"), "por_clip");
        bool propias = false;
        if (pc.es_mapa())
            for (const auto& [clip, e] : pc.entradas()) propias = propias || (e.es_mapa() && e.obtener(AL_ARMAR).verdad());
        const bool copia = f.obtener(COPIA_AL_ARMAR).verdad();
        if (!propias && !copia) {
            out.poner(ruta, f);
            continue;
        }
        Valor g = f.copia();
        if (propias) {
            Valor s = f.obtener("sincronia").copia();
            Valor quedan = Valor::mapa();
            for (const auto& [clip, e] : pc.entradas())
                if (!(e.es_mapa() && e.obtener(AL_ARMAR).verdad())) quedan.poner(clip, e);
            s.poner("por_clip", quedan);
            g.poner("sincronia", s);
        }
        if (copia)
            for (const char* k : {"audio_corregido", "factor_copia", "cabeza_copia_s", COPIA_AL_ARMAR.data()}) g.borrar(k);
        out.poner(ruta, g);
    }
    return out;
}

// Finds the missing pairs, measures them, hands the confirmed ones on to chained files and
// duplicates, makes the copies now needed and saves. The result counts the measurements, failed
// ones included; it can be 0 although the file was saved, when only a copy was missing.
std::int64_t completar_planos_de_voz(const fs::path& d, const Valor& timeline, const ConVoz& con_voz) {
    const auto doc = leer_doc(d / ARCHIVO_RESULTADOS);
    const auto footage = leer_doc(d / "footage_analysis.json");
    if (!doc || !footage || !doc->es_mapa()) return 0;
    Valor archivos = doc->obtener("archivos");
    if (!dicho::leible(doc->obtener("version")) || !archivos.es_mapa() || archivos.vacio()) return 0;
    const std::int64_t version = doc->obtener("version").como_entero();
    const Valor analisis = footage->es_mapa() ? *footage : Valor::mapa();
    // Called by a build (with its cut), what it measures and copies is marked as the build's own.
    const bool marcar = !timeline.es_nulo();

    // The clips that may take a microphone: voice shots for voice recordings, speeches for the others.
    std::set<std::string> voz, habla;
    // Given a cut, a speech enters both sets and a shot accepted by con_voz only voz. A timeline
    // that is neither null nor a list leaves both sets empty.
    if (!timeline.es_nulo()) {
        if (timeline.es_lista())
            for (const Valor& e : timeline.elementos()) {
                if (!e.es_mapa() || !e.obtener("video_file").es_texto()) continue;
                const std::string vf = e.obtener("video_file").como_texto();
                if (e.obtener("is_speech").verdad()) {
                    voz.insert(vf);
                    habla.insert(vf);
                } else if (con_voz && con_voz(e)) {
                    voz.insert(vf);
                }
            }
    } else {
        if (auto v = clips_de_voz(d)) voz = *v;
        if (auto h = clips_de_voz(d, false)) habla = *h;
    }

    const ServiciosCompletar& sv = servicios_completar();
    std::vector<ClipEnReloj> todos;  // every clip with its length, for the chain passing
    std::shared_ptr<const std::vector<ClipEnReloj>> base_tabla;
    std::vector<Pendiente> pendientes;
    for (const auto& [ruta, f] : archivos.entradas()) {
        if (!f.es_mapa()) continue;
        // Duplicates are left out here because they take their primary's entries further down,
        // moved to their own clock.
        if (f.obtener("duplicado_de").verdad() || f.obtener("clase") == Valor(CLASE_VACIO) ||
            mapa_o_nada(f, "anclaje").obtener("estado") != Valor("anclado"))
            continue;
        const auto epoch = epoch_de(f, true);
        if (!epoch || *epoch == 0.0) continue;
        Pendiente p{ruta, *epoch, {}, {}};
        // Built at most once, for the first recording that gets this far, and then shared by the
        // rest.
        if (!base_tabla && !sv.clips_de) base_tabla = tabla_de_clips(analisis);
        const auto tabla = sv.clips_de ? sv.clips_de(f, analisis) : *_clips_de(f, analisis, base_tabla);
        if (todos.empty()) todos = tabla;
        // A clip without a start or a length cannot be placed and stays out; of two rows for one
        // clip the first is kept.
        for (const ClipEnReloj& c : tabla)
            if (c.t0 && c.dur) p.tabla.emplace(c.clip, std::pair{*c.t0, *c.dur});
        const Valor pc = mapa_o_nada(mapa_o_nada(f, "sincronia"), "por_clip");
        const double dur_s = numero(f.obtener("duracion_s")).value_or(0.0);
        for (const std::string& c : f.obtener("clase") == Valor(CLASE_VOZ) ? voz : habla) {
            const auto it = p.tabla.find(c);
            // Any entry stops the clip here, a failed one too: presence is what counts, not the
            // outcome.
            if (it == p.tabla.end() || (pc.es_mapa() && pc.contiene(c))) continue;
            if (_medible(p.epoch, dur_s, it->second.first, it->second.second)) p.faltan.push_back(c);
        }
        if (!p.faltan.empty()) pendientes.push_back(std::move(p));
    }
    // A recording the analysis placed but copied for none of its clips (none was a voice shot then) that now places
    // one: a speech marked by hand after the analysis plays it only once its copy exists. A clip with no sound of its
    // own that the clocks put in the recording counts: the recording is all the sound it has.
    const auto falta_copia = [&](const Valor& f) {
        if (!f.es_mapa() || f.obtener("audio_corregido").verdad()) return false;
        const std::set<std::string>& suyos = f.obtener("clase") == Valor(CLASE_VOZ) ? voz : habla;
        for (const std::string& c : claves_de(clips_sincronizados(f)))
            if (suyos.count(c)) return true;
        for (const std::string& c : claves_de(mapa_o_nada(mapa_o_nada(f, "sincronia"), "por_reloj")))
            if (suyos.count(c)) return true;
        return false;
    };
    bool sin_copia = false;
    for (const auto& [ruta, f] : archivos.entradas()) sin_copia = sin_copia || falta_copia(f);
    if (pendientes.empty() && !sin_copia) return 0;

    std::int64_t n = 0;
    std::map<std::string, std::set<std::string>> nuevos, antes;
    std::set<std::string> con_saltos;
    // What each file had confirmed before any measuring. The copy step compares against it to see
    // which files gained a clip, so it has to be taken before the loop below.
    for (const auto& [ruta, f] : archivos.entradas())
        if (f.es_mapa()) antes[ruta] = claves_de(clips_sincronizados(f));
    CacheCamaras cache;
    // Room on both sides of the expected place, the sum of the search distances, so that the
    // stretch read contains wherever the searches may look.
    const double margen = BUSQUEDA_CLIP_S + BUSQUEDA_S + HEREDADO_RADIO_S;
    for (const Pendiente& p : pendientes) {
        if (!existe(p.ruta)) continue;
        Valor f = archivos[p.ruta];
        Valor por_clip = asegurar_por_clip(f);
        // Read only after asegurar_por_clip, which may just have created it; por_clip and
        // sincronia both write through to the record in archivos.
        Valor sincronia = f.obtener("sincronia");
        const bool copia = con_copia_propia(f, p.ruta), es_voz = f.obtener("clase") == Valor(CLASE_VOZ);
        for (const std::string& clip : p.faltan) {
            if (!existe(clip)) continue;
            const auto [t0, dur] = p.tabla.at(clip);
            // Where the clip should start inside the recording: a clip at 5130.7 on the day's
            // clock, in a file whose first sample is at 5000, is expected at 130.7 s.
            const double off0 = t0 - p.epoch;
            // Only the stretch the clip's search reaches: a recorder of hours at 16 kHz is most of a gigabyte. A
            // voice recording's stretch starts on a whole second, where the stage's own reads start, so that its
            // samples are those of the whole file's decode.
            const double base = es_voz ? std::floor(std::max(0.0, off0 - margen)) : std::max(0.0, off0 - margen);
            // Were the margin 20 s, a 10 s clip expected at 130.7 would be read from 110.7 for 50
            // s, or in a voice recording from 110 up to 161, so 51 s. Near the file's start base
            // stops at 0 and the stretch is shorter: expected at 5, it is 35 s.
            const double largo = es_voz ? std::ceil(off0 + dur + margen) - base : off0 - base + dur + margen;
            const std::optional<std::vector<float>> tramo = pcm(p.ruta, base, largo);
            // Nothing is stored when the microphone cannot be read, so a later build tries the
            // pair again; a camera that cannot be read does leave a failed entry below.
            if (!tramo) continue;
            const std::vector<float>* pro = &*tramo;
            const auto cam = pcm_de_camara(clip, FS, &cache);
            Valor medida;
            if (cam) {
                // The expected place is given relative to the stretch, and the answer is moved
                // back to the file's own time.
                medida = a_absoluto(medir_clip(*cam, *pro, off0 - base), base);
            } else {
                medida = Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", motivos_clip::AUDIO_ILEGIBLE}});
            }
            ++n;
            const bool ok = medida.obtener("ok") == Valor(true);
            if (!es_voz && ok) {
                const auto pos = numero(medida.obtener("pos_s"));
                // A recording that is not a voice one must pass a stricter test: one position, no
                // jumps, and picos_unicos agreeing on it. Otherwise the entry is kept with its
                // position but no longer counts as confirmed.
                if (medida.obtener("tramos").verdad() || !pos || !picos_unicos(*cam, *pro, *pos - base)) {
                    medida = medida.copia();
                    medida.poner("ok", false);
                    medida.poner("motivo", motivos_clip::VOZ_DISPERSA);
                }
            }
            bool salto_nuevo = false;
            if (medida.obtener("ok") == Valor(true)) {
                // Jumps this clip shows are compared with those already known for the file; one is
                // new when no known jump lies within TOL_MISMO_SALTO_S of it.
                const Valor propios = saltos_del_archivo(Valor::mapa({{clip, medida}}));
                const Valor conocidos = sincronia.obtener("saltos");
                for (const Valor& s : propios.elementos()) {
                    bool lejos = true;
                    if (conocidos.es_lista())
                        for (const Valor& k : conocidos.elementos())
                            if (k.es_lista() && !k.vacio() && k[0].es_numero() &&
                                std::abs(s[0].como_real() - k[0].como_real()) <= TOL_MISMO_SALTO_S)
                                lejos = false;
                    salto_nuevo = salto_nuevo || lejos;
                }
            }
            if (salto_nuevo && copia) {
                // Filling the silence in a copy already sent would shift every later speech in it.
                Valor e = Valor::mapa({{"pos_s", Valor()},
                                       {"ok", false},
                                       {"pendiente", true},
                                       {"motivo", motivos_clip::PERDIO_AUDIO}});
                if (marcar) e.poner(AL_ARMAR, true);
                por_clip.poner(clip, e);
                // Leaves before nuevos is touched: a pending clip is not passed to neighbours or
                // duplicates.
                continue;
            }
            if (marcar) {
                medida = medida.copia();
                medida.poner(AL_ARMAR, true);
            }
            por_clip.poner(clip, medida);
            if (salto_nuevo) {
                // Worked out again from all the file's clips, so it must follow the line that
                // stores this one. The next clip of the same file is then compared with the
                // updated list.
                sincronia.poner("saltos", saltos_del_archivo(por_clip));
                con_saltos.insert(p.ruta);
            }
            if (medida.obtener("ok") == Valor(true)) nuevos[p.ruta].insert(clip);
        }
    }
    // Every pending pair was skipped for a missing or unreadable file and no copy is owed, so
    // there is nothing to save.
    if (n == 0 && !sin_copia) return 0;

    // A clip newly confirmed in one file of a split recording passes to the neighbouring file that covers it too.
    if (!nuevos.empty()) {
        std::map<std::string, double> largo;
        for (const ClipEnReloj& c : todos) largo[c.clip] = c.dur.value_or(0.0);
        // Limits the passing to clips confirmed in this run; older ones are not tried again.
        std::set<std::string> solo;
        for (const auto& [r, s] : nuevos) solo.insert(s.begin(), s.end());
        // Both replacements must be set; with only one of them the stage's own pair of functions
        // runs.
        if (sv.archivos_encadenados && sv.pasar_clips) {
            const Valor pares = sv.archivos_encadenados(archivos);
            if (pares.es_lista() && !pares.vacio()) sv.pasar_clips(archivos, analisis, pares, largo, solo);
        } else if (const auto pares = archivos_encadenados(archivos); !pares.empty()) {
            // The stage's own passing: a fresh tried set and cache, no memo, only the clips just measured.
            Probados probados;
            CacheAudio cache;
            _pasar_clips(archivos, analisis, pares, largo, probados, cache, nullptr, solo);
        }
    }

    // A shot newly measured where a recording hears only another voice is placed by its clock, as the stage does.
    if (n > 0) poner_por_otras_grabaciones(archivos);

    // Backup twins and duplicates take their primary's new entries at their own clock.
    for (auto& [ruta_t, t] : archivos.entradas()) {
        if (!t.es_mapa() || !t.obtener("duplicado_de").es_texto()) continue;
        const std::string prim = t.obtener("duplicado_de").como_texto();
        const auto nv = nuevos.find(prim);
        if (nv == nuevos.end() || !archivos.obtener(prim).es_mapa()) continue;
        const Valor fp = archivos[prim];
        const auto ep = epoch_de(fp, false), et = epoch_de(t, false);
        if (!ep || !et) continue;
        // Difference between the two clocks: if the primary starts at 1000 and the twin at 998,
        // lag is 2, and a clip at 50 s in the primary is at 52 s in the twin.
        const double lag = *ep - *et;
        Valor pct = asegurar_por_clip(t);
        const Valor pcp = mapa_o_nada(mapa_o_nada(fp, "sincronia"), "por_clip");
        for (const std::string& clip : nv->second) {
            // What the twin already has for a clip stays, even if it failed.
            if (pct.contiene(clip) || !pcp.es_mapa() || !pcp.obtener(clip).es_mapa()) continue;
            // A deep copy, because the tramos are changed in place below and a shared list would
            // shift the primary's as well.
            Valor e = pcp.obtener(clip).profunda();
            if (auto pos = numero(e.obtener("pos_s"))) e.poner("pos_s", herramientas::redondear(*pos + lag, 6));
            if (e.obtener("tramos").es_lista())
                for (Valor& tr : e["tramos"].elementos())
                    if (tr.es_lista() && tr.tamano() >= 3 && tr[2].es_numero())
                        tr[2] = herramientas::redondear(tr[2].como_real() + lag, 6);
            pct.poner(clip, e);
        }
        // The twin's jumps are replaced by the primary's on the twin's clock. Adding the twin to
        // con_saltos lets the copy step treat it like a file measured here.
        if (con_saltos.count(prim)) {
            Valor saltos = Valor::lista();
            const Valor sp = mapa_o_nada(fp, "sincronia").obtener("saltos");
            if (sp.es_lista())
                for (const Valor& s : sp.elementos())
                    if (s.es_lista() && s.tamano() >= 2 && s[0].es_numero())
                        saltos.agregar(Valor::lista({herramientas::redondear(s[0].como_real() + lag, 4), s[1]}));
            t["sincronia"].poner("saltos", saltos);
            con_saltos.insert(ruta_t);
        }
    }

    // Folded in before choosing what to copy, so a copy that another writer stored meanwhile is
    // not made twice. The save folds again, for whatever arrives while the copies are being made.
    sumar_lo_escrito(d, archivos, version);

    // Copies for the files that now play a clip confirmed one by one and have none; a file playing the recording
    // itself whose jumps changed needs a real copy too, or its later clips would play out of sync.
    Valor copiar = Valor::mapa();
    for (const auto& [ruta, f] : archivos.entradas()) {
        if (!f.es_mapa()) continue;
        bool falta = falta_copia(f);
        if (!f.obtener("audio_corregido").verdad()) {
            const auto& previos = antes[ruta];
            for (const std::string& c : claves_de(clips_sincronizados(f)))
                if (!previos.count(c)) falta = true;
        } else if (con_saltos.count(ruta) && es_la_grabacion(f, ruta)) {
            falta = true;
        }
        if (falta) copiar.poner(ruta, f);
    }
    if (!copiar.vacio()) {
        // Noted before the copies are made, so that only a file that had none, and has one
        // afterwards, is marked as copied by the build. A file whose audio_corregido was the
        // recording itself is not marked.
        std::set<std::string> sin_copia_aun;
        for (const auto& [ruta, f] : copiar.entradas())
            if (!f.obtener("audio_corregido").verdad()) sin_copia_aun.insert(ruta);
        if (sv.preparar_copias)
            sv.preparar_copias(copiar, d / CARPETA_SALIDA, archivos);
        else
            preparar_copias(copiar, d / CARPETA_SALIDA, std::nullopt, archivos);
        if (marcar)
            for (const std::string& ruta : sin_copia_aun)
                if (Valor* x = archivos.buscar(ruta); x && x->es_mapa() && x->obtener("audio_corregido").verdad())
                    x->poner(COPIA_AL_ARMAR, true);
    }

    guardar_sumando(d, archivos, *doc, version);
    if (n > 0) _aviso(std::to_string(n) + " plano(s) de voz medidos contra su micrófono al armar");
    return n;
}

// Places unmeasured pieces of a speech from a measured piece beside them, one recording at a time.
// A piece confirmed here serves the next at once, so a run of pieces is filled forwards in one
// call. Backwards it goes one step: of A, B and C with only C measured, B is placed now and A not
// before another call.
std::int64_t heredar_de_vecinos(const fs::path& d, const Valor& registros) {
    const auto doc = leer_doc(d / ARCHIVO_RESULTADOS);
    const auto footage = leer_doc(d / "footage_analysis.json");
    if (!doc || !footage || !doc->es_mapa()) return 0;
    Valor archivos = doc->obtener("archivos");
    if (!dicho::leible(doc->obtener("version")) || !archivos.es_mapa() || archivos.vacio()) return 0;
    const std::int64_t version = doc->obtener("version").como_entero();
    const Valor analisis = footage->es_mapa() ? *footage : Valor::mapa();

    const auto entrada = [&](const std::string& v) -> const Valor& {
        const Valor* e = analisis.buscar(v);
        return e && e->es_mapa() ? *e : nulo();
    };
    const auto inicio = [&](const std::string& v) { return numero(entrada(v).obtener("recording_start_time")); };
    const auto largo = [&](const std::string& v) {
        return numero(mapa_o_nada(entrada(v), "metadata").obtener("duration_seconds")).value_or(0.0);
    };
    // Tolerance for this clip: its own frame length, but not less than CUADRO_S, which also serves
    // when the frame rate is unknown.
    const auto cuadro = [&](const std::string& v) {
        const double fps = numero(mapa_o_nada(entrada(v), "metadata").obtener("fps")).value_or(0.0);
        return fps > 0 ? std::max(CUADRO_S, 1.0 / fps) : CUADRO_S;
    };

    std::int64_t cuenta = 0;
    bool cambiado = false;
    CacheCamaras cache;
    for (auto& [ruta, f] : archivos.entradas()) {
        if (!f.es_mapa() || f.obtener("duplicado_de").verdad() || f.obtener("clase") == Valor(CLASE_VACIO) ||
            !existe(ruta))
            continue;
        const Valor s = mapa_o_nada(f, "sincronia");
        Valor pc = mapa_o_nada(s, "por_clip");
        // With no entries yet, pc is a loose map that is tied to the record only at the first
        // confirmed piece; a recording that confirms nothing gains no sincronia.
        const bool suelto = !pc.es_mapa() || pc.vacio();
        if (suelto) pc = Valor::mapa();
        bool unido = !suelto;
        // Measured: a closing entry with a position and no jumps inside it.
        const auto medido = [&](const std::string& c) -> std::optional<double> {
            const Valor e = pc.obtener(c);
            if (!e.es_mapa() || e.obtener("ok") != Valor(true) || e.obtener("tramos").verdad()) return std::nullopt;
            return numero(e.obtener("pos_s"));
        };
        if (!registros.es_lista()) continue;
        for (const Valor& reg : registros.elementos()) {
            const Valor piezas = reg.es_mapa() ? reg.obtener("piezas") : Valor();
            if (!piezas.es_lista()) continue;
            // Only pieces with a start time enter, which is what allows inicio to be dereferenced
            // below. Neighbours are counted in this list, so a piece left out does not separate
            // the two around it.
            std::vector<std::string> lista;
            for (const Valor& p : piezas.elementos())
                if (p.es_mapa() && p.obtener("video_file").es_texto() &&
                    inicio(p.obtener("video_file").como_texto()))
                    lista.push_back(p.obtener("video_file").como_texto());
            for (std::size_t i = 0; i < lista.size(); ++i) {
                const std::string& c = lista[i];
                if (medido(c) || largo(c) < MIN_PEDAZO_CORTO_S || !existe(c)) continue;
                std::optional<std::string> vecino;
                // The piece before is preferred; the one after is used only when that one is not
                // measured.
                if (i > 0 && medido(lista[i - 1])) vecino = lista[i - 1];
                else if (i + 1 < lista.size() && medido(lista[i + 1])) vecino = lista[i + 1];
                if (!vecino) continue;
                const double pos_v = *medido(*vecino);
                // Identifies an attempt by neighbour, neighbour's position and rule. While all
                // three are the same a noted failure is not repeated; a change in any of them
                // opens the piece to a new try.
                const Valor intento = Valor::lista({*vecino, pc.obtener(*vecino).obtener("pos_s"), REGLA_HEREDADO});
                const Valor previa = pc.obtener(c);
                if (previa.es_mapa() && previa.obtener("heredado_intento") == intento) continue;
                // The distance between the two clips on the clock is carried into the recording: a
                // neighbour at 40 s that started at 1000 puts a piece started at 1012 at 52 s.
                // This is only where to look; _confirmar_heredado must find it there.
                const double h = pos_v + *inicio(c) - *inicio(*vecino);
                std::optional<double> pos;
                if (const auto cam = pcm_de_camara(c, FS, &cache))
                    pos = _confirmar_heredado(*cam, ruta, h, FS, cuadro(c));
                const auto debil = previa.es_mapa() ? numero(previa.obtener("pos_s")) : std::nullopt;
                bool pisa = false;
                // A place that runs into a measured neighbour by more than a frame is refused.
                // After a 12 s piece at 40 s, with a tolerance of 0.04, anything before 51.96
                // overlaps.
                if (pos) {
                    if (i > 0)
                        if (auto pa = medido(lista[i - 1]); pa && *pos < *pa + largo(lista[i - 1]) - cuadro(c))
                            pisa = true;
                    if (i + 1 < lista.size())
                        if (auto pb = medido(lista[i + 1]); pb && *pos + largo(c) > *pb + cuadro(c)) pisa = true;
                }
                // Also refused when an earlier position of the same piece disagrees by more than
                // CUADRO_S. The attempt is noted only on an entry that exists; a piece with none
                // is tried again on the next call.
                if (!pos || pisa || (debil && std::abs(*pos - *debil) > CUADRO_S)) {
                    if (previa.es_mapa()) {
                        Valor e = previa;  // shares the stored entry
                        e.poner("heredado_intento", intento);
                        cambiado = true;
                    }
                    continue;
                }
                pc.poner(c, Valor::mapa({{"pos_s", herramientas::redondear(*pos, 6)},
                                         {"ok", true},
                                         {"motivo", ""},
                                         {"heredado", Valor::mapa({{"de", *vecino},
                                                                    {"buscado_s", herramientas::redondear(h, 3)}})},
                                         {std::string(AL_ARMAR), true}}));
                // Ties the loose map to the record once; later pieces reach the record through the
                // shared pc.
                if (!unido) {
                    Valor sc = f.obtener("sincronia");
                    if (!sc.es_mapa()) {
                        sc = Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}});
                        f.poner("sincronia", sc);
                    }
                    sc.poner("por_clip", pc);
                    unido = true;
                }
                ++cuenta;
                cambiado = true;
            }
        }
    }
    // Saved even when no piece was confirmed, if a failed attempt was noted, or the same search
    // would be repeated at the next build.
    if (cambiado) guardar_sumando(d, archivos, *doc, version);
    if (cuenta > 0)
        _aviso(std::to_string(cuenta) +
               " pedazo(s) de un discurso marcado a mano con el micrófono confirmado desde su vecino");
    return cuenta;
}

}  // namespace vion::soundbench
