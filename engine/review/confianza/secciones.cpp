// The cameras, speech angles and microphones sections of the trust report.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "export/sequencer.h"
#include "review/confianza/interno.h"

namespace vion::confianza {

namespace fs = std::filesystem;

namespace {

// Whether two paths name the same file (the same text, or one file reached two ways).
bool misma_ruta(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// A number that counts as set; anything else (absent, null, 0, a text) is none.
bool numero_set(const Valor& x) { return x.es_numero() && x.verdad(); }

// The cameras with a speech block whose angles were stacked by their own audio: the speech's moment measured
// directly, which holds whatever the precision of the camera's clock.
std::set<std::string> camaras_apiladas_por_audio(const Valor& plan) {
    std::set<std::string> out;
    const Valor tl = plan.obtener("timeline");
    if (!tl.verdad()) return out;
    auto camara = [](const Valor& c) {
        const Valor id = c.obtener("camera_id");
        return id.es_texto() ? id.como_texto() : std::string();
    };
    for (const Valor& c : tl.elementos()) {
        const Valor ref = c.obtener("stack_ref");
        const Valor m = c.obtener("sync_metodo");
        if (!ref.verdad() || !m.verdad() || m == Valor("reloj")) continue;
        out.insert(camara(c));
        for (const Valor& x : tl.elementos())
            if (x.obtener("video_file") == ref && !x.obtener("stack_ref").verdad()) out.insert(camara(x));
    }
    out.erase(std::string());
    return out;
}

}  // namespace

// ---- Cameras --------------------------------------------------------------------------------------------------

namespace {
std::int64_t puntos_de(const Valor& conf, const Valor& med) {
    return herramientas::redondear((conf.es_numero() ? conf.como_real() : 0.0) * med.como_real());
}
}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> puntos_confirmados(const Valor& x) {
    if (!x.es_mapa() || x.obtener("metodo") != Valor("audio") || x.obtener("precision") != Valor("fina") ||
        x.obtener("revisar").verdad())
        return std::nullopt;
    const Valor med = x.obtener("mediciones");
    if (!numero_set(med)) return std::nullopt;
    return std::pair{puntos_de(x.obtener("confianza"), med), herramientas::redondear(med.como_real())};
}

void camaras(const fs::path& d, const Valor& p, const Valor& sinc, Valor& filas_por_seccion, Valor& datos,
             const Valor& plan) {
    const std::set<std::string> apiladas = camaras_apiladas_por_audio(plan);
    // Cameras whose files carry no recording time are timed by their file dates (a copy's, often months off): the
    // correction that places them is no clock running ahead or behind, and a figure of days would say it is.
    std::set<std::string> sin_hora;
    {
        std::map<std::string, std::pair<int, int>> fechas;  // camera: files with a time source, those by file date
        const Valor fa = herramientas::leer_json_o(d / "footage_analysis.json");
        if (fa.es_mapa())
            for (const auto& [ruta, e] : fa.entradas()) {
                if (!e.es_mapa() || !e.obtener("camera_id").es_texto() || !e.obtener("time_source").es_texto()) continue;
                auto& [con, por_copia] = fechas[e["camera_id"].como_texto()];
                ++con;
                por_copia += e["time_source"] == Valor("mtime");
            }
        for (const auto& [c, n] : fechas)
            if (n.first > 0 && n.second == n.first) sin_hora.insert(c);
    }
    const std::vector<std::string> ids = proyecto::ids_camaras(p);
    std::vector<Valor> nombres;
    const Valor lista_camaras = p.obtener("camaras", Valor::lista());
    for (const Valor& c : lista_camaras.elementos()) nombres.push_back(c.obtener("nombre"));

    // A record of another shape than the clock result's counts as no result.
    const bool hay = sinc.es_mapa() && sinc.verdad();
    const Valor cams = hay ? sinc.obtener("camaras") : Valor();

    auto nombre_cam = [&](const Valor& c) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (c.es_texto() && c.como_texto() == ids[i])
                return t("cam", {Valor(letra(static_cast<std::int64_t>(i))), i < nombres.size() ? nombres[i] : Valor()});
        return t("cam", {Valor("?"), c});
    };
    // The camera sentence of key `k` for the camera named `nc` in each language.
    auto frase = [](std::string_view k, const Valor& nc) {
        const Valor es[] = {nc["es"]}, en_[] = {nc["en"]};
        return dos(en("es", k, es), en("en", k, en_));
    };

