// The build command: the edit-plan step inside this process, then the review table and the files' states.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "analysis/curvas.h"
#include "analysis/relojes.h"
#include "analysis/shotsense.h"
#include "audio/enlaces.h"
#include "core/ajustes.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "mando/mando/interno.h"
#include "plan/cutlist.h"
#include "plan/rescates.h"
#include "review/mesa.h"
#include "speech/speechpins.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// The job wrapper's own handler, which ends the job once ours has saved what the builder measured.
std::mutex g_previo_m;
std::function<void(int)> g_previo;

void anotar_log(const std::string& mensaje, const std::exception* e = nullptr) {
    std::cout << mensaje;
    if (e) std::cout << "\n" << herramientas::tipo_en_curso() << ": " << e->what();
    std::cout << std::endl;
}

}  // namespace

namespace {

// The notice of music asked for and not applied: the reason's code and its text in both languages.
Valor _aviso_musica(const cutlist::MusicaDelArmado& m) {
    std::string es, en;
    if (m.motivo == "sin_seleccion") {
        es = "La música no se aplicó: el proyecto no tiene canciones aprobadas (music_selection.json).";
        en = "Music was not applied: the project has no approved songs (music_selection.json).";
    } else if (m.motivo == "sin_cancion") {
        es = "La música no se aplicó: ninguna canción aprobada tiene su archivo. Vuelve a añadirla con tunecut "
             "--local.";
        en = "Music was not applied: no approved song has its file. Add it again with tunecut --local.";
    } else {
        es = "La música no se aplicó: " + m.detalle;
        en = "Music was not applied: " + m.detalle;
    }
    return Valor::mapa({{"codigo", "musica_no_aplicada"},
                        {"motivo", m.motivo},
                        {"mensaje", Valor::mapa({{"es", es}, {"en", en}})}});
}

}  // namespace

std::optional<std::string> _decision_ilegible(const std::string& d, std::span<const std::string_view> nombres) {
    const fs::path dir(d);
    const auto respuestas = [&] {
        bool danado = false;
        const std::optional<Valor> so = herramientas::leer_json(dir / "speech_overrides.json", &danado);
        if (danado) return true;
        // The answers are the map under `files`; anything else there reads as no answer.
        const Valor* files = so && so->es_mapa() ? so->buscar("files") : nullptr;
        return so && (!so->es_mapa() || (files && !files->es_mapa()));
    };
    for (std::string_view nombre : nombres) {
        bool ilegible = false;
        try {
            if (nombre == rescates::ARCHIVO) {
                try {
                    rescates::_cargar(dir);
                } catch (const rescates::Ilegible&) {
                    ilegible = true;
                }
            } else if (nombre == ajustes::ARCHIVO) {
                ilegible = ajustes::ilegible(dir);
            } else if (nombre == "speech_overrides.json") {
                ilegible = respuestas();
            } else if (nombre == speechpins::ARCHIVO) {
                ilegible = speechpins::ilegible(dir);
            } else if (nombre == enlaces::ARCHIVO) {
                ilegible = enlaces::ilegible(dir);
            } else if (nombre == relojes::USUARIO) {
                ilegible = relojes::usuario_ilegible(dir);
            }
        } catch (const std::system_error&) {
            // Not even looked at (no access): no more the user's edits than one that does not parse.
            ilegible = true;
        }
        if (ilegible) return std::string(nombre);
    }
    return std::nullopt;
}

void _exigir_decisiones(const std::string& d, std::span<const std::string_view> nombres) {
    if (const auto nombre = _decision_ilegible(d, nombres)) {
        std::cout << "  [Registro] " << *nombre << " no se puede leer: no se sigue sin los cambios a mano que guarda"
                  << std::endl;
        throw eventos::ErrorMotor("cambios_ilegibles", Valor::mapa({{"archivo", *nombre}}));
    }
}

std::string _estilo() { return (plataforma::raiz_motor() / "mi-estilo.txt").string(); }

