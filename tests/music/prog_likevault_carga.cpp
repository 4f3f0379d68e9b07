// A second writer of one taste profile: records N shown links, one recording at a time.
#include <string>
#include <vector>

#include "music/likevault.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string ruta = argv[1], prefijo = argv[2];
    const int n = std::stoi(argv[3]);
    using vion::herramientas::Valor;
    for (int i = 0; i < n; ++i)
        vion::likevault::record_shown({Valor::mapa({{"id", prefijo + std::to_string(i)}, {"title", "t"}})},
                                      Valor::mapa(), ruta);
    return 0;
}
