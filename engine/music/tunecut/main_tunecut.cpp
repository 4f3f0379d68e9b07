// build/tunecut: the candidate analysis of the user's songs.
#include "core/principal.h"
#include "music/tunecut.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::tunecut::main(args); });
}
