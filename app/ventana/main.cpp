// The program `corvelle`: the window, or with --sin-ventana the bridge.
#include <csignal>
#include <cstring>
#include <iostream>

#include "app/ventana/puertas.h"
#include "core/plataforma.h"
#include "core/version.h"

int main(int argc, char** argv) {
    vion::plataforma::reabrir_estandar_cerrados();
    // A write to an engine that has gone, or to a client that left, is an error to report, never the end.
    std::signal(SIGPIPE, SIG_IGN);
    // Help and the version before either door: the window would first look for a display, the bridge for its
    // options.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << corvelle::puertas::uso();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "corvelle " << vion::VERSION_CORVELLE << "\n";
            return 0;
        }
    }
    corvelle::puertas::recordar_argumentos(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sin-ventana") == 0) return corvelle::puertas::correr_puente(argc, argv);
    // The window takes no option of its own but the automation its test drives it by: anything else is refused
    // before it looks for a display, rather than opening the whole application.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automatizado") != 0) {
            std::cerr << "corvelle: argumento desconocido: " << argv[i] << "\n" << corvelle::puertas::uso();
            return 2;
        }
    return corvelle::puertas::correr_ventana(argc, argv);
}
