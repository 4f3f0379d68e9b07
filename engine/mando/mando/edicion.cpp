// The workbench's edit commands: the review controls and the pins of stretches into or out of the cut. Each edit
// checks everything before its one write, so a refused edit leaves every file as it was; none of them rebuilds the
// cut (the workbench does that afterwards).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/ajustes.h"
#include "core/config.h"
#include "core/escaneo.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "plan/likejournal.h"
#include "plan/rescates.h"
#include "plan/sugerencias.h"
#include "review/mesa.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// The value of a number option as the parser gave it, or null when it was not sent.
Valor numero_de(const Linea& args, const std::string& nombre) {
    const ValorLinea* v = args.campo(nombre);
    if (!v) return Valor();
    if (const auto* e = std::get_if<std::int64_t>(v)) return Valor(*e);
    if (const auto* x = std::get_if<double>(v)) return Valor(*x);
    return Valor();
}

bool es_estado(const Valor& e) {
    return e == Valor("dentro") || e == Valor("fuera") || e == Valor("libre");
}

// 0 <= start < end < infinity; a NaN fails every comparison.
bool tramo_valido(double start, double end) { return start >= 0 && start < end && std::isfinite(end); }

// A time of a change: a number (a boolean is none) or a text that Python's float() reads.
std::optional<double> a_segundos(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    if (v.es_texto()) return herramientas::a_real(v.como_texto());
    return std::nullopt;
}

// What the plan says of a stretch: the first overlapping discard, then the first overlapping chosen piece. The
// search stops quietly at the first thing it cannot read (no plan, a missing list, an entry of the file without
// times), keeping what it found before.
struct Contexto {
    Valor descarte, elegido;
};

Contexto contexto_del_plan(const fs::path& d, const std::string& video_file, double start, double end) {
    Contexto c;
    const Valor plan = herramientas::leer_json_o(d / "edit_plan.json");
    if (!plan.es_mapa()) return c;
    // False when the search has to stop.
    auto buscar = [&](const char* lista, Valor& hallado) {
        const Valor l = plan.obtener(lista);
        if (!l.es_lista()) return false;
        for (const Valor& e : l.elementos()) {
            if (!e.es_mapa() || e.obtener("video_file") != Valor(video_file)) continue;
            const Valor s = e.obtener("start"), f = e.obtener("end");
            if (!s.es_numero() || !f.es_numero()) return false;
            // Touching ends do not overlap.
            if (s.como_real() < end && f.como_real() > start) {
                hallado = e;
                return true;
            }
        }
        return true;
    };
    if (buscar("discard_log", c.descarte)) buscar("timeline", c.elegido);
    return c;
}

// The videos a pin may name: the analysis' own, those still in its queue and, before any analysis, the camera
// folders'. A pin of any other file names nothing the build can use, and the user would never see it again.
class VideosDelProyecto {
public:
    explicit VideosDelProyecto(const fs::path& d) : d_(d) {
        for (const auto& v : proyecto::videos_de_medios(d)) videos_.insert(v.ruta);
        for (const char* cola : {"provisorios.json", "cola_meta.json"}) {
            const Valor m = herramientas::leer_json_o(d / cola);
            if (m.es_mapa())
                for (const auto& k : m.claves()) videos_.insert(k);
        }
    }
    // Releasing a pin stored for a video the project has lost is allowed: it takes a dead entry away. A video that
    // is a link counts by what it reaches: "passwd.MP4" pointing at a file that is no video is no video of the
    // project, as that file named directly is not.
    bool admite(const std::string& video, const std::string& estado) {
        if (videos_.count(video)) return estado == "libre" || lleva_a_video(video);
        if (estado != "libre") return false;
        if (!guardados_) {
            guardados_.emplace();
            const Valor guardados = rescates::leer(d_);
            for (const Valor& r : guardados.elementos())
                if (r.obtener("video_file").es_texto()) guardados_->insert(r["video_file"].como_texto());
        }
        return guardados_->count(video) > 0;
    }

private:
    static bool lleva_a_video(const std::string& video) {
        std::string ext = plataforma::destino_final(video).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::find(escaneo::VIDEO_EXTENSIONS.begin(), escaneo::VIDEO_EXTENSIONS.end(), ext) !=
               escaneo::VIDEO_EXTENSIONS.end();
    }

