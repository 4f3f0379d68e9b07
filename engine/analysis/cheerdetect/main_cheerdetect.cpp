// build/cheerdetect [FOLDER]: the strongest audience reactions of the videos directly inside FOLDER (default the
// current folder), measured afresh, with timecodes to check them in the editor.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include "analysis/cheerdetect/interno.h"
#include "core/proyecto.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << "uso: cheerdetect [CARPETA]\n"
                     "  mide de nuevo las reacciones del público de los videos (.mp4, .mov, .mxf, .m4v) que están\n"
                     "  directamente en CARPETA (por omisión la carpeta actual) y muestra las 12 más fuertes con\n"
                     "  su tiempo, para buscarlas en el editor\n";
        return 0;
    }
    try {
        vion::cheerdetect::_report(vion::proyecto::absoluta(argc > 1 ? argv[1] : "."));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "ERROR: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
