// The long-job wrapper: pre-flight, process group, lock, set-up, hooks and the signal path, job states; and the
// `_espera` test job.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "core/config.h"
#include "core/escaneo.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "mando/mando/interno.h"
#include "mando/mando/registro.h"
#include "core/vista.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

void avisar_marca_fallida(const std::exception& e) {
    std::fprintf(stderr, "no se pudo marcar el error en el proyecto\n%s\n", e.what());
}

}  // namespace

std::vector<std::string> _sin_material(const Valor& p) {
    std::vector<std::string> carpetas;
    const Valor camaras = p.obtener("camaras");
    if (!camaras.es_lista()) return carpetas;
    for (const Valor& c : camaras.elementos()) {
        const std::string f = c.obtener("carpeta").texto_o("");
        if (f.empty()) continue;
        // One video or photo anywhere is work for the analysis: an empty folder beside full ones is only skipped.
        if (!escaneo::get_video_files(f).empty() || !escaneo::get_image_files(f).empty()) return {};
        carpetas.push_back(f);
    }
    return carpetas;
}

eventos::ErrorMotor _desconectado(const Valor& p, const std::vector<std::string>& faltan) {
    Valor carpetas = Valor::lista();
    for (const auto& f : faltan) carpetas.agregar(f);
    Valor datos = Valor::mapa({{"carpetas", carpetas}});
    // The cameras whose folders are missing, by name, so the message says which.
    Valor nombres = Valor::lista();
    std::string carpeta;
    const Valor camaras = p.obtener("camaras");
    for (const Valor& c : camaras.es_lista() ? camaras.elementos() : herramientas::Lista{}) {
        const std::string f = c.obtener("carpeta").texto_o("");
        if (std::find(faltan.begin(), faltan.end(), f) == faltan.end()) continue;
        nombres.agregar(c.obtener("nombre"));
        carpeta = f;
    }
    if (nombres.tamano() == 1) {
        datos.poner("camara", nombres[0]);
        datos.poner("carpeta", carpeta);
    } else if (nombres.tamano() > 1) {
        datos.poner("camaras", nombres);
    }
    Valor vol = trabajo::_volumen(faltan);
    for (const auto& [k, v] : vol.entradas()) datos.poner(k, v);
    return eventos::ErrorMotor("disco_desconectado", datos);
}

void _borrar_vista(const std::string& dir) {
    for (const char* nombre : {"vista", ".vista"}) {
        fs::path carpeta = fs::path(dir) / nombre;
        std::error_code ec;
        bool fallo = false;
        for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            if (!proyecto::es_vista_del_motor(it->path().filename().string())) continue;
            std::error_code ec2;
            fs::remove(it->path(), ec2);
            if (ec2) {
                fallo = true;
                break;
            }
        }
        if (ec || fallo) continue;
        fs::remove(carpeta, ec);  // only when nothing else is left
    }
}

