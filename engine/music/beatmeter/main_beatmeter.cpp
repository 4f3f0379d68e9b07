// build/beatmeter: the analysis summary of one song.
#include "core/principal.h"
#include "music/beatmeter.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::beatmeter::main(args); });
}
