// The review table document: its files, cameras, rows and sections, built whole from the project folder.
#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "core/ajustes.h"
#include "core/proyecto.h"
#include "plan/cutlist.h"
#include "plan/rechazos.h"
#include "plan/rescates.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"

namespace vion::mesa {

namespace {

// A side file that reads but holds another shape than its readers expect is damaged: the table fails naming it
// (the last one published stays).
Valor mapa_de(const fs::path& f, bool nulo_vale = false) {
    const Valor v = _json(f, Valor::mapa());
    if (v.es_mapa() || (nulo_vale && v.es_nulo())) return v;
    throw proyecto::registro_danado(f.filename().string());
}

// The same for a record the table can do without (the clocks, which the next analysis writes again): a damaged
// one is left out, and said.
Valor mapa_o(const fs::path& f) {
    const Valor v = _json(f, Valor::mapa());
    if (v.es_mapa() || v.es_nulo()) return v;
    std::cout << "  [Mesa] " << f.filename().string() << " no es un objeto JSON: se ignora" << std::endl;
    return Valor();
}

bool es_foto(const Valor& e) { return e.obtener("type") == Valor("photo"); }

// The footage record as the table reads it: each entry without its scene records and what only the analysis and
// the cut read of it (their clock hours, warnings, reactions and build time), far less than the whole record. It
// is read at every publication, every few seconds while a card of thousands of clips is analysed, beside the
// analysis's own records. The scenes give a clip's length where its metadata does not: a record holding such an
// entry is read whole. Unreadable or damaged as `mapa_de` says it.
Valor fa_de_la_tabla(const fs::path& f) {
    Valor v;
    try {
        v = herramientas::json_leer_de_cada_sin(plataforma::leer_texto(f),
                                                {"scenes", "hora_meta", "time_warnings", "audio_events", "analyzed_at"});
    } catch (const std::system_error&) {
        v = Valor::mapa();
    } catch (const std::invalid_argument&) {
        v = Valor::mapa();
    }
    if (!v.es_mapa()) throw proyecto::registro_danado(f.filename().string());
    for (const auto& [k, e] : v.entradas()) {
        if (!e.es_mapa()) continue;
        const Valor meta = e.obtener("metadata");
        const Valor* dur = meta.es_mapa() ? meta.buscar("duration_seconds") : nullptr;
        if (!dur || !dur->verdad()) return mapa_de(f);
    }
    return v;
}

}  // namespace

Valor _fotos_en_corte(const Valor& plan, const Valor& fa) {
    double s = 0;
    const Valor tl = plan.es_mapa() ? plan.obtener("timeline") : Valor();
    if (tl.es_lista())
        for (const Valor& x : tl.elementos()) {
            const Valor vf = x.obtener("video_file");
            const bool foto = x.obtener("is_photo").verdad() || (vf.es_texto() && es_foto(fa.obtener(vf.como_texto())));
            // A still stacked over another shot adds nothing to the sequence's length.
            if (!foto || x.obtener("stack_ref").es_texto() || x.obtener("track", Valor(0)).entero_o(0) != 0) continue;
            const Valor a = x.obtener("start"), b = x.obtener("end");
            if (a.es_numero() && b.es_numero() && b.como_real() > a.como_real()) s += b.como_real() - a.como_real();
        }
    return Valor(herramientas::redondear(s, 3));
}

std::int64_t _fotos_contadas(const Valor& plan, const Valor& fa) {
    std::int64_t n = 0;
    const Valor tl = plan.es_mapa() ? plan.obtener("timeline") : Valor();
    if (tl.es_lista())
        for (const Valor& x : tl.elementos()) {
            const Valor vf = x.obtener("video_file");
            if (x.obtener("is_photo").verdad() || (vf.es_texto() && es_foto(fa.obtener(vf.como_texto())))) ++n;
        }
    return n;
}

Valor _planos_del_plan(const Valor& plan, const std::set<std::string>& enteros, const Valor& idx, double dur_min) {
    Valor filas = Valor::lista();
    auto plano = [&](const Valor& x, bool e, std::initializer_list<std::pair<std::string, Valor>> campos) {
        const std::string vf = x["video_file"].como_texto();
        const double s = x["start"].como_real(), f = x["end"].como_real();
        const Valor* puntaje = x.buscar("puntaje");
        Valor fila = Valor::mapa({
            {"id", hoja::clave(vf, s, f)},
            {"a", idx[vf]},
            {"i", herramientas::redondear(s, 3)},
            {"f", herramientas::redondear(f, 3)},
            {"e", e},
            {"prot", x.obtener("prot").verdad()},
            {"r", ajustes::migrar_r(x.obtener("r"))},
            {"rs", x.obtener("rs")},
            {"sc", puntaje ? *puntaje : x.obtener("score")},
            {"provisorio", false},
            {"carpeta", Valor()},
            {"frase", Valor()},
            {"frase_en", Valor()},
            {"distancia", Valor()},
            {"o", Valor()},
            {"h", false},
            {"g", Valor()},
            {"mot", Valor()},
            {"ex", Valor()},
            {"corto", false},
            {"exento", false},
        });
        for (const auto& [k, v] : campos) fila.poner(k, v);
        filas.agregar(fila);
    };
    const Valor timeline = plan.obtener("timeline");
    // The angles the plan stacks above a speech's main piece go with it, as the sequence places them: each row says
    // which piece it stands over (that of the last piece of its reference file on the base track, the sequence's
    // own rule) and where in the block it starts; the main piece says where it starts in the block.
    std::map<std::string, std::string> base_de;
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos()) {
            const Valor vf = x.obtener("video_file");
            if (!vf.es_texto() || !x.obtener("start").es_numero() || !x.obtener("end").es_numero()) continue;
            if (x.obtener("track", Valor(0)).entero_o(0) != 0 || x.obtener("stack_ref").es_texto()) continue;
            base_de[vf.como_texto()] = hoja::clave(vf.como_texto(), x["start"].como_real(), x["end"].como_real());
        }
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos()) {
            const Valor vf = x.obtener("video_file");
            if (!vf.es_texto() || !idx.contiene(vf.como_texto())) continue;
            const bool h = x.obtener("is_speech") == Valor(true) || enteros.count(vf.como_texto());
            const Valor dm = x.obtener("discurso_usuario");
            if (dm.verdad())
                plano(x, true, {{"o", x.obtener("order")}, {"h", h}, {"exento", !x.contiene("puntaje")}, {"dm", dm}});
            else
                plano(x, true, {{"o", x.obtener("order")}, {"h", h}, {"exento", !x.contiene("puntaje")}});
            Valor& fila = filas.elementos().back();
            const Valor ref = x.obtener("stack_ref");
            // A file that continues the main piece's take stands after it on the base track (`pista` 0).
            if (ref.es_texto()) {
                const auto b = base_de.find(ref.como_texto());
                const Valor delta = x.obtener("timeline_start_delta_s");
                if (b != base_de.end() && delta.es_numero()) {
                    fila.poner("sobre", b->second);
                    fila.poner("en_bloque", herramientas::redondear(delta.como_real(), 3));
                    // The sequence's track: where angles overlap, the one on the highest track is what plays.
                    fila.poner("pista", x.obtener("track").entero_o(0));
                }
            } else if (const Valor lead = x.obtener("block_lead_s"); lead.es_numero()) {
                fila.poner("en_bloque", herramientas::redondear(lead.como_real(), 3));
            }
        }
    const Valor listados = proyecto::descartes_listados(plan);
    for (const Valor& x : listados.elementos()) {
        const Valor vf = x.obtener("video_file");
        if (!vf.es_texto() || !idx.contiene(vf.como_texto())) continue;
        const Valor q = x.obtener("quality");
        const Valor razon = x.obtener("reason");
        Valor mot;
        if (razon == Valor("ventana_mala"))
            mot = x.obtener("detail");
        else if (q.es_nulo() || q == Valor("good"))
            mot = razon;
        else
            mot = q;
        const bool corto = x.obtener("corto").verdad() ||
                           (q == Valor("too_short") && x["end"].como_real() - x["start"].como_real() < dur_min);
        const Valor rot = rechazos::rotulo(x);
        plano(x, false,
              {{"carpeta", rot.obtener("carpeta")},
               {"frase", rot.obtener("frase")},
               {"frase_en", rechazos::frase(x, "en")},
               {"distancia", rot.obtener("distancia")},
               {"g", rechazos::grupo(x)},
               {"mot", mot},
               {"ex", x.obtener("exceso")},
               {"corto", corto},
               {"exento", razon == Valor("quitado_usuario") && !x.contiene("puntaje")}});
    }
    return filas;
}

