// The thread pool: workers over a shared index, input-ordered failures, stop and gate checks between items.
#include "core/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/config.h"

namespace vion::pool {

namespace {

// Stays set until `retirar_alto`: a run started in between without its own `detener` takes no item
// and ends in `Detenido`.
std::atomic<bool> alto{false};

// A pause or cancel is not a reason to stop: the signal thread's handler saves the job and ends the process,
// and the running items must not fail under it meanwhile.
bool parar_por_defecto() { return alto.load(); }

}  // namespace

void pedir_alto() { alto = true; }
void retirar_alto() { alto = false; }
bool alto_pedido() { return alto.load(); }

void correr(std::size_t n, const std::function<void(std::size_t)>& tarea, const Opciones& opciones) {
    if (n == 0) return;
    // A caller's `detener` replaces the process-wide flag rather than adding to it. All workers
    // call it at once, so it must bear concurrent calls.
    const std::function<bool()> detener = opciones.detener ? opciones.detener : parar_por_defecto;
    const int pedidos = opciones.trabajadores > 0 ? opciones.trabajadores : config::trabajadores();
    // With 3 items and 8 workers asked for, 3 threads start; a count of zero or less still gives
    // one.
    const std::size_t cuantos = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, pedidos)));

    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> cortar{false};  // a failure or a stop: no new item starts
    std::atomic<bool> detenido{false};
    std::mutex fallo_m;
    // The largest index value, so the first failure noted always compares lower.
    std::size_t fallo_i = static_cast<std::size_t>(-1);
    std::exception_ptr fallo;

    // The lowest index wins whatever the order of arrival: if item 5 fails first and item 2 later,
    // item 2's exception is the one rethrown.
    auto anotar = [&](std::size_t i, std::exception_ptr e) {
        std::lock_guard<std::mutex> g(fallo_m);
        if (i < fallo_i) {
            fallo_i = i;
            fallo = std::move(e);
        }
        cortar = true;
    };

    auto trabajar = [&] {
        try {
            if (opciones.inicializador) opciones.inicializador();
        } catch (...) {
            // Charged to the first item this worker would have taken: the run fails all the same.
            anotar(siguiente.load(), std::current_exception());
            return;
        }
        while (!cortar.load()) {
            bool parar = false;
            try {
                parar = detener() || !config::compuerta_esperar(detener);
            } catch (...) {
                anotar(siguiente.load(), std::current_exception());
                return;
            }
            if (parar) {
                detenido = true;
                cortar = true;
                return;
            }
            // The index is taken only after the checks, and a taken item always runs. When item i
            // fails, every lower one has therefore been handed out already and will report its own
            // failure before the join.
            const std::size_t i = siguiente.fetch_add(1);
            if (i >= n) return;
            try {
                tarea(i);
            } catch (...) {
                anotar(i, std::current_exception());
                return;
            }
        }
    };

    std::vector<std::thread> hilos;
    hilos.reserve(cuantos);
    try {
        for (std::size_t k = 0; k < cuantos; ++k) hilos.emplace_back(trabajar);
    } catch (...) {
        // Could not start every worker: stop the ones running, then report.
        cortar = true;
        // Destroying a joinable thread would terminate the process, so the started ones are joined
        // before the exception leaves.
        for (auto& h : hilos) h.join();
        throw;
    }
    for (auto& h : hilos) h.join();

    if (fallo) std::rethrow_exception(fallo);
    // A stop that came once every index was handed out is no interruption: the join has let those
    // items finish, so the call returns normally.
    if (detenido.load() && siguiente.load() < n) throw Detenido();
}

// Failures do not end this run: each finished item goes to `recibir` on the calling thread, in
// order of completion, with a null pointer on success.
void por_llegada(std::size_t n, const std::function<void(std::size_t)>& tarea,
                 const std::function<void(std::size_t, std::exception_ptr)>& recibir, const Opciones& opciones) {
    if (n == 0) return;
    const std::function<bool()> detener = opciones.detener ? opciones.detener : parar_por_defecto;
    const int pedidos = opciones.trabajadores > 0 ? opciones.trabajadores : config::trabajadores();
    const std::size_t cuantos = static_cast<std::size_t>(std::max(1, pedidos));

    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<std::size_t, std::exception_ptr>> hechos;
    // `vivos` starts at the full count, not raised by each worker, so the caller cannot see zero
    // before the threads have begun.
    std::size_t siguiente = 0, vivos = cuantos;
    bool cortar = false, detenido = false;

    auto trabajar = [&] {
        // A worker whose set-up failed fails every item it takes, as a broken worker process would.
        std::exception_ptr roto;
        if (opciones.inicializador) {
            try {
                opciones.inicializador();
            } catch (...) {
                roto = std::current_exception();
            }
        }
        for (;;) {
            bool parar = false;
            std::exception_ptr fallo;
            try {
                parar = detener() || !config::compuerta_esperar(detener);
            } catch (...) {
                // An exception from the checks does not end the worker; it becomes the failure of
                // the next item taken, whose task is then skipped.
                fallo = std::current_exception();
            }
            std::size_t i;
            {
                std::lock_guard<std::mutex> g(m);
                if (parar) detenido = true;
                if (cortar || parar || siguiente >= n) break;
                i = siguiente++;
            }
            if (!fallo && roto) fallo = roto;
            if (!fallo) {
                try {
                    tarea(i);
                } catch (...) {
                    fallo = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> g(m);
                hechos.emplace_back(i, std::move(fallo));
            }
            cv.notify_one();
        }
        {
            std::lock_guard<std::mutex> g(m);
            // Lowered only after the worker's last result is queued, so zero means nothing more
            // will arrive.
            --vivos;
        }
        cv.notify_one();
    };

    std::vector<std::thread> hilos;
    hilos.reserve(cuantos);
    auto cerrar = [&] {
        {
            std::lock_guard<std::mutex> g(m);
            cortar = true;
        }
        for (auto& h : hilos) h.join();
    };
    try {
        for (std::size_t k = 0; k < cuantos; ++k) hilos.emplace_back(trabajar);
        for (;;) {
            std::pair<std::size_t, std::exception_ptr> x;
            {
                std::unique_lock<std::mutex> g(m);
                cv.wait(g, [&] { return !hechos.empty() || vivos == 0; });
                // Tests the queue and not `vivos`, so results left by workers that have ended are
                // still delivered.
                if (hechos.empty()) break;
                x = std::move(hechos.front());
                hechos.pop_front();
            }
            // Called without the mutex, so a slow receiver does not hold up the workers.
            recibir(x.first, std::move(x.second));
        }
    } catch (...) {
        // Reached when `recibir` throws or a thread cannot start: running items finish, but their
        // results are dropped undelivered.
        cerrar();
        throw;
    }
    cerrar();
    if (detenido && siguiente < n) throw Detenido();
}

}  // namespace vion::pool
