// The listening of the microphone stage against bare decodes of the same sound: voice per second of a 15-minute
// recording, the classification of a folder holding it (no recogniser), and the day trace of a 20-clip event
// (20 x 45 s) built without a cache. Each prints its time and its ratio to `ffmpeg -f f32le` of that audio.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "audio/soundbench/interno.h"
#include "comun.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

double decodificar_pcm(const std::vector<std::string>& archivos) {
    return banco::segundos([&] {
        for (const auto& a : archivos)
            plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-i", a, "-vn", "-ac", "1", "-ar", "16000", "-f",
                                  "f32le", "pipe:1"},
                                 3600.0);
    });
}

}  // namespace

int main() {
    // Bursts of pink noise: peaky like speech, so the recording is a candidate and the detector runs on it.
    const fs::path carpeta = fs::temp_directory_path() / ("bench_soundbench_escucha_" + std::to_string(getpid()));
    fs::create_directories(carpeta / "Zoom");
    const std::string largo = (carpeta / "Zoom" / "ZOOM0001.WAV").string();
    if (!banco::clip_generado(largo, {"-f", "lavfi", "-i",
                                      "anoisesrc=color=pink:sample_rate=48000:amplitude=0.4:seed=3:duration=900",
                                      "-af", "volume='0.2+0.8*gt(sin(2*PI*1.3*t),0.3)':eval=frame", "-ac", "1"}))
        return 1;
    std::vector<std::string> clips;
    herramientas::Valor footage = herramientas::Valor::mapa();
    for (int i = 0; i < 20; ++i) {
        const std::string c = (carpeta / ("C" + std::to_string(i) + ".m4a")).string();
        if (!banco::clip_generado(c, {"-f", "lavfi", "-i",
                                      "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:seed=" + std::to_string(i) +
                                          ":duration=45",
                                      "-c:a", "aac"}))
            return 1;
        clips.push_back(c);
        footage.poner(c, herramientas::Valor::mapa({{"type", "video"}, {"recording_start_time", 1.7e9 + 50.0 * i}}));
    }

    const double bare_largo = decodificar_pcm({largo});
    std::optional<std::vector<double>> voz;
    const double t_voz = banco::segundos([&] { voz = soundbench::voz_por_segundo_archivo(largo, 900.0); });
    herramientas::Valor fichas;
    const double t_carpeta = banco::segundos([&] { fichas = soundbench::clasificar_carpeta(carpeta / "Zoom"); });
    const double bare_clips = decodificar_pcm(clips);
    soundbench::Trazo trazo;
    const double t_trazo = banco::segundos([&] { trazo = soundbench::envolvente_del_evento(footage); });
    fs::remove_all(carpeta);

    std::printf("voice per second: %zu entries\n", voz ? voz->size() : 0);
    std::printf("bare decode of 15 min: %.3f s\n", bare_largo);
    std::printf("voz_por_segundo_archivo, 15 min: %.3f s (ratio to bare %.2f)\n", t_voz, t_voz / bare_largo);
    std::printf("clasificar_carpeta, one 15-min file: %.3f s (ratio to bare %.2f)\n", t_carpeta, t_carpeta / bare_largo);
    std::printf("bare decode of 20 clips: %.3f s\n", bare_clips);
    std::printf("envolvente_del_evento, 20 clips: %.3f s (ratio to bare %.2f), %zu values\n", t_trazo,
                t_trazo / bare_clips, trazo.env.size());
    return 0;
}
