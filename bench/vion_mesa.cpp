// `mesa` on a fresh table of 500 files (every file still where it was), against a bare read and parse of the same
// table. Prints the ratio.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

// Builds the table on disk, stops if it already counts as stale, then times the command and the
// bare parse side by side and keeps the fastest lap of each.
int main() {
    const fs::path d = fixtures::carpeta_temporal("bench.vion_mesa");
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before anything reads it.
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "B", "camaras": []})";
    fs::create_directories(d / "medios");
    Valor archivos = Valor::lista(), planos = Valor::lista();
    for (int i = 0; i < 500; ++i) {
        const fs::path f = d / "medios" / ("C" + std::to_string(1000 + i) + ".MP4");
        std::ofstream(f) << "x";
        archivos.agregar(Valor::mapa({{"ruta", f.string()}, {"estado", "listo"}, {"c", i % 3}, {"dur", 600.0}}));
        // Ten entries per file, 5000 in all: k = 9 runs from 108 to 112, well inside the file's
        // `dur` of 600.
        for (int k = 0; k < 10; ++k)
            planos.agregar(Valor::mapa({{"id", std::to_string(i) + "-" + std::to_string(k)},
                                        {"a", i},
                                        {"i", k * 12.0},
                                        {"f", k * 12.0 + 4.0},
                                        {"e", k % 2 == 0},
                                        {"r", Valor::mapa({{"mov", 0.4}, {"foc", 0.8}, {"luz", 0.3}, {"exi", 0.9}})},
                                        {"mot", Valor()},
                                        {"ex", Valor()}}));
    }
    std::ofstream(d / "edit_plan.json") << R"({"timeline": []})";
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    // Written after the media and the plan, so the table is the newest of them on disk.
    herramientas::escribir_json(d / "mesa.json",
                                Valor::mapa({{"version", 2}, {"rev", 9}, {"esquema", 3}, {"archivos", archivos},
                                             {"planos", planos}}),
                                op);
    const mando::Linea args{"mesa", {{"proyecto", d.string()}}};
    // A stale table would put other work inside the timing, so the run ends with 1 before any lap.
    if (mando::_mesa_vencida(d, herramientas::leer_json_o(d / "mesa.json"))) {
        std::puts("the table is not fresh");
        return 1;
    }

    double mejor = 1e9, mejor_base = 1e9;
    // Both are timed in every lap, so a slow spell of the machine touches both; the minimum drops
    // disturbed laps.
    for (int vuelta = 0; vuelta < 20; ++vuelta) {
        mejor = std::min(mejor, banco::segundos([&] { mando::cmd_mesa(args); }));
        mejor_base = std::min(mejor_base, banco::segundos([&] {
                                  const Valor t = herramientas::json_leer(plataforma::leer_texto(d / "mesa.json"));
                                  // Looking at the parsed value gives the parse a use inside the
                                  // timed block.
                                  if (!t.es_mapa()) std::puts("");
                              }));
    }
    // The two minima may come from different laps; 3 ms against 2 ms prints 1.50.
    std::printf("mesa: a fresh table of 500 files: %.2f ms; reading and parsing it: %.2f ms; ratio %.2f\n",
                mejor * 1e3, mejor_base * 1e3, mejor / mejor_base);
    return 0;
}
