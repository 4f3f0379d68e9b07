// pool: the engine's one thread pool for CPU work, sized by config::trabajadores.
//
// Each worker runs the initialiser once before its first item, then takes items in input order; results come
// back in input order whatever order they finish in. Between items a worker stops when the caller's stop test
// (or the process-wide `pedir_alto`) says so and waits while the memory watchdog holds the work gate. A pause or
// cancel does not stop a pool: the job's handler saves and ends the process from the signal thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vion::pool {

// The run stopped before every item was done (pause, cancel or the caller's stop test). The items already
// started were finished first.
class Detenido : public std::runtime_error {
public:
    Detenido() : std::runtime_error("trabajo detenido antes de terminar") {}
};

struct Opciones {
    // Worker threads; 0 or less: config::trabajadores(). Never more than there are items.
    int trabajadores = 0;
    // Run once in each worker thread before its first item (thread settings, a model per worker...). A failure
    // ends the run like a failing item.
    std::function<void()> inicializador;
    // Asked between items; true stops the run. Unset: pedir_alto() only.
    std::function<bool()> detener;
};

// A process-wide stop request for every pool, for stops that do not pass through the event channel.
void pedir_alto();
void retirar_alto();
bool alto_pedido();

// Runs tarea(i) for every i in [0, n) on the workers. The first failure (the lowest index among those that
// failed) is rethrown once the running items are done; no new item starts after a failure or a stop.
// Throws Detenido when stopped before all items ran.
void correr(std::size_t n, const std::function<void(std::size_t)>& tarea, const Opciones& opciones = {});

// Runs tarea(i) for every i in [0, n) on `trabajadores` threads (this count is not capped by n) and hands each
// outcome to recibir(i, failure) on the calling thread as the items finish, in that order; `failure` is empty for
// an item that succeeded. An item's failure does not stop the others. When recibir throws, no new item starts,
// the running ones finish (their outcomes are dropped) and the failure is rethrown; a stop asked between items
// ends the run the same way with Detenido once the items already started have been handed over.
void por_llegada(std::size_t n, const std::function<void(std::size_t)>& tarea,
                 const std::function<void(std::size_t, std::exception_ptr)>& recibir, const Opciones& opciones = {});
// As por_llegada, but recibir(i, failure) is called in input order: outcome i only once outcomes 0 to i are in,
// the ones that came early waiting on the calling thread. A failure waits for its turn like a result; recibir
// rethrowing it stops the run as in por_llegada (no new item, the running ones finish, the threads joined).
inline void en_orden(std::size_t n, const std::function<void(std::size_t)>& tarea,
                     const std::function<void(std::size_t, std::exception_ptr)>& recibir,
                     const Opciones& opciones = {}) {
    std::vector<std::optional<std::exception_ptr>> llegados(n);
    std::size_t proximo = 0;
    por_llegada(
        n, tarea,
        [&](std::size_t i, std::exception_ptr fallo) {
            llegados[i].emplace(std::move(fallo));
            while (proximo < n && llegados[proximo]) {
                std::exception_ptr f = std::move(*llegados[proximo]);
                llegados[proximo].reset();
                recibir(proximo++, std::move(f));
            }
        },
        opciones);
}

// tarea applied to each input; the results in input order.
template <class T, class F>
auto mapear(const std::vector<T>& entradas, F&& tarea, const Opciones& opciones = {})
    -> std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
    std::vector<std::optional<R>> parciales(entradas.size());
    correr(
        entradas.size(), [&](std::size_t i) { parciales[i].emplace(tarea(entradas[i])); }, opciones);
    std::vector<R> resultados;
    resultados.reserve(parciales.size());
    for (auto& r : parciales) resultados.push_back(std::move(*r));
    return resultados;
}

// ---------------------------------------------------------------------------------------------------------------
// The task pool: tasks submitted one by one, cancelled before they start, awaited with a time limit.

using Reloj = std::chrono::steady_clock;

