// build/workerprobe: the diagnostic's command line, and the worker mode its pools start it in.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/plataforma.h"
#include "workerprobe/workerprobe.h"

int main(int argc, char** argv) {
    vion::plataforma::reabrir_estandar_cerrados();
    const bool trabajador = argc > 1 && std::string_view(argv[1]) == vion::workerprobe::MODO_TRABAJADOR;
    const int codigo = trabajador ? vion::workerprobe::trabajador() : vion::workerprobe::main(argc, argv);
    std::fflush(nullptr);
    // The watchdog's thread may still wait: end without running the static destructors under it.
    ::_exit(codigo);
}