bool _rapido_valido(const Valor& p, bool rapido) { return rapido && p.obtener("armado_ok").verdad(); }

std::vector<std::string> _argv_armar(const std::string& d, const Valor& p, bool rapido) {
    std::vector<std::string> a = {"cutlist", d, "--style", _estilo(), "--sequence",
                                  p.obtener("secuencia").texto_o("1920x1080"), "--interfaz",
                                  p.obtener("interfaz").texto_o("es")};
    if (p.obtener("escalar").verdad()) a.push_back("--escalar");
    if (p.obtener("audio_camara").verdad()) a.push_back("--audio-camara");
    if (rapido) a.push_back("--rapido");
    if (!p.obtener("transcribir", true).verdad() || !p.obtener("discursos", true).verdad())
        a.push_back("--no-speech");
    return a;
}

std::vector<std::string> _sin_armar(const std::string& d, const Valor& p, bool rapido) {
    const std::vector<std::string> ambas = {"curvas", "gente"};
    if (!config::armado_curvas() || _rapido_valido(p, rapido)) return ambas;
    try {
        const auto fa = herramientas::leer_json(fs::path(d) / "footage_analysis.json");
        if (!fa) throw std::runtime_error("footage_analysis.json no se puede leer");
        const bool personas = config::personas_analisis();
        if (curvas::faltan_v2(d, *fa, personas) == 0) return ambas;
        if (personas) return {};
        return {"gente"};
    } catch (const std::exception& e) {
        anotar_log("no se pudo ver si faltan curvas", &e);
        return ambas;
    }
}

void _guardar_y_salir(int senal) {
    // Nothing after the wrapper's handler runs (it ends the process), so what was measured is written here.
    try {
        shotsense::save_profile_cache();
        shotsense::_pb_save();
    } catch (...) {
    }
    try {
        curvas::borrar_temporales();
    } catch (...) {
    }
    std::function<void(int)> previo;
    {
        std::lock_guard<std::mutex> g(g_previo_m);
        previo = g_previo;
    }
    if (!previo) ::_exit(eventos::fin_por_senal());
    previo(senal);
    ::_exit(0);
}