Valor provisorios(const curvas::Curva& curva, const std::string& video, const Valor& escenas, const Valor& skill) {
    const double lmax = skill["max_clip_duration"].como_real();
    const double lmin = skill["min_clip_duration"].como_real();
    Valor piezas = Valor::lista();
    if (!escenas.es_lista()) return piezas;
    for (const Valor& sc : escenas.elementos()) {
        const double a = sc["start_time"].como_real(), b = sc["end_time"].como_real();
        const Valor mov = sc.obtener("motion_score");
        const std::optional<double> motion = mov.es_numero() ? std::optional<double>(mov.como_real()) : std::nullopt;
        std::vector<std::pair<double, double>> tramos;
        const auto n = static_cast<std::int64_t>((b - a) / lmax + 1e-9);
        for (std::int64_t k = 0; k < n; ++k)
            tramos.emplace_back(a + static_cast<double>(k) * lmax, a + static_cast<double>(k + 1) * lmax);
        const double resto = a + static_cast<double>(n) * lmax;
        if (b - resto >= lmin - 1e-9) tramos.emplace_back(resto, b);
        for (const auto& [i, f] : tramos) {
            Valor r = cutlist::_razones(curvas::perfil_desde_curva(curva, i, f), video, motion);
            r.poner("exi", 1.0);
            piezas.agregar(Valor::mapa({{"id", hoja::clave(video, i, f)},
                                        {"i", herramientas::redondear(i, 3)},
                                        {"f", herramientas::redondear(f, 3)},
                                        {"e", _provisorio_dentro(r)},
                                        {"o", Valor()},
                                        {"h", false},
                                        {"prot", false},
                                        {"g", Valor()},
                                        {"mot", Valor()},
                                        {"ex", Valor()},
                                        {"r", r},
                                        {"corto", false},
                                        {"exento", false},
                                        {"sc", Valor()},
                                        {"m", Valor()},
                                        {"provisorio", true}}));
        }
    }
    return piezas;
}

