// build/cutlist: the edit-plan step as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM; one thread
// takes them and runs the running stage's pause action. Standard input is left to the sequence preset menu, which
// a terminal sees when no --sequence is given.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "mando/mando.h"
#include "plan/cutlist.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    const sigset_t senales = vion::mando::_bloquear_senales();
    vion::mando::conectar();
    vion::mando::_hilo_senales(senales);

    std::vector<std::string> args(argv, argv + argc);
    int codigo = 0;
    try {
        vion::cutlist::main(args, true);
    } catch (const vion::herramientas::SalidaPedida& e) {
        std::cout.flush();
        if (*e.what()) std::cerr << e.what() << "\n";
        codigo = e.codigo();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR: " << e.what() << "\n";
        codigo = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Worker threads may still run: end without waiting for them.
    ::_exit(codigo);
}