    fs::path d_;
    std::set<std::string> videos_;
    std::optional<std::set<std::string>> guardados_;
};

// A stretch brought in from a clip holds something only when the clip is what the analysis read and could be read:
// one that changed on the disk since is refused as the build refuses it (its analysed length is another file's),
// and one the analysis could not read holds no frame. A clip the analysis has not measured is left as asked.
void traible(const Valor& entrada, const std::string& video) {
    if (!entrada.es_mapa()) return;
    if (!proyecto::cambiados(Valor::mapa({{video, entrada}}), false).empty()) throw proyecto::medios_cambiados({video});
    if (entrada.obtener("metadata").obtener("ilegible").verdad())
        throw eventos::ErrorMotor("rescate_invalido", Valor::mapa({{"archivo", video}, {"duracion", 0.0}}));
}

Valor entrada_de(const fs::path& d, const std::string& video) {
    const Valor fa = herramientas::leer_json_o(d / "footage_analysis.json");
    return fa.es_mapa() ? fa.obtener(video) : Valor();
}

Valor en_cola(const fs::path& d, const std::string& video) {
    const Valor cola = herramientas::leer_json_o(d / "cola_meta.json");
    return cola.es_mapa() ? cola.obtener(video) : Valor();
}

// The clip's length as the project knows it: the analysis' own measure, else the container header's that the
// running analysis queued; none when neither knows the clip.
std::optional<double> largo_de(const Valor& entrada, const Valor& cola) {
    for (const Valor& dur : {entrada.obtener("metadata").obtener("duration_seconds"), cola.obtener("duration_seconds")})
        if (dur.es_numero() && dur.como_real() > 0.0 && std::isfinite(dur.como_real())) return dur.como_real();
    return std::nullopt;
}

std::string nombre_de(const std::string& video) { return fs::path(video).filename().string(); }

// A stretch pinned in or out that begins at or after the clip's last frame (a copy cut short holds less than its
// header says) is none of the clip's and is refused, naming the clip's length; one that runs past it ends there,
// and the notice says so. A clip of unknown length is left as asked. `datos` goes into the refusal.
void al_archivo(std::optional<double> largo, const std::string& video, double& inicio, double& fin, Valor datos) {
    if (!largo || !tramo_valido(inicio, fin)) return;
    if (inicio >= *largo) {
        datos.poner("archivo", video);
        datos.poner("nombre", nombre_de(video));
        datos.poner("duracion", herramientas::redondear(*largo, 2));
        throw eventos::ErrorMotor("rescate_invalido", datos);
    }
    if (fin <= *largo) return;
    // Past the end by more than a table's rounding: the user asked for seconds the clip does not hold.
    if (fin - *largo > 0.01) {
        const std::string n = nombre_de(video);
        char b[32];
        std::snprintf(b, sizeof b, "%g", herramientas::redondear(*largo, 2));
        const std::string dur = b;
        std::string dur_es = dur;
        std::replace(dur_es.begin(), dur_es.end(), '.', ',');
        eventos::aviso("fragmento_hasta_el_final",
                       {{"archivo", Valor(n)},
                        {"duracion", herramientas::redondear(*largo, 2)},
                        {"mensaje", Valor::mapa({{"es", "«" + n + "» dura " + dur_es +
                                                            " s: el fragmento quedó hasta su final."},
                                                 {"en", "“" + n + "” lasts " + dur +
                                                            " s: the fragment was kept up to its end."}})}});
    }
    fin = *largo;
}

