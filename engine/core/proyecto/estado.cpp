// The status record of a project and the cut summary behind the "Corte listo" screen. Everything here only reads:
// no lock, no file written, so that it may run beside a job of the same project.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <system_error>

#include "core/ajustes.h"
#include "core/escaneo.h"
#include "core/proyecto/interno.h"
#include "core/sha1.h"

namespace vion::proyecto {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A JSON record of the project, or none when it is missing; a damaged one reads as missing (the status only
// reports, and the analysis rebuilds what it stands on).
std::optional<Valor> leer_del_proyecto(const Ruta& dir, const char* nombre) { return leer_registro_o(dir, nombre); }

// A counting map kept in order of first occurrence.
void contar(Valor& m, const std::string& clave) {
    Valor* v = m.buscar(clave);
    if (v)
        *v = v->entero_o(0) + 1;
    else
        m.poner(clave, 1);
}

// Distinct values (entries without one count as one more value).
std::size_t distintos(const Valor& lista, std::string_view clave) {
    std::vector<Valor> vistos;
    if (lista.es_lista())
        for (const Valor& e : lista.elementos()) {
            const Valor v = e.obtener(clave);
            if (std::find(vistos.begin(), vistos.end(), v) == vistos.end()) vistos.push_back(v);
        }
    return vistos.size();
}

// The videos the cut uses: its distinct files less the photos, so that "N of M videos" counts what M counts
// (the count of the footage, `videos_total`, never counts a photo).
std::int64_t videos_en_corte(const Valor& timeline) {
    std::set<std::string> vistos;
    std::int64_t sin_archivo = 0;
    if (timeline.es_lista())
        for (const Valor& e : timeline.elementos()) {
            const Valor vf = e.obtener("video_file");
            if (!vf.es_texto()) {
                sin_archivo = 1;
                continue;
            }
            std::string ext = fs::path(vf.como_texto()).extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (std::find(escaneo::IMAGE_EXTENSIONS.begin(), escaneo::IMAGE_EXTENSIONS.end(), ext) !=
                escaneo::IMAGE_EXTENSIONS.end())
                continue;
            vistos.insert(vf.como_texto());
        }
    return static_cast<std::int64_t>(vistos.size()) + sin_archivo;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The cut
// ---------------------------------------------------------------------------------------------------------------

std::string _grupo_descarte(const Valor& d) {
    const auto& v = vecinos();
    return v.grupo_descarte ? v.grupo_descarte(d) : _grupo_control(d);
}

Valor resumen_corte(const Valor& plan, const std::set<std::string>& enteros, const Valor& camaras) {
    const auto& vc = vecinos();
    const Valor timeline = plan.obtener("timeline").es_lista() ? plan["timeline"] : Valor::lista();
    // An angle of a stacked speech plays beside its head, on a track above: the block lasts the head's span, as
    // the timeline lays it out, and the angles add no time of their own.
    const auto angulo = [](const Valor& e) { return e.obtener("track").entero_o(0) > 0 || e.obtener("stack_ref").es_texto(); };
    const auto largo = [](const Valor& e) {
        return std::max(e.obtener("duration").numero_o(0.0), e.obtener("block_span_s").numero_o(0.0));
    };
    double total = 0.0;
    for (const Valor& e : timeline.elementos())
        if (!angulo(e)) total += largo(e);

    std::vector<std::pair<Valor, double>> tramos;
    Valor posiciones = Valor::lista();
    Valor previo;
    double t = 0.0;
    const bool con_nombres = camaras.es_mapa() && !camaras.vacio();
    const auto nombre_de = [&](const Valor& id) {
        if (con_nombres && id.es_texto())
            if (const Valor* n = camaras.buscar(id.como_texto())) return *n;
        return id;
    };
    const auto sumar = [&](const Valor& nombre, double dur) {
        if (!tramos.empty() && tramos.back().first == nombre)
            tramos.back().second += dur;
        else
            tramos.emplace_back(nombre, dur);
    };
    const auto& lista = timeline.elementos();
    // Each angle joins the head of its block: the nearest entry of the file it names that is no angle itself (the
    // timeline may list an angle before its head).
    std::vector<std::vector<std::size_t>> angulos_de(lista.size());
    for (std::size_t j = 0; j < lista.size(); ++j) {
        if (!angulo(lista[j])) continue;
        const Valor ref = lista[j].obtener("stack_ref");
        std::optional<std::size_t> cabeza;
        for (std::size_t i = 0; i < lista.size(); ++i)
            if (!angulo(lista[i]) && lista[i].obtener("video_file") == ref &&
                (!cabeza || (i > j ? i - j : j - i) < (*cabeza > j ? *cabeza - j : j - *cabeza)))
                cabeza = i;
        if (cabeza) angulos_de[*cabeza].push_back(j);
    }
    std::int64_t bloques = 0;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const Valor& e = lista[i];
        if (angulo(e)) continue;
        ++bloques;
        const double dur = largo(e);
        const Valor cabeza = nombre_de(e.obtener("camera_id"));
        if (angulos_de[i].empty()) {
            sumar(cabeza, dur);
        } else {
            // A stacked block plays, at each moment, the highest track that has picture there (as the editor sees
            // the exported sequence); where none has, the head's camera counts.
            struct Capa {
                std::int64_t pista;
                double desde, hasta;
                Valor nombre;
            };
            std::vector<Capa> capas;
            const double lead = std::max(0.0, e.obtener("block_lead_s").numero_o(0.0));
            capas.push_back({0, lead, lead + e.obtener("duration").numero_o(0.0), cabeza});
            std::vector<double> cortes = {0.0, dur};
            for (const std::size_t j : angulos_de[i]) {
                const Valor& a = lista[j];
                const double desde = std::max(0.0, a.obtener("timeline_start_delta_s").numero_o(0.0));
                // A file that continues the head's take lies on the head's own track.
                const Valor pista = a.obtener("track");
                capas.push_back({pista.es_numero() && pista.entero_o(0) == 0 ? 0 : std::max<std::int64_t>(1, pista.entero_o(1)), desde,
                                 desde + a.obtener("duration").numero_o(0.0), nombre_de(a.obtener("camera_id"))});
            }
            for (const Capa& c : capas) {
                cortes.push_back(std::clamp(c.desde, 0.0, dur));
                cortes.push_back(std::clamp(c.hasta, 0.0, dur));
            }
            std::sort(cortes.begin(), cortes.end());
            for (std::size_t k = 0; k + 1 < cortes.size(); ++k) {
                const double a = cortes[k], b = cortes[k + 1];
                if (b - a <= 1e-9) continue;
                const double medio = (a + b) / 2.0;
                const Capa* arriba = nullptr;
                for (const Capa& c : capas)
                    if (c.desde <= medio && medio < c.hasta && (!arriba || c.pista > arriba->pista)) arriba = &c;
                sumar(arriba ? arriba->nombre : cabeza, b - a);
            }
        }
        const Valor vf = e.obtener("video_file");
        if (vf.es_texto() && enteros.count(vf.como_texto()) && vf != previo)
            posiciones.agregar(total > 0 ? redondear(t / total, 4) : 0.0);
        previo = vf;
        t += dur;
    }

    Valor descartes = Valor::mapa();
    const Valor log = plan.obtener("discard_log");
    if (log.es_lista())
        for (const Valor& d : log.elementos()) contar(descartes, _grupo_descarte(d));
    const Valor listados = descartes_listados(plan);
    Valor carpetas = Valor::mapa(), afuera = Valor::mapa();
    for (const Valor& d : listados.elementos()) {
        contar(carpetas, vc.carpeta_descarte ? vc.carpeta_descarte(d) : std::string("rechazados"));
        contar(afuera, _grupo_descarte(d));
    }
    const Valor sin = plan.obtener("sin_cobertura");
    if (sin.es_lista())
        for (const Valor& s : sin.elementos())
            if (!s.obtener("descartes").verdad()) contar(afuera, "sin_candidatos");

    Valor lista_tramos = Valor::lista();
    for (const auto& [c, d] : tramos)
        lista_tramos.agregar(Valor::mapa({{"camara", c}, {"duracion_s", redondear(d, 1)}}));
    const auto n = static_cast<std::int64_t>(timeline.tamano());
    // A whole speech filmed by several cameras is one speech: a whole file that the cut lays only as an angle
    // stacked on another whole file is that speech's angle, not a speech of its own.
    std::set<std::string> angulos_de_enteros, cabezas;
    for (const Valor& e : timeline.elementos()) {
        const std::string vf = e.obtener("video_file").texto_o("");
        const std::string ref = e.obtener("stack_ref").texto_o("");
        if (!ref.empty() && ref != vf && enteros.count(ref))
            angulos_de_enteros.insert(vf);
        else
            cabezas.insert(vf);
    }
    // An answer for a file the cut does not lay (one stored under a name the project no longer lists the file by, or
    // a video taken out of the project) is no speech of this cut: a file counts when the cut lays it other than as
    // another whole file's angle.
    std::int64_t n_enteros = 0;
    for (const auto& f : enteros)
        if (cabezas.count(f)) ++n_enteros;
    return Valor::mapa(
        {{"videos", Valor::mapa({{"en_corte", videos_en_corte(timeline)}})},
         {"fragmentos",
          Valor::mapa({{"elegidos", n}, {"revisados", n + static_cast<std::int64_t>(listados.tamano())}})},
         {"afuera", afuera},
         {"hizo", Valor::mapa({{"microfonos", 0},
                               {"discursos", n_enteros},
                               {"camaras", static_cast<std::int64_t>(distintos(timeline, "camera_id"))}})},
         // A stacked block is one shot of the cut, however many angles it holds.
         {"planos", bloques},
         {"discursos_enteros", n_enteros},
         {"duracion_s", redondear(total, 1)},
         {"tramos", lista_tramos},
         {"discursos_en", posiciones},
         {"descartes", descartes},
         {"carpetas", carpetas}});
}

// ---------------------------------------------------------------------------------------------------------------
// The project's videos, viewer copies and thumbnails
// ---------------------------------------------------------------------------------------------------------------

std::vector<VideoDeMedios> videos_de_medios(const Ruta& d) {
    std::vector<VideoDeMedios> r;
    // Without a readable analysis the videos are those of the camera folders. Each entry is taken as it is read,
    // and of it only what is used here: the whole record is about 8 KB a clip as a tree, on a card of thousands of
    // clips. A name written twice keeps its first place and its last entry, as the record reads.
    std::vector<std::optional<VideoDeMedios>> leidos;
    std::unordered_map<std::string, std::size_t> lugar;
    const bool leido = recorrer_registro_o(
        d, "footage_analysis.json", {"type", "metadata", "recording_start_time"},
        [&](std::string&& ruta, Valor&& e) {
            std::optional<VideoDeMedios> v;
            if (e.obtener("type") == Valor("video")) {
                v.emplace();
                v->ruta = ruta;
                v->giro = e.obtener("metadata").obtener("video_rotation").entero_o(0);
                const Valor inicio = e.obtener("recording_start_time");
                v->grabado = inicio.es_numero() ? inicio.como_real() : 0.0;
            }
            const auto [it, nuevo] = lugar.try_emplace(std::move(ruta), leidos.size());
            if (nuevo)
                leidos.push_back(std::move(v));
            else
                leidos[it->second] = std::move(v);
        });
    if (leido) {
        for (auto& v : leidos)
            if (v) r.push_back(std::move(*v));
        return r;
    }
    const Valor p = leer(d);
    for (const Valor& c : p["camaras"].elementos()) {
        const std::string carpeta = c.obtener("carpeta").texto_o("");
        std::error_code ec;
        if (carpeta.empty() || !fs::is_directory(carpeta, ec)) continue;
        for (const auto& v : _videos(carpeta)) {
            struct stat st{};
            double mtime = 0.0;
            if (::stat(v.c_str(), &st) == 0)
                mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
            r.push_back({v.string(), 0, mtime});
        }
    }
    return r;
}

Valor marca(const Ruta& archivo) {
    // Links followed, as every reader of the record follows them.
    try {
        return Valor(herramientas::sha1_hex(plataforma::leer_bytes(archivo)));
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory) return Valor();
        return Valor("ilegible");
    }
}

Valor marcas(const Ruta& dir, std::span<const std::string_view> nombres) {
    Valor m = Valor::mapa();
    for (std::string_view n : nombres) m.poner(n, marca(fs::path(dir) / n));
    return m;
}

std::vector<std::string> decisiones_sin_armar(const Ruta& d, const Valor& plan) {
    std::vector<std::string> r;
    if (const Valor m = plan.es_mapa() ? plan.obtener(MARCAS) : Valor(); m.es_mapa()) {
        // By what the files hold, never by their times: a clock set back, or a time copied onto a record, leaves
        // an edit newer than the cut with an older time. A name the plan does not keep stood absent then.
        using Nombres = std::span<const std::string_view>;
        for (const Nombres nombres : {Nombres(DECISIONES), Nombres(CORTES)})
            for (std::string_view n : nombres)
                if (marca(fs::path(d) / n) != m.obtener(n)) r.emplace_back(n);
        return r;
    }
    // Modification times, links followed: a record the user kept as a link is judged by what it names.
    auto mtime = [](const fs::path& f) -> std::optional<std::int64_t> {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0) return std::nullopt;
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    };
    const auto t_plan = mtime(d / "edit_plan.json");
    if (!t_plan) return r;
    for (std::string_view nombre : DECISIONES)
        if (const auto t = mtime(d / nombre); t && *t > *t_plan) r.emplace_back(nombre);
    return r;
}

