// The task pool: one task loop per worker of the engine's pool, fed from one queue.
#include <thread>

#include "core/config.h"
#include "core/pool.h"

namespace vion::pool {

namespace {
// One flag pointer per thread: a pool's workers see their own pool's flag, and a thread that never
// set one is never stopped.
thread_local const std::atomic<bool>* t_parar = nullptr;
}

void parar_con(const std::atomic<bool>* bandera) { t_parar = bandera; }
const std::atomic<bool>* bandera_parada() { return t_parar; }
void comprobar_parada() {
    if (t_parar != nullptr && t_parar->load()) throw Parado();
}

// One waiter on several tasks: each task it watches wakes it when it ends.
struct Esperas {
    std::mutex m;
    std::condition_variable cv;
    // Set under `m` and never lowered, so a task that ends before the waiter sleeps is still
    // noticed.
    bool alguna = false;
    void despertar() {
        {
            std::lock_guard<std::mutex> g(m);
            alguna = true;
        }
        cv.notify_all();
    }
};

void TareaBase::avisar() {
    // Called with m_ held; the waiters take only their own lock.
    cv_.notify_all();
    // Weak references, so a waiter that has already given up is skipped. Clearing the list is
    // enough because a task ends only once.
    for (auto& w : esperas_)
        if (auto e = w.lock()) e->despertar();
    esperas_.clear();
}

bool TareaBase::cancelar() {
    std::lock_guard<std::mutex> g(m_);
    // Checked under the same lock as the start in ejecutar(), so a task is either cancelled or
    // run, never both.
    if (estado_ != Estado::espera) return false;
    estado_ = Estado::cancelada;
    avisar();
    return true;
}

void TareaBase::ejecutar() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (estado_ != Estado::espera) return;
        estado_ = Estado::corriendo;
    }
    std::exception_ptr e;
    try {
        // Runs without m_, since Tarea::hacer() takes that lock to store its value, and so that
        // cancelar() and timed waits are not held up by a long task.
        hacer();
    } catch (...) {
        e = std::current_exception();
    }
    std::lock_guard<std::mutex> g(m_);
    // The error and the state change under one lock, so whoever sees `hecha` also sees the
    // failure. Parado is stored here like any other exception.
    error_ = e;
    estado_ = Estado::hecha;
    avisar();
}

void TareaBase::romper(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(m_);
    // A task already running keeps its own outcome; only one still waiting takes the pool's
    // failure.
    if (estado_ != Estado::espera) return;
    error_ = std::move(e);
    estado_ = Estado::hecha;
    avisar();
}

bool TareaBase::vigilar(const std::shared_ptr<Esperas>& e) {
    std::lock_guard<std::mutex> g(m_);
    if (estado_ == Estado::hecha || estado_ == Estado::cancelada) return true;
    // Testing the state and registering share one lock, so the task cannot end unnoticed between
    // the two.
    esperas_.push_back(e);
    return false;
}

bool TareaBase::terminada() {
    std::lock_guard<std::mutex> g(m_);
    return estado_ == Estado::hecha || estado_ == Estado::cancelada;
}

void TareaBase::esperar(Reloj::time_point limite) {
    std::unique_lock<std::mutex> g(m_);
    // A time-out leaves the task as it was: it may still run, and can be awaited again.
    if (!cv_.wait_until(g, limite, [&] { return estado_ == Estado::hecha || estado_ == Estado::cancelada; }))
        throw TiempoAgotado();
    if (estado_ == Estado::cancelada) throw std::runtime_error("tarea cancelada");
    if (error_) std::rethrow_exception(error_);
}

std::pair<std::vector<Manija>, std::vector<Manija>> esperar_primera(const std::vector<Manija>& tareas,
                                                                     Reloj::time_point limite) {
    auto e = std::make_shared<Esperas>();
    bool ya = false;
    // Every task is asked even after one is found ended. With one already ended, or an empty list,
    // there is no wait.
    for (const auto& t : tareas)
        if (t->vigilar(e)) ya = true;
    if (!ya && !tareas.empty()) {
        std::unique_lock<std::mutex> g(e->m);
        e->cv.wait_until(g, limite, [&] { return e->alguna; });
    }
    std::pair<std::vector<Manija>, std::vector<Manija>> r;
    // The states are read afresh, so several tasks may count as ended, and after a time-out
    // possibly none. The waiter's lock is released by now, because ending tasks take their own
    // lock first and the waiter's second.
    for (const auto& t : tareas) (t->terminada() ? r.first : r.second).push_back(t);
    return r;
}

struct Cola::Estado {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Manija> cola;
    bool cerrada = false;
    bool terminado = false;  // every worker has left its loop
    std::exception_ptr roto;
    std::atomic<bool> parar{false};
    // Runs correr() for the whole life of the pool, so the constructor returns without waiting for
    // the workers.
    std::thread hilo;
};

