// build/sequencer: the Premiere XML of an existing edit plan, written by hand from the command line.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "export/sequencer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    int codigo = 0;
    try {
        codigo = vion::sequencer::main(args);
    } catch (const vion::herramientas::SalidaPedida& e) {
        std::cout.flush();
        if (*e.what()) std::cerr << e.what() << "\n";
        codigo = e.codigo();
    } catch (const std::exception& e) {
        std::cout << "ERROR: " << e.what() << std::endl;
        codigo = 1;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    return codigo;
}
