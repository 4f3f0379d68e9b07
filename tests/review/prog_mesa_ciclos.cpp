// A publisher in a process of its own: N guarded revision-and-write cycles on one project folder, each revision
// appended to `revs.txt` inside the lock.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "review/mesa/interno.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::filesystem::path d = argv[1];
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) {
        const auto c = vion::mesa::_cerrojo(d);
        const std::int64_t rev = vion::mesa::_rev_siguiente(d);
        vion::herramientas::escribir_json(d / vion::mesa::ARCHIVO, vion::herramientas::Valor::mapa({{"rev", rev}}));
        std::ofstream(d / "revs.txt", std::ios::app) << rev << "\n";
    }
    return 0;
}
