// The analysis command: the early review table, the analyzer inside this process with a waveform thread beside
// it, then (with a viewer-copy thread beside them) the microphones, the wait for the people stage, the focus on
// people, the speech search, the review table and the speech notice; the run's stamp and the project status.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "analysis/relojes.h"
#include "analysis/rushscan.h"
#include "analysis/sellos.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/mando/analizar_interno.h"
#include "mando/mando/interno.h"
#include "review/mesa.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

void anotar_log(const std::string& mensaje, const std::exception* e = nullptr) {
    std::cout << mensaje;
    if (e) std::cout << "\n" << e->what();
    std::cout << std::endl;
}

bool contiene(const std::vector<std::string>& xs, const std::string& x) {
    return std::find(xs.begin(), xs.end(), x) != xs.end();
}

// A link where a media thread writes (proxies/ or ondas/ a link) is the project's damage, not a media failure: kept
// here and raised once the threads are joined, so that the command answers it.
std::mutex g_enlace_m;
std::exception_ptr g_enlace;

void relanzar_enlace() {
    std::exception_ptr e;
    {
        std::lock_guard<std::mutex> l(g_enlace_m);
        e = std::exchange(g_enlace, nullptr);
    }
    if (e) std::rethrow_exception(e);
}

// A media-catalogue thread with its own stop flag, read through `seguir`; stopped and joined however the command
// leaves its scope, so no media work outlives the job.
class HiloMedios {
public:
    using Cuerpo = std::function<void(const std::function<bool()>& seguir)>;
    HiloMedios(const std::string& nombre, Cuerpo cuerpo) {
        hilo_ = std::thread(_cronometrar(nombre, [this, nombre, cuerpo = std::move(cuerpo)] {
            try {
                cuerpo([this] { return !terminado_.load(); });
            } catch (const plataforma::EnlaceEnProyecto& e) {
                anotar_log("el hilo " + nombre + " no pudo preparar los medios", &e);
                std::lock_guard<std::mutex> l(g_enlace_m);
                if (!g_enlace) g_enlace = std::current_exception();
            } catch (const std::exception& e) {
                anotar_log("el hilo " + nombre + " no pudo preparar los medios", &e);
            } catch (...) {
                anotar_log("el hilo " + nombre + " no pudo preparar los medios");
            }
            hecho_.store(true);
        }));
    }
    ~HiloMedios() { parar(); }
    HiloMedios(const HiloMedios&) = delete;
    HiloMedios& operator=(const HiloMedios&) = delete;
    // Whether its work is over (the thread may still be ending).
    bool hecho() const { return hecho_.load(); }
    void parar() {
        terminado_.store(true);
        if (hilo_.joinable()) hilo_.join();
    }

private:
    std::atomic<bool> terminado_{false};
    std::atomic<bool> hecho_{false};
    std::thread hilo_;
};

}  // namespace

std::vector<std::string> _etapas_salteadas(const Valor& p) {
    std::vector<std::string> sin;
    if (!p.obtener("transcribir", true).verdad()) {
        sin = {"transcripcion", "discursos"};
    } else if (!p.obtener("discursos", true).verdad()) {
        sin.push_back("discursos");
    }
    if (!p.obtener("audio").verdad()) sin.push_back("microfonos");
    return sin;
}

std::vector<std::string> _sin_analizar(const Valor& p) {
    std::vector<std::string> sin = _etapas_salteadas(p);
    if (!config::personas_analisis()) sin.push_back("personas");
    if (!p.obtener("foco_personas").verdad()) sin.push_back("foco");
    return sin;
}

std::vector<std::string> _argv_analizar(const std::string& d, const Valor& p) {
    std::vector<std::string> a = {"rushscan"};
    if (p.obtener("dias").verdad()) {
        a.push_back("--manifest");
        a.push_back((fs::path(d) / "dias.json").string());
    } else {
        const Valor camaras = p.obtener("camaras");
        if (camaras.es_lista())
            for (const Valor& c : camaras.elementos()) a.push_back(c.obtener("carpeta").texto_o(""));
    }
    a.push_back("--output");
    a.push_back(d);
    if (!p.obtener("transcribir", true).verdad()) a.push_back("--no-transcribe");
    if (p.obtener("idioma").verdad()) {
        a.push_back("--idiomas");
        a.push_back(p.obtener("idioma").texto_o(""));
    }
    return a;
}

