// build/soundbench: the microphone stage as a program of its own. The wiring comes first: the soundbites hear the
// audience reactions through the analysis area's detector.
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/principal.h"
#include "mando/mando.h"

int main(int argc, char** argv) {
    vion::mando::conectar();
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::soundbench::_cli(args); });
}
