// The engine cut short exactly after it puts one named file in place, as a kill -9 or a power cut there would: the
// environment's VION_CORTAR_TRAS names the file (its last component), and the rename that installs it is the
// process's last act. Linked with the rename wrapped (tests/CMakeLists.txt), so the engine itself holds no hook.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mando/mando.h"

extern "C" int __real_renameat(int de, const char* viejo, int hacia, const char* nuevo);

extern "C" int __wrap_renameat(int de, const char* viejo, int hacia, const char* nuevo) {
    const int r = __real_renameat(de, viejo, hacia, nuevo);
    const char* tras = std::getenv("VION_CORTAR_TRAS");
    if (r == 0 && tras != nullptr && *tras != '\0') {
        const char* barra = std::strrchr(nuevo, '/');
        if (std::strcmp(barra != nullptr ? barra + 1 : nuevo, tras) == 0) ::kill(::getpid(), SIGKILL);
    }
    return r;
}

int main(int argc, char** argv) { vion::mando::main(argc, argv); }