// A removal that the build cannot carry out: it lies within a speech of the plan (which goes into the cut whole)
// and covers no more than half of it, so the build leaves the speech, and the stretch, in the cut.
void no_dentro_de_discurso(const Valor& plan, const std::string& video, double inicio, double fin, Valor datos) {
    const Valor timeline = plan.es_mapa() ? plan.obtener("timeline") : Valor();
    if (!timeline.es_lista()) return;
    for (const Valor& x : timeline.elementos()) {
        if (!x.es_mapa() || x.obtener("video_file") != Valor(video) || !x.obtener("prot").verdad() ||
            x.obtener("drone").verdad())
            continue;
        const Valor s = x.obtener("start"), f = x.obtener("end");
        if (!s.es_numero() || !f.es_numero()) continue;
        const double a = s.como_real(), b = f.como_real();
        const double comun = std::min(b, fin) - std::max(a, inicio);
        if (comun <= 0.0 || comun > rescates::PARTE_FUERA * (b - a)) continue;
        datos.poner("archivo", video);
        datos.poner("nombre", nombre_de(video));
        datos.poner("discurso", Valor::lista({a, b}));
        throw eventos::ErrorMotor("discurso_entero", datos);
    }
}

}  // namespace

std::pair<Valor, Valor> _fijar(const fs::path& d, const std::string& video_file, double start, double end,
                               const std::string& estado, const std::string& accion, const Valor& plano) {
    if (!es_estado(Valor(estado)) || !tramo_valido(start, end)) throw eventos::ErrorMotor("rescate_invalido");

    const Contexto c = contexto_del_plan(d, video_file, start, end);
    Valor motivo, exceso, r;
    if (c.descarte.es_mapa()) {
        motivo = proyecto::_grupo_control(c.descarte);
        exceso = c.descarte.obtener("exceso");
        r = c.descarte.obtener("r");
    } else if (c.elegido.es_mapa()) {
        r = c.elegido.obtener("r");
    }
    bool protegido = c.elegido.es_mapa() && c.elegido.obtener("prot").verdad();
    // The table's shot is what the user saw: its values win, null included, wherever it has the key.
    if (plano.es_mapa() && !plano.vacio()) {
        if (const Valor* v = plano.buscar("mot")) motivo = *v;
        if (const Valor* v = plano.buscar("ex")) exceso = *v;
        if (const Valor* v = plano.buscar("r")) r = *v;
        if (const Valor* v = plano.buscar("prot")) protegido = v->verdad();
    }

    Valor lista;
    try {
        lista = rescates::fijar(d, video_file, start, end, estado);
    } catch (const rescates::Ilegible& e) {
        std::cerr << "rescates ilegibles: " << e.what() << "\n";
        throw eventos::ErrorMotor("rescates_ilegibles");
    }

    _anotar_edicion(d, Valor::mapa({{"accion", accion},
                                    {"video_file", video_file},
                                    {"usuario", Valor::lista({start, end})},
                                    {"estado", estado},
                                    {"motivo_previo", motivo},
                                    {"exceso", exceso},
                                    {"r", r},
                                    {"ts", static_cast<std::int64_t>(std::time(nullptr))}}));

    Valor cambio = Valor::mapa({{"video_file", video_file}, {"start", start}, {"end", end}, {"estado", estado}});
    if (protegido && estado == "fuera") cambio.poner("protegido", true);
    return {lista, cambio};
}

void cmd_rescatar(const Linea& args) {
    const fs::path d = _proyecto(args);
    const bool quitar = args.bandera("quitar");
    const Valor inicio = numero_de(args, "inicio"), fin = numero_de(args, "fin");
    const std::string video = args.texto("video").value_or("");
    const std::string estado = quitar ? "libre" : "dentro";
    // The stretch is checked first, as it always was; then whose video it is; then the file's real end.
    if (tramo_valido(inicio.como_real(), fin.como_real()) && !VideosDelProyecto(d).admite(video, estado))
        throw eventos::ErrorMotor("video_ajeno");
    double s = inicio.como_real(), e = fin.como_real();
    const Valor entrada = entrada_de(d, video);
    if (!quitar && tramo_valido(s, e)) traible(entrada, video);
    if (!quitar) al_archivo(largo_de(entrada, en_cola(d, video)), video, s, e, Valor::mapa());
    auto [lista, cambio] = _fijar(d, video, s, e, estado, quitar ? "quitado" : "rescatado");
    eventos::emitir("resultado", Valor::mapa({{"rescates", lista}}));
}

