// The transcript search index on 300 synthetic videos holding 50,000 phrases and 20 microphone recordings: generar
// against a bare read and parse of its three files; then `vion dicho` on that project against `vion version`, the
// floor of any engine command's start (ratios).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "speech/dicho.h"

using namespace vion;
namespace fs = std::filesystem;
using herramientas::Valor;

int main() {
    // The process number in the name keeps two simultaneous runs from writing over each other's
    // project.
    const fs::path d = fs::temp_directory_path() / ("bench_dicho_" + std::to_string(getpid()));
    fs::create_directories(d);
    Valor tr = Valor::mapa();
    int n = 0;
    for (int v = 0; v < 300; ++v) {
        Valor segs = Valor::lista();
        // 50000 / 300 leaves 200 over, so the first 200 videos get 167 phrases and the other 100
        // get 166: 33,400 + 16,600 = 50,000. The counter n isn't reset between videos, which makes
        // each phrase's text different.
        for (int k = 0; k < 50000 / 300 + (v < 50000 % 300 ? 1 : 0); ++k, ++n)
            segs.agregar(Valor::mapa({{"start", k * 3.0}, {"end", k * 3.0 + 2.5},
                                      {"text", " frase número " + std::to_string(n) + " de la fiesta "},
                                      {"no_speech_prob", 0.1 * (k % 8)}, {"avg_logprob", -0.2 * (k % 7)}}));
        tr.poner("/rodaje/cam" + std::to_string(v % 3) + "/C" + std::to_string(v) + ".MP4",
                 Valor::mapa({{"language", "es"}, {"segments", segs}}));
    }
    Valor archivos = Valor::mapa();
    for (int m = 0; m < 20; ++m) {
        Valor segs = Valor::lista(), clar = Valor::lista();
        for (int k = 0; k < 200; ++k) {
            // Both lists are filled in step: entry k starts at k * 4 s in each, and the 200
            // entries span 800 s.
            segs.agregar(Valor::lista({k * 4.0, "micrófono " + std::to_string(k)}));
            clar.agregar(Valor::lista({k * 4.0, k * 4.0 + 3.0, -0.5}));
        }
        archivos.poner("/sonido/ZOOM" + std::to_string(m) + ".WAV",
                       Valor::mapa({{"clase", "voz"}, {"segmentos", segs}, {"claridad", clar},
                                    {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", 1.7e9}})}}));
    }
    // The three files must be on disk before any timing, as both the bare read and generar work
    // from the folder.
    herramientas::escribir_json(d / "transcripts.json", tr);
    herramientas::escribir_json(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", archivos}}));
    herramientas::escribir_json(d / "proyecto.json", Valor::mapa({{"nombre", "banco"}, {"camaras", Valor::lista()}}));

    // Every timed block repeats this many times, so the ratios can divide the totals directly.
    // Only the printed seconds need dividing.
    const int veces = 5;
    const double bare = banco::segundos([&] {
        for (int i = 0; i < veces; ++i)
            for (const char* f : {"proyecto.json", "transcripts.json", "soundbench.json"})
                herramientas::json_leer(plataforma::leer_texto(d / f));
    });
    // Overwritten in each round rather than summed, so it ends as the phrase count of the last
    // call.
    std::size_t frases = 0;
    const double gen = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) frases = dicho::generar(d)["frases"].tamano();
    });
    std::printf("bare read and parse of the three files: %.3f s per call\n", bare / veces);
    std::printf("generar (%zu phrases): %.3f s per call, ratio %.2f over the bare parse\n", frases, gen / veces, gen / bare);

    // Joined by the compiler with the text after it, so VION_BUILD_DIR has to be defined as a
    // string literal.
    const std::string vion = VION_BUILD_DIR "/vion";
    const double version = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) plataforma::ejecutar({vion, "version"}, 60.0);
    });
    // Each round starts a new process, so this time includes the program's start, which the
    // version run measures by itself.
    const double orden = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) plataforma::ejecutar({vion, "dicho", "--proyecto", d.string()}, 600.0);
    });
    std::printf("vion version: %.3f s; vion dicho: %.3f s, ratio %.2f\n", version / veces, orden / veces, orden / version);
    // Comes after the last command, since each of them is given this folder as its project.
    fs::remove_all(d);
    return 0;
}
