// The analyzer's transcription step over six 20 s English clips (espeak-ng speech, made in a temporary folder)
// against the naive baseline: one model transcribing the clips one after the other. Prints both wall times, the
// step's worker count and the speed-up; the step also loads one model per worker and rewrites both records after
// every clip.
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "analysis/rushscan/interno.h"
#include "comun.h"

using namespace vion;
namespace fs = std::filesystem;
using herramientas::Valor;

int main() {
    const fs::path dir = fs::temp_directory_path() / ("bench_rushscan_transcripcion_" + std::to_string(getpid()));
    fs::create_directories(dir / "cam");
    const std::string frase = (dir / "frase.wav").string();
    auto r = plataforma::ejecutar({"espeak-ng", "-v", "en-us", "-s", "150", "-w", frase,
                                   "Good evening everyone, and thank you all for coming tonight. We are so happy to "
                                   "share this day with our families and our friends."},
                                  120.0);
    if (!r.ok()) {
        std::fprintf(stderr, "espeak-ng failed: %s\n", r.errores.c_str());
        return 1;
    }
    const int n = 6;
    std::vector<std::string> clips;
    for (int i = 0; i < n; ++i) {
        const std::string c = (dir / "cam" / ("C000" + std::to_string(i) + ".MP4")).string();
        if (!banco::clip_generado(c, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=20", "-stream_loop",
                                      "-1", "-i", frase, "-t", "20", "-c:v", "libx264", "-c:a", "aac"}))
            return 1;
        clips.push_back(c);
    }

    // Naive: one model, one clip after the other.
    const double serie = banco::segundos([&] {
        auto modelo = transcriptor::cargar("base", 0);
        for (const auto& c : clips) rushscan::transcribe_audio(c, *modelo, {}, [](std::string_view) {});
    });

    rushscan::Corrida corrida;
    corrida.output_dir = dir;
    corrida.analysis_path = dir / "footage_analysis.json";
    corrida.transcripts_path = dir / "transcripts.json";
    corrida.recetas = Valor::mapa({{"transcripcion", "bench"}});
    for (const auto& c : clips) {
        corrida.videos.push_back(c);
        corrida.footage_analysis.poner(c, Valor::mapa({{"type", "video"}, {"transcribed", false}, {"sello", Valor::mapa()}}));
    }
    const double paso = banco::segundos([&] { rushscan::_transcribir(corrida); });

    std::printf("%d clips x 20 s of speech\n", n);
    std::printf("one model, one clip after another: %.2f s\n", serie);
    std::printf("transcription step (%d workers): %.2f s\n", rushscan::trabajadores_transcripcion(), paso);
    std::printf("speed-up: %.2fx\n", serie / paso);
    fs::remove_all(dir);
    return 0;
}