void cmd_fijar(const Linea& args) {
    const fs::path d = _proyecto(args);
    Valor lote;
    try {
        lote = herramientas::json_leer(args.texto("cambios").value_or(""));
    } catch (const herramientas::ErrorJson&) {
        throw eventos::ErrorMotor("rescate_invalido");
    }
    if (!lote.es_lista()) throw eventos::ErrorMotor("rescate_invalido");
    bool con_id = false;
    for (const Valor& c : lote.elementos()) {
        if (!c.es_mapa()) throw eventos::ErrorMotor("rescate_invalido");
        con_id = con_id || c.contiene("id");
    }
    // The table is read once, and only for a batch that names shots.
    const auto indice = con_id ? mesa::indice(d) : std::map<std::string, std::pair<Valor, std::string>>{};

    struct Pendiente {
        std::string video_file;
        double start, end;
        std::string estado;
        Valor plano, id;
        bool por_id = false;
    };
    std::vector<Pendiente> pendientes;
    std::int64_t n = 0;
    for (const Valor& c : lote.elementos()) {
        auto invalido = [&] { return eventos::ErrorMotor("rescate_invalido", Valor::mapa({{"cambio", n}})); };
        Pendiente p;
        Valor archivo;
        std::optional<double> s, e;
        if (const Valor* id = c.buscar("id")) {
            const auto it = id->es_texto() ? indice.find(id->como_texto()) : indice.end();
            if (it == indice.end())
                throw eventos::ErrorMotor("plano_inexistente", Valor::mapa({{"cambio", n}, {"id", *id}}));
            p.plano = it->second.first;
            p.id = *id;
            p.por_id = true;
            archivo = Valor(it->second.second);
            s = a_segundos(p.plano.obtener("i"));
            e = a_segundos(p.plano.obtener("f"));
            if (!s || !e) throw invalido();
        } else {
            if (!c.contiene("video_file") || !c.contiene("start") || !c.contiene("end")) throw invalido();
            archivo = c["video_file"];
            s = a_segundos(c["start"]);
            e = a_segundos(c["end"]);
            if (!s || !e) throw invalido();
        }
        const Valor estado = c.obtener("estado");
        if (!archivo.es_texto() || archivo.como_texto().empty() || !es_estado(estado) || !tramo_valido(*s, *e))
            throw invalido();
        p.video_file = archivo.como_texto();
        p.start = *s;
        p.end = *e;
        p.estado = estado.como_texto();
        pendientes.push_back(std::move(p));
        ++n;
    }
    // Whose videos they are, once every change has its form: the project's videos are read only for a batch
    // worth storing.
    if (!pendientes.empty()) {
        VideosDelProyecto videos(d);
        for (std::size_t i = 0; i < pendientes.size(); ++i)
            if (!videos.admite(pendientes[i].video_file, pendientes[i].estado))
                throw eventos::ErrorMotor("video_ajeno", Valor::mapa({{"cambio", static_cast<std::int64_t>(i)}}));
    }

    // What is brought in comes from clips as the analysis read them, and every pin lies within its clip and
    // changes the cut; all are checked before the first is stored.
    if (!pendientes.empty()) {
        const Valor fa = herramientas::leer_json_o(d / "footage_analysis.json");
        const Valor cola = herramientas::leer_json_o(d / "cola_meta.json");
        const Valor plan = herramientas::leer_json_o(d / "edit_plan.json");
        for (std::size_t i = 0; i < pendientes.size(); ++i) {
            Pendiente& p = pendientes[i];
            const Valor entrada = fa.es_mapa() ? fa.obtener(p.video_file) : Valor();
            if (p.estado == "dentro") traible(entrada, p.video_file);
            if (p.estado == "libre") continue;
            const Valor datos = Valor::mapa({{"cambio", static_cast<std::int64_t>(i)}});
            al_archivo(largo_de(entrada, cola.es_mapa() ? cola.obtener(p.video_file) : Valor()), p.video_file,
                       p.start, p.end, datos);
            if (p.estado == "fuera") no_dentro_de_discurso(plan, p.video_file, p.start, p.end, datos);
        }
    }

    // Each change is its own read and write of the store: a later change of the same stretch wins.
    Valor fijados = Valor::lista();
    for (const Pendiente& p : pendientes) {
        Valor cambio = _fijar(d, p.video_file, p.start, p.end, p.estado, "fijado", p.plano).second;
        if (p.por_id) cambio.poner("id", p.id);
        fijados.agregar(cambio);
    }
    eventos::emitir("resultado", Valor::mapa({{"fijados", fijados}}));
}