Valor generar(const fs::path& d, const Valor* analisis) {
    // 1-4: the record, the side files, the plan and the provisional rows.
    const Valor p = proyecto::leer(d);
    // A record given is the caller's: the entries below are added to a copy of its map, never to its entries.
    Valor fa = analisis && analisis->es_mapa() ? analisis->copia() : fa_de_la_tabla(d / "footage_analysis.json");
    const Valor medios = medios::leer(d);
    const Valor relojes = mapa_o(d / "relojes.json");
    const Valor plan = proyecto::plan_valido(d);
    const Valor prov = plan.es_nulo() ? mapa_de(d / "provisorios.json") : Valor::mapa();

    // 5-6: cameras and files.
    const std::vector<std::string> ids = proyecto::ids_camaras(p);
    std::map<std::string, std::int64_t> cam_i;
    for (std::size_t i = 0; i < ids.size(); ++i) cam_i.emplace(ids[i], static_cast<std::int64_t>(i));
    std::set<std::string> conjunto;
    for (const auto& [k, e] : fa.entradas())
        if (e.es_mapa() && !es_foto(e)) conjunto.insert(k);
    for (const auto& [k, v] : prov.entradas()) conjunto.insert(k);
    std::vector<std::string> rutas(conjunto.begin(), conjunto.end());
    std::stable_sort(rutas.begin(), rutas.end(), [](const std::string& a, const std::string& b) {
        return plataforma::orden_ruta(a) < plataforma::orden_ruta(b);
    });

    // 7: files waiting for their analysis get an entry in memory only.
    std::vector<std::string> nuevos;
    for (const auto& r : rutas)
        if (!fa.contiene(r)) nuevos.push_back(r);
    if (!nuevos.empty()) {
        // Of each clip's cached read only its metadata: its scenes are most of the file.
        const Valor escenas = [&] {
            const fs::path f = d / "escenas_cache.json";
            const Valor v = herramientas::leer_json_miembros_o(f, {"meta"}, Valor::mapa(), true);
            if (v.es_mapa()) return v;
            throw proyecto::registro_danado(f.filename().string());
        }();
        const Valor cola = mapa_de(d / "cola_meta.json");
        const Valor camaras_p = p.obtener("camaras");
        for (const auto& r : nuevos) {
            const Valor q = cola.obtener(r).es_mapa() ? cola.obtener(r) : Valor::mapa();
            const Valor meta = escenas.obtener(r).obtener("meta");
            Valor metadata = Valor::mapa();
            if (meta.verdad())
                metadata = meta;
            else if (q.contiene("duration_seconds"))
                metadata.poner("duration_seconds", q["duration_seconds"]);
            fa.poner(r, Valor::mapa({{"camera_id", _camara_nueva(r, camaras_p, ids)},
                                     {"metadata", metadata},
                                     {"recording_start_time", q.obtener("recording_start_time")}}));
        }
    }

    // 8-9: the file numbers and entries.
    Valor idx = Valor::mapa();
    for (std::size_t i = 0; i < rutas.size(); ++i) idx.poner(rutas[i], static_cast<std::int64_t>(i));
    auto vigente = [&](const std::string& r, const Valor& m) {
        const Valor giro = fa.obtener(r).obtener("metadata").obtener("video_rotation");
        try {
            return m.obtener("clave") == Valor(medios::clave(r, static_cast<int>(giro.entero_o(0))));
        } catch (const fs::filesystem_error&) {
            // A disk that is not there keeps its viewer copy and waveform.
            return true;
        }
    };
    auto archivo = [&](const std::string& r) {
        const Valor e = fa.obtener(r);
        const Valor m = medios.obtener(r).es_mapa() ? medios.obtener(r) : Valor::mapa();
        std::error_code ec;
        std::string estado;
        if (!fs::exists(r, ec))
            estado = "falta";
        else if (!plan.es_nulo())
            estado = "listo";
        else if (prov.contiene(r) && !prov[r].es_nulo())
            estado = "provisorio";
        else
            estado = "cola";
        const bool ok = vigente(r, m);
        const Valor cam = e.obtener("camera_id");
        Valor c;
        if (cam.es_texto())
            if (auto it = cam_i.find(cam.como_texto()); it != cam_i.end()) c = it->second;
        Valor fila = Valor::mapa({{"n", _nombre(r)},
                                  {"ruta", r},
                                  {"c", c},
                                  {"t", e.obtener("recording_start_time")},
                                  {"d", e.obtener("metadata").obtener("duration_seconds")},
                                  {"estado", estado},
                                  {"proxy", ok ? m.obtener("proxy") : Valor()},
                                  {"onda", ok ? m.obtener("onda") : Valor()},
                                  {"tec", m.obtener("tec")}});
        // What the analysis found wrong with the file itself: it has no picture (a sound file), none of its picture
        // could be read, or its frames end before its header says (a copy cut short). The list says so instead of
        // "ready".
        const Valor meta = e.obtener("metadata");
        if (meta.obtener("sin_imagen").verdad())
            fila.poner("falla", "sin_imagen");
        else if (meta.obtener("ilegible").verdad())
            fila.poner("falla", "ilegible");
        else if (meta.obtener("incompleto").verdad())
            fila.poner("falla", "incompleto");
        return fila;
    };
    Valor archivos = Valor::lista();
    for (const auto& r : rutas) archivos.agregar(archivo(r));

    // 10-13: rows, thumbnails and pins.
    const double dur_min = _dur_min();
    Valor planos = Valor::lista();
    if (!plan.es_nulo()) {
        planos = _planos_del_plan(plan, proyecto::camaras_y_enteros(d).second, idx, dur_min);
    } else {
        for (const auto& [a, filas] : prov.entradas()) {
            if (!idx.contiene(a) || !filas.es_lista()) continue;
            for (const Valor& x : filas.elementos()) {
                Valor fila = x.copia();
                fila.poner("a", idx[a]);
                planos.agregar(fila);
            }
        }
    }
    const auto ref = hoja::refs(d);
    for (Valor& fila : planos.elementos()) fila.poner("m", ref(fila["id"].como_texto()));
    const Valor pins = _chinchetas(d, plan, archivos, planos);
    for (Valor& fila : planos.elementos()) fila.poner("fijado", pins.obtener(fila["id"].como_texto()));

    // 14-16: speeches, linked audio, and the speech each shot row belongs to.
    Valor discursos = _discursos(d, idx, plan, fa);
    auto [enlazados, extra, suyos] = _enlazados(d, idx, discursos, plan, fa);
    Valor dc = Valor::mapa();
    for (const Valor& fila : discursos.elementos()) {
        const Valor as = fila.obtener("archivos");
        if (as.es_lista())
            for (const Valor& a : as.elementos()) dc.poner(herramientas::clave_de(a), fila.obtener("id"));
    }
    for (Valor& fila : planos.elementos()) {
        const Valor v = dc.obtener(herramientas::clave_de(fila["a"]));
        if (v.verdad()) fila.poner("dc", v);
    }

    // 17-18: the build stamp and the cameras.
    const Valor sello = plan.es_nulo() ? Valor() : _sello(d);
    const Valor relojes_camaras = relojes.es_mapa() && !relojes.vacio() && relojes.obtener("camaras").es_lista()
                                      ? relojes.obtener("camaras")
                                      : Valor::lista();
    Valor camaras = Valor::lista();
    const Valor camaras_p = p.obtener("camaras");
    if (camaras_p.es_lista())
        for (std::size_t i = 0; i < camaras_p.tamano(); ++i) {
            std::vector<Valor> modelos;
            // Files without a recording time are timed by their file date (a copy's, often months off): their
            // clock's correction is no camera running ahead or behind, and the workbench says so.
            std::size_t con_fecha = 0, sin_hora = 0;
            for (const Valor& a : archivos.elementos())
                if (a["c"] == Valor(static_cast<std::int64_t>(i)) && a["c"].es_entero()) {
                    modelos.push_back(medios.obtener(a["ruta"].como_texto()).obtener("tec").obtener("modelo"));
                    const Valor fuente = fa.obtener(a["ruta"].como_texto()).obtener("time_source");
                    if (!fuente.es_texto()) continue;
                    ++con_fecha;
                    if (fuente == Valor("mtime")) ++sin_hora;
                }
            const Valor reloj = i < relojes_camaras.tamano()
                                    ? relojes_camaras[i]
                                    : Valor::mapa({{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}});
            Valor cam = Valor::mapa({{"nombre", camaras_p[i].obtener("nombre")}, {"modelo", _modelo(modelos)}, {"reloj", reloj}});
            if (con_fecha > 0 && sin_hora == con_fecha) cam.poner("sin_hora", true);
            camaras.agregar(cam);
        }

    // 19: the document.
    const Valor hora = relojes.es_mapa() ? relojes.obtener("camara_hora") : Valor();
    Valor doc = Valor::mapa({
        {"version", VERSION},
        {"esquema", ESQUEMA},
        {"proyecto", p.obtener("nombre")},
        {"camaras", camaras},
        {"revisar", _revisar(d, fa, plan, camaras, idx)},
        {"camara_hora", hora.es_entero() ? hora : Valor(0)},
        {"motivo", relojes.es_mapa() ? relojes.obtener("motivo") : Valor()},
        {"durMin", dur_min},
        {"ajustes", plan.es_nulo() ? ajustes::leer(d)["controles"] : _controles_del_armado(d, plan, sello)},
        {"archivos", archivos},
        {"planos", planos},
        {"mic", _mic(d)},
        {"discursos", discursos},
        {"discursos_buscados", _discursos_buscados(d, p)},
        {"microfonos", _microfonos(plan, idx, discursos, extra, suyos)},
        {"enlazados", enlazados},
        {"sin_razones", _sin_razones(planos)},
        {"visor_en_pausa", p.obtener("visor_en_pausa").verdad()},
        {"armado_de", sello},
    });
    // The stills the cut plays: the table has no row for them, yet the cut's length counts them as the sequence does.
    if (const Valor fotos = _fotos_en_corte(plan, fa); fotos.como_real() > 0) doc.poner("fotos_s", fotos);
    // And their number: the chosen fragments the workbench counts are the summary's, stills in.
    if (const std::int64_t n = _fotos_contadas(plan, fa); n > 0) doc.poner("fotos_n", n);
    // Only where it holds: the search had nothing to read in the project's language.
    // It asks for a hand step, so it is also one more thing to review while the table has no speech: neither found
    // (a recorder's words can still find one) nor marked by hand.
    if (const Valor idioma = _discursos_sin_reconocedor(d, p); idioma.es_texto()) {
        doc.poner("discursos_sin_reconocedor", idioma);
        if (discursos.vacio()) doc["revisar"].agregar(Valor::mapa({{"c", "discursos_sin_reconocedor"}, {"n", idioma}}));
    }
    return doc;
}