std::vector<std::string> decisiones_sin_armar(const Ruta& d) {
    std::error_code ec;
    if (!fs::exists(fs::path(d) / "edit_plan.json", ec)) return {};
    return decisiones_sin_armar(d, herramientas::leer_json_o(fs::path(d) / "edit_plan.json"));
}

namespace {

// Whether `ruta` lies below `carpeta`, by whole path components.
bool bajo(const fs::path& ruta, const fs::path& carpeta) {
    auto ir = ruta.begin();
    for (auto ic = carpeta.begin(); ic != carpeta.end(); ++ic, ++ir) {
        if (ic->empty()) continue;
        if (ir == ruta.end() || *ir != *ic) return false;
    }
    return true;
}

}  // namespace

Valor _medios(const Ruta& dir, const Valor& p) {
    const std::int64_t videos_total = p.obtener("videos_total").entero_o(0);
    try {
        const auto& vc = vecinos();
        // Without the copies' technical data, most of the catalogue on a card of thousands of clips.
        const Valor catalogo = vc.medios_leer_sin_tec ? vc.medios_leer_sin_tec(dir)
                               : vc.medios_leer       ? vc.medios_leer(dir)
                                                      : Valor::mapa();
        std::vector<std::pair<std::string, std::int64_t>> videos;
        std::int64_t total = 0;
        if (!existe(fs::path(dir) / "footage_analysis.json")) {
            std::vector<fs::path> carpetas;
            for (const Valor& c : p["camaras"].elementos())
                carpetas.push_back(fs::path(c["carpeta"].como_texto()).lexically_normal());
            for (const auto& [ruta, e] : catalogo.entradas()) {
                const fs::path r = fs::path(ruta).lexically_normal();
                if (std::any_of(carpetas.begin(), carpetas.end(), [&](const fs::path& c) { return bajo(r, c); }))
                    videos.emplace_back(ruta, 0);
            }
            total = videos_total;
        } else {
            for (auto& v : videos_de_medios(dir)) videos.emplace_back(std::move(v.ruta), v.giro);
            total = static_cast<std::int64_t>(videos.size());
        }
        std::int64_t proxies = 0, fallidos = 0, sin_original = 0;
        for (const auto& [r, g] : videos) {
            const Valor e = catalogo.obtener(r).es_mapa() ? catalogo[r] : Valor::mapa();
            const Valor proxy = e.obtener("proxy");
            const bool copia = proxy.verdad() && proxy.es_texto() && existe(fs::path(dir) / proxy.como_texto());
            std::string hoy;
            try {
                if (!vc.medios_clave) throw std::runtime_error("sin catálogo");
                hoy = vc.medios_clave(r, static_cast<int>(g));
            } catch (const std::system_error&) {
                // The camera file is gone or on a disconnected disk.
                ++(copia ? proxies : sin_original);
                continue;
            }
            if (e.obtener("clave") != Valor(hoy)) continue;
            if (copia || e.obtener("directo").verdad())
                ++proxies;
            else if (e.obtener("fallo").verdad())
                ++fallidos;
        }
        return Valor::mapa(
            {{"proxies", proxies}, {"total", total}, {"fallidos", fallidos}, {"sin_original", sin_original}});
    } catch (const std::exception&) {
        return Valor::mapa({{"proxies", 0}, {"total", videos_total}, {"fallidos", 0}, {"sin_original", 0}});
    }
}

