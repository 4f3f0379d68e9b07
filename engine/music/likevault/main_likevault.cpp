// build/likevault: the music panel's votes and applied songs recorded in the taste profile.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "music/likevault.h"

int main(int argc, char** argv) {
    int codigo = 0;
    try {
        codigo = vion::likevault::main(std::vector<std::string>(argv, argv + argc));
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
