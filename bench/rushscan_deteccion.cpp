// The per-video detection worker on a 60 s 1080p clip (scene cuts, clip curve, quality series and viewer copy
// from one decode, plus the clip's orientation) against the single read pass alone over the same clip.
// Prints both wall times and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;

using vion::banco::segundos;

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 60;
    fs::path dir = fs::temp_directory_path() / "corvelle-bench-deteccion";
    fs::create_directories(dir);
    const std::string clip = (dir / ("1080p_" + std::to_string(duracion) + "s.mp4")).string();
    if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i",
                                           "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(duracion),
                                           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-an"}))
        return 1;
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