bool _miniaturas_completas(const Ruta& dir) {
    try {
        const auto& v = vecinos();
        const bool completas = v.hoja_completas ? v.hoja_completas(dir) : true;
        return completas && !(v.hoja_hay_viejas && v.hoja_hay_viejas(dir));
    } catch (const std::exception&) {
        return true;
    }
}

double _duracion_analizada(const Valor& entrada) {
    const Valor escenas = entrada.obtener("scenes");
    if (escenas.es_lista() && !escenas.vacio()) {
        double fin = 0.0;
        bool primera = true;
        for (const Valor& s : escenas.elementos()) {
            const double f = s.obtener("end_time").numero_o(0.0);
            if (primera || f > fin) fin = f;
            primera = false;
        }
        return fin;
    }
    const Valor dur = entrada.obtener("metadata").obtener("duration_seconds");
    return dur.verdad() ? dur.como_real() : 0.0;
}

Valor _resumen_proyecto(const Ruta& dir, const Valor& p, const Valor& fa, const Valor& out) {
    const auto& vc = vecinos();
    const Valor t = p.obtener("tiempos").es_mapa() ? p["tiempos"] : Valor::mapa();
    const Valor controles = ajustes::leer(dir);
    double material = 0.0;
    std::set<std::string> no_fotos;
    // The footage is its videos' length, as the trust report counts it: a photo's still is no footage reviewed.
    if (fa.es_mapa())
        for (const auto& [k, e] : fa.entradas()) {
            if (e.obtener("type") == Valor("photo")) continue;
            material += _duracion_analizada(e);
            no_fotos.insert(k);
        }
    Valor videos = out.obtener("videos").copia();
    videos.poner("total", p.obtener("videos_total").entero_o(0));
    Valor hizo = out.obtener("hizo").copia();
    // Synced: the microphones (recorders, however many files each wrote) the cut lays; without that count, the
    // recordings synced as a whole and those placed only on their clips measured one by one.
    const Valor mic = out.obtener("microfonos");
    const Valor sinc = mic.obtener("sincronizados");
    std::int64_t sincronizados = sinc.es_lista() ? static_cast<std::int64_t>(sinc.tamano()) : 0;
    if (const Valor rev = mic.obtener("revisar"); rev.es_lista())
        for (const Valor& r : rev.elementos())
            if (r.es_mapa() && r.obtener("c") == Valor("mic_por_clip") && !r.contiene("clip")) ++sincronizados;
    if (const Valor aparatos = mic.obtener("aparatos"); aparatos.es_numero()) sincronizados = aparatos.entero_o(0);
    hizo.poner("microfonos", sincronizados);
    // The analysis's own working time, its runs summed (a pause between them counts for nothing): the figure the
    // trust report gives as the time the analysis took, not one of its own beside it.
    Valor tiempo;
    // Both figures to the second as the report rounds them, so that the summary never gives a second off it.
    if (const Valor a = t.obtener("analizar"); a.es_numero() && a.como_real() > 0) tiempo = redondear(a.como_real(), 0);
    const Valor preset = controles.obtener("preset");
    const Valor rescates = vc.rescates_leer ? vc.rescates_leer(dir) : Valor::lista();
    // A rescue is a piece the user brought in; the pieces taken out by hand share the file and are no rescue.
    std::int64_t rescatados = 0;
    for (const Valor& r : rescates.es_lista() ? rescates.elementos() : herramientas::Lista{}) {
        const Valor e = r.es_mapa() ? r.obtener("estado") : Valor();
        if (e.es_nulo() || e == Valor("dentro")) ++rescatados;
    }
    const Valor sin_enviar = vc.rescates_sin_enviar ? vc.rescates_sin_enviar(dir, no_fotos) : Valor::lista();
    return Valor::mapa({{"videos", videos},
                        {"material_s", redondear(material, 0)},
                        {"tiempo_s", tiempo},
                        {"hizo", hizo},
                        {"ajuste", preset.es_texto() ? preset : Valor("personalizado")},
                        {"rescates", rescatados},
                        {"rescates_sin_enviar", static_cast<std::int64_t>(sin_enviar.tamano())}});
}