// A feedback line no reader interprets: when it cannot be written the saved edit stands and is answered, and the
// log says why the line is missing.
void _anotar_edicion(const fs::path& d, const Valor& linea) {
    try {
        likejournal::anotar(d, linea);
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;  // not a missing line: the project holds a link where its journal should be
    } catch (const std::exception& e) {
        std::cerr << "no se pudo escribir " << likejournal::ARCHIVO << ": " << e.what() << "\n";
    }
}

namespace {

// `ajustes_invalidos` naming the control, the value given and the values it takes.
eventos::ErrorMotor ajustes_invalidos(std::string_view control, const Valor& valor, const std::string& permitidos) {
    return eventos::ErrorMotor("ajustes_invalidos",
                               Valor::mapa({{"detalle", Valor::mapa({{"control", std::string(control)},
                                                                     {"valor", valor},
                                                                     {"permitidos", permitidos}})}}));
}

}  // namespace

void cmd_ajustes(const Linea& args) {
    const fs::path d = _proyecto(args);

    // Each value is checked as sent, before `nit` turns into two controls, so that a refusal names the option the
    // user wrote; the stored controls and the presets are valid already.
    Valor enviados = Valor::mapa();
    for (const ajustes::Valores& c : ajustes::VALORES) {
        const std::string k(c.control);
        Valor v = numero_de(args, k);
        if (v.es_nulo()) continue;
        if (!ajustes::admite(k, v)) throw ajustes_invalidos(k, v, std::string(c.permitidos));
        enviados.poner(k, v);
    }
    const Valor nuevos = ajustes::migrar(enviados);
    const std::string preset = args.texto("preset").value_or("");

    Valor respuesta;
    if (!preset.empty() || !nuevos.vacio()) {
        Valor controles = ajustes::leer(d)["controles"].copia();
        if (!preset.empty()) {
            const Valor tabla = ajustes::presets();
            if (!tabla.contiene(preset)) throw ajustes_invalidos("preset", Valor(preset), ajustes::nombres_de_presets());
            controles.actualizar(tabla[preset]);
        }
        controles.actualizar(nuevos);
        try {
            respuesta = ajustes::guardar(d, controles);
        } catch (const std::invalid_argument&) {
            throw eventos::ErrorMotor("ajustes_invalidos");
        }
        // Unlike a rescue's line, the controls' line is the command's own work: failing to write it fails it.
        likejournal::anotar(d, Valor::mapa({{"accion", "controles"},
                                            {"controles", respuesta["controles"]},
                                            {"ts", static_cast<std::int64_t>(std::time(nullptr))}}));
    } else {
        respuesta = ajustes::leer(d);
    }

    Valor r = Valor::mapa({{"controles", respuesta["controles"]},
                           {"preset", respuesta["preset"]},
                           {"presets", ajustes::presets()}});
    if (config::CRITERIO.duracion_aprendida)
        r.poner("sugerencias", sugerencias::calcular(ajustes::min_dur(config::TIMELINE.min_clip_duration,
                                                                       respuesta["controles"]["dur"].como_real())));
    eventos::emitir("resultado", r);
}

}  // namespace vion::mando
