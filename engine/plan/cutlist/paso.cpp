// The edit-plan step: from a project's analysis and the user's inputs to edit_plan.json and the Premiere timeline.
// It decides little itself: the order of the refreshes, loads and builds, and which failures stop it.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "analysis/voicevet.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "music/beatlock.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"
#include "plan/likejournal.h"
#include "plan/sugerencias.h"
#include "plan/swatchtags.h"

namespace vion::cutlist {

namespace fs = std::filesystem;
using Tamano = std::pair<std::int64_t, std::int64_t>;

namespace {

// The failure of a program that reaches the export without mando::conectar() having filled the exporter.
constexpr const char* SIN_CONECTAR = "exportador sin conectar: el programa no llamó a mando::conectar()";

std::mutex cerrojo_exportador;
Exportador& exportador_puesto() {
    static Exportador e;
    return e;
}

Exportador exportador() {
    std::lock_guard<std::mutex> l(cerrojo_exportador);
    return exportador_puesto();
}

void log(const std::string& linea, bool flush = false) {
    rushscan::tprint(linea, rushscan::Impresion{.flush = flush});
}

const std::string REGLA(60, '=');

herramientas::LineaDeOrdenes linea_de_ordenes(const std::string& programa) {
    using herramientas::ClaseArgumento;
    herramientas::LineaDeOrdenes l;
    l.programa = programa;
    l.descripcion = "Vionworks: build edit plan from footage analysis";
    // An option the design leaves without help still shows in the help, with no text after it.
    const std::string sin = " ";
    const auto arg = [](const char* nombre, ClaseArgumento clase, std::string ayuda, std::string metavar = "") {
        return herramientas::Argumento{nombre, clase, std::move(ayuda), "", std::move(metavar)};
    };
    l.argumentos = {
        arg("data_folder", ClaseArgumento::posicional_opcional, "Folder containing footage_analysis.json and transcripts.json"),
        arg("--style", ClaseArgumento::valor, sin),
        arg("--music", ClaseArgumento::valor, sin),
        arg("--output", ClaseArgumento::valor, sin),
        arg("--sequence", ClaseArgumento::valor,
         "Sequence preset 1-5, WxH (e.g. 1920x1080) or auto (el tamaño que domina en el material)."),
        arg("--interfaz", ClaseArgumento::valor, "Idioma de la app: nombres de secuencias y carpetas en Premiere", "{es,en}"),
        arg("--audio-camara", ClaseArgumento::bandera,
         "Los planos que no son discurso llevan su audio de cámara, apagado y enlazado"),
        arg("--escalar", ClaseArgumento::bandera,
         "Clips de otro tamaño (4K, fotos) entran encajados en la secuencia en vez de al 100%"),
        arg("--speech-candidates", ClaseArgumento::bandera,
         "Solo detección de discursos: escribe speech_candidates.json + thumbnails y sale (sin plan ni XML)"),
        arg("--precalentar", ClaseArgumento::bandera,
         "Mide la calidad de los planos y la deja cacheada, sin armar plan. Corre mientras el usuario contesta el "
         "gate de discursos"),
        arg("--rapido", ClaseArgumento::bandera,
         "Rearmar sobre las curvas medidas una vez, sin leer el video (perfiles aproximados, nunca guardados)"),
        arg("--no-speech", ClaseArgumento::bandera,
         "Sin transcripción (skip): declara que NO hay discursos → todos los clips como b-roll"),
    };
    return l;
}

std::optional<std::string> texto(const Valor& a, const char* clave) {
    const Valor v = a.obtener(clave);
    if (v.es_texto()) return v.como_texto();
    return std::nullopt;
}

// The size chosen before the build: set, or absent (taken from the cut), and the text that says how.
struct SecuenciaElegida {
    std::optional<Tamano> tamano;
    std::string etiqueta;
};

SecuenciaElegida elegir_secuencia(const std::optional<std::string>& valor, bool interactivo, const Exportador& ex) {
    if (valor && (*valor == "auto" || *valor == "vertical" || *valor == "horizontal"))
        return {std::nullopt, *valor == "auto" ? "según el material" : *valor};
    if (valor && !valor->empty()) {
        if (ex.preset) {
            if (auto p = ex.preset(*valor)) return {Tamano{std::get<0>(*p), std::get<1>(*p)}, std::get<2>(*p)};
        }
        const std::string v = herramientas::minusculas(*valor);
        if (const auto x = v.find('x'); x != std::string::npos) {
            const auto y = v.find('x', x + 1);
            try {
                const std::int64_t w = config::entero_python(v.substr(0, x));
                const std::int64_t h = config::entero_python(v.substr(x + 1, y == std::string::npos ? y : y - x - 1));
                return {Tamano{w, h}, std::to_string(w) + "×" + std::to_string(h)};
            } catch (const std::invalid_argument&) {
                // A size that does not read is as invalid as any other value.
            }
        }
        const std::string error = "ERROR: --sequence '" + *valor + "' invalid. Use 1-5 or WxH.";
        log(error);
        throw herramientas::SalidaPedida(error, 1);
    }
    if (interactivo && ::isatty(STDIN_FILENO) && ex.menu) {
        const Tamano t = ex.menu();
        return {t, std::to_string(t.first) + "×" + std::to_string(t.second)};
    }
    log("  [Sequence] No --sequence arg, non-interactive → using 1920×1080. Pass --sequence to override.");
    return {Tamano{1920, 1080}, "16:9 HD Landscape (default)"};
}

std::string etiqueta(const char* e) {
    std::string s = e;
    return s + std::string(s.size() < 10 ? 10 - s.size() : 0, ' ');
}

// Runs `f`; a failure (not a stop) prints `linea` with the error's text in place of {error}.
template <class F>
void guardado(const std::string& antes, const std::string& despues, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // A link in the project's place of a file is its damage, never a step to do without.
        if (detail::es_parada(e) || dynamic_cast<const plataforma::EnlaceEnProyecto*>(&e)) throw;
        log(antes + e.what() + despues);
    }
}

// Files the program made itself: a path with a component exactly "Vionworks".
bool es_del_programa(const std::string& ruta) {
    for (const auto& parte : fs::path(ruta)) {
        if (parte == "Vionworks") return true;
    }
    return false;
}

// The project's name of each camera identifier; an identifier the project does not name (an analysis from before
// its cameras were renamed, a folder of no project) stands for itself.
std::map<std::string, std::string> nombres_de_camaras(const fs::path& d) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    if (!fs::exists(d / proyecto::ARCHIVO, ec)) return r;
    try {
        r = proyecto::nombres_camaras(proyecto::leer(d));
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
    }
    return r;
}

