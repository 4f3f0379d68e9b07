// build/likevault: the music panel's votes and applied songs recorded in the taste profile.
#include "core/principal.h"
#include "music/likevault.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::likevault::main(args); });
}