void _cola_temprana(const std::string& d, const Valor& p) {
    if (p.obtener("dias").verdad() || !rushscan::_con_mesa(d)) return;
    try {
        std::vector<rushscan::Ruta> videos;
        const Valor camaras = p.obtener("camaras");
        if (camaras.es_lista())
            for (const Valor& c : camaras.elementos()) {
                const fs::path carpeta = c.obtener("carpeta").texto_o("");
                std::error_code ec;
                if (carpeta.empty() || !fs::is_directory(carpeta, ec)) continue;
                for (auto& v : rushscan::get_video_files(carpeta)) videos.push_back(v);
            }
        if (videos.empty()) return;
        auto fa = herramientas::leer_json(fs::path(d) / rushscan::ARCHIVO_ANALISIS);
        rushscan::_mesa_en_cola(d, videos, fa && fa->es_mapa() ? *fa : Valor::mapa());
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        anotar_log("no se pudo publicar la mesa en cola", &e);
    }
}

std::vector<std::string> _etapas_de_la_corrida(const std::vector<std::string>& sin) {
    std::vector<std::string> r;
    for (const auto& e : eventos::etapas_de("analizar").value_or(std::vector<eventos::Etapa>{})) {
        if (!contiene(sin, e.id)) r.push_back(e.id);
        // The clocks of the cameras are set right after the per-clip stages.
        if (e.id == "calidad") r.push_back("relojes");
    }
    return r;
}

namespace {

void carpetas_validas(const Valor& p) {
    // The days of a multi-day event are a manifest (a map), or nothing; with neither days nor cameras there is no
    // footage to name, and the analysis would look for a folder of its own beside the program.
    const Valor dias = p.obtener("dias");
    if (dias.verdad() && !dias.es_mapa()) throw proyecto::registro_danado(proyecto::ARCHIVO, "dias");
    if (!dias.verdad() && p.obtener("camaras").vacio()) throw proyecto::registro_danado(proyecto::ARCHIVO, "camaras");
}

}  // namespace

namespace {

// The speech search's share of its stage when the microphones close after it, as measured on events of a few
// cameras and a recorder.
constexpr double PARTE_BUSQUEDA = 0.85;

}  // namespace

