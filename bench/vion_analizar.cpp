// `vion analizar` (transcription off) on a generated three-camera 1080p project, against a bare decode of the same
// footage (`ffmpeg -i X -f null -` of each clip, one after the other): the floor any reader of every frame pays.
// Prints both wall times and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;

using vion::banco::segundos;

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 20;
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench-analizar";
    fs::create_directories(dir);
    std::vector<std::string> clips;
    const char* fuentes[] = {"testsrc2", "mandelbrot", "testsrc2"};
    for (int c = 0; c < 3; ++c) {
        const fs::path carpeta = dir / ("Cam" + std::to_string(c + 1));
        fs::create_directories(carpeta);
        const std::string clip = (carpeta / ("C000" + std::to_string(c + 1) + ".MP4")).string();
        clips.push_back(clip);
        if (!vion::banco::clip_generado(
                clip, {"-f", "lavfi", "-i",
                       std::string(fuentes[c]) + "=size=1920x1080:rate=30" +
                           (c == 1 ? "" : ":duration=" + std::to_string(duracion)),
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(duracion), "-t",
                       std::to_string(duracion), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                       "-c:a", "aac"}))
            return 1;
    }
    const double bare = vion::banco::decodificar(clips);
    // build/bench/bench_vion_analizar -> build/vion
    const std::string vion = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vion").string();
    const fs::path proyecto = dir / "proyecto";
    fs::remove_all(proyecto);
    std::vector<std::string> crear = {vion, "crear", "--proyecto", proyecto.string(), "--nombre", "Bench",
                                      "--sin-transcribir"};
    for (int c = 0; c < 3; ++c) {
        crear.push_back("--camara");
        crear.push_back("Cam" + std::to_string(c + 1) + "=" + (dir / ("Cam" + std::to_string(c + 1))).string());
    }
    auto rc = vion::plataforma::ejecutar(crear, 600.0);
    if (!rc.ok()) {
        std::fprintf(stderr, "vion crear failed: %s\n", rc.errores.c_str());
        return 1;
    }
    bool ok = true;
    const double analisis = segundos([&] {
        ok = vion::plataforma::ejecutar({vion, "analizar", "--proyecto", proyecto.string()}, 7200.0).ok();
    });
    if (!ok) {
        std::fprintf(stderr, "vion analizar failed\n");
        return 1;
    }
    std::printf("bare decode of the three clips: %.2f s\n", bare);
    std::printf("vion analizar: %.2f s\n", analisis);
    std::printf("ratio analizar / bare decode: %.2f\n", analisis / bare);
    return 0;
}
