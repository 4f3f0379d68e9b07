// The quality series of the read pass on a 60 s 1080p clip: its cost per frame as a ratio of the single read
// alone (faces on, and off in a child run with VION_CARAS=0), and phase 2 through the series against the
// per-scene reader. A timed program: it prints ratios, it is never a test.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;
namespace rs = vion::rushscan;

namespace {

double ahora() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Lectura {
    double s = 0.0;
    std::int64_t frames = 0;
};

Lectura leer(const std::string& video, rs::SerieCalidad* serie) {
    vion::pasada::LecturaChica lector(video, 30.0, 1800);
    Lectura r;
    const double t0 = ahora();
    while (!lector.read().empty()) {
        if (serie) serie->cuadro(lector.calidad);
        ++r.frames;
    }
    r.s = ahora() - t0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::temp_directory_path() / ("bench_rushscan_calidad_" + std::to_string(::getpid()));
    std::string video = argc > 2 && std::string(argv[1]) == "--clip" ? argv[2] : "";
    const bool hijo = !video.empty();
    if (!hijo) {
        fs::create_directories(dir);
        video = (dir / "1080p60s.mp4").string();
        std::printf("making a 60 s 1080p clip...\n");
        auto r = vion::plataforma::ejecutar({vion::herramientas::ruta("ffmpeg"), "-nostdin", "-y", "-v", "error", "-f",
                                             "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60", "-c:v", "libx264",
                                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", video},
                                            600.0);
        if (!r.ok()) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", r.errores.c_str());
            return 1;
        }
    }
    leer(video, nullptr);  // warm the file cache
    const Lectura sola = leer(video, nullptr);
    rs::SerieCalidad serie(30.0);
    const Lectura con = leer(video, &serie);
    std::printf("faces %s: single read %.2f s (%lld frames); with the series %.2f s; ratio %.3f; series %.3f ms/frame\n",
                rs::_CARAS ? "on" : "off", sola.s, static_cast<long long>(sola.frames), con.s, con.s / sola.s,
                (con.s - sola.s) * 1000.0 / static_cast<double>(std::max<std::int64_t>(1, con.frames)));
    if (hijo) return 0;

    const auto r = vion::plataforma::ejecutar(
        {"/usr/bin/env", "VION_CARAS=0", fs::read_symlink("/proc/self/exe").string(), "--clip", video}, 900.0);
    std::fputs(r.salida.c_str(), stdout);

    // Phase 2: six 10 s scenes.
    double t_serie = 0.0, t_lector = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double a = i * 10.0, b = a + 10.0;
        double t0 = ahora();
        rs::analyze_scene_frames(video, a, b, 4, {}, {}, nullptr, &serie);
        t_serie += ahora() - t0;
        t0 = ahora();
        rs::analyze_scene_frames(video, a, b);
        t_lector += ahora() - t0;
    }
    std::printf("phase 2, six 10 s scenes: per-scene reader %.3f s, series %.4f s, ratio %.1f\n", t_lector, t_serie,
                t_lector / std::max(t_serie, 1e-9));
    fs::remove_all(dir);
    return 0;
}
