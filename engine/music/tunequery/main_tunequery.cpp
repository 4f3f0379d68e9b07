// build/tunequery: searches the video site and downloads normalised songs.
#include "core/principal.h"
#include "music/tunequery.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    vion::herramientas::terminar_programa([&] { return vion::tunequery::main(args); });
}
