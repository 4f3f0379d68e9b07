// The curve measuring driver: measures only the missing curves, in the pool or in the calling thread, and saves
// every 25 curves, at the end and before a pause or stop signal takes effect.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "analysis/curvas.h"
#include "analysis/curvas/cola.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/pool.h"
#include "core/trabajo.h"

namespace vion::curvas {

using detail::Reloj;

// A version 1 record counts as missing only when the caller asks for `v2`. With `v2` false it is
// used as it stands, with `v2` true the clip is measured again.
bool _falta(const CurvaO& c, bool v2) {
    if (!c) return true;
    return v2 && c->version() < 2;
}

// Seconds allowed for the whole batch, not for one clip: ten clips of 60 s on 4 workers give 180 +
// 0.4 x 600 / 4 = 240. A worker count of 0 or less is taken as 1.
double limite_curvas(const std::vector<std::string>& video_files, int workers) {
    double total = 0.0;
    for (const auto& v : video_files) total += _duracion_s(v);
    return 180.0 + 0.4 * total / std::max(1, workers);
}

void _iniciar_proceso(const std::vector<std::pair<std::string, int>>& rotaciones, int lecturas,
                      const std::optional<Vista>& vista) {
    shotsense::_wp_worker_init(rotaciones);
    // The decoder share is one value for the process here; the driver puts the previous one back after its pool.
    config::HILOS = config::hilos_para(lecturas);
    VISTA() = vista;
}

// With n = 4, three missing clips of which one is long go in spans, three short ones go to the
// pool, and a single short one stays in the calling thread. Four clips or more go to the pool
// whatever their lengths, because each worker then has a clip of its own; `_largo` isn't even
// asked.
Estrategia _estrategia(int n, const std::vector<std::string>& faltan, double paso) {
    const int F = static_cast<int>(faltan.size());
    bool repartir = false;
    if (n >= 2 && F < n)
        for (const auto& v : faltan)
            if (_largo(v, paso)) {
                repartir = true;
                break;
            }
    if (repartir) return Estrategia::tramos;
    return n >= 2 && F >= 2 ? Estrategia::pool : Estrategia::proceso;
}

namespace {

// Tells a request to stop, which must reach the caller, from a failure of the pool, after which
// the driver measures in its own thread. Rethrowing is how the type held by the pointer is found.
bool interrupcion(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const herramientas::SalidaPedida&) {
        return true;
    } catch (const pool::Detenido&) {
        return true;
    } catch (...) {
        return false;
    }
}

// On Linux the main thread's id equals the process id; other threads have different ones.
bool hilo_principal() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

// What one call shares with the signal thread's save action.
struct Estado {
    // Guards `nuevas`, `medidas` and `listas`, which both the driver and the signal's save action
    // use. `data_folder` is set before the handler is installed and isn't changed after that.
    std::mutex m;
    std::string data_folder;
    Tabla nuevas;
    int medidas = 0;
    // Clips that gave a curve in this call, saved or still waiting in `nuevas`; the fallback after
    // a pool failure skips them.
    std::set<std::string> listas;

    // Under m.
    void volcar() {
        if (nuevas.empty()) return;
        // A copy of the few new rows (their arrays are shared): they stay here for the next save if this one fails.
        _agregar(data_folder, nuevas.filas());
        nuevas = Tabla();
    }
};

// Saves the waiting curves, then lets the signal do what it would have done without this driver:
// the earlier handler if there was one, otherwise the system's own disposition.
void cancelar(const std::shared_ptr<Estado>& st, const std::function<void(int)>& previo, int sig) {
    try {
        std::lock_guard<std::mutex> g(st->m);
        st->volcar();
    } catch (const std::exception& e) {
        // A failed save is only reported, so that a full disk, for instance, can't keep the signal
        // from taking effect.
        std::printf("  [Curvas] no se pudieron guardar las curvas (%s)\n", e.what());
        std::fflush(stdout);
    }
    if (previo) {
        previo(sig);
        return;
    }
    // Passing a null new action only reads the current disposition, so a signal set to be ignored
    // stays ignored.
    struct sigaction sa {};
    ::sigaction(sig, nullptr, &sa);
    if (sa.sa_handler == SIG_IGN) return;
    // The default action has to be in place and the signal unblocked in this thread before it is
    // raised again; while blocked it would just stay pending.
    std::signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    plataforma::relanzar_senal(sig);
}

using Par = std::pair<std::string, CurvaO>;
using Fuente = std::function<std::optional<Par>()>;

}  // namespace

