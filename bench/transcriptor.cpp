// Transcribes a 60 s English clip (espeak-ng speech with pauses, made in a temporary folder) with the options of
// the analysis and prints the wall time over the audio's length (the real-time factor; under 1 is faster than
// real time), beside the model load and the bare decode of the audio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "core/plataforma.h"
#include "speech/transcriptor.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

double ahora() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void correr(const std::vector<std::string>& args) {
    auto r = plataforma::ejecutar(args, 120.0);
    if (!r.ok()) {
        std::fprintf(stderr, "falló %s: %s\n", args[0].c_str(), r.errores.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("bench_transcriptor_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto frase = (dir / "frase.wav").string(), clip = (dir / "clip.wav").string();
    correr({"espeak-ng", "-v", "en-us", "-s", "150", "-w", frase,
            "Good evening everyone, and thank you all for coming tonight. We are so happy to share this day with "
            "our families and our friends, and we hope you enjoy the dinner and the music."});
    correr({"sox", frase, "-r", "16000", "-c", "1", clip, "pad", "0", "1.5", "repeat", "8", "trim", "0", "60"});

    const double t0 = ahora();
    auto modelo = transcriptor::cargar("base", 0);
    const double t1 = ahora();
    const auto muestras = reconocedor::decodificar(clip);
    const double t2 = ahora();
    transcriptor::Opciones o;
    o.beam_size = 1;
    o.vad_filter = true;
    o.vad_parameters = {{"min_silence_duration_ms", 500}};
    o.language_detection_segments = 4;
    const auto r = modelo->transcribe(clip, o);
    const double t3 = ahora();
    const double audio_s = static_cast<double>(muestras.size()) / transcriptor::SR;

    std::printf("audio: %.1f s, %zu segmentos\n", audio_s, r.segments.size());
    std::printf("carga del modelo: %.2f s\n", t1 - t0);
    std::printf("decodificar el audio (base): %.3f s  (%.4f x tiempo real)\n", t2 - t1, (t2 - t1) / audio_s);
    std::printf("transcribir: %.2f s  -> %.3f x tiempo real\n", t3 - t2, (t3 - t2) / audio_s);
    fs::remove_all(dir);
    return 0;
}
