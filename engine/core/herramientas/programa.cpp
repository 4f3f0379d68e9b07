// The shared end of the module programs (build/cutlist, build/rushscan, the music tools).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "core/principal.h"

namespace vion::herramientas {

void terminar_programa(const std::function<int()>& cuerpo) {
    int codigo = 0;
    try {
        codigo = cuerpo();
    } catch (const SalidaPedida& e) {
        std::cout.flush();
        if (*e.what()) std::cerr << e.what() << "\n";
        codigo = e.codigo();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR: " << e.what() << "\n";
        codigo = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(codigo);
}

}  // namespace vion::herramientas
