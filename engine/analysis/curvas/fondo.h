// The background people stage's plumbing: one-shot batch markers, the detector thread pools and the stage's
// result thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/curvas.h"

namespace vion::curvas::detail {

// A one-shot completion slot: it ends exactly once, as a result, a failure or cancelled.
class Marca {
public:
    enum class Estado { pendiente, resultado, fallo, cancelada };
    // `adelantada`: the batch was measured on the read pass's workers, and its views go once the slot has its result.
    explicit Marca(bool adelantada = false) : adelantada_(adelantada) {}
    bool adelantada() const { return adelantada_; }
    // The batch went to a detector thread, which deletes its views once it has read them.
    void enviar() { enviada_ = true; }
    bool enviada() const { return enviada_; }
    // False when the marker was already complete (the call then changes nothing).
    bool completar(ResultadosLote r);
    bool fallar(std::exception_ptr e);
    bool cancelar();
    // The state once complete, or `pendiente` when `limite` passed first.
    Estado esperar(std::chrono::steady_clock::time_point limite);
    Estado estado();
    ResultadosLote valor();
    std::exception_ptr error();

private:
    bool terminar(Estado e);
    const bool adelantada_;
    std::atomic<bool> enviada_{false};
    std::mutex m_;
    std::condition_variable cv_;
    Estado estado_ = Estado::pendiente;
    ResultadosLote valor_;
    std::exception_ptr error_;
};

// A task of a detector pool.
class TareaP {
public:
    enum class Estado { espera, corriendo, hecha, fallida, cancelada };
    explicit TareaP(std::function<ResultadosLote()> f) : f_(std::move(f)) {}
    // Runs `h` once the task ends (at once, on this thread, when it already has).
    void al_terminar(std::function<void()> h);
    Estado estado();
    ResultadosLote valor();
    std::exception_ptr error();

    // The pool's side.
    bool empezar();
    void correr();
    bool cancelar();

private:
    void fin(Estado e);
    std::function<ResultadosLote()> f_;
    std::mutex m_;
    Estado estado_ = Estado::espera;
    ResultadosLote valor_;
    std::exception_ptr error_;
    std::function<void()> manejador_;
};

// `n` detector threads, born with the first task. Shutting down never waits: tasks not yet started are cancelled
// and a thread busy in inference ends after its task (one stuck there cannot be killed and is left behind).
class PoolPersonas {
public:
    explicit PoolPersonas(int n);
    ~PoolPersonas();
    PoolPersonas(const PoolPersonas&) = delete;
    PoolPersonas& operator=(const PoolPersonas&) = delete;

    // PoolCerrado once shut down.
    std::shared_ptr<TareaP> enviar(std::function<ResultadosLote()> f);
    // Closed to new work and the queue cancelled; a thread busy in a batch ends after it. Never waits.
    void apagar();
    // apagar(), then waits for every thread (a batch in flight ends first); the destructor does it too.
    void unir();
    int procesos() const { return n_; }

private:
    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::shared_ptr<TareaP>> cola;
        bool cerrado = false;
    };
    static void bucle(std::shared_ptr<Estado> st);
    int n_;
    bool nacido_ = false;
    std::shared_ptr<Estado> st_;
    std::vector<std::thread> hilos_;
};

// The stage's one result thread: completion handlers run here, never on the worker that finished.
class Avisos {
public:
    Avisos();
    ~Avisos();
    void poner(std::function<void()> f);
    // Stops taking work and joins the thread; what was still queued is dropped.
    void cerrar();

private:
    void bucle();
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> cola_;
    bool cerrado_ = false;
    std::thread hilo_;
};

// The boxes of one view measured on the read pass's workers while the read still runs.
class Adelanto {
public:
    void poner(CuadroPersonas r);
    void fallar(std::exception_ptr e);
    // Runs `h` once the view is measured (at once, on this thread, when it already is).
    void al_terminar(std::function<void()> h);
    CuadroPersonas valor();
    std::exception_ptr error();
    // Nobody will take this measure (its view was written again, its batch went elsewhere, its stage closed): the
    // task leaves the file alone, which may be gone by then.
    void olvidar() { olvidado_ = true; }
    bool olvidado() const { return olvidado_; }

private:
    void fin();
    std::atomic<bool> olvidado_{false};
    std::mutex m_;
    bool hecho_ = false;
    CuadroPersonas valor_;
    std::exception_ptr error_;
    std::vector<std::function<void()>> manejadores_;
};
// Takes the early measures of a batch's views out of the registry, all of them or, when one view was not handed
// over, none.
std::vector<std::shared_ptr<Adelanto>> _tomar_adelantos(const std::vector<std::string>& rutas);
// Forgets the early measures of the views under a folder (a stage that closes, a read dropped).
void _olvidar_adelantos(const std::string& carpeta);
// Forgets the early measures of these views (a batch the detector threads measure instead).
void _olvidar_adelantos(const std::vector<std::string>& rutas);

// "TiempoAgotado" and the like: the failure's own class name without its namespaces.
std::string nombre_tipo(const std::exception& e);

}  // namespace vion::curvas::detail
