// build/cutlist: the edit-plan step as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM; one thread
// takes them and runs the running stage's pause action. Standard input is left to the sequence preset menu, which
// a terminal sees when no --sequence is given.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "mando/mando.h"
#include "plan/cutlist.h"

namespace {

void hilo_senales(sigset_t senales) {
    for (;;) {
        int sig = 0;
        if (::sigwait(&senales, &sig) != 0) continue;
        try {
            if (vion::trabajo::atender(sig)) continue;  // the pause action ends the process
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: %s\n", e.what());
            std::fflush(nullptr);
            ::_exit(1);
        }
        std::fflush(nullptr);
        ::_exit(128 + sig);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    vion::mando::conectar();
    std::thread(hilo_senales, senales).detach();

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
