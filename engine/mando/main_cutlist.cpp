// build/cutlist: the edit-plan step as a program of its own. Pause and cancel arrive as SIGINT / SIGTERM; one thread
// takes them and runs the running stage's pause action. Standard input is left to the sequence preset menu, which
// a terminal sees when no --sequence is given.
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/principal.h"
#include "mando/mando.h"
#include "plan/cutlist.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    const sigset_t senales = vion::mando::_bloquear_senales();
    vion::mando::conectar();
    vion::mando::_hilo_senales(senales);
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] {
        vion::cutlist::main(args, true);
        return 0;
    });
}