// The cameras whose clips keep their own clocks, named as the project names them, with what the user can do about
// it, in the project's language. A photo has no clock to set: only clips count.
void aviso_relojes(const Valor& fa, const fs::path& d, const std::string& idioma) {
    const auto nombres = nombres_de_camaras(d);
    auto nombre = [&](const std::string& id) {
        const auto it = nombres.find(id);
        return it == nombres.end() ? id : it->second;
    };
    std::set<std::string> camaras, en_hora;
    bool todos_cero = true, todos_nulos = true;
    for (const auto& [ruta, e] : fa.entradas()) {
        if (e.obtener("type") == Valor("photo")) continue;
        const Valor cam = e.obtener("camera_id");
        if (cam.verdad()) camaras.insert(nombre(herramientas::str(cam)));
        const Valor off = e.obtener("time_offset_applied", 0.0);
        todos_cero = todos_cero && off.es_numero() && off.como_real() == 0.0;
        todos_nulos = todos_nulos && off.es_nulo();
        // The analysis put this camera on the shared clock (the reference, or measured against it): its drift is
        // corrected even with no offset of the user's.
        const std::string metodo = e.obtener("sync_method").texto_o("");
        if (cam.verdad() && !metodo.empty() && metodo != "propio" && metodo != "sequence_fallback")
            en_hora.insert(nombre(herramientas::str(cam)));
    }
    if (camaras.size() < 2 || !(todos_cero || todos_nulos) || en_hora == camaras) return;
    const bool en = idioma == "en";
    const std::string total = std::to_string(camaras.size());
    if (en_hora.empty()) {
        log(en ? "  [WARNING] " + total + " cameras and no clock synced between them: the chronological order may be "
                 "wrong."
               : "  [AVISO] " + total + " cámaras y ningún reloj sincronizado entre ellas: el orden cronológico puede "
                 "estar mal.");
    } else {
        // Some cameras were synced: only the others keep their own clocks, and the warning names them.
        std::string fuera;
        for (const auto& c : camaras)
            if (!en_hora.count(c)) fuera += (fuera.empty() ? "" : ", ") + c;
        const std::string cuantas = std::to_string(camaras.size() - en_hora.size());
        log(en ? "  [WARNING] " + cuantas + " of " + total + " cameras not synced to the others (" + fuera +
                     "): their clocks are not corrected — their place in the chronological order may be wrong."
               : "  [AVISO] " + cuantas + " de " + total + " cámaras sin sincronizar con las demás (" + fuera +
                     "): sus relojes no se corrigen y su lugar en el orden cronológico puede estar mal.");
    }
    log(en ? "            Set their clocks in the workbench's Camera clocks panel, or with vion reloj "
             "(--camara N --corr SECONDS)."
           : "            Corrige sus relojes en el panel Relojes de cámara de la mesa de trabajo, o con vion reloj "
             "(--camara N --corr SEGUNDOS).");
}

