// A command outside a long job writing one clock-corrected copy, with the engine's signal thread: an interrupt runs
// the registered cleanups and ends the process (exit 130). "copia SOURCE DEST": says "empieza" on standard output,
// then writes the copy at 42.5 ppm.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/soundbench/interno.h"
#include "core/trabajo.h"
#include "mando/mando.h"

int main(int argc, char** argv) {
    namespace sb = vion::soundbench;
    if (argc != 4 || std::string(argv[1]) != "copia") return 2;
    const sigset_t senales = vion::mando::_bloquear_senales();
    vion::mando::_hilo_senales(senales, [](int) {
        vion::trabajo::correr_limpiezas();
        std::_Exit(130);
    });
    vion::mando::conectar();
    std::puts("empieza");
    std::fflush(stdout);
    const auto r = sb::preparar_audio_corregido(argv[2], argv[3], 42.5, 600.0, vion::herramientas::Valor::lista());
    return r ? 0 : 1;
}
