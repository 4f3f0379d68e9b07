// pool: the engine's one thread pool for CPU work, sized by config::trabajadores.
//
// Each worker runs the initialiser once before its first item, then takes items in input order; results come
// back in input order whatever order they finish in. Between items a worker stops when a pause or cancel was
// asked (or the caller's own stop test says so) and waits while the memory watchdog holds the work gate.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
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
    // Asked between items; true stops the run. Unset: a pause or cancel recorded by the event channel, or
    // pedir_alto().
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

}  // namespace vion::pool
