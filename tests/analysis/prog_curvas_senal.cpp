// A child for the curve driver's signal tests: the engine's signal thread in small (signals blocked everywhere,
// one thread taking them and running the installed handler), then ensure_curvas over the given videos, raising
// SIGTERM at itself after the 26th delivered curve.
// Usage: curvas_senal dfl|ign DATA_FOLDER VIDEO...
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/curvas.h"
#include "core/trabajo.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string modo = argv[1];
    std::string datos = argv[2];
    std::vector<std::string> videos(argv + 3, argv + argc);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    if (modo == "ign") std::signal(SIGTERM, SIG_IGN);
    std::thread([s] {
        for (;;) {
            int sig = 0;
            if (sigwait(&s, &sig) != 0) continue;
            auto h = vion::trabajo::manejador_actual();
            if (h)
                h(sig);
            else
                _exit(130);
        }
    }).detach();
    int vistas = 0;
    vion::curvas::OpcionesCurvas o;
    o.workers = 1;
    o.al_medir = [&](const std::string&, const vion::curvas::Curva&) {
        if (++vistas == 26) {
            kill(getpid(), SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    };
    int n = vion::curvas::ensure_curvas(datos, videos, o);
    std::printf("medidas %d\n", n);
    return 0;
}