// A wait for a task ran out of time.
class TiempoAgotado : public std::runtime_error {
public:
    TiempoAgotado() : std::runtime_error("tiempo de espera agotado") {}
    explicit TiempoAgotado(const std::string& m) : std::runtime_error(m) {}
};
// The pool's workers could not run (their initialiser failed, or the pool was closed).
class PoolRoto : public std::runtime_error {
public:
    explicit PoolRoto(const std::string& m) : std::runtime_error("pool roto: " + m) {}
};
// A measure asked to stop (its pool closing after a time-out or a failure). Not an ordinary failure: catches of
// "any failure" let it through.
class Parado : public std::exception {
public:
    const char* what() const noexcept override { return "medida detenida"; }
};
// While set for the calling thread, comprobar_parada() raises Parado once the flag is on. The task pool sets its
// own flag for its workers.
void parar_con(const std::atomic<bool>* bandera);
const std::atomic<bool>* bandera_parada();
void comprobar_parada();

struct Esperas;

class TareaBase {
public:
    virtual ~TareaBase() = default;
    enum class Estado { espera, corriendo, hecha, cancelada };
    // Not yet started: it will never run. False once it runs or ran.
    bool cancelar();
    // Runs the task unless it was cancelled.
    void ejecutar();
    // The pool cannot run it any more.
    void romper(std::exception_ptr e);
    // Done, failed or cancelled.
    bool terminada();
    // Waits for the end; TiempoAgotado once `limite` passes; the task's own failure rethrown.
    void esperar(Reloj::time_point limite);
    // True when already ended; otherwise `e` is woken when it ends.
    bool vigilar(const std::shared_ptr<Esperas>& e);

protected:
    virtual void hacer() = 0;

    std::mutex m_;
    std::condition_variable cv_;
    Estado estado_ = Estado::espera;
    std::exception_ptr error_;

private:
    void avisar();
    std::vector<std::weak_ptr<Esperas>> esperas_;
};

template <class T>
class Tarea : public TareaBase {
public:
    explicit Tarea(std::function<T()> f) : f_(std::move(f)) {}
    T obtener(Reloj::time_point limite) {
        esperar(limite);
        std::lock_guard<std::mutex> g(m_);
        return *valor_;
    }

protected:
    void hacer() override {
        T v = f_();
        std::lock_guard<std::mutex> g(m_);
        valor_.emplace(std::move(v));
    }

private:
    std::function<T()> f_;
    std::optional<T> valor_;
};

using Manija = std::shared_ptr<TareaBase>;

// Waits until at least one of `tareas` has ended or `limite` passes: (the ended ones, the others), each in the
// order given.
std::pair<std::vector<Manija>, std::vector<Manija>> esperar_primera(const std::vector<Manija>& tareas,
                                                                     Reloj::time_point limite);

class Cola {
public:
    // `n` workers (at least 1), each running `inicio` once before its first task; a failing `inicio` breaks the
    // pool: every queued and later task fails with PoolRoto.
    Cola(int n, std::function<void()> inicio);
    ~Cola();
    Cola(const Cola&) = delete;
    Cola& operator=(const Cola&) = delete;

    template <class T>
    std::shared_ptr<Tarea<T>> enviar(std::function<T()> f) {
        auto t = std::make_shared<Tarea<T>>(std::move(f));
        poner(t);
        return t;
    }
    // esperar: the queued tasks run to their end first. Otherwise the queued tasks are cancelled and the stop flag
    // is raised, so the running ones stop at their next check. Both ways the workers are joined before this
    // returns, so no worker holds a reader once the caller measures on its own.
    void cerrar(bool esperar);
    // The close that never waits longer than `gracia`: queued tasks cancelled, the stop flag raised, and the
    // running tasks given `gracia` to end. A worker still inside a task then (a read stuck in the kernel) is left
    // behind on its thread; its result is dropped. True when every worker had ended.
    bool abandonar(std::chrono::milliseconds gracia = std::chrono::seconds(2));
    // Whether the pool's stop flag is up (tests).
    bool parando() const;

private:
    struct Estado;
    void poner(Manija t);
    static void bucle(const std::shared_ptr<Estado>& st);
    std::shared_ptr<Estado> st_;
};

}  // namespace vion::pool