// rotation_overrides.json: file stem -> whole degrees. Nothing writes it, so a bad one is ignored, not fatal.
Valor leer_giros(const fs::path& data_folder) {
    const fs::path ruta = data_folder / "rotation_overrides.json";
    std::error_code ec;
    if (!fs::exists(ruta, ec)) return Valor::mapa();
    try {
        Valor m = herramientas::json_leer(plataforma::leer_texto(ruta));
        if (!m.es_mapa()) throw std::invalid_argument(std::string("no es un objeto JSON: ") + m.nombre_tipo());
        for (const auto& [k, v] : m.entradas()) {
            const bool grados = v.es_entero() || (v.es_real() && std::isfinite(v.como_real()) &&
                                                  v.como_real() == std::trunc(v.como_real()));
            if (!grados) throw std::invalid_argument(k + ": " + herramientas::repr(v) + " no son grados");
        }
        return m;
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        log(std::string("  [WARNING] rotation_overrides.json ilegible (") + e.what() + ") — se ignora");
        return Valor::mapa();
    }
}

// Switches both clip-profile modes off on every way out, so that a later command starts in the exact mode.
struct ModosExactos {
    ModosExactos() = default;
    ModosExactos(const ModosExactos&) = delete;
    ModosExactos& operator=(const ModosExactos&) = delete;
    ~ModosExactos() {
        try {
            shotsense::usar_curvas(std::nullopt);
            shotsense::armado_desde_curvas(std::nullopt);
        } catch (...) {
            // Nothing left to do on the way out: the modes only drop what they hold.
        }
    }
};

struct CorridaPaso {
    Argumentos args;
    fs::path output_path;
    SecuenciaElegida secuencia;
    Valor footage_analysis, transcripts, style_prefs, rotation_overrides;
    Textos demoted, confirmed;
};

Opciones opciones_de(const CorridaPaso& r) {
    Opciones op;
    op.music_file = r.args.music;
    op.rotation_overrides = r.rotation_overrides;
    op.no_speech = r.args.no_speech;
    return op;
}

// `contar`: the run is the speech search, whose bar the speaker scores move (a build finds them made).
void refrescar(const fs::path& d, bool contar) {
    guardado("  [Rotation] no se pudo revisar la orientación (", ")", [&] { rushscan::ensure_rotation(d); });
    guardado("  [Cámara] no se pudo leer el modelo de cámara (", ")", [&] { rushscan::ensure_modelo_camara(d); });
    guardado("  [Speaker] check no disponible (", ") — se usan reglas estrictas de fallback",
             [&] {
                 voicevet::ensure_speaker_presence(d, false, [contar](std::int64_t h, std::int64_t t) {
                     if (contar) eventos::progreso(h, t, "escenas");
                 });
             });
    guardado("  [Caché] no disponible (", ")", [&] {
        if (const int n = shotsense::load_profile_cache(d.string()); n != 0)
            log("  [Caché] " + std::to_string(n) + " perfil(es) reutilizados de la corrida anterior");
    });
    guardado("  [Vazor] no se pudo registrar el corte anterior (", ")", [&] { likejournal::ensure_likejournal(d); });
}

void cargar(CorridaPaso& r) {
    const fs::path& d = r.args.data_folder;
    Valor fa = load_json(d / "footage_analysis.json");
    if (!fa.es_mapa()) fa = Valor::mapa();
    Valor limpio = Valor::mapa();
    std::size_t propios = 0;
    for (const auto& [k, e] : fa.entradas()) {
        if (es_del_programa(k))
            ++propios;
        else
            limpio.poner(k, e);
    }
    if (propios > 0)
        log("  [Cargando] " + std::to_string(propios) + " archivo(s) generados por el programa, fuera del corte");
    log("  [Cargando] footage_analysis.json… " + std::to_string(limpio.tamano()) + " archivos");
    r.footage_analysis = limpio;
    // What was said is the analysis's: a record there that cannot be read is named with what writes it again,
    // never taken for a project where nobody spoke (a rebuild would drop every speech without a word).
    bool ilegible = false;
    Valor tr = load_json(d / "transcripts.json", &ilegible);
    if (ilegible || !tr.es_mapa()) {
        if (!ilegible) log("  [WARNING] transcripts.json no es un objeto JSON");
        throw eventos::ErrorMotor("proyecto_danado", Valor::mapa({{"archivo", "transcripts.json"},
                                                                  {"ejecutar", "vion analizar --proyecto " + d.string()}}));
    }
    log("  [Cargando] transcripts.json… " + std::to_string(tr.tamano()) + " transcripciones");
    r.transcripts = tr;
    r.style_prefs = load_style_prefs(r.args.style);
}

