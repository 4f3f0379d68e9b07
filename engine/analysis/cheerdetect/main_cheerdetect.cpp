// build/cheerdetect [FOLDER]: the strongest audience reactions of the videos directly inside FOLDER (default the
// current folder), measured afresh, with timecodes to check them in the editor.
#include <cstdio>
#include <exception>
#include <iostream>

#include "analysis/cheerdetect/interno.h"
#include "core/proyecto.h"

int main(int argc, char** argv) {
    try {
        vion::cheerdetect::_report(vion::proyecto::absoluta(argc > 1 ? argv[1] : "."));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "ERROR: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