    Valor filas = Valor::lista();
    std::int64_t sincronizadas = 0;
    if (ids.size() <= 1) {
        filas.agregar(fila("neutro", t("unaCamara")));
    } else if (!hay || !cams.es_mapa()) {
        filas.agregar(fila("atento", t("sinSincronia")));
    } else {
        const Valor hora = sinc.obtener("camara_hora");
        const Valor m = sinc.obtener("motivo");
        const std::string mot =
            m.es_texto() && !m.como_texto().empty() && hay_clave("motivo." + m.como_texto()) ? m.como_texto() : "mas_filmo";
        const Valor nh = nombre_cam(hora);
        {
            const Valor es[] = {nh["es"], Valor(en("es", "motivo." + mot))};
            const Valor en_[] = {nh["en"], Valor(en("en", "motivo." + mot))};
            filas.agregar(fila("neutro", dos(en("es", "hora", es), en("en", "hora", en_))));
        }
        sincronizadas = 1;
        for (const std::string& c : ids) {
            const Valor* x = cams.buscar(c);
            if ((hora.es_texto() && hora.como_texto() == c) || !x || !x->es_mapa()) continue;
            const Valor nc = nombre_cam(Valor(c));
            const Valor met = x->obtener("metodo");
            const Valor corr = x->obtener("corr");
            const Valor correccion = x->obtener("fecha_reiniciada") == Valor(true) ? t("fechaReiniciada")
                                     : sin_hora.count(c) ? t("sinHora")
                                                         : t("correccion", {Valor(numero_set(corr) ? corr.como_real() : 0.0)});
            const std::string metodo = met.es_texto() ? met.como_texto() : "";
            if (metodo == "audio") {
                const Valor prec = x->obtener("precision");
                const Valor med = x->obtener("mediciones");
                const bool con_m = numero_set(med);
                const Valor conf = x->obtener("confianza");
                const std::int64_t k = con_m ? puntos_de(conf, med) : 0;
                const Valor cuenta = con_m ? t("mediciones", {Valor(k), med}) : Valor();
                if (x->obtener("revisar").verdad()) {
                    filas.agregar(fila("atento", frase("audioDudosa", nc), unir({correccion, cuenta})));
                } else if (prec == Valor("fina") && x->obtener("grabadora").es_texto()) {
                    // Placed through a recorder that heard it and a synced camera: the points counted are that
                    // recording's, not the camera's own sound against the others.
                    const std::string gr = x->obtener("grabadora").como_texto();
                    const auto nombres = soundbench::nombres_de_grabaciones(soundbench::leer_soundbench(d));
                    const Valor g(nombres.count(gr) ? nombres.at(gr) : nombre(gr));
                    const Valor es[] = {nc["es"], g}, en_[] = {nc["en"], g};
                    filas.agregar(fila("ok",
                                       unir({dos(en("es", "audioGrabadora", es), en("en", "audioGrabadora", en_)),
                                             con_m ? t("confirmadaGrabadora", {Valor(k), med}) : Valor()}),
                                       unir({correccion, cuenta})));
                    ++sincronizadas;
                } else if (prec == Valor("fina")) {
                    filas.agregar(fila("ok", unir({frase("audioFina", nc), con_m ? t("confirmada", {Valor(k), med}) : Valor()}),
                                       unir({correccion, cuenta})));
                    ++sincronizadas;
                } else if (prec == Valor("segundo")) {
                    // Its speeches' own audio stacked them: "not for stacking angles" would contradict the angles row.
                    filas.agregar(fila("neutro", frase(apiladas.count(c) ? "audioSegundoApilado" : "audioSegundo", nc),
                                       correccion));
                } else {
                    filas.agregar(fila("neutro", frase("audioViejo", nc), correccion));
                }
            } else if (metodo == "manual") {
                const Valor aut = x->obtener("auto");
                Valor automatica;
                if (aut.es_mapa() && aut.verdad()) {
                    const Valor ca = aut.obtener("corr");
                    if (ca.es_numero()) automatica = t("manualAuto", {Valor(ca.como_real())});
                }
                filas.agregar(fila("neutro", frase("manual", nc), unir({correccion, automatica})));
            } else if (metodo == "red") {
                filas.agregar(fila(x->obtener("revisar").verdad() ? "atento" : "neutro", frase("red", nc), correccion));
            } else if (metodo == "zona") {
                filas.agregar(fila("atento", frase("zona", nc), correccion));
            } else {
                filas.agregar(fila("atento", frase(x->obtener("secuencia").verdad() ? "secuencia" : "propio", nc)));
            }
        }
    }