// Clip curves for the build; the whole block may fail, and then the pipeline measures the video.
void preparar_curvas(const CorridaPaso& r) {
    const std::string d = r.args.data_folder.string();
    Valor giros = Valor::mapa();
    std::vector<std::string> videos;
    for (const auto& [k, e] : r.footage_analysis.entradas()) {
        giros.poner(k, e.obtener("metadata").obtener("video_rotation", 0));
        if (e.obtener("type").texto_o("") != "photo") videos.push_back(k);
    }
    shotsense::set_rotations(giros);
    bool v2 = config::armado_curvas() && !r.args.rapido;
    const double paso = curvas::paso_carpeta(d);
    if (v2) {
        try {
            const int n = curvas::ensure_v2(
                d, videos, paso, config::personas_analisis(),
                [](int faltan) {
                    eventos::etapa("armar", "curvas");
                    log("  [Curvas] " + std::to_string(faltan) +
                            " clip(s) analizados antes: se miden para armar desde las curvas",
                        true);
                },
                [] { eventos::etapa("armar", "gente"); },
                [](std::int64_t hecho, std::int64_t total) { eventos::progreso(hecho, total, "cuadros"); });
            if (n != 0) log("  [Curvas] " + std::to_string(n) + " curva(s) VERSION 2 medidas", true);
        } catch (const std::exception& e) {
            if (detail::es_parada(e)) throw;
            const std::string tipo = herramientas::tipo_en_curso();
            v2 = false;
            shotsense::armado_desde_curvas(std::nullopt);
            log("  [Curvas] no se pudo medir lo que falta para armar desde las curvas (" + tipo + ": " + e.what() +
                    "); se arma por el camino exacto",
                true);
        }
    }
    if (!v2) {
        curvas::OpcionesCurvas o;
        o.paso = paso;
        if (r.args.rapido) o.al_faltar = [](int) { eventos::aviso("armado_completo"); };
        curvas::ensure_curvas(d, videos, o);
    }
    const char* vc = std::getenv("VION_CURVAS");
    if (r.args.rapido || (vc != nullptr && std::string_view(vc) == "1")) shotsense::usar_curvas(d);
}

// Writes timeline.xml; what it holds when it was written. A failure ends the build here, before the plan is written:
// the earlier timeline.xml and plan stay as they were, the cut the user had (a write is atomic), whatever the cause
// (a full drive, a quota, an input/output error, a file-size limit, the export's own fault).
std::optional<XmlEscrito> escribir_timeline(const CorridaPaso& r, const Valor& plan, SecuenciaElegida& sec,
                                            const Exportador& ex) {
    const fs::path& d = r.args.data_folder;
    const fs::path xml = d / "timeline.xml";
    // A timeline.xml left from another cut must not be sent as this one's.
    auto quitar_viejo = [&] {
        std::error_code ec;
        fs::remove(xml, ec);
    };
    try {
        const Valor timeline = plan.obtener("timeline", Valor::lista());
        if (!timeline.verdad()) {
            log("[WARN] timeline empty — timeline.xml not written");
            quitar_viejo();
            return std::nullopt;
        }
        PedidoXml p;
        Valor fichas = Valor::mapa();
        std::map<std::int64_t, Valor> reemplazos;
        try {
            fichas = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
            reemplazos = soundbench::reemplazos_de_audio(timeline, fichas, soundbench::voz_sin_musica(d));
        } catch (const std::exception& e) {
            if (detail::es_parada(e)) throw;
            log(std::string("  [audio] no se usó el audio de micrófonos: ") + e.what());
        }
        // The exporter's slots are filled by mando::conectar(): empty only in a program that skipped it.
        if (!ex.build_xml || !ex.girar_para_premiere || !ex.orden_del_proyecto || !ex.secuencia_para)
            throw std::logic_error(SIN_CONECTAR);
        p.orden_camaras = ex.orden_del_proyecto(d);
        p.nombres_camaras = nombres_de_camaras(d);
        eventos::etapa("armar", "xml");
        if (!sec.tamano) {
            sec.tamano = ex.secuencia_para(timeline, r.args.sequence.value_or(""));
            log("  [Sequence] " + sec.etiqueta + " → " + std::to_string(sec.tamano->first) + "×" +
                std::to_string(sec.tamano->second));
        }
        if (config::INTERRUPTOR_AUDIO_CAMARA)
            p.con_audio = r.args.audio_camara ? medios::con_audio(d) : std::set<std::string>{};
        std::set<std::string> videos;
        for (const Valor& c : timeline.elementos()) {
            if (const Valor vf = c.obtener("video_file"); vf.es_texto()) videos.insert(vf.como_texto());
        }
        // Only the discards left out of the cut: a slice the joiner fused into a shot stays in the log.
        const Valor discard_log = proyecto::descartes_listados(plan);
        for (const Valor& x : discard_log.elementos()) {
            if (const Valor vf = x.obtener("video_file"); vf.es_texto() && !vf.como_texto().empty())
                videos.insert(vf.como_texto());
        }
        p.sin_audio = medios::sin_audio(d, videos);
        std::map<std::string, std::string> camaras;
        for (const auto& [k, e] : r.footage_analysis.entradas()) {
            const Valor cam = e.obtener("camera_id");
            camaras[k] = cam.verdad() ? herramientas::str(cam) : "";
        }
        p.camaras = camaras;
        p.seq_w = sec.tamano->first;
        p.seq_h = sec.tamano->second;
        p.escalar = r.args.escalar;
        p.idioma = r.args.interfaz;
        p.rejected_clips = ex.girar_para_premiere(discard_log, r.footage_analysis);
        const Valor run = plan.obtener("run", 1);
        p.run = run.es_nulo() ? 1 : run.como_entero();
        p.reemplazos = reemplazos;
        p.soundbench = fichas;
        p.carpeta_al_cuadro = d / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO;
        p.info_archivos = _info_archivos(r.footage_analysis);
        if (const Valor f = plan.obtener(FPS_AL_CUADRO); f.es_numero() && f.como_real() > 0.0) p.fps = f.como_real();
        XmlEscrito escrito = ex.build_xml(ex.girar_para_premiere(timeline, r.footage_analysis), xml, p);
        log("[OK] timeline.xml → " + xml.string());
        return escrito;
    } catch (const std::exception& e) {
        if (!detail::es_parada(e)) log(std::string("[ERROR] Could not export timeline.xml: ") + e.what(), true);
        throw;
    }
}