// Splits the clips into stored and missing, then delivers the missing ones in list order from the
// read pass, the pool or this thread. If the pool fails, this thread measures what is left. The
// measurers in `op.ya` are kept as plain pointers, so they must outlive the call.
int ensure_curvas(const std::string& data_folder, const std::vector<std::string>& video_files,
                  const OpcionesCurvas& op) {
    const double paso = op.paso;
    std::vector<std::string> faltan;
    // Stored curves reach `al_medir` during this loop, ahead of all the measured ones, so the
    // callbacks don't follow the order of `video_files`.
    for (const auto& v : video_files) {
        CurvaO c = cargar_curva(data_folder, v, paso);
        if (_falta(c, op.v2))
            faltan.push_back(v);
        else if (op.al_medir)
            op.al_medir(v, *c);
    }
    if (faltan.empty()) return 0;

    // Shared, because the signal handler keeps its own reference to the state.
    auto st = std::make_shared<Estado>();
    st->data_folder = data_folder;
    // Grid points per second: a step of 0.1 gives 10. A step of 4 rounds 0.25 down to 0, which the
    // lower bound raises to 1.
    const int cada = std::max<int>(1, static_cast<int>(herramientas::redondear(1.0 / paso)));
    if (op.vista)
        VISTA() = Vista{*op.vista, cada};
    else
        VISTA().reset();

    // Set once the handler has been replaced, so that `terminar` restores it only in that case.
    bool principal = false;
    std::function<void(int)> previo;
    // Ends the call on success and on failure alike. A save error is held back until the earlier
    // handler is in place again, then thrown.
    auto terminar = [&] {
        VISTA().reset();
        std::exception_ptr e;
        try {
            std::lock_guard<std::mutex> g(st->m);
            st->volcar();
        } catch (...) {
            e = std::current_exception();
        }
        if (principal) {
            if (previo)
                trabajo::instalar_manejador(previo);
            else
                trabajo::quitar_manejador();
        }
        if (e) std::rethrow_exception(e);
    };

    try {
        if (op.al_faltar) op.al_faltar(static_cast<int>(faltan.size()));
    } catch (...) {
        VISTA().reset();
        throw;
    }
    int n = op.workers && *op.workers != 0 ? *op.workers : config::trabajadores_video();

    // For the list a, b, a, `posicion` keeps the first place of a (0) and `veces` counts it twice.
    std::map<std::string, std::size_t> posicion;
    std::map<std::string, int> veces;
    for (std::size_t i = 0; i < faltan.size(); ++i) {
        posicion.emplace(faltan[i], i);
        ++veces[faltan[i]];
    }
    // The clips whose read pass gave a curve: each is made again when it is stored, so that the curves of a card
    // of thousands of clips are not all held at once beside the store they go into.
    std::map<std::string, std::pair<const EnLaPasada*, std::optional<bool>>> ya;
    try {
        for (const auto& [v, m] : op.ya) {
            // Skips null measurers, clips that aren't missing and a second measurer for the same
            // clip: the first that gives a curve wins.
            if (m == nullptr || !posicion.count(v) || ya.count(v)) continue;
            if (m->curva()) ya.emplace(v, std::make_pair(m, m->vt));
        }
    } catch (...) {
        VISTA().reset();
        throw;
    }

    if (hilo_principal()) {
        principal = true;
        previo = trabajo::manejador_actual();
        // The lambda captures by value, so it doesn't depend on this function's locals.
        trabajo::instalar_manejador([st, previo](int sig) { cancelar(st, previo, sig); });
    }

    // Takes in one result. A clip without a curve isn't counted or stored, but still moves the
    // progress on.
    auto listo = [&](const std::string& v, const CurvaO& c) {
        if (c) {
            bool avisar = false;
            {
                std::lock_guard<std::mutex> g(st->m);
                st->nuevas.poner(_h(c->clave()), *c);
                st->medidas += 1;
                st->listas.insert(v);
                if (static_cast<int>(st->nuevas.size()) >= CADA) st->volcar();
                avisar = static_cast<bool>(op.al_medir);
            }
            // Called after the lock is released, so a slow callback can't hold up the signal's
            // save.
            if (avisar) op.al_medir(v, *c);
        }
        eventos::progreso(static_cast<std::int64_t>(posicion[v] + 1), static_cast<std::int64_t>(faltan.size()),
                          "clips");
    };
    // `hechas` must yield exactly the clips of `lista` that aren't in `ya`, in the same order: for
    // a, b, c with b from the read pass, it gives a and then c.
    auto en_orden = [&](const std::vector<std::string>& lista, const Fuente& hechas, bool princ) {
        for (const auto& v : lista) {
            auto it = ya.find(v);
            if (it != ya.end()) {
                if (princ && it->second.second) shotsense::VT_ARCHIVO.poner(v, *it->second.second);
                listo(v, it->second.first->curva());
                // Once in the store it is done with, unless the list names the clip again.
                if (--veces[v] == 0) ya.erase(it);
                continue;
            }
            std::optional<Par> p = hechas();
            // A source that runs dry early is an error; on the pool's way it leads to the fallback
            // below.
            if (!p) throw std::logic_error("faltan resultados de la cola de curvas");
            listo(p->first, p->second);
        }
    };

    try {
        const int F = static_cast<int>(faltan.size());
        // With every curve taken from the read pass, two clips or more take the pool's way whatever their lengths
        // (nothing is shared out, nothing measured here): the probes of their durations would only cost time.
        const bool nada_que_medir =
            std::all_of(faltan.begin(), faltan.end(), [&](const std::string& v) { return ya.count(v) > 0; });
        const Estrategia e = nada_que_medir && n >= 2 && F >= 2 ? Estrategia::pool : _estrategia(n, faltan, paso);
        const bool repartir = e == Estrategia::tramos;
        const bool con_pool = e != Estrategia::proceso;
        std::vector<std::string> resto;
        if (!con_pool) {
            resto = faltan;
        } else {
            std::vector<std::string> medir;
            for (const auto& v : faltan)
                if (!ya.count(v)) medir.push_back(v);
            const bool solo = F == 1;
            std::unique_ptr<detail::Cola> ex;
            std::optional<config::Decodificando> hilos;
            try {
                Fuente fuente = [] { return std::optional<Par>(); };
                std::unique_ptr<Repartidas> rep;
                std::vector<std::shared_ptr<detail::Tarea<CurvaO>>> tareas;
                std::size_t k = 0;
                Reloj::time_point plazo{};
                if (!medir.empty()) {
                    // Spans can keep all n workers reading, while whole clips can't use more
                    // readers than there are clips: 8 workers and 3 clips make 3.
                    int lecturas = repartir ? n : std::min<int>(n, static_cast<int>(medir.size()));
                    hilos.emplace(lecturas);
                    std::vector<std::pair<std::string, int>> rot;
                    {
                        std::shared_lock<std::shared_mutex> g(shotsense::ROTATIONS_CERROJO);
                        rot.assign(shotsense::ROTATIONS.begin(), shotsense::ROTATIONS.end());
                    }
                    std::optional<Vista> vista = VISTA();
                    ex = std::make_unique<detail::Cola>(
                        n, [rot, lecturas, vista] { _iniciar_proceso(rot, lecturas, vista); });
                    if (repartir) {
                        // The limit is worked out for one worker, so the clips' total duration
                        // isn't divided by n here.
                        rep = std::make_unique<Repartidas>(*ex, medir, paso, n, limite_curvas(medir, 1), solo);
                        fuente = [&] { return rep->siguiente(); };
                    } else {
                        double limite = limite_curvas(medir, n);
                        for (const auto& v : medir)
                            tareas.push_back(ex->enviar<CurvaO>([v, paso] { return _medir_seguro(v, paso); }));
                        // One deadline shared by all the tasks, counted from when they have been
                        // queued.
                        plazo = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(
                                                   std::chrono::duration<double>(limite));
                        // Results are collected in the order the tasks were sent, whichever
                        // finishes first, as `en_orden` requires.
                        fuente = [&]() -> std::optional<Par> {
                            if (k >= tareas.size()) return std::nullopt;
                            std::size_t i = k++;
                            return Par{medir[i], tareas[i]->obtener(plazo)};
                        };
                    }
                }
                en_orden(faltan, fuente, repartir && solo);
                if (ex) ex->cerrar(true);
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                {
                    // The curves already delivered are saved before the pool is closed and before
                    // the error is passed on.
                    std::lock_guard<std::mutex> g(st->m);
                    st->volcar();
                }
                if (ex) ex->cerrar(false);
                if (interrupcion(e)) std::rethrow_exception(e);
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    std::printf("  [Curvas] la cola de medida se detuvo (%s); se mide aquí lo que falta\n",
                                x.what());
                    std::fflush(stdout);
                } catch (...) {
                }
                std::set<std::string> listas;
                {
                    std::lock_guard<std::mutex> g(st->m);
                    st->volcar();
                    listas = st->listas;
                }
                // The store is asked again, so only clips neither delivered by this call nor found
                // there are measured here.
                for (const auto& v : faltan)
                    if (!listas.count(v) && _falta(cargar_curva(data_folder, v, paso), op.v2))
                        resto.push_back(v);
            }
        }
        if (!resto.empty()) {
            auto d = config::decodificando(1);
            std::size_t k = 0;
            std::vector<std::string> medir;
            for (const auto& v : resto)
                if (!ya.count(v)) medir.push_back(v);
            // Each clip is measured when `en_orden` asks for it, so its curve is taken in before
            // the next measurement starts.
            Fuente fuente = [&]() -> std::optional<Par> {
                if (k >= medir.size()) return std::nullopt;
                const std::string& v = medir[k++];
                return Par{v, _medir_seguro(v, paso)};
            };
            en_orden(resto, fuente, true);
        }
    } catch (...) {
        // A save error here is dropped in favour of the exception that ended the work.
        try {
            terminar();
        } catch (...) {
        }
        throw;
    }
    terminar();
    std::lock_guard<std::mutex> g(st->m);
    // Counts curves, not distinct clips: one listed twice and delivered twice adds 2.
    return st->medidas;
}

}  // namespace vion::curvas