// ---------------------------------------------------------------------------------------------------------------
// The status record
// ---------------------------------------------------------------------------------------------------------------

Valor estado(const Ruta& dir) {
    const auto& vc = vecinos();
    const Valor p = leer(dir);
    const Valor plan = plan_valido(dir);
    bool corte = false;
    if (existe(fs::path(dir) / "timeline.xml")) corte = !plan.es_nulo() || !existe(fs::path(dir) / "edit_plan.json");
    // Of each entry only what the status reads (its kind and what the clip was read from; its length too, for
    // the summary of a cut): the whole record is about 8 KB a clip as a tree, on a card of thousands of clips,
    // and the status is asked often.
    std::vector<std::string_view> campos = {"type", "file_mtime", "file_size", "file_huella", "sello"};
    const bool con_resumen = corte && !plan.es_nulo();
    if (con_resumen) campos.insert(campos.end(), {"scenes", "metadata"});
    const Valor fa = leer_registro_de_cada_o(dir, "footage_analysis.json", campos).value_or(Valor::mapa());
    // Videos against videos: videos_total counts no photos, so neither does this.
    std::int64_t analizados = 0;
    if (fa.es_mapa())
        for (const auto& [k, e] : fa.entradas())
            if (e.obtener("type") != Valor("photo")) ++analizados;

    Valor trabajo;
    if (const Valor t = p.obtener("trabajo"); t.es_mapa() && !t.vacio()) {
        trabajo = t.profunda();
        if (trabajo.obtener("estado") == Valor("corriendo")) {
            if (!trabajo_vivo(trabajo)) {
                trabajo.poner("estado", "interrumpido");
            } else if (auto a = avance_guardado(dir)) {
                trabajo.poner("global", *a);
            }
        }
    }

    Valor decisiones = Valor::mapa();
    if (auto so = leer_del_proyecto(dir, "speech_overrides.json")) decisiones = so->obtener("files", Valor::mapa());

    std::set<std::string> analizado;
    if (fa.es_mapa())
        for (const auto& [k, e] : fa.entradas())
            if (e.es_mapa() && e.obtener("type") != Valor("photo")) analizado.insert(k);
    if (auto prov = leer_del_proyecto(dir, "provisorios.json"); prov && plan.es_nulo())
        for (const auto& k : prov->claves()) analizado.insert(k);

    // Speech groups in order of first appearance, each with its members' decisions.
    std::vector<std::vector<Valor>> grupos;
    std::map<std::string, std::size_t> indice;
    if (auto sc = leer_del_proyecto(dir, "speech_candidates.json")) {
        const Valor cands = sc->obtener("candidates");
        if (cands.es_lista())
            for (const Valor& c : cands.elementos()) {
                const Valor vf = c.obtener("video_file");
                if (!vf.es_texto() || !analizado.count(vf.como_texto())) continue;
                const Valor g = c.obtener("grupo");
                const Valor clave = g.verdad() ? g : vf;
                const std::string k = herramientas::json_texto(clave);
                auto [it, nuevo] = indice.emplace(k, grupos.size());
                if (nuevo) grupos.emplace_back();
                grupos[it->second].push_back(decisiones.obtener(vf.como_texto()));
            }
    }
    std::int64_t pendientes = 0;
    for (const auto& g : grupos) {
        auto es = [](bool b) { return [b](const Valor& x) { return x.es_bool() && x.como_bool() == b; }; };
        if (!std::all_of(g.begin(), g.end(), es(true)) && !std::all_of(g.begin(), g.end(), es(false))) ++pendientes;
    }

    const std::int64_t videos_total = p.obtener("videos_total").entero_o(0);
    const bool pausa = p.obtener("visor_en_pausa").verdad();

    Valor camaras = Valor::lista();
    const auto ids = ids_camaras(p);
    const Valor lista_camaras = p.obtener("camaras");
    // Whether each camera's footage is there now, as the microphones' `esta` says it: a card or drive unplugged, a
    // folder moved, is named, not left for a build or a send to find.
    const std::vector<std::string> sin_carpeta = faltantes(p);
    for (std::size_t i = 0; i < ids.size() && lista_camaras.es_lista() && i < lista_camaras.tamano(); ++i) {
        const Valor& c = lista_camaras.elementos()[i];
        const std::string carpeta = c.obtener("carpeta").texto_o("");
        const bool esta = std::find(sin_carpeta.begin(), sin_carpeta.end(), carpeta) == sin_carpeta.end();
        camaras.agregar(Valor::mapa(
            {{"id", ids[i]}, {"nombre", c.obtener("nombre")}, {"carpeta", c.obtener("carpeta")}, {"esta", esta}}));
    }

    // An analysis is done when every video has its entry, its last run reached its end and no clip changed on
    // the disk since it was read (a look at each file's size and time: the status is asked often).
    const std::vector<std::string> faltan = etapas_faltantes(p);
    const std::vector<std::string> cambiaron = fa.vacio() ? std::vector<std::string>{} : cambiados(fa, false);
    const bool completo = analizados >= videos_total && faltan.empty() && cambiaron.empty();
    Valor out = Valor::mapa({{"nombre", p.obtener("nombre")},
                             {"analisis", fa.vacio() ? "falta" : completo ? "listo" : "parcial"},
                             {"analizados", analizados},
                             {"videos_total", videos_total},
                             {"discursos_pendientes", pendientes},
                             {"discursos_total", static_cast<std::int64_t>(grupos.size())},
                             {"corte", corte},
                             {"corte_vencido", corte && !decisiones_sin_armar(dir, plan).empty()},
                             {"trabajo", trabajo},
                             {"medios", pausa ? Valor() : _medios(dir, p)},
                             {"miniaturas", pausa ? true : _miniaturas_completas(dir)},
                             {"visor_en_pausa", pausa},
                             {"camaras", camaras}});
    if (!faltan.empty()) out.poner("etapas_faltantes", Valor::lista_de(faltan));
    if (!sin_carpeta.empty()) out.poner("carpetas_faltantes", Valor::lista_de(sin_carpeta));
    if (!cambiaron.empty()) out.poner("cambiados", Valor::lista_de(cambiaron));
    // Hand edits kept for files no folder of the project holds (footage moved and not found again).
    if (const std::int64_t n = vc.ediciones_sin_clip ? vc.ediciones_sin_clip(dir) : 0; n > 0)
        out.poner("ediciones_sin_clip", n);

    if (const Valor audio = p.obtener("audio"); audio.verdad()) {
        std::error_code ec;
        Valor mic = Valor::mapa({{"carpeta", audio},
                                 {"esta", audio.es_texto() && fs::is_directory(audio.como_texto(), ec)}});
        const Valor resumen = vc.soundbench_resumen
                                  ? vc.soundbench_resumen(dir)
                                  : Valor::mapa({{"medido", false},
                                                 {"sincronizados", Valor::lista()},
                                                 {"revisar", Valor::lista()},
                                                 {"sin_voz", 0},
                                                 {"soundbites", 0}});
        mic.actualizar(resumen);
        out.poner("microfonos", mic);
        out.poner("roomtone", vc.roomtone_pendiente ? vc.roomtone_pendiente(dir) : false);
    }

    if (con_resumen) {
        std::set<std::string> enteros;
        if (auto so = leer_del_proyecto(dir, "speech_overrides.json")) {
            const Valor files = so->obtener("files");
            if (files.es_mapa())
                for (const auto& [k, v] : files.entradas())
                    if (v.verdad()) enteros.insert(k);
        }
        Valor nombres = Valor::mapa();
        for (std::size_t i = 0; i < ids.size() && i < lista_camaras.tamano(); ++i)
            nombres.poner(ids[i], lista_camaras.elementos()[i].obtener("nombre"));
        out.actualizar(resumen_corte(plan, uno_por_discurso(dir, enteros), nombres));
        out.actualizar(_resumen_proyecto(dir, p, fa, out));
    }
    return out;
}

}  // namespace vion::proyecto