// The frame-aligned copies no timeline plays any more are removed once a build has written its own: each build
// made those of its cut, and the folder kept every earlier cut's. Kept: what the project's timelines play (this
// cut's, its music's, the files of the last sends) and what the last send recorded it played; a send recorded
// without that list keeps every copy made before it. A record that does not read removes nothing.
void podar_copias(const fs::path& d) {
    const fs::path carpeta = d / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO;
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return;
    std::set<std::string> quedan;
    std::optional<fs::file_time_type> hasta;
    try {
        for (const char* n : {"timeline.xml", "timeline_music.xml", "timeline_envio.xml", "timeline_sumados.xml"})
            if (fs::exists(fs::symlink_status(d / n)))
                quedan.merge(soundbench::copias_citadas(carpeta, plataforma::leer_texto(d / n)));
        if (const fs::path envios = d / "envios.json"; fs::exists(fs::symlink_status(envios))) {
            const Valor registro = herramientas::json_leer(plataforma::leer_texto(envios));
            if (!registro.es_lista()) return;
            const Valor ultimo = registro.vacio() ? Valor() : registro.elementos().back();
            const Valor citadas = ultimo.es_mapa() ? ultimo.obtener("al_cuadro") : Valor();
            if (citadas.es_lista()) {
                for (const Valor& c : citadas.elementos())
                    if (c.es_texto()) quedan.insert(c.como_texto());
            } else if (!registro.vacio()) {
                hasta = fs::last_write_time(envios);
            }
        }
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        return;
    }
    const auto quitadas = soundbench::podar_al_cuadro(carpeta, quedan, hasta);
    if (!quitadas.empty())
        log("  [audio] " + std::to_string(quitadas.size()) + " copia(s) al cuadro que ningún corte toca, quitadas");
}