void _correr_largo(const std::string& comando, const std::string& dir, const std::function<void()>& funcion,
                   const std::vector<std::string>& sin, bool rapido) {
    Valor p = proyecto::leer(dir);
    const bool completo = comando == "analizar";

    // Pre-flight: refused before the lock, so a refusal is reported even while another job holds it.
    std::optional<eventos::ErrorMotor> rechazo;
    auto faltan = proyecto::faltantes(p);
    if (!faltan.empty()) {
        rechazo.emplace(_desconectado(p, faltan));
    } else if (auto vacias = completo ? _sin_material(p) : std::vector<std::string>{}; !vacias.empty()) {
        Valor carpetas = Valor::lista();
        for (const auto& c : vacias) carpetas.agregar(c);
        rechazo.emplace("sin_videos", Valor::mapa({{"carpetas", carpetas}}));
    } else {
        double gb = proyecto::espacio_necesario_gb(dir, p, completo);
        const std::int64_t archivos = proyecto::archivos_necesarios(p);
        if (trabajo::_libre(dir) / 1073741824.0 < gb)
            rechazo.emplace("sin_espacio", proyecto::datos_espacio(dir, gb));
        else if (trabajo::_archivos_libres(dir) < static_cast<double>(archivos))
            rechazo.emplace("sin_espacio", proyecto::datos_archivos(dir, archivos));
    }
    if (rechazo) {
        Valor anterior = p.obtener("trabajo");
        bool otro_vivo = anterior.es_mapa() && anterior.obtener("estado") == Valor("corriendo") &&
                         proyecto::trabajo_vivo(anterior);
        if (!otro_vivo) {
            try {
                proyecto::marcar_trabajo(dir, comando, "error", std::nullopt, trabajo::_error_guardado(*rechazo, std::nullopt),
                                         rapido);
            } catch (const std::exception& e) {
                avisar_marca_fallida(e);
            }
        }
        throw *rechazo;
    }

    // Started by the application: lead a group of our own, so a pause can end every child with the engine.
    if (!::isatty(0) && ::getpgrp() != ::getpid()) ::setpgid(0, 0);

    Valor anterior = p.obtener("trabajo");
    double piso = 0.0;
    if (anterior.es_mapa() && anterior.obtener("comando") == Valor(comando) &&
        anterior.obtener("estado") == Valor("pausado"))
        piso = anterior.obtener("global").numero_o(0.0);

    auto bloqueo = std::make_shared<proyecto::Bloqueo>(dir);
    // Its release is in place before it is taken: an interrupt while it is being taken waits for the taking (the
    // lock's own mutex) and then releases it, where it left an empty lock file that refused the next job as busy.
    int limpieza_lock = trabajo::registrar_limpieza([bloqueo] { bloqueo->cerrar(); });
    try {
        bloqueo->tomar();
    } catch (const fs::filesystem_error& e) {
        trabajo::quitar_limpieza(limpieza_lock);
        // The folder went away after the record was read (cancelled meanwhile): the project is gone.
        if (e.code() == std::errc::no_such_file_or_directory) throw proyecto::sin_carpeta(dir);
        throw;
    } catch (...) {
        trabajo::quitar_limpieza(limpieza_lock);
        throw;
    }
    // An interrupt during set-up records the pending request, the run's time and its timing record, then takes the
    // command line's path, whose cleanups release the lock after this one: a run that lets the project go has
    // left its record, or the next run, started within the same second, would take its file's name.
    const double t_toma = eventos::detail::ahora();
    auto configurado = std::make_shared<std::atomic<bool>>(false);
    int limpieza_setup = trabajo::registrar_limpieza([dir, comando, piso, rapido, t_toma, configurado, p] {
        auto pedido = eventos::_pedido();
        if (!pedido) return;
        double g = eventos::_global();
        proyecto::marcar_trabajo(dir, comando, *pedido, g != 0.0 ? g : piso, Valor(), rapido);
        const bool etapas = configurado->load();
        const double inicio = etapas ? eventos::_t_cfg() : t_toma;
        if (*pedido != "cancelado") {
            try {
                proyecto::registrar_tiempo(dir, comando, eventos::detail::ahora() - inicio);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tiempo del trabajo sin sumar: %s\n", e.what());
            }
        }
        _guardar_tiempos(dir, comando, *pedido, inicio, p, rapido, etapas);
    });

    // Read again under the lock: a project cancelled between the first read and the lock is gone, and nothing of
    // this job starts.
    try {
        p = proyecto::leer(dir);
    } catch (...) {
        trabajo::quitar_limpieza(limpieza_setup);
        bloqueo->liberar();
        trabajo::quitar_limpieza(limpieza_lock);
        throw;
    }
    // What writers killed mid-write in an earlier run left behind goes now that this job holds the project.
    try {
        proyecto::barrer_temporales(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "temporales sin barrer: %s\n", e.what());
    }

    _no_dormir();
    eventos::configurar(comando, sin, piso);
    configurado->store(true);
    const char* vv = std::getenv("VION_VISTA");
    if (!(vv && std::string(vv) == "0")) vista::preparar_vista(fs::path(dir) / "vista");
    // Set before the heartbeat thread starts, which reads it from then on.
    eventos::al_latir = [bloqueo] { bloqueo->avance(eventos::_global()); };
    eventos::iniciar_latido();
    auto soltar = config::vigilar_memoria(
        [](bool retenido) { eventos::aviso(retenido ? "memoria_pausa" : "memoria_sigue"); });
    const double t_cfg = eventos::_t_cfg();

    // Every run that ends adds its seconds to the command's total: an analysis paused and resumed took both runs.
    auto sumar_tiempo = [dir, comando, t_cfg] {
        try {
            proyecto::registrar_tiempo(dir, comando, plataforma::ahora() - t_cfg);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tiempo del trabajo sin sumar: %s\n", e.what());
        }
    };
    eventos::al_terminar = [dir, comando, rapido, bloqueo, t_cfg, p, sumar_tiempo](const std::string& estado) {
        proyecto::marcar_trabajo(dir, comando, estado, eventos::_global(), Valor(), rapido);
        if (estado != "cancelado") sumar_tiempo();
        // The timing record before the lock goes: a run started as soon as the project is free must find it.
        _guardar_tiempos(dir, comando, estado, t_cfg, p, rapido);
        bloqueo->liberar();
    };
    // A stop whose save failed (a full disk): the job ends as that failure, with the state and error recorded
    // and the lock released, as a failure on the main thread would end it.
    eventos::al_fallar = [dir, comando, rapido, bloqueo, t_cfg, p, completo, sumar_tiempo](const std::exception& e) {
        std::optional<eventos::ErrorMotor> traducido;
        try {
            traducido = trabajo::_a_mitad(e, dir, p, true, completo);
        } catch (const std::exception& e2) {
            std::fprintf(stderr, "al traducir: %s\n", e2.what());
        }
        // The lock file's block goes back to the disk first, so that the error state fits on a full disk.
        bloqueo->vaciar();
        try {
            proyecto::marcar_trabajo(dir, comando, "error", eventos::_global(), trabajo::_error_guardado(e, traducido),
                                     rapido);
        } catch (const std::exception& e2) {
            avisar_marca_fallida(e2);
        }
        sumar_tiempo();
        try {
            _guardar_tiempos(dir, comando, "error", t_cfg, p, rapido);
        } catch (const std::exception& e2) {
            std::fprintf(stderr, "registro de tiempos: %s\n", e2.what());
        }
        bloqueo->liberar();
        return trabajo::_error_informado(e, traducido);
    };
    eventos::al_salir = [soltar] {
        soltar();
        // Let the log take the last lines (the timings) before the group goes.
        detail::vaciar();
        _cerrar_grupo();
    };
    // Runs on the signal thread under the job's lock (trabajo::atender), which it keeps until the process ends.
    trabajo::instalar_manejador([](int) { ::_exit(eventos::fin_por_senal()); });
    trabajo::quitar_limpieza(limpieza_setup);

    {
        std::lock_guard<std::recursive_mutex> g(trabajo::cerrojo_trabajo());
        try {
            proyecto::marcar_trabajo(dir, comando, "corriendo", std::nullopt, Valor(), rapido);
        } catch (...) {
            // Nothing of the job ran (the record is gone or cannot be written): the project is left free.
            trabajo::cerrar_manejador();
            bloqueo->liberar();
            trabajo::quitar_limpieza(limpieza_lock);
            throw;
        }
    }
    try {
        funcion();
    } catch (const std::exception& e) {
        std::lock_guard<std::recursive_mutex> g(trabajo::cerrojo_trabajo());
        // From here a pause is ignored: the job's final state is this one.
        trabajo::cerrar_manejador();
        _guardar_tiempos(dir, comando, "error", t_cfg, p, rapido);
        std::optional<eventos::ErrorMotor> traducido;
        traducido = trabajo::_a_mitad(e, dir, p, true, completo);
        if (traducido) std::fprintf(stderr, "Fallo del trabajo: %s\n", e.what());
        try {
            proyecto::marcar_trabajo(dir, comando, "error", eventos::_global(), trabajo::_error_guardado(e, traducido), rapido);
        } catch (const std::exception& e2) {
            avisar_marca_fallida(e2);
        }
        sumar_tiempo();
        bloqueo->liberar();
        trabajo::quitar_limpieza(limpieza_lock);
        if (traducido) throw *traducido;
        throw;
    }
    {
        std::lock_guard<std::recursive_mutex> g(trabajo::cerrojo_trabajo());
        trabajo::cerrar_manejador();
        _guardar_tiempos(dir, comando, "ok", t_cfg, p, rapido);
        proyecto::marcar_trabajo(dir, comando, "ok", std::nullopt, Valor(), rapido);
        sumar_tiempo();
        _borrar_vista(dir);
        bloqueo->liberar();
        trabajo::quitar_limpieza(limpieza_lock);
    }
}

