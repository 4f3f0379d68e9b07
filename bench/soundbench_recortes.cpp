// The clipping count of ten backup-twin pairs of 30-minute 48 kHz stereo recordings (three 60 s windows per file),
// against a bare ffmpeg f32le decode of the same windows.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "audio/soundbench/interno.h"
#include "comun.h"

using namespace vion;
namespace fs = std::filesystem;

int main() {
    const fs::path carpeta = fs::temp_directory_path() / ("bench_soundbench_recortes_" + std::to_string(getpid()));
    fs::create_directories(carpeta);
    // One main recording (a tone driven past full scale for half a second every 30 s, so every window holds
    // plateaus) and its twin 23 dB quieter, which never clips; FLAC keeps them small on disk. Each pair of the ten is
    // a pair of links to them, so every file is read through a path of its own.
    const std::string principal = (carpeta / "fuente.flac").string(), gemela = (carpeta / "fuente_D.flac").string();
    if (!banco::clip_generado(principal, {"-f", "lavfi", "-i",
                                          "sine=frequency=220:sample_rate=48000:duration=1800,"
                                          "volume='if(lt(mod(t,30),0.5),12,1.6)':eval=frame", "-ac", "2",
                                          "-c:a", "flac"}) ||
        !banco::clip_generado(gemela, {"-i", principal, "-af", "volume=-23dB", "-c:a", "flac"}))
        return 1;
    herramientas::Valor fichas = herramientas::Valor::mapa();
    std::vector<std::string> rutas;
    for (int i = 0; i < 10; ++i) {
        const fs::path m = carpeta / ("REC" + std::to_string(i) + ".flac"), g = carpeta / ("REC" + std::to_string(i) + "_D.flac");
        fs::create_symlink(principal, m);
        fs::create_symlink(gemela, g);
        const auto fino = herramientas::json_leer(R"({"estado": "anclado", "epoch": 1.0})");
        const auto sinc = herramientas::json_leer(R"({"estado": "fino", "epoch": 1.0})");
        fichas.poner(m.string(), herramientas::Valor::mapa(
                                     {{"clase", "voz"}, {"duracion_s", 1800.0}, {"anclaje", fino}, {"sincronia", sinc}}));
        fichas.poner(g.string(), herramientas::Valor::mapa({{"clase", "voz"},
                                                            {"duracion_s", 1800.0},
                                                            {"anclaje", fino.profunda()},
                                                            {"sincronia", sinc.profunda()},
                                                            {"duplicado_de", m.string()}}));
        rutas.push_back(m.string());
        rutas.push_back(g.string());
    }
    const double bare = banco::segundos([&] {
        for (const std::string& r : rutas)
            for (const char* ss : {"174.000", "783.000", "1392.000"})
                plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-ss", ss, "-t", "60", "-i", r, "-vn", "-f",
                                      "f32le", "-y", "/dev/null"},
                                     600.0);
    });
    const double t = banco::segundos([&] { soundbench::medir_recortes(fichas); });
    std::printf("plateaus per minute of the first pair: %s and %s\n",
                herramientas::json_texto(fichas[rutas[0]]["recortes_min"]).c_str(),
                herramientas::json_texto(fichas[rutas[1]]["recortes_min"]).c_str());
    std::printf("bare f32le decode of the 60 windows: %.3f s\n", bare);
    std::printf("medir_recortes, ten 30-minute stereo twin pairs: %.3f s (ratio to bare %.2f)\n", t, t / bare);
    fs::remove_all(carpeta);
    return 0;
}