std::map<std::string, std::pair<Valor, std::string>> indice(const fs::path& d) {
    std::map<std::string, std::pair<Valor, std::string>> out;
    try {
        const Valor m = herramientas::json_leer(plataforma::leer_texto(d / ARCHIVO));
        const Valor& archivos = m["archivos"];
        for (const Valor& fila : m["planos"].elementos()) {
            const Valor& a = fila["a"];
            if (!a.es_entero()) return {};
            const std::int64_t n = a.como_entero();
            if (n < 0 || n >= static_cast<std::int64_t>(archivos.tamano())) return {};
            out[fila["id"].como_texto()] = {fila, archivos[n]["ruta"].como_texto()};
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

Valor rescates_vigentes(const fs::path& d) {
    const Valor m = generar(d);
    const Valor plan = proyecto::plan_valido(d);
    std::vector<std::string> rutas;
    for (const Valor& a : m["archivos"].elementos()) rutas.push_back(a["ruta"].como_texto());
    std::set<std::string> ids;
    for (const Valor& p : m["planos"].elementos()) ids.insert(p["id"].como_texto());
    std::vector<std::pair<Valor, std::string>> pares;
    for (auto& par : _unidos(plan))
        if (ids.count(hoja::clave(par.first["video_file"].como_texto(), par.first["start"].como_real(),
                                  par.first["end"].como_real())))
            pares.push_back(par);
    Valor out = Valor::lista();
    // As the build laid them: an older stretch sends only what no later decision took over.
    const Valor guardados = rescates::resueltos(rescates::leer(d));
    for (const Valor& r : guardados.elementos())
        if (_rescate_vigente(r, m["planos"], rutas, pares)) out.agregar(r);
    return out;
}

}  // namespace vion::mesa