void cmd_espera(const Linea& args) {
    if (args.bandera("corto")) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return;
    }
    std::int64_t pasos = 600;
    if (const auto* v = args.campo("pasos"); v && std::holds_alternative<std::int64_t>(*v))
        pasos = std::get<std::int64_t>(*v);
    std::string dir = args.texto("proyecto").value_or("");
    std::string temporal;
    if (dir.empty()) {
        // A private folder of our own, removed however the run ends.
        const char* tmp = std::getenv("TMPDIR");
        std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/vion-espera-XXXXXX";
        std::vector<char> buf(plantilla.begin(), plantilla.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), plantilla);
        temporal = dir = buf.data();
        proyecto::crear(dir, "_espera", {});
    }
    auto quitar = [temporal] {
        if (temporal.empty()) return;
        std::error_code ec;
        fs::remove_all(temporal, ec);
    };
    int limpieza = trabajo::registrar_limpieza(quitar);
    auto cuerpo = [pasos] {
        eventos::etapa("_espera", "pasos");
        for (std::int64_t i = 0; i < pasos; ++i) {
            eventos::progreso(i, pasos, "pasos");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    try {
        if (!temporal.empty()) {
            // Wrap the wrapper's exit hook once it is installed: remove the folder before the group goes.
            _correr_largo("_espera", dir, [&] {
                auto salir = eventos::al_salir;
                eventos::al_salir = [salir, quitar] {
                    quitar();
                    if (salir) salir();
                };
                cuerpo();
            }, {}, false);
        } else {
            _correr_largo("_espera", dir, cuerpo, {}, false);
        }
    } catch (...) {
        quitar();
        trabajo::quitar_limpieza(limpieza);
        throw;
    }
    quitar();
    trabajo::quitar_limpieza(limpieza);
}

}  // namespace vion::mando
