// build/rushscan: the footage analyzer as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM or as
// the line `pausar` / `cancelar` on standard input; one thread takes them and runs the analyzer's pause action.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "mando/mando.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    const sigset_t senales = vion::mando::_bloquear_senales();
    vion::mando::conectar();
    vion::mando::_hilo_senales(senales);
    vion::mando::_escuchar_stdin();

    std::vector<std::string> args(argv, argv + argc);
    int codigo = 0;
    try {
        vion::rushscan::main(args);
    } catch (const vion::herramientas::SalidaPedida& e) {
        std::cout.flush();
        if (*e.what()) std::cerr << e.what() << "\n";
        codigo = *e.what() ? 1 : e.codigo();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR: " << e.what() << "\n";
        codigo = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Worker and listener threads may still run: end without waiting for them.
    ::_exit(codigo);
}