// Writes timeline_music.xml to the approved songs; false when no song could be placed (none approved with its
// file, or a cut with no shot). A failure is raised for the caller to report.
bool escribir_musica(const CorridaPaso& r, const Valor& plan, const SecuenciaElegida& sec, const Exportador& ex) {
    const fs::path& d = r.args.data_folder;
    const std::optional<Valor> music_plan = beatlock::ensure_music(plan, d);
    if (!music_plan) return false;
    herramientas::OpcionesJson o;
    o.indent = 2;
    herramientas::escribir_json(d / "edit_plan_music.json", *music_plan, o);
    if (!ex.build_xml || !ex.girar_para_premiere) throw std::logic_error(SIN_CONECTAR);
    PedidoXml p;
    p.seq_w = sec.tamano && sec.tamano->first != 0 ? sec.tamano->first : 1920;
    p.seq_h = sec.tamano && sec.tamano->second != 0 ? sec.tamano->second : 1080;
    p.escalar = r.args.escalar;
    p.idioma = r.args.interfaz;
    p.info_archivos = _info_archivos(r.footage_analysis);
    if (ex.orden_del_proyecto) p.orden_camaras = ex.orden_del_proyecto(d);
    p.nombres_camaras = nombres_de_camaras(d);
    p.music = music_plan->obtener("music");
    const Valor timeline = music_plan->obtener("timeline", Valor::lista());
    // The files without sound, the camera of each file and the run, as timeline.xml takes them: a photo or a silent
    // clip given an audio item came in offline, and every build's sequence was "Music 01", one beside the other
    // in the editor's project.
    std::set<std::string> videos;
    for (const Valor& c : timeline.elementos())
        if (const Valor vf = c.obtener("video_file"); vf.es_texto()) videos.insert(vf.como_texto());
    p.sin_audio = medios::sin_audio(d, videos);
    if (config::INTERRUPTOR_AUDIO_CAMARA)
        p.con_audio = r.args.audio_camara ? medios::con_audio(d) : std::set<std::string>{};
    std::map<std::string, std::string> camaras;
    for (const auto& [k, e] : r.footage_analysis.entradas()) {
        const Valor cam = e.obtener("camera_id");
        camaras[k] = cam.verdad() ? herramientas::str(cam) : "";
    }
    p.camaras = camaras;
    const Valor run = plan.obtener("run", 1);
    p.run = run.es_nulo() ? 1 : run.como_entero();
    // The microphone pieces are placed again for this timeline, as for timeline.xml: the clips' own keys were
    // placed for the plan's clips, and a clip the music moved took a recorder piece from another moment.
    try {
        const Valor fichas = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
        p.reemplazos = soundbench::reemplazos_de_audio(timeline, fichas, soundbench::voz_sin_musica(d));
        p.soundbench = fichas;
        p.carpeta_al_cuadro = d / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO;
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        log(std::string("  [audio] no se usó el audio de micrófonos: ") + e.what());
        p.reemplazos = std::map<std::int64_t, Valor>{};
    }
    const fs::path xml = d / "timeline_music.xml";
    ex.build_xml(ex.girar_para_premiere(timeline, r.footage_analysis), xml, p);
    log("[OK] timeline_music.xml → " + xml.string());
    return true;
}

std::mutex cerrojo_musica;
MusicaDelArmado g_musica;

void anotar_musica(MusicaDelArmado m) {
    std::lock_guard<std::mutex> l(cerrojo_musica);
    g_musica = std::move(m);
}

// A music cut of an earlier plan does not hold this one's shots: it leaves with its plan, so that no reader takes
// it for this cut's.
void quitar_musica_vieja(const fs::path& d) {
    for (const char* n : {"timeline_music.xml", "edit_plan_music.json"}) {
        std::error_code ec;
        if (fs::remove(d / n, ec)) log(std::string("  [Música] ") + n + " de un corte anterior quitado");
    }
}

// Whether timeline_music.xml was written; what became of the music is kept for the command that asked. A build
// that writes none takes away the one of an earlier cut.
bool musica(const CorridaPaso& r, const Valor& plan, const SecuenciaElegida& sec, const Exportador& ex) {
    const fs::path& d = r.args.data_folder;
    MusicaDelArmado m;
    const char* pedida = std::getenv("VION_MUSICA");
    m.pedida = pedida != nullptr && std::string_view(pedida) == "1";
    if (!musica_habilitada(d)) {
        if (m.pedida) m.motivo = "sin_seleccion";
        anotar_musica(m);
        quitar_musica_vieja(d);
        return false;
    }
    m.motivo = "sin_cancion";
    bool escrita = false;
    guardado("[WARN] clip_profiles no generados: ", "", [&] {
        shotsense::usar_curvas(std::nullopt);
        shotsense::armado_desde_curvas(std::nullopt);
        shotsense::ensure_clip_profiles(plan, d.string());
    });
    try {
        escrita = escribir_musica(r, plan, sec, ex);
    } catch (const std::exception& e) {
        if (detail::es_parada(e) || dynamic_cast<const plataforma::EnlaceEnProyecto*>(&e)) throw;
        log(std::string("[WARN] Música no aplicada: ") + e.what());
        m.motivo = "fallo";
        m.detalle = e.what();
    }
    if (escrita) m.motivo.clear();
    m.aplicada = escrita;
    anotar_musica(m);
    if (!escrita) quitar_musica_vieja(d);
    return escrita;
}

}  // namespace

MusicaDelArmado musica_del_armado() {
    std::lock_guard<std::mutex> l(cerrojo_musica);
    return g_musica;
}

void poner_exportador(Exportador e) {
    std::lock_guard<std::mutex> l(cerrojo_exportador);
    exportador_puesto() = std::move(e);
}