void cmd_armar(const Linea& args) {
    const std::string d = _proyecto(args);
    if (auto interfaz = args.texto("interfaz")) proyecto::anotar(d, Valor::mapa({{"interfaz", *interfaz}}));
    const Valor p = proyecto::leer(d);
    // The sequence size is the record's: a value that is no text is its damage (the builder would quietly take
    // another), and so is a text the builder refuses (below).
    if (const Valor s = p.obtener("secuencia"); !s.es_nulo() && !s.es_texto())
        throw proyecto::registro_danado(proyecto::ARCHIVO, "secuencia");
    const bool pedido = args.bandera("rapido");
    // A quick rebuild outlives the terminal that asked for it.
    if (pedido) ::signal(SIGHUP, SIG_IGN);
    const std::vector<std::string> sin = _sin_armar(d, p, pedido);

    const auto _f = [&] {
        {
            std::lock_guard<std::mutex> g(g_previo_m);
            g_previo = trabajo::manejador_actual();
        }
        trabajo::instalar_manejador(_guardar_y_salir);
        // Before anything is rewritten: a cut built without the user's hand edits would read as theirs.
        _exigir_decisiones(d);
        const bool rapido = _rapido_valido(p, pedido);
        if (pedido && !rapido) eventos::aviso("armado_completo");
        // Nor of the cut, when it is built without a new analysis.
        proyecto::soltar_ajenos(d, p);
        const std::vector<std::string> argv = _argv_armar(d, p, rapido);
        proyecto::anotar(d, Valor::mapa({{"armado_ok", false}}));
        // The analysis the build stands on: a damaged one is named, a missing or empty one asks for an analysis
        // (the builder itself would only say it found none).
        const auto fa = proyecto::leer_registro(d, "footage_analysis.json");
        if (!fa || fa->vacio()) throw eventos::ErrorMotor("sin_analisis");
        // Nor is a cut built on an analysis that stopped short (no sync, transcripts or speeches), or on clips
        // that are no longer what was analysed (its pieces would fall on other footage, or past the file's end):
        // the next analysis finishes the one and reads the others again.
        if (const auto faltan = proyecto::etapas_faltantes(p); !faltan.empty())
            throw eventos::ErrorMotor("analisis_incompleto", Valor::mapa({{"etapas", Valor::lista_de(faltan)}}));
        // A full build also looks at each clip's first and last bytes; a quick rebuild after a hand edit, its size
        // and time.
        if (const auto cambiaron = proyecto::cambiados(*fa, !pedido); !cambiaron.empty())
            throw proyecto::medios_cambiados(cambiaron);
        bool escrito = false;
        try {
            escrito = cutlist::main(argv);
        } catch (const herramientas::SalidaPedida& e) {
            // The builder's own early exit (no analysis, a bad sequence size) is this command's failure; the size
            // it refuses came from the record.
            if (std::string_view(e.what()).find("--sequence") != std::string_view::npos)
                throw proyecto::registro_danado(proyecto::ARCHIVO, "secuencia");
            throw _salida_como_error(e, "el armado");
        } catch (const herramientas::ErrorTipo& e) {
            throw _analisis_danado(e);
        }
        const auto plan = herramientas::leer_json(fs::path(d) / "edit_plan.json");
        if (!plan || !plan->es_mapa()) throw std::runtime_error("edit_plan.json no se puede leer tras el armado");
        const Valor timeline = plan->obtener("timeline");
        // The build completed even when its cut holds no shot (it then leaves no timeline.xml to send): the curves
        // it stood on are there for a quick rebuild.
        proyecto::anotar(d, Valor::mapa({{"armado_ok", true}}));
        mesa::publicar(d);
        const auto tabla = herramientas::leer_json(fs::path(d) / "mesa.json");
        if (!tabla || !tabla->es_mapa()) throw std::runtime_error("mesa.json no se puede leer tras publicarla");
        const Valor archivos = tabla->obtener("archivos");
        if (archivos.es_lista()) {
            std::int64_t a = 0;
            for (const Valor& e : archivos.elementos()) eventos::clip(a++, e.obtener("estado").texto_o(""));
        }
        // A build that put nothing in the cut is no success: it says why (the workbench still shows what it left out).
        if (!escrito) {
            const Valor vacio = cutlist::por_que_vacio(*plan, *fa);
            if (!vacio.es_nulo()) {
                Valor datos = vacio.copia();
                datos.borrar("codigo");
                throw eventos::ErrorMotor(vacio["codigo"].como_texto(), datos);
            }
        }
        // The shots of the cut as its summary counts them: a stacked speech block is one, its angles beside it.
        std::int64_t planos = 0;
        if (escrito && timeline.es_lista())
            for (const Valor& e : timeline.elementos())
                if (e.obtener("track").entero_o(0) <= 0 && !e.obtener("stack_ref").es_texto()) ++planos;
        eventos::Campos campos = {{"xml", escrito ? Valor((fs::path(d) / "timeline.xml").string()) : Valor()},
                                  {"planos", planos}};
        const cutlist::MusicaDelArmado musica = cutlist::musica_del_armado();
        if (musica.aplicada) {
            campos.push_back({"xml_musica", (fs::path(d) / "timeline_music.xml").string()});
        } else if (musica.pedida) {
            // Music asked for and not under the cut: said where the user looks, with the reason.
            const Valor aviso = _aviso_musica(musica);
            eventos::aviso("musica_no_aplicada", {{"motivo", aviso["motivo"]}, {"mensaje", aviso["mensaje"]}});
            campos.push_back({"aviso", aviso});
        }
        eventos::resultado(campos);
    };
    _correr_largo("armar", d, _f, sin, pedido);
}

}  // namespace vion::mando