Cola::Cola(int n, std::function<void()> inicio) : st_(std::make_shared<Estado>()) {
    n = std::max(1, n);
    // The thread owns the state with the pool: a worker left behind by abandonar() still finds it.
    std::shared_ptr<Estado> st = st_;
    st_->hilo = std::thread([st, n, inicio = std::move(inicio)] {
        Opciones o;
        o.trabajadores = n;
        // The engine's pause ends the process from its signal thread; the loops end when the queue closes.
        o.detener = [] { return false; };
        o.inicializador = [st, inicio] {
            // Set before `inicio`, so that a long initialiser calling comprobar_parada() can be
            // stopped too.
            parar_con(&st->parar);
            try {
                if (inicio) inicio();
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                std::string m = "inicio";
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    m = x.what();
                } catch (...) {
                }
                // Taken out under the lock and failed after it: a task's lock is never taken while
                // the pool's is held. `roto` is set in the same step, so poner() cannot queue a
                // task nobody would run.
                std::deque<Manija> pendientes;
                {
                    std::lock_guard<std::mutex> g(st->m);
                    st->roto = std::make_exception_ptr(PoolRoto(m));
                    pendientes.swap(st->cola);
                }
                st->cv.notify_all();
                for (auto& t : pendientes) t->romper(st->roto);
                // Rethrown so that correr() sees the worker's failure and ends the run.
                throw;
            }
        };
        try {
            // As many items as workers, each item being a loop that lasts until the pool closes or
            // breaks: with n = 4, four loops on four threads.
            correr(static_cast<std::size_t>(n), [st](std::size_t) { bucle(st); }, o);
        } catch (...) {
        }
        parar_con(nullptr);
        {
            std::lock_guard<std::mutex> g(st->m);
            st->terminado = true;
        }
        st->cv.notify_all();
    });
}

Cola::~Cola() {
    // After cerrar(), or an abandonar() that detached the thread, it is no longer joinable and
    // nothing is left to do.
    if (st_->hilo.joinable()) cerrar(false);
}

void Cola::poner(Manija t) {
    std::exception_ptr roto;
    {
        std::lock_guard<std::mutex> g(st_->m);
        if (!st_->roto && !st_->cerrada) {
            st_->cola.push_back(t);
            st_->cv.notify_one();
            return;
        }
        roto = st_->roto ? st_->roto : std::make_exception_ptr(PoolRoto("cerrado"));
    }
    // The caller still gets a task that has ended, so waiting on it throws PoolRoto at once
    // instead of running to its time limit.
    t->romper(roto);
}

void Cola::bucle(const std::shared_ptr<Estado>& st) {
    for (;;) {
        Manija t;
        {
            std::unique_lock<std::mutex> g(st->m);
            st->cv.wait(g, [&] { return st->roto || st->cerrada || !st->cola.empty(); });
            // Closing alone does not end the loop: tasks still queued are taken first, which is
            // how cerrar(true) drains the queue. A broken pool leaves at once.
            if (st->roto || st->cola.empty()) return;
            t = st->cola.front();
            st->cola.pop_front();
        }
        config::compuerta_esperar([&st] { return st->parar.load(); });
        // The stop may have come while this task waited at the gate, when it was no longer in the
        // queue for cerrar() to cancel. Cancelling it here releases whoever waits on it.
        if (st->parar.load()) {
            t->cancelar();
            continue;
        }
        t->ejecutar();
    }
}

void Cola::cerrar(bool esperar) {
    std::deque<Manija> cancelar;
    {
        std::lock_guard<std::mutex> g(st_->m);
        st_->cerrada = true;
        if (!esperar) {
            st_->parar = true;
            cancelar.swap(st_->cola);
        }
    }
    st_->cv.notify_all();
    for (auto& t : cancelar) t->cancelar();
    if (st_->hilo.joinable()) st_->hilo.join();
}

bool Cola::abandonar(std::chrono::milliseconds gracia) {
    std::deque<Manija> cancelar;
    {
        std::lock_guard<std::mutex> g(st_->m);
        st_->cerrada = true;
        st_->parar = true;
        cancelar.swap(st_->cola);
    }
    st_->cv.notify_all();
    for (auto& t : cancelar) t->cancelar();
    bool fin;
    {
        std::unique_lock<std::mutex> g(st_->m);
        // `terminado` is set after correr() returns, so this waits for all the workers and the
        // join that follows is brief.
        fin = st_->cv.wait_for(g, gracia, [&] { return st_->terminado; });
    }
    if (!st_->hilo.joinable()) return fin;
    if (fin)
        st_->hilo.join();
    else
        st_->hilo.detach();
    return fin;
}

bool Cola::parando() const { return st_->parar.load(); }

}  // namespace vion::pool
