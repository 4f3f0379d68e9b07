// build/beatmeter: the analysis summary of one song.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "music/beatmeter.h"

int main(int argc, char** argv) {
    int codigo = 0;
    try {
        codigo = vion::beatmeter::main(std::vector<std::string>(argv, argv + argc));
    } catch (const vion::herramientas::SalidaPedida& e) {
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
