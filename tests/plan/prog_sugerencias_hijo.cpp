// A process of its own for the learned suggestion, whose switch is read once when the engine loads: prints whether
// it is on, registers the folder PROYECTO in the index INDICE, then prints `calcular` over that index.
// Usage: sugerencias_hijo INDICE PROYECTO
#include <cstdio>

#include "core/config.h"
#include "plan/sugerencias.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::printf("duracion_aprendida %s\n", vion::config::CRITERIO.duracion_aprendida ? "si" : "no");
    vion::sugerencias::registrar(argv[2], argv[1]);
    std::printf("%s\n", vion::herramientas::json_texto(vion::sugerencias::calcular(2.0, argv[1])).c_str());
    return 0;
}
