// Background timings, the process group of a long job and keeping the machine awake.
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "mando/mando/interno.h"

namespace vion::mando {

std::function<void()> _cronometrar(const std::string& nombre, std::function<void()> f) {
    return [nombre, f = std::move(f)] {
        auto t = std::chrono::steady_clock::now();
        auto sumar = [&] {
            eventos::fondo(nombre, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        };
        try {
            f();
        } catch (...) {
            sumar();
            throw;
        }
        sumar();
    };
}

void _cerrar_grupo() {
    // Child programs run in groups of their own (so a time limit can end a whole tree): end them first.
    plataforma::matar_hijos();
    // A group leader then takes the rest of its own group down; started from a terminal, nothing. The engine itself
    // is left out, so that its exit code (an error after a failed save) still reaches the application.
    if (::getpgrp() == ::getpid()) plataforma::matar_resto_del_grupo();
}

void _no_dormir() { plataforma::evitar_reposo(); }

}  // namespace vion::mando