void cmd_analizar(const Linea& args) {
    const std::string d = _proyecto(args);
    // The language the user works in, kept as a build keeps it: the first analysis of a project never built warns
    // in it too.
    if (auto interfaz = args.texto("interfaz")) proyecto::anotar(d, Valor::mapa({{"interfaz", *interfaz}}));
    const Valor p = proyecto::leer(d);
    carpetas_validas(p);

    const std::vector<std::string> sin = _sin_analizar(p);

    _correr_largo("analizar", d, [&] {
        // The user's clock fixes and hand-linked recordings place the cameras and the sound: an analysis that
        // could not read them would place everything as if there were none.
        static constexpr std::array<std::string_view, 2> SUYOS = {relojes::USUARIO, enlaces::ARCHIVO};
        _exigir_decisiones(d, SUYOS);
        // Every stage of this run stays named in the record until its step ends: a run stopped short (killed,
        // paused, failed) leaves an analysis that is not done, and the next run finishes it.
        proyecto::etapas_pendientes(d, _etapas_de_la_corrida(sin));
        struct Escucha {
            ~Escucha() { rushscan::al_cerrar_etapas() = nullptr; }
        } escucha;
        rushscan::al_cerrar_etapas() = [&](const std::vector<std::string>& ids) { proyecto::etapas_hechas(d, ids); };
        // A project created again with fewer cameras: what the dropped ones left is no part of this analysis.
        proyecto::soltar_ajenos(d, p);
        proyecto::olvidar(d, "armado_ok");
        proyecto::olvidar(d, "visor_en_pausa");
        _cola_temprana(d, p);
        // The camera clocks' part of the quality stage they end, by the same estimate (half of it without one).
        rushscan::parte_relojes() = 0.5;
        struct SinVoz {
            ~SinVoz() { rushscan::poner_al_medir_voz(nullptr); }
        } sin_voz;
        if (auto pesos = proyecto::pesos_etapas(d, p)) {
            eventos::repesar("analizar", *pesos);
            const double calidad = pesos->obtener("calidad").numero_o(0.0);
            rushscan::parte_relojes() = calidad > 0.0 ? pesos->obtener("relojes").numero_o(0.0) / calidad : 0.0;
            // The transcription and the speech search cost by the voice they hear: as the read measures the voice
            // of the long clips, their shares of the bar follow it (a long take with none weighs them next to
            // nothing, and the bar stands at the end of the read where the work does).
            struct Voz {
                std::mutex m;
                Valor pesos;
                double total_s = 0.0, medidos_s = 0.0, voz_s = 0.0;
            };
            auto voz = std::make_shared<Voz>();
            voz->pesos = *pesos;
            voz->total_s = proyecto::segundos_en_cola(d, p);
            rushscan::poner_al_medir_voz([voz](double segundos, double de_voz) {
                std::lock_guard g(voz->m);
                voz->medidos_s += segundos;
                voz->voz_s += de_voz;
                eventos::repesar_lo_que_falta(
                    "analizar", proyecto::pesos_por_voz(voz->pesos, voz->total_s, voz->medidos_s, voz->voz_s));
            });
        }
        const std::vector<std::string> argv = _argv_analizar(d, p);
        // The viewer copies: those the read pass wrote are registered (and any it did not write are made) from the
        // pass's end on, beside the stages after it, instead of after the whole analysis.
        std::optional<HiloMedios> proxies;
        bool proxies_tempranas = false;
        auto empezar_proxies = [&] {
            if (proxies) return;
            proxies.emplace("medios_proxies", [&](const std::function<bool()>& seguir) {
                // A new analysis tries again the copies an earlier run could not make.
                medios::ensure_medios(d, _videos_de_medios(d), 2, seguir, {}, true, true);
            });
        };
        {
            // During the analysis the single read pass writes the viewer copies itself: waveforms only, one worker.
            std::optional<HiloMedios> ondas;
            ondas.emplace("medios_ondas", [&](const std::function<bool()>& seguir) {
                medios::ensure_medios(d, _videos_de_medios(d), 1, seguir, {}, false);
            });
            struct Quitar {
                ~Quitar() { rushscan::al_terminar_la_pasada() = nullptr; }
            } quitar;
            rushscan::al_terminar_la_pasada() = [&] {
                // One media run at a time: waveforms still being made keep the copies for after the analysis.
                if (!ondas->hecho()) return;
                ondas.reset();
                empezar_proxies();
                proxies_tempranas = true;
            };
            try {
                rushscan::main(argv, true);
            } catch (const herramientas::SalidaPedida& e) {
                throw _salida_como_error(e, "el análisis");
            }
        }
        // What the waveforms' run left free after the analysis's own goes back before the viewer copies begin.
        malloc_trim(0);
        empezar_proxies();
        // The deferred microphone close, taken at most once.
        soundbench::Cierre cerrar;
        auto cerrar_microfonos = [&](bool todo) {
            if (!cerrar) return;
            const soundbench::ClipsDeVoz voz = todo ? std::nullopt : soundbench::clips_de_voz(d);
            soundbench::Cierre c = std::move(cerrar);
            cerrar = nullptr;
            c(voz);
        };
        auto protegidos = [&] {
            if (p.obtener("audio").verdad()) {
                if (config::mic_solo_voz())
                    cerrar = _medir_microfonos(d, p, "analizar", true);
                else
                    _medir_microfonos(d, p, "analizar", false);
                // Deferred, its closing runs with the speech search: done there.
                if (!cerrar) proyecto::etapas_hechas(d, {"microfonos"});
            }
            if (rushscan::personas_pendientes()) {
                eventos::etapa("analizar", "personas");
                rushscan::esperar_personas(
                    [](std::int64_t h, std::int64_t t) { eventos::progreso(h, t, "cuadros"); }, false, true);
            }
            proyecto::etapas_hechas(d, {"personas"});
            if (p.obtener("foco_personas").verdad()) {
                eventos::etapa("analizar", "foco");
                try {
                    auto fa = herramientas::leer_json(fs::path(d) / rushscan::ARCHIVO_ANALISIS);
                    if (!fa) throw std::runtime_error("footage_analysis.json no se puede leer");
                    curvas::ensure_foco(d, *fa,
                                        [](std::int64_t h, std::int64_t t) { eventos::progreso(h, t, "cuadros"); });
                } catch (const herramientas::SalidaPedida&) {
                    throw;
                } catch (const std::exception& e) {
                    anotar_log("no se pudo medir el foco en las personas; el corte se arma sin esa medida", &e);
                    eventos::etapa_fallida("foco", e.what());
                }
                proyecto::etapas_hechas(d, {"foco"});
            }
            if (contiene(_etapas_salteadas(p), "discursos")) {
                cerrar_microfonos(false);
                proyecto::etapas_hechas(d, {"microfonos"});
                return;
            }
            eventos::etapa("analizar", "discursos");
            // The stage's bar: the speech search (the speakers' frames scored), then the microphones' close.
            const bool con_cierre = static_cast<bool>(cerrar);
            eventos::tramo(0.0, con_cierre ? PARTE_BUSQUEDA : 1.0);
            std::size_t pendientes = 0;
            try {
                pendientes = _buscar_discursos(d).tamano();
            } catch (const eventos::ErrorMotor& e) {
                // The user's answers do not read: the speeches were found, which of them wait is not known;
                // the analysis itself stands.
                if (e.codigo != "discursos_ilegibles") throw;
                anotar_log("speech_overrides.json ilegible: no se cuentan los discursos pendientes", &e);
            }
            // Closed before the table is published, so that the table carries the final microphone results.
            if (con_cierre) eventos::tramo(PARTE_BUSQUEDA, 1.0);
            cerrar_microfonos(false);
            proyecto::etapas_hechas(d, {"microfonos"});
            try {
                mesa::publicar(d);
            } catch (const std::exception& e) {
                anotar_log("no se pudo publicar la mesa con los discursos", &e);
            }
            proyecto::etapas_hechas(d, {"discursos"});
            if (pendientes > 0)
                eventos::aviso("discursos_listos", {{"cantidad", static_cast<std::int64_t>(pendientes)}});
        };
        // Every closing step runs even when one before it fails; the first failure is raised after them.
        auto cierre = [&] {
            std::exception_ptr primero;
            try {
                cerrar_microfonos(true);
            } catch (...) {
                primero = std::current_exception();
            }
            try {
                rushscan::esperar_personas({}, true);
            } catch (...) {
                if (!primero) primero = std::current_exception();
            }
            proxies->parar();
            // The viewer copies' run is done: what it left free goes back before the table and the status read
            // the project's records again (a card of thousands of clips: hundreds of MB otherwise kept).
            malloc_trim(0);
            // Their table went out before the analysis wrote its last records: once more with those.
            if (proxies_tempranas) medios::_avisar_mesa(d);
            if (primero) std::rethrow_exception(primero);
            relanzar_enlace();
        };
        try {
            protegidos();
        } catch (...) {
            // The error is the one to report: a failure while closing is only logged.
            try {
                cierre();
            } catch (const std::exception& e) {
                anotar_log("no se pudo cerrar el análisis tras un error", &e);
            } catch (...) {
                anotar_log("no se pudo cerrar el análisis tras un error");
            }
            try {
                throw;
            } catch (const herramientas::SalidaPedida& e) {
                throw _salida_como_error(e, "el análisis");
            }
        }
        cierre();
        sellos::corrida(d, sin);
        // The run reached its end: nothing of it is left to do.
        proyecto::olvidar(d, proyecto::PENDIENTE);
    }, sin);
    // The status goes out once the job is recorded as ended, so the answer says how it ended.
    cmd_estado(args);
}

}  // namespace vion::mando
