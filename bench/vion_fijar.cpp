// `fijar` with 500 changes by file and times on a 3,000-entry plan, each change reading the plan again and
// rewriting the store, against the least such a batch pays: one parse of the plan and the 500 store writes.
// Prints the ratio.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "plan/rescates.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

// With 50 entries per file, 60 files give the 3,000 entries of the plan; the changes draw from the
// same range, so each one names a file the plan holds.
constexpr int ARCHIVOS = 60;

std::string archivo(int i) {
    return "/media/ana/CAM" + std::to_string(i % 3) + "/DCIM/C" + std::to_string(1000 + i) + ".MP4";
}

// 2,000 chosen shots and 1,000 discards, 50 per file, with the records a build writes.
Valor plan() {
    Valor timeline = Valor::lista(), log = Valor::lista();
    for (int i = 0; i < ARCHIVOS; ++i)
        for (int k = 0; k < 50; ++k) {
            // Entries last 4 s and start 12 s apart, so two of one file never overlap: k = 3
            // covers 36 to 40 s.
            const double s = k * 12.0;
            Valor e = Valor::mapa({{"video_file", archivo(i)},
                                   {"start", s},
                                   {"end", s + 4.0},
                                   {"score", 0.7},
                                   {"camera_id", "cam_" + std::to_string(i % 3)},
                                   {"r", Valor::mapa({{"mov", 0.4}, {"foc", 0.8}, {"luz", 0.3}, {"exi", 0.9}})},
                                   {"prot", k % 10 == 0}});
            // k = 2, 5, ... 47 go to the discard log: 16 of a file's 50, which makes 960 discards
            // and 2,040 chosen shots over the 60 files.
            if (k % 3 == 2) {
                e.poner("reason", "ventana_mala");
                e.poner("detail", "movimiento brusco");
                e.poner("quality", "blurry");
                e.poner("exceso", Valor::mapa({{"medida", "temblor"}, {"valor", 1.3}, {"limite", 1.0},
                                               {"sentido", "mayor"}}));
                log.agregar(e);
            } else {
                timeline.agregar(e);
            }
        }
    return Valor::mapa({{"run", 3}, {"timeline", timeline}, {"discard_log", log}});
}

// The fixed seed gives the same batch on every run, so timings compare. Draws are independent, so
// an entry can be hit more than once.
Valor cambios() {
    std::mt19937 rng(5);
    static const char* estados[] = {"dentro", "fuera", "libre"};
    Valor out = Valor::lista();
    for (int j = 0; j < 500; ++j) {
        // The extra second puts the change strictly inside one plan entry: a draw of 3 gives 37 to
        // 39.5 s, within the entry at 36 to 40 s.
        const double s = static_cast<int>(rng() % 50) * 12.0 + 1.0;
        out.agregar(Valor::mapa({{"video_file", archivo(static_cast<int>(rng() % ARCHIVOS))},
                                 {"start", s},
                                 {"end", s + 2.5},
                                 {"estado", estados[j % 10 == 9 ? 2 : j % 2]}}));
    }
    return out;
}

// Both timed runs must start without a store, or one would inherit the records of the run before.
// Removing a file that does not exist is no error, so the first call works too.
void limpiar(const fs::path& d) {
    fs::remove(d / "rescates.json");
    fs::remove(d / "likejournal.jsonl");
}

}  // namespace

int main() {
    const fs::path d = fixtures::carpeta_temporal("bench.vion_fijar");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "B", "camaras": []})";
    herramientas::escribir_json(d / "edit_plan.json", plan());
    const Valor lote = cambios();
    // Serialized once, outside the timed part; the command takes the batch as text.
    const std::string texto = herramientas::json_texto(lote);
    const mando::Linea args{"fijar", {{"proyecto", d.string()}, {"cambios", texto}}};

    // The fastest of three rounds is kept for each side, which drops rounds slowed by other load.
    double mejor = 1e9, mejor_base = 1e9;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        limpiar(d);
        mejor = std::min(mejor, banco::segundos([&] { mando::cmd_fijar(args); }));
        limpiar(d);
        mejor_base = std::min(mejor_base, banco::segundos([&] {
                                  // The baseline parses the plan once for the whole batch and
                                  // walks changes already in memory.
                                  const Valor p = herramientas::leer_json_o(d / "edit_plan.json");
                                  // Testing the result gives the parse a visible use.
                                  if (!p.es_mapa()) std::puts("");
                                  for (const Valor& c : lote.elementos())
                                      rescates::fijar(d, c["video_file"].como_texto(), c["start"].como_real(),
                                                      c["end"].como_real(), c["estado"].como_texto());
                              }));
    }
    std::printf("fijar: 500 changes on a 3000-entry plan: %.1f ms; one plan parse and 500 store writes: %.1f ms; "
                "ratio %.2f\n",
                mejor * 1e3, mejor_base * 1e3, mejor / mejor_base);
    return 0;
}
