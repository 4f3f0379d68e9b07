// build/workerprobe: the diagnostic's command line, and the worker mode its pools start it in.
#include <string_view>

#include "core/plataforma.h"
#include "core/principal.h"
#include "workerprobe/workerprobe.h"

int main(int argc, char** argv) {
    vion::plataforma::reabrir_estandar_cerrados();
    const bool trabajador = argc > 1 && std::string_view(argv[1]) == vion::workerprobe::MODO_TRABAJADOR;
    // Ends through _exit: the watchdog's thread may still wait.
    vion::herramientas::terminar_programa(
        [&] { return trabajador ? vion::workerprobe::trabajador() : vion::workerprobe::main(argc, argv); });
}
