// build/rushscan: the footage analyzer as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM or as
// the line `pausar` / `cancelar` on standard input; one thread takes them and runs the analyzer's pause action.
#include <string>
#include <vector>

#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "core/principal.h"
#include "mando/mando.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    const sigset_t senales = vion::mando::_bloquear_senales();
    vion::mando::conectar();
    vion::mando::_hilo_senales(senales);
    vion::mando::_escuchar_stdin();
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] {
        vion::rushscan::main(args);
        return 0;
    });
}
