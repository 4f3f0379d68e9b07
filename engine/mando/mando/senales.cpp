// The stop signals and the standard-input orders of the engine's programs (vion, and the analyzer and the
// edit-plan step as programs of their own).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "mando/mando.h"

namespace vion::mando {

sigset_t _bloquear_senales() {
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    return senales;
}

void _hilo_senales(sigset_t senales, std::function<void(int)> sin_manejador,
                   std::function<void(const std::exception&)> al_fallar) {
    if (!sin_manejador)
        sin_manejador = [](int sig) {
            std::fflush(nullptr);
            ::_exit(128 + sig);
        };
    if (!al_fallar)
        al_fallar = [](const std::exception& e) {
            std::fprintf(stderr, "ERROR: %s\n", e.what());
            std::fflush(nullptr);
            ::_exit(1);
        };
    std::thread([senales, sin_manejador = std::move(sin_manejador), al_fallar = std::move(al_fallar)] {
        for (;;) {
            int sig = 0;
            if (::sigwait(&senales, &sig) != 0) continue;
            // The job's lock is held from the choice of path to the end of the process: a job setting up on the
            // main thread cannot install its handler or record itself running between the two.
            std::unique_lock<std::recursive_mutex> trabajo(trabajo::cerrojo_trabajo());
            try {
                if (trabajo::atender(sig)) continue;  // a job's handler ends the process itself
            } catch (const std::exception& e) {
                al_fallar(e);
            } catch (...) {
                al_fallar(std::runtime_error("fallo desconocido"));
            }
            sin_manejador(sig);
        }
    }).detach();
}

void _escuchar_stdin() {
    std::thread([] {
        try {
            for (const std::string& linea : plataforma::lineas_stdin()) {
                const size_t a = linea.find_first_not_of(" \t\r\n\v\f");
                const size_t b = linea.find_last_not_of(" \t\r\n\v\f");
                const std::string orden = a == std::string::npos ? "" : linea.substr(a, b - a + 1);
                if (orden != "pausar" && orden != "cancelar") continue;
                eventos::pedir(orden == "cancelar" ? "cancelado" : "pausado");
                plataforma::relanzar_senal(SIGINT);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escucha de órdenes: %s\n", e.what());
        }
    }).detach();
}

}  // namespace vion::mando