Argumentos leer_argumentos(const std::vector<std::string>& argv) {
    const std::string programa = argv.empty() ? "cutlist" : fs::path(argv[0]).filename().string();
    const herramientas::LineaDeOrdenes linea = linea_de_ordenes(programa);
    const Valor a = herramientas::leer_argumentos(linea, argv);
    Argumentos r;
    r.interfaz = texto(a, "interfaz").value_or("es");
    if (r.interfaz != "es" && r.interfaz != "en") {
        std::cerr << herramientas::uso_de(linea, programa) << programa << ": error: argument --interfaz: invalid choice: "
                  << herramientas::repr_texto(r.interfaz) << " (choose from 'es', 'en')\n";
        std::cerr.flush();
        throw herramientas::SalidaPedida("", 2);
    }
    const fs::path raiz = plataforma::raiz_motor();
    const auto df = texto(a, "data_folder");
    r.data_folder = df ? plataforma::resolver(*df) : plataforma::resolver((raiz / "raw-footage").string());
    const auto st = texto(a, "style");
    r.style = plataforma::resolver(st ? *st : (raiz / "mi-estilo.txt").string());
    r.music = texto(a, "music");
    const auto out = texto(a, "output");
    r.output = out ? plataforma::resolver(*out) : r.data_folder / "edit_plan.json";
    r.sequence = texto(a, "sequence");
    r.audio_camara = a.obtener("audio_camara").verdad();
    r.escalar = a.obtener("escalar").verdad();
    r.speech_candidates = a.obtener("speech_candidates").verdad();
    r.precalentar = a.obtener("precalentar").verdad();
    r.rapido = a.obtener("rapido").verdad();
    r.no_speech = a.obtener("no_speech").verdad();
    return r;
}

