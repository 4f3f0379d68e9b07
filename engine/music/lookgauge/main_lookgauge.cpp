// build/lookgauge: the style report of a stored story plan.
#include "core/principal.h"
#include "music/lookgauge.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::lookgauge::main(args); });
}
