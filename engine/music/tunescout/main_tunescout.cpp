// build/tunescout: one page of candidate song links for the project's music brief.
#include "core/principal.h"
#include "music/tunescout.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::tunescout::main(args); });
}
