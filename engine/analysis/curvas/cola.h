// The driver's pool: the engine's thread pool running one task loop per worker, so that tasks can be submitted
// one by one, cancelled before they start and awaited with a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "analysis/curvas.h"

namespace vion::curvas::detail {

using Reloj = std::chrono::steady_clock;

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
    bool terminada();

protected:
    virtual void hacer() = 0;
    // Waits for the end; TiempoAgotado once `limite` passes; the task's own error rethrown.
    void esperar(Reloj::time_point limite);

    std::mutex m_;
    std::condition_variable cv_;
    Estado estado_ = Estado::espera;
    std::exception_ptr error_;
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
    void hacer() override { valor_.emplace(f_()); }

private:
    std::function<T()> f_;
    std::optional<T> valor_;
};

class Cola {
public:
    // `n` workers, each running `inicio` once before its first task.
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
    // esperar: the queued tasks run to their end first. Otherwise the queued tasks are cancelled and the
    // running ones stop at their next batch; both ways the workers are joined before this returns, so no
    // worker holds a reader once the caller measures on its own.
    void cerrar(bool esperar);

private:
    void poner(std::shared_ptr<TareaBase> t);
    void bucle();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<TareaBase>> cola_;
    bool cerrada_ = false;
    std::exception_ptr roto_;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

}  // namespace vion::curvas::detail