bool _main(const std::vector<std::string>& argv, bool interactivo) {
    const Exportador ex = exportador();
    CorridaPaso r;
    r.args = leer_argumentos(argv);
    const Argumentos& args = r.args;
    const fs::path& d = args.data_folder;
    sugerencias::registrar(d);
    r.output_path = args.output;

    herramientas::verificar();
    herramientas::verificar_modelos(std::nullopt, _carga_detector(d, args));

    r.secuencia = elegir_secuencia(args.sequence, interactivo, ex);

    log("\n" + REGLA);
    log("Vionworks — Edit Plan Builder");
    log(etiqueta("Data:") + d.string());
    log(etiqueta("Style:") + args.style.string());
    log(etiqueta("Music:") + args.music.value_or("(none)"));
    std::string linea_seq = r.secuencia.tamano && r.secuencia.tamano->first != 0
                                ? std::to_string(r.secuencia.tamano->first) + "×" +
                                      std::to_string(r.secuencia.tamano->second)
                                : r.secuencia.etiqueta;
    if (args.escalar) linea_seq += " · clips escalados";
    log(etiqueta("Sequence:") + linea_seq);
    log(etiqueta("Output:") + r.output_path.string());
    log(REGLA + "\n");

    // What the user's records hold as this build starts, before any step reads them: an edit saved while it runs
    // leaves the plan older than the records.
    const Valor decisiones = proyecto::marcas(d, proyecto::DECISIONES);
    refrescar(d, args.speech_candidates);
    cargar(r);
    aviso_relojes(r.footage_analysis, d, args.interfaz);
    if (r.footage_analysis.vacio()) {
        const std::string error = "ERROR: No footage analysis found at " + (d / "footage_analysis.json").string();
        log("\n" + error);
        log("Run rushscan first.");
        throw herramientas::SalidaPedida(error, 1);
    }
    log("  Loaded " + std::to_string(r.footage_analysis.tamano()) + " file(s), " +
        std::to_string(r.transcripts.tamano()) + " transcript(s)\n");

    r.rotation_overrides = leer_giros(d);
    if (!r.rotation_overrides.vacio()) log("  [Rotation] Overrides: " + herramientas::repr(r.rotation_overrides));

    if (args.speech_candidates) {
        Opciones op = opciones_de(r);
        op.speech_probe = d;
        cutlist(r.footage_analysis, r.transcripts, r.style_prefs, r.output_path, op);
        return false;
    }

    guardado("  [Marcas] no se pudieron leer las marcas de color (", ")", [&] { swatchtags::importar_marcas(d); });

    const Valor respuestas = load_speech_overrides(d);
    for (const auto& [k, v] : respuestas.entradas()) {
        if (!v.es_bool()) continue;
        (v.como_bool() ? r.confirmed : r.demoted).insert(k);
    }
    if (!r.demoted.empty())
        log("  [SpeechGate] " + std::to_string(r.demoted.size()) +
            " archivo(s) desmentidos como discurso → se cortan como b-roll normal");

    if (config::armado_curvas()) shotsense::armado_desde_curvas(d.string());

    Opciones op = opciones_de(r);
    op.demoted = r.demoted;
    op.confirmed = r.confirmed;
    if (args.precalentar) {
        op.precalentar = true;
        cutlist(r.footage_analysis, r.transcripts, r.style_prefs, r.output_path, op);
        return false;
    }

    try {
        preparar_curvas(r);
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        log(std::string("  [Curvas] no disponibles (") + e.what() + ") — se mide el video");
    }

    // The cuts are written before the plan, and the plan keeps what they and the user's records held: a build cut
    // short between them leaves a plan that does not vouch for the cuts on disk, and an edit made since is told
    // by its content, whatever the clock says.
    std::optional<XmlEscrito> escrito;
    bool con_musica = false;
    op.antes_de_escribir = [&](Valor& plan) {
        // What the build measured is kept before the music, whose own measures are not the build's.
        try {
            shotsense::save_profile_cache();
        } catch (const std::exception& e) {
            if (detail::es_parada(e)) throw;
        }
        // The angles stacked over a speech on the frames of the sequence they are written in.
        plan.borrar(FPS_AL_CUADRO);
        if (ex.cadencia && plan.obtener("timeline").es_lista()) {
            try {
                const double fps = ex.cadencia(plan["timeline"], proyecto::descartes_listados(plan),
                                               _info_archivos(r.footage_analysis));
                _angulos_al_cuadro(plan, r.footage_analysis, fps);
                // A send at another rate lays them again from here.
                plan.poner(FPS_AL_CUADRO, fps);
            } catch (const std::exception& e) {
                if (detail::es_parada(e)) throw;
                log(std::string("  [Apilado] ángulos sin poner al cuadro de la secuencia: ") + e.what());
            }
        }
        escrito = escribir_timeline(r, plan, r.secuencia, ex);
        con_musica = musica(r, plan, r.secuencia, ex);
        Valor m = decisiones.copia();
        m.actualizar(proyecto::marcas(d, proyecto::CORTES));
        plan.poner(proyecto::MARCAS, m);
    };
    log("Building edit plan…");
    config::reiniciar_aperturas();
    const Valor plan = cutlist(r.footage_analysis, r.transcripts, r.style_prefs, r.output_path, op);
    log("  " + config::aperturas_texto(), true);
    if (escrito) podar_copias(d);

    log("\n[OK] edit_plan.json → " + r.output_path.string());
    print_summary(plan);
    const Valor music = plan.obtener("music", Valor::mapa());
    if (music.obtener("file").verdad()) {
        log("\nMusic: " + herramientas::str(music.obtener("filename")) + "  (" +
            herramientas::str(music.obtener("format")) + ")");
        log("  Sync: " + herramientas::str(music.obtener("sync_strategy")));
    } else if (con_musica) {
        log("\nMusic: the approved songs of music_selection.json → timeline_music.xml (timeline.xml stays without)");
    } else if (const MusicaDelArmado m = musica_del_armado(); m.pedida && m.motivo != "sin_seleccion") {
        // A user who added and approved a song is told why it is not under the cut, not to add one.
        log("\nMusic: NOT APPLIED — " +
            (m.motivo == "fallo" ? m.detalle
                                 : std::string("no approved song of music_selection.json has its file in "
                                               "music_candidates.json (add it again with `tunecut --local`)")));
    } else {
        log("\nMusic: NOT SET — add a song with `tunecut --local <project> <song>`, approve its id in "
            "<project>/music_selection.json and re-run with VION_MUSICA=1: timeline_music.xml holds the cut to it");
    }

    log("\n" + REGLA);
    if (!escrito) {
        // Nothing to import: the log says why the cut is empty instead of how to open it.
        const Valor vacio = por_que_vacio(plan, r.footage_analysis);
        if (vacio.obtener("codigo") == Valor("clips_cortos")) {
            char m[32];
            std::snprintf(m, sizeof m, "%g", vacio["minimo"].como_real());
            log(std::string("SIN CORTE: ningún clip dura al menos ") + m + " s — no hay timeline.xml que importar.");
        } else {
            log("SIN CORTE: ningún clip sirvió, ni su mejor tramo — no hay timeline.xml que importar.");
        }
        log(REGLA + "\n");
        return false;
    }
    log("PREMIERE: abre panel 'VIONWORKS' → el XML se importa automático.");
    // The cut's sequence as timeline.xml names it, in the bin that holds it; nothing to look for without the file.
    if (escrito && !escrito->secuencias.empty())
        log("  → Busca '" + escrito->secuencias.front() + "' en la carpeta '" + escrito->carpeta +
            "' (raíz del proyecto).");
    log(REGLA + "\n");
    return escrito.has_value();
}

bool main(const std::vector<std::string>& argv, bool interactivo) {
    const ModosExactos al_salir;
    return _main(argv, interactivo);
}

}  // namespace vion::cutlist
