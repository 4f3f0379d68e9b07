// An in-order step of one clip's per-frame work on a thread of its own.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "analysis/pasada.h"

namespace vion::pasada {

// Runs tasks one at a time, in the order given, on a worker thread that the first `poner` starts.
// Callers and worker share the queue, the flags and the stored exception under `m`, and wait on
// one condition variable. A task's exception is kept until the next `poner` or `esperar` rethrows
// it to its caller.
struct EnFila::Impl {
    std::size_t tope = 1;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> cola;
    bool corriendo = false;  // a task is running
    bool fin = false;
    std::exception_ptr fallo;
    std::thread hilo;

    void trabajar() {
        std::unique_lock g(m);
        for (;;) {
            cv.wait(g, [&] { return fin || !cola.empty(); });
            if (cola.empty()) return;
            auto t = std::move(cola.front());
            cola.pop_front();
            corriendo = true;
            // The task taken no longer counts against `tope`: with a `tope` of 1, one task runs,
            // one waits, and a third `poner` blocks.
            cv.notify_all();
            g.unlock();
            std::exception_ptr e;
            try {
                t();
            } catch (...) {
                e = std::current_exception();
            }
            t = nullptr;  // what the task held goes before the next one starts
            g.lock();
            corriendo = false;
            if (e && !fallo) {
                fallo = e;
                cola.clear();
            }
            cv.notify_all();
        }
    }

    void relanzar() {
        // Emptying `fallo` while throwing reports a failure once; the queue takes tasks again
        // afterwards.
        if (fallo) std::rethrow_exception(std::exchange(fallo, nullptr));
    }
};

EnFila::EnFila(std::size_t tope) : impl_(std::make_unique<Impl>()) { impl_->tope = std::max<std::size_t>(1, tope); }

EnFila::~EnFila() {
    {
        std::lock_guard g(impl_->m);
        // Tasks not yet started are dropped, while the join below waits for the running one.
        impl_->cola.clear();
        impl_->fin = true;
    }
    impl_->cv.notify_all();
    if (impl_->hilo.joinable()) impl_->hilo.join();
}

void EnFila::poner(std::function<void()> tarea) {
    Impl& x = *impl_;
    std::unique_lock g(x.m);
    x.relanzar();
    if (!x.hilo.joinable()) x.hilo = std::thread([&x] { x.trabajar(); });
    x.cv.wait(g, [&] { return x.cola.size() < x.tope || x.fallo; });
    x.relanzar();
    x.cola.push_back(std::move(tarea));
    x.cv.notify_all();
}

void EnFila::esperar() {
    Impl& x = *impl_;
    std::unique_lock g(x.m);
    x.cv.wait(g, [&] { return x.cola.empty() && !x.corriendo; });
    x.relanzar();
}

}  // namespace vion::pasada
