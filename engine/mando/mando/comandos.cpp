// The dispatch table, read from the command table of the grammar; tests may replace an entry.
#include <mutex>
#include <stdexcept>

#include "mando/mando/interno.h"

namespace vion::mando {
namespace {

// A function-local static, so the mutex is built on first use, even when a static initialiser
// elsewhere calls in early.
std::mutex& tabla_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::pair<std::string, FuncionComando>>& tabla() {
    // Filled once, on the first call, in the grammar's order; if filling throws, the next call
    // tries again.
    static std::vector<std::pair<std::string, FuncionComando>> t = [] {
        std::vector<std::pair<std::string, FuncionComando>> v;
        for (const auto& c : detail::gramatica()) v.emplace_back(c.nombre, c.funcion);
        return v;
    }();
    return t;
}

}  // namespace

const std::vector<std::pair<std::string, FuncionComando>>& COMANDO() {
    std::lock_guard<std::mutex> g(tabla_mutex());
    return tabla();
}

// Swaps the function in place and never adds or removes an entry, so a reference obtained earlier
// from COMANDO() stays valid and sees the replacement.
void registrar_comando(const std::string& nombre, FuncionComando f) {
    std::lock_guard<std::mutex> g(tabla_mutex());
    for (auto& [n, fn] : tabla())
        if (n == nombre) {
            fn = std::move(f);
            return;
        }
    // Reached only when no entry matched; the table is unchanged.
    throw std::invalid_argument("orden desconocida: " + nombre);
}

}  // namespace vion::mando
