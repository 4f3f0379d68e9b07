// build/rushscan: the footage analyzer as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM or as
// the line `pausar` / `cancelar` on standard input; one thread takes them and runs the analyzer's pause action.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/rushscan.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "mando/mando.h"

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

void escuchar_stdin() {
    std::thread([] {
        try {
            for (const std::string& linea : vion::plataforma::lineas_stdin()) {
                const size_t a = linea.find_first_not_of(" \t\r\n\v\f");
                const size_t b = linea.find_last_not_of(" \t\r\n\v\f");
                const std::string orden = a == std::string::npos ? "" : linea.substr(a, b - a + 1);
                if (orden != "pausar" && orden != "cancelar") continue;
                vion::eventos::pedir(orden == "cancelar" ? "cancelado" : "pausado");
                vion::plataforma::relanzar_senal(SIGINT);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escucha de órdenes: %s\n", e.what());
        }
    }).detach();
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
    escuchar_stdin();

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