    Valor detalle = Valor::mapa();
    if (cams.es_mapa()) {
        for (const auto& [c, x] : cams.entradas()) {
            if (!x.es_mapa()) continue;
            Valor r = Valor::mapa();
            for (const auto& [k, y] : x.entradas())
                if (k == "metodo" || k == "corr" || k == "confianza" || k == "revisar" || k == "secuencia" ||
                    k == "ventanas" || k == "mediciones" || k == "precision")
                    r.poner(k, y);
            detalle.poner(c, r);
        }
    }
    filas_por_seccion.poner("camaras", filas);
    datos.poner("camaras", Valor::mapa({{"total", static_cast<std::int64_t>(ids.size())},
                                        {"sincronizadas", sincronizadas},
                                        {"camara_hora", hay ? sinc.obtener("camara_hora") : Valor()},
                                        {"motivo", hay ? sinc.obtener("motivo") : Valor()},
                                        {"detalle", detalle}}));
}

// ---- Speech angles --------------------------------------------------------------------------------------------

Seccion angulos(const Valor& plan, const Valor& p, const std::map<std::string, std::string>& grabaciones,
                const Valor& discursos) {
    std::vector<std::pair<std::string, std::vector<Valor>>> grupos;
    const Valor tl = plan.obtener("timeline");
    // A speech named as the speeches panel names it, by its camera as the user named it, with its file: in each
    // language ("Canon A (C0001.MP4)"); by its file alone without the project's cameras.
    const std::vector<std::string> ids = p.es_mapa() ? proyecto::ids_camaras(p) : std::vector<std::string>();
    const auto nombre_discurso = [&](const std::string& ref) {
        const std::string archivo = nombre(ref);
        Valor cam;
        if (tl.es_lista())
            for (const Valor& c : tl.elementos())
                if (c.obtener("video_file") == Valor(ref) && c.obtener("camera_id").es_texto()) {
                    cam = c["camera_id"];
                    break;
                }
        const auto i = cam.es_texto() ? std::find(ids.begin(), ids.end(), cam.como_texto()) - ids.begin() : -1;
        if (i < 0 || static_cast<std::size_t>(i) >= ids.size()) return dos(archivo, archivo);
        const Valor camaras = p.obtener("camaras");
        const Valor n = camaras.es_lista() && static_cast<std::size_t>(i) < camaras.tamano() ? camaras[i].obtener("nombre") : Valor();
        const Valor nc = t("cam", {Valor(letra(i)), n});
        return dos(nc["es"].como_texto() + " (" + archivo + ")", nc["en"].como_texto() + " (" + archivo + ")");
    };
    // The sentence `k` of a speech named `nd` in each language, with the rest of its figures.
    const auto de_discurso = [](std::string_view k, const Valor& nd, std::initializer_list<Valor> resto) {
        std::vector<Valor> es = {nd["es"]}, en_ = {nd["en"]};
        es.insert(es.end(), resto.begin(), resto.end());
        en_.insert(en_.end(), resto.begin(), resto.end());
        return dos(en("es", k, Args(es.data(), es.size())), en("en", k, Args(en_.data(), en_.size())));
    };
    if (tl.verdad()) {
        for (const Valor& c : tl.elementos()) {
            const Valor ref = c.obtener("stack_ref");
            if (!ref.verdad()) continue;
            const std::string k = s(ref);
            auto it = std::find_if(grupos.begin(), grupos.end(), [&](const auto& g) { return g.first == k; });
            if (it == grupos.end()) {
                grupos.push_back({k, {}});
                it = std::prev(grupos.end());
            }
            it->second.push_back(c);
        }
    }
    // An angle measured against a speech and left out of its stack still plays: the cut then shows that moment
    // once more from that camera, so the report says so.
    std::vector<Valor> solos;
    if (tl.verdad())
        for (const Valor& c : tl.elementos())
            if (c.obtener("is_speech").verdad() && !c.obtener("stack_ref").verdad() &&
                c.obtener("sync_confianza").es_numero()) {
                const Valor f = c.obtener("video_file");
                if (std::find(solos.begin(), solos.end(), f) == solos.end()) solos.push_back(f);
            }
    Valor filas = Valor::lista();
    std::int64_t apilados = 0;
    // The camera of a clip, or its file where the plan names none: an angle is a camera, so a camera's file
    // stacked in several pieces, or its take split over consecutive files, is one angle.
    const auto camara_de = [](const Valor& c) {
        const Valor cam = c.obtener("camera_id");
        return cam.es_texto() && !cam.como_texto().empty() ? Valor("cam:" + cam.como_texto()) : c.obtener("video_file");
    };
    for (const auto& [ref, cs] : grupos) {
        Valor propia = Valor(ref);
        if (tl.es_lista())
            for (const Valor& c : tl.elementos())
                if (c.obtener("video_file") == Valor(ref)) {
                    propia = camara_de(c);
                    break;
                }
        // `otras`: the other cameras stacked (the angles); `ficheros`: the files of the stack, to find the speech's row.
        std::vector<Valor> otras, ficheros, por_reloj, por_grabadora;
        std::vector<double> audio;
        // The recordings that tied angles to the speech, and the clips of those ties that only the clocks place.
        std::set<std::string> grabadoras, relojes;
        for (const Valor& c : cs) {
            // A file that goes on with the main shot's take on the base track is that shot, no other angle.
            if (const Valor pista = c.obtener("track"); pista.es_numero() && pista.entero_o(0) == 0) continue;
            if (const Valor v = c.obtener("video_file"); std::find(ficheros.begin(), ficheros.end(), v) == ficheros.end())
                ficheros.push_back(v);
            // The speech's own camera filming on in another file is the speech, not another angle.
            const Valor f = camara_de(c);
            if (f == propia) continue;
            if (std::find(otras.begin(), otras.end(), f) == otras.end()) otras.push_back(f);
            const Valor m = c.obtener("sync_metodo");
            if (m == Valor("microfono")) {
                // Tied by a recorder's line, not matched by the cameras' own sound: no match figure of its own.
                if (std::find(por_grabadora.begin(), por_grabadora.end(), f) == por_grabadora.end())
                    por_grabadora.push_back(f);
                if (const Valor g = c.obtener("sync_grabadora"); g.es_texto()) {
                    const auto n = grabaciones.find(g.como_texto());
                    grabadoras.insert(n != grabaciones.end() ? n->second : nombre(g.como_texto()));
                }
                if (const Valor r = c.obtener("sync_reloj"); r.es_texto()) relojes.insert(nombre(r.como_texto()));
            } else if (m.verdad() && !(m == Valor("reloj"))) {
                const Valor conf = c.obtener("sync_confianza");
                audio.push_back(conf.verdad() ? conf.como_real() : 0.0);
            } else if (std::find(por_reloj.begin(), por_reloj.end(), f) == por_reloj.end()) {
                por_reloj.push_back(f);
            }
        }
        if (otras.empty()) continue;
        ++apilados;
        const auto reloj = static_cast<std::int64_t>(por_reloj.size());
        const Valor n(static_cast<std::int64_t>(otras.size() + 1));
        // The card of the speech names it by the first file of its row, which need not be the main angle the
        // stack was built on: the row that holds any file of the stack names it here too.
        std::string por = ref;
        const Valor cabeza(ref);  // clang 14 captures no structured binding in a lambda
        if (discursos.es_lista())
            for (const Valor& fila : discursos.elementos()) {
                const Valor vfs = fila.obtener("vfs");
                if (!vfs.es_lista() || vfs.vacio() || !vfs[0].es_texto()) continue;
                const bool suya = std::any_of(vfs.elementos().begin(), vfs.elementos().end(), [&](const Valor& v) {
                    return v == cabeza || std::find(ficheros.begin(), ficheros.end(), v) != ficheros.end();
                });
                // Named by a file the cut holds, whose camera is known; else by the main angle, as before.
                const bool en_corte = std::any_of(tl.elementos().begin(), tl.elementos().end(), [&](const Valor& c) {
                    return c.obtener("video_file") == vfs[0] && c.obtener("camera_id").es_texto();
                });
                if (suya) {
                    if (en_corte) por = vfs[0].como_texto();
                    break;
                }
            }
        const Valor clip = nombre_discurso(por);
        const auto lista = [](const std::set<std::string>& x) {
            std::string r;
            for (const auto& y : x) r += (r.empty() ? "" : ", ") + y;
            return Valor(r);
        };
        const Valor k(static_cast<std::int64_t>(por_grabadora.size()));
        const Valor atados = por_grabadora.empty() ? Valor()
                             : relojes.empty()     ? t("atadoGrabadora", {k, lista(grabadoras)})
                                                   : t("atadoGrabadoraReloj", {k, lista(grabadoras), lista(relojes)});
        const Valor coincidencia =
            audio.empty() ? Valor() : t("coincidencia", {Valor(*std::min_element(audio.begin(), audio.end()))});
        if (reloj > 0)
            filas.agregar(fila("atento", unir({de_discurso("apiladoReloj", clip, {n, Valor(reloj)}), atados})));
        else if (!por_grabadora.empty())
            filas.agregar(fila(relojes.empty() ? "ok" : "atento", unir({de_discurso("apiladoAtado", clip, {n}), atados}),
                               coincidencia));
        else
            filas.agregar(fila("ok", de_discurso("apilado", clip, {n}), coincidencia));
    }
    // A discard without a file counts once as its own member, as the design's set of files holds None.
    std::vector<Valor> fuera;
    const Valor log = plan.obtener("discard_log");
    if (log.verdad()) {
        for (const Valor& e : log.elementos()) {
            if (!(e.obtener("reason") == Valor("discurso_otro_angulo"))) continue;
            const Valor f = e.obtener("video_file");
            if (std::find(fuera.begin(), fuera.end(), f) == fuera.end()) fuera.push_back(f);
        }
    }
    if (!fuera.empty()) filas.agregar(fila("atento", t("angulosFuera", {Valor(static_cast<std::int64_t>(fuera.size()))})));
    if (!solos.empty()) filas.agregar(fila("atento", t("angulosSolos", {Valor(static_cast<std::int64_t>(solos.size()))})));
    return {filas, Valor::mapa({{"discursos_apilados", apilados},
                                {"angulos_fuera", static_cast<std::int64_t>(fuera.size())}})};
}

// ---- Microphones ----------------------------------------------------------------------------------------------

namespace {

// The frame rate of the exported cut's own sequence (the first one of timeline.xml); 0 without one.
double cadencia_del_corte(const fs::path& d) {
    std::error_code ec;
    if (!fs::is_regular_file(d / "timeline.xml", ec)) return 0.0;
    std::string x;
    try {
        x = plataforma::leer_texto(d / "timeline.xml");
    } catch (const std::exception&) {
        return 0.0;
    }
    const std::size_t sec = x.find("<sequence");
    if (sec == std::string::npos) return 0.0;
    const std::size_t tb = x.find("<timebase>", sec);
    if (tb == std::string::npos) return 0.0;
    const std::int64_t n = std::atoll(x.c_str() + tb + 10);
    const std::size_t ntsc = x.find("<ntsc>", tb);
    const bool es_ntsc = ntsc != std::string::npos && x.compare(ntsc + 6, 4, "TRUE") == 0;
    return n > 0 ? static_cast<double>(n) * (es_ntsc ? 1000.0 / 1001.0 : 1.0) : 0.0;
}

// Below this a piece sounds with its picture; past it the report says how far off it plays.
constexpr double DESVIO_MAX_S = 0.001;

}  // namespace

Seccion microfonos(const fs::path& d, const Valor& p, const Valor& plan, const Valor&,
                   std::map<std::string, std::vector<std::string>>* a_mirar) {
    Valor filas = Valor::lista();
    const Valor crudo = json(d / soundbench::ARCHIVO_RESULTADOS);

    const Valor audio = p.obtener("audio");
    if (audio.verdad() && audio.es_texto()) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(audio.como_texto()), ec)) filas.agregar(fila("atento", t("micDesconectado")));
    }
    if (crudo.es_mapa() && !dicho::leible(crudo.obtener("version"))) filas.agregar(fila("atento", t("micViejo")));

    const Valor fichas = soundbench::leer_soundbench(d);
    // Two recorders that write the same file names are told apart by their folders, as every screen names them.
    const auto nombres = soundbench::nombres_de_grabaciones(fichas);
    const auto nombre_de = [&](const std::string& ruta) {
        const auto it = nombres.find(ruta);
        return it != nombres.end() ? it->second : nombre(ruta);
    };
    std::set<std::string> listos;
    for (auto& x : soundbench::para_reemplazar(fichas)) listos.insert(x);
    const Valor tl = plan.obtener("timeline").verdad() ? plan.obtener("timeline") : Valor::lista();

    std::vector<std::pair<std::string, Valor>> voz;
    for (const auto& [ruta, f] : fichas.entradas())
        if (f.obtener("clase") == Valor(soundbench::CLASE_VOZ) && !f.obtener("duplicado_de").verdad())
            voz.emplace_back(ruta, f);

    std::vector<std::pair<std::string, Valor>> colocados;
    Valor no_colocados = Valor::mapa();
    for (const auto& [ruta, f] : voz) {
        if (f.obtener("copia_fallo") == Valor("sin_espacio"))
            no_colocados.por_defecto("mic_sin_espacio", Valor::lista()).agregar(Valor(ruta));
        else if (f.obtener("copia_fallo").verdad())
            no_colocados.por_defecto("mic_copia_fallida", Valor::lista()).agregar(Valor(ruta));
        else if (listos.count(ruta) || soundbench::clips_sincronizados(f).verdad())
            colocados.emplace_back(ruta, f);
        else
            no_colocados.por_defecto(soundbench::codigo_revisar(f), Valor::lista()).agregar(Valor(ruta));
    }

    // What the exported cut plays, laid as the sequence lays it (the recordings linked by hand included).
    const Valor fichas_e = enlaces::con_enlaces(fichas, d);
    const auto usables = soundbench::audios_usables(fichas_e);
    const soundbench::EnElCorte corte = soundbench::en_el_corte(tl, usables);
    const double fps = cadencia_del_corte(d);
    // A backup twin and its main recording are one recording: the cut playing either plays it.
    std::map<std::string, std::vector<std::string>> gemelos;
    for (const auto& [ruta, f] : fichas.entradas())
        if (const Valor de = f.obtener("duplicado_de"); de.verdad() && de.es_texto()) {
            gemelos[de.como_texto()].push_back(ruta);
            gemelos[ruta].push_back(de.como_texto());
        }
    const auto posiciones = [&](const std::map<std::string, std::set<std::int64_t>>& m, const std::string& ruta) {
        std::set<std::int64_t> out;
        std::vector<std::string> todos = {ruta};
        todos.insert(todos.end(), gemelos[ruta].begin(), gemelos[ruta].end());
        for (const auto& r : todos)
            if (const auto it = m.find(r); it != m.end()) out.insert(it->second.begin(), it->second.end());
        return out;
    };
    // The recording each piece plays, by the file it plays.
    std::map<std::string, std::string> ruta_de;
    for (const auto& u : usables) ruta_de[u.archivo] = u.ruta;
    // The clips whose shots on the cut keep the camera's sound for more than a piece's edge may leave.
    const std::set<std::string> con_camara = soundbench::clips_con_camara(tl, corte);
    std::optional<soundbench::ClipsDeVoz> voz_leida;
    std::optional<Valor> bajo;  // the voice shots each recording lies over, whatever the cut plays there
    std::int64_t al_cuadro = 0, por_clip = 0, en_corte = 0, mudos = 0, corridos = 0, por_reloj_n = 0;
    for (const auto& [ruta, f] : colocados) {
        const Valor r(nombre_de(ruta));
        const Valor sinc = f.obtener("sincronia").verdad() ? f.obtener("sincronia") : Valor::mapa();
        const Valor pc = sinc.obtener("por_clip").verdad() ? sinc.obtener("por_clip") : Valor::mapa();
        // Of the clips measured one by one, those that are voice clips now: a clip measured while it was part of a
        // speech marked by hand, since unmarked, is no shot of this recording.
        if (pc.verdad() && !voz_leida) voz_leida = soundbench::clips_de_voz(d);
        const soundbench::ClipsDeVoz voz = voz_leida ? *voz_leida : soundbench::ClipsDeVoz();
        std::int64_t ok = 0, medidos = 0;
        std::string quedan;  // the clips it covers whose shots in the cut keep the camera's sound, with the reason
        // A clip with no sound of its own is no shot measured: the clocks put the recording under it.
        const Valor reloj = sinc.obtener("por_reloj");
        std::string por_reloj;
        for (const auto& [clip, e] : pc.entradas()) {
            if (voz && !voz->count(clip)) continue;
            if (!e.obtener("ok").verdad() && reloj.es_mapa() && reloj.obtener(clip).es_numero()) {
                por_reloj += (por_reloj.empty() ? "" : ", ") + nombre(clip);
                continue;
            }
            ++medidos;
            if (e.obtener("ok").verdad()) ++ok;
        }
        for (const auto& [clip, m] : soundbench::quedan_con_camara(f, voz))
            if (tl.vacio() || con_camara.count(clip))
                quedan += (quedan.empty() ? "" : "; ") + nombre(clip) + (m.empty() ? std::string() : " (" + m + ")");
        const Valor det = sinc.obtener("detalle").verdad() ? sinc.obtener("detalle") : Valor::mapa();
        const Valor* recta = nullptr;
        double mejor_de = 0.0;
        for (const auto& [cam, e] : det.entradas()) {
            if (!(e.obtener("estado") == Valor("fino")) || !e.obtener("residuo_s").es_numero()) continue;
            const Valor de = e.obtener("de");
            const double x = de.verdad() ? de.como_real() : 0.0;
            if (!recta || x > mejor_de) {
                recta = &e;
                mejor_de = x;
            }
        }
        const double deriva = soundbench::deriva_de(f);
        const Valor saltos_v = sinc.obtener("saltos");
        const auto saltos = static_cast<std::int64_t>(saltos_v.verdad() ? saltos_v.tamano() : 0);
        const bool aprox = !(sinc.obtener("estado") == Valor("fino"));
        // A recording whose drift stays within a couple of milliseconds over its length gets no copy: its
        // `audio_corregido` names the recording itself, and the report says that it plays as it is.
        const Valor copia = f.obtener("audio_corregido");
        const bool con_copia = copia.verdad() && copia.es_texto() && !misma_ruta(copia.como_texto(), ruta);
        const bool con_deriva = herramientas::redondear(std::abs(deriva)) >= 1;
        const bool corregido = con_copia && con_deriva, tal_cual = copia.verdad() && !con_copia && con_deriva;

        // What the cut does with it: where it sounds, where it lies muted beside another one, how far off the
        // sequence lays its pieces.
        const std::set<std::int64_t> suena = posiciones(corte.suena, ruta), muda = posiciones(corte.muda, ruta);
        std::vector<std::string> suyas = {ruta};
        suyas.insert(suyas.end(), gemelos[ruta].begin(), gemelos[ruta].end());
        const auto es_suya = [&](const Valor& q) {
            const auto it = ruta_de.find(q.obtener("archivo").texto_o(""));
            return it != ruta_de.end() && std::find(suyas.begin(), suyas.end(), it->second) != suyas.end();
        };
        // How far off the picture of their own shot the exported items lay its pieces: one recording plays on
        // through a speech block on the frames of its main picture, and an angle stacked over it sits on its own
        // nearest frame of that sound, which only the angle's frames decide.
        double desvio = 0.0;
        std::set<std::string> suenan_junto;  // the recordings that sound where it lies muted
        if (fps > 0.0)
            for (const auto& [i, pl] : corte.planos) {
                const double start = tl[i].obtener("start").numero_o(0.0);
                for (const auto* lista : {&pl.suenan, &pl.mudas})
                    for (const Valor& q : *lista)
                        if (es_suya(q)) desvio = std::max(desvio, std::abs(sequencer::desvio_en_corte(q, start, fps)));
            }
        // Which plays where: how long it sounds in the cut, and the others that sound in its shots where it does not.
        double segundos = 0.0;
        std::set<std::string> con_el;
        for (const std::int64_t i : suena) {
            const auto& pl = corte.planos.at(i);
            for (std::size_t k = 0; k < pl.suenan.size(); ++k) {
                const Valor& q = pl.suenan[k];
                // As long as the exported items lay it, a speech block's lead and tail included.
                if (es_suya(q)) {
                    segundos += pl.suenan_s[k];
                    continue;
                }
                if (const auto it = ruta_de.find(q.obtener("archivo").texto_o("")); it != ruta_de.end())
                    con_el.insert(nombre_de(it->second));
            }
        }
        Valor otros = Valor::lista();
        for (const auto& n : con_el) otros.agregar(Valor(n));
        for (const std::int64_t i : muda)
            for (const Valor& q : corte.planos.at(i).suenan)
                if (const auto it = ruta_de.find(q.obtener("archivo").texto_o("")); it != ruta_de.end() && !es_suya(q))
                    suenan_junto.insert(nombre_de(it->second));
        Valor junto = Valor::lista();
        for (const auto& n : suenan_junto) junto.agregar(Valor(n));
        const bool corrido = desvio > DESVIO_MAX_S;
        const bool sin_usar = !tl.vacio() && suena.empty() && muda.empty();
        // One the cut does not use where it lies under speech shots that other recordings play asks for no look:
        // the speech has its sound. One that lies under none played at moments the cut holds no speech of.
        if (sin_usar && !bajo) bajo = soundbench::planos_sin_micro(tl, fichas_e, soundbench::voz_sin_musica(d), false);
        const bool sin_usar_mirar = sin_usar && !bajo->contiene(ruta);
        if (!suena.empty()) {
            ++en_corte;
            const std::string veredicto = soundbench::veredicto_de_archivo(f);
            if (veredicto == "al_cuadro") ++al_cuadro;
            if (veredicto == "por_clip") ++por_clip;
            if (corrido) ++corridos;
            else if (!por_reloj.empty()) ++por_reloj_n;
        } else if (!muda.empty()) {
            ++mudos;
        }

        const Valor texto = unir({medidos > 0 ? t("micPlanos", {r, Valor(ok), Valor(medidos)})
                                              : t("micColocado", {r}),
                                  recta && !aprox && !corrido ? t("alCuadro") : Valor(),
                                  por_reloj.empty() ? Valor() : t("micPorReloj", {Valor(por_reloj)}),
                                  corrido ? t("micCorrido", {Valor(desvio * 1000.0)}) : Valor(),
                                  corregido ? t("deriva") : tal_cual ? t("derivaTalCual") : Valor(),
                                  saltos != 0 ? t("saltos", {Valor(saltos)}) : Valor(),
                                  aprox ? t("aproximado") : Valor(),
                                  !suena.empty() ? t("micSuenaEn", {Valor(herramientas::redondear(segundos, 1)),
                                                                    otros})
                                                 : Valor(),
                                  suena.empty() && !muda.empty() ? t("micMudo", {junto}) : Valor(),
                                  sin_usar ? t("micSinUsar") : Valor()});
        auto o_cero = [](const Valor& x) { return x.es_nulo() ? Valor(0) : x; };
        // The residual is what the exported cut gives: the line's own, or its pieces' offset from their picture
        // where that is larger.
        const Valor detalle =
            unir({recta ? t("residuo", {Valor(std::max((*recta)["residuo_s"].como_real(), desvio) * 1000.0),
                                        o_cero(recta->obtener("inliers")),
                                        o_cero(recta->obtener("de"))})
                        : Valor(),
                  corregido || tal_cual ? t("ppm", {Valor(deriva)}) : Valor(),
                  quedan.empty() ? Valor() : t("quedaCamara", {Valor(quedan)})});
        // Why the row asks for a look, in the order the review list says it (under a clip with no sound the clocks
        // place it to the second only: a look at the lips tells whether it plays in sync there).
        std::vector<std::string> porque;
        for (const auto& [si, que] : {std::pair{corrido, "corrido"}, {!por_reloj.empty(), "por_reloj"},
                                      {saltos != 0, "saltos"}, {aprox, "aproximado"}, {!quedan.empty(), "queda_camara"},
                                      {sin_usar_mirar, "sin_usar"}})
            if (si) porque.emplace_back(que);
        filas.agregar(fila(porque.empty() ? "ok" : "atento", texto, detalle, r));
        if (a_mirar && !porque.empty()) (*a_mirar)[r.como_texto()] = std::move(porque);
    }

    std::int64_t planos_voz = 0, con_mic = 0;
    double dur_con_mic = 0.0, cubierto = 0.0;  // seconds of the shots with a microphone, and of them it covers
    for (std::size_t i = 0; i < tl.tamano(); ++i) {
        const Valor& c = tl[i];
        if (!c.obtener("is_speech").verdad() || c.obtener("track").verdad() || c.obtener("stack_ref").es_texto()) continue;
        ++planos_voz;
        // What the cut plays: the shot's sounding pieces, each second once; the alternatives travel muted, and
        // where the pieces leave the shot (a split's lost samples, a file's end, a dead input) the camera plays.
        const auto it = corte.planos.find(static_cast<std::int64_t>(i));
        if (it == corte.planos.end() || it->second.suenan.empty()) continue;
        ++con_mic;
        const double dur = std::max(0.0, it->second.dur);
        double camara = 0.0;
        for (const auto& [a, b] : corte.camara_en(static_cast<std::int64_t>(i), dur)) camara += b - a;
        dur_con_mic += dur;
        cubierto += std::max(0.0, dur - camara);
    }
    // A recorder over part of a speech plays there only: the count of shots alone would say it plays in all of it.
    if (!colocados.empty() && planos_voz > 0) {
        const Valor cuenta[] = {Valor(con_mic), Valor(planos_voz)};
        if (con_mic > 0 && !soundbench::cubre(dur_con_mic, cubierto))
            filas.agregar(fila("neutro", t("suenaParte", {cuenta[0], cuenta[1], Valor(herramientas::redondear(cubierto)),
                                                         Valor(herramientas::redondear(dur_con_mic))})));
        else
            filas.agregar(
                fila(con_mic == planos_voz ? "ok" : "neutro", t("suena", {Valor(con_mic), Valor(planos_voz)})));
    }

    std::set<std::int64_t> sin_mic;  // a shot two recordings cover counts once
    if (!usables.empty() && tl.verdad()) {
        const Valor sin_micro = soundbench::planos_sin_micro(tl, fichas_e, soundbench::voz_sin_musica(d));
        for (const auto& [ruta, xs] : sin_micro.entradas())
            for (const Valor& i : xs.elementos()) sin_mic.insert(i.entero_o(0));
    }
    const auto n = static_cast<std::int64_t>(sin_mic.size());
    if (n != 0) filas.agregar(fila("atento", t("sinMicro", {Valor(n)})));

    Valor cuenta_no = Valor::mapa();
    for (const auto& [codigo, rutas] : no_colocados.entradas()) {
        if (codigo == "mic_reloj_desviado") {
            // Each with its own figure and the way to place it by hand.
            for (const Valor& x : rutas.elementos()) {
                const double ppm = fichas[x.como_texto()]["sincronia"]["deriva_medida_ppm"].como_real();
                const std::string n = nombre_de(x.como_texto());
                filas.agregar(fila("atento", dos(soundbench::texto_reloj_desviado(n, ppm, "es"),
                                                 soundbench::texto_reloj_desviado(n, ppm, "en"))));
            }
            cuenta_no.poner(codigo, static_cast<std::int64_t>(rutas.tamano()));
            continue;
        }
        std::string lista;
        for (const Valor& x : rutas.elementos()) lista += (lista.empty() ? "" : ", ") + nombre_de(x.como_texto());
        const auto k = static_cast<std::int64_t>(rutas.tamano());
        filas.agregar(fila("atento", t("noColocados." + codigo, {Valor(k)}), dos(lista, lista)));
        cuenta_no.poner(codigo, k);
    }

    // Where a recording clipped on the loudest words of a shot the cut plays it under: which one played them
    // instead, or that none held them clean.
    bool con_recortes = false;
    for (const auto& [ruta, f] : fichas.entradas()) con_recortes = con_recortes || f.obtener("recortes").verdad();
    if (con_recortes && tl.es_lista() && !tl.vacio()) {
        // (clipped, clean or "") -> the recording's clipped stretches met, each once however many angles of the
        // cut lie over it.
        std::map<std::pair<std::string, std::string>, std::set<std::pair<double, double>>> tramos;
        try {
            for (const auto& [i, e] : soundbench::reemplazos_de_audio(tl, fichas_e, soundbench::voz_sin_musica(d)))
                for (const Valor& x : e.obtener("recortes").elementos())
                    if (const Valor t = x.obtener("tramo"); t.es_lista() && t.tamano() == 2)
                        tramos[{x["de"].texto_o(""), x["por"].texto_o("")}].insert({t[0].numero_o(0.0), t[1].numero_o(0.0)});
        } catch (const std::exception&) {
            tramos.clear();  // a cut whose pieces cannot be placed says nothing of them
        }
        std::map<std::pair<std::string, std::string>, double> recortes;
        for (const auto& [par, ts] : tramos) {
            double suma = 0.0, hasta = -HUGE_VAL;
            for (const auto& [a, b] : ts) {
                const double desde = std::max(a, hasta);
                if (b > desde) suma += b - desde;
                hasta = std::max(hasta, b);
            }
            // A stretch of a single plateau still counts as a moment of clipping.
            recortes[par] = std::max(suma, 0.1);
        }
        const auto segundos = [](double x, bool coma) {
            std::string t = std::to_string(herramientas::redondear(x, 1));
            t = t.substr(0, t.find('.') + 2);
            if (coma) std::replace(t.begin(), t.end(), '.', ',');
            return t;
        };
        for (const auto& [par, seg] : recortes) {
            const std::string de = nombre(par.first);
            if (!par.second.empty()) {
                const std::string por = nombre(par.second);
                filas.agregar(fila("neutro", dos(de + " saturó en sus palabras más fuertes (" + segundos(seg, true) +
                                                     " s): ahí suena " + por + ", que las grabó limpias.",
                                                 de + " clipped on its loudest words (" + segundos(seg, false) +
                                                     " s): " + por + ", which recorded them clean, plays them there.")));
            } else {
                filas.agregar(fila("atento", dos(de + " saturó en " + segundos(seg, true) +
                                                     " s de sus palabras y ningún otro micrófono las grabó limpias: "
                                                     "se oyen saturadas.",
                                                 de + " clipped on " + segundos(seg, false) +
                                                     " s of its words that no other microphone recorded clean: they "
                                                     "play clipped.")));
            }
        }
    }

    std::int64_t sin_voz = 0, vacios = 0, copias = 0;
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (f.obtener("clase") == Valor(soundbench::CLASE_SIN_VOZ)) ++sin_voz;
        if (f.obtener("clase") == Valor(soundbench::CLASE_VACIO)) ++vacios;
        if (f.obtener("duplicado_de").verdad()) ++copias;
    }
    for (const auto& [clave, k] : {std::pair<std::string_view, std::int64_t>{"sinVoz", sin_voz},
                                   {"vacios", vacios},
                                   {"copias", copias}})
        if (k != 0) filas.agregar(fila("neutro", t(clave, {Valor(k)})));

    // The headline counts what the cut plays: the recordings it sounds (those placed only on their clips measured
    // one by one said apart), and those it lays muted beside them.
    return {filas, Valor::mapa({{"audios", static_cast<std::int64_t>(fichas.tamano())},
                                {"con_voz", static_cast<std::int64_t>(voz.size())},
                                {"colocados", static_cast<std::int64_t>(colocados.size())},
                                {"en_corte", en_corte},
                                {"mudos", mudos},
                                {"al_cuadro", al_cuadro},
                                {"corridos", corridos},
                                {"por_reloj", por_reloj_n},
                                {"por_clip", por_clip},
                                {"planos_voz", planos_voz},
                                {"planos_con_mic", con_mic},
                                {"planos_sin_micro", n},
                                {"no_colocados", cuenta_no},
                                {"sin_voz", sin_voz},
                                {"vacios", vacios},
                                {"copias", copias}})};
}

}  // namespace vion::confianza
