// A writer or a reader of the audio results in a process of its own. "agregar PREFIJO N": N cycles of lock,
// re-read, add one record, save. "leer": parses the file in a loop until a file "fin" appears; exit 1 when a read
// ever met a file that does not parse.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/soundbench.h"
#include "core/plataforma.h"

int main(int argc, char** argv) {
    namespace sb = vion::soundbench;
    if (argc < 3) return 2;
    const std::filesystem::path d = argv[1];
    const std::string modo = argv[2];
    if (modo == "agregar" && argc == 5) {
        const int n = std::atoi(argv[4]);
        for (int i = 0; i < n; ++i) {
            sb::BloqueoResultados b(d);
            vion::herramientas::Valor f = sb::leer_soundbench(d);
            f.poner(std::string(argv[3]) + std::to_string(i), vion::herramientas::Valor::mapa({{"clase", "voz"}}));
            sb::guardar_soundbench(d, f);
        }
        return 0;
    }
    if (modo == "leer") {
        int lecturas = 0;
        while (!std::filesystem::exists(d / "fin") || lecturas < 10) {
            try {
                const auto doc = vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "soundbench.json"));
                if (!doc.es_mapa()) return 1;
            } catch (const std::exception&) {
                return 1;
            }
            ++lecturas;
        }
        return 0;
    }
    return 2;
}
