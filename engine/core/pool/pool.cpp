// The thread pool: workers over a shared index, input-ordered failures, stop and gate checks between items.
#include "core/pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/eventos.h"

namespace vion::pool {

namespace {

std::atomic<bool> alto{false};

bool parar_por_defecto() { return alto.load() || eventos::_pedido().has_value(); }

}  // namespace

void pedir_alto() { alto = true; }
void retirar_alto() { alto = false; }
bool alto_pedido() { return alto.load(); }

void correr(std::size_t n, const std::function<void(std::size_t)>& tarea, const Opciones& opciones) {
    if (n == 0) return;
    const std::function<bool()> detener = opciones.detener ? opciones.detener : parar_por_defecto;
    const int pedidos = opciones.trabajadores > 0 ? opciones.trabajadores : config::trabajadores();
    const std::size_t cuantos = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, pedidos)));

    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> cortar{false};  // a failure or a stop: no new item starts
    std::atomic<bool> detenido{false};
    std::mutex fallo_m;
    std::size_t fallo_i = static_cast<std::size_t>(-1);
    std::exception_ptr fallo;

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
        for (auto& h : hilos) h.join();
        throw;
    }
    for (auto& h : hilos) h.join();

    if (fallo) std::rethrow_exception(fallo);
    if (detenido.load() && siguiente.load() < n) throw Detenido();
}

}  // namespace vion::pool
