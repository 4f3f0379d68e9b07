// build/swatchtags DIR [PRPROJ]: imports the editor's colour labels into the project folder DIR, from PRPROJ or
// from the project saved after the current plan. Without arguments it does nothing.
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "core/proyecto.h"
#include "plan/swatchtags.h"

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    if (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        std::cout << "uso: swatchtags CARPETA [PRPROJ]\n"
                     "  añade al clip_labels.json de la carpeta del proyecto CARPETA los clips que se marcaron con\n"
                     "  color en el editor: los del proyecto PRPROJ, o sin él los del proyecto guardado después del\n"
                     "  plan actual. Sin argumentos no hace nada\n";
        return 0;
    }
    try {
        std::optional<std::filesystem::path> prproj;
        if (argc > 2) prproj = vion::proyecto::absoluta(argv[2]);
        vion::swatchtags::importar_marcas(vion::proyecto::absoluta(argv[1]), prproj);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
