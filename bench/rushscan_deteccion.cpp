// The per-video detection worker on a 60 s 1080p clip (scene cuts, clip curve, quality series and viewer copy
// from one decode, plus the clip's orientation) against the single read pass alone over the same clip.
// Prints both wall times and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/pasada.h"
#include "analysis/rushscan.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;

namespace {

double segundos(const std::function<void()>& f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 60;
    fs::path dir = fs::temp_directory_path() / "corvelle-bench-deteccion";
    fs::create_directories(dir);
    const std::string clip = (dir / ("1080p_" + std::to_string(duracion) + "s.mp4")).string();
    if (!fs::exists(clip)) {
        std::printf("making a %d s 1080p clip...\n", duracion);
        auto r = vion::plataforma::ejecutar(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(duracion), "-c:v", "libx264", "-preset",
             "veryfast", "-pix_fmt", "yuv420p", "-an", "-y", clip},
            3600.0);
        if (!r.ok()) {
            std::fprintf(stderr, "could not make the clip: %s\n", r.errores.c_str());
            return 1;
        }
    }
    const std::int64_t total = static_cast<std::int64_t>(duracion) * 30;
    const double sola = segundos([&] {
        vion::pasada::LecturaChica l(clip, 30.0, total);
        while (!l.read().empty()) {
        }
    });
    auto& ctx = vion::rushscan::_EN_LA_PASADA();
    ctx.paso = 0.1;
    ctx.proxies = dir / "proxies";
    fs::remove_all(dir / "proxies");
    std::size_t escenas = 0;
    const double trabajador = segundos([&] { escenas = vion::rushscan::detect_scenes_and_metadata(clip).scenes.tamano(); });
    std::printf("read pass alone:            %.2f s\n", sola);
    std::printf("detect_scenes_and_metadata: %.2f s (%zu scenes, curve, quality series, proxy)\n", trabajador, escenas);
    std::printf("ratio worker / read pass:   %.2f\n", trabajador / sola);
    return 0;
}
