// Clip curves against a bare decode: the curve of a 1080p clip measured in spans on every worker, against
// `ffmpeg -i X -f null -`, and the single read with the curve tap on against the same read with it off.
// Usage: bench_curvas [seconds of clip, default 300]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/curvas.h"
#include "analysis/pasada.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;
namespace cv_ = vion::curvas;

using vion::banco::segundos;

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 300;
    fs::path dir = fs::temp_directory_path() / "corvelle-bench-curvas";
    fs::create_directories(dir);
    std::string clip = (dir / ("1080p_" + std::to_string(duracion) + "s.mp4")).string();
    if (!vion::banco::clip_generado(clip,
                                    {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(duracion),
                                     "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "60", "-pix_fmt", "yuv420p"},
                                    7200.0))
        return 1;
    double bare = vion::banco::decodificar({clip});

    // The driver's span path on every worker, as the analysis runs it for one long missing clip.
    const int n = vion::config::trabajadores_video();
    fs::remove_all(dir / "datos");
    int hechas = 0;
    double curvas = segundos([&] {
        cv_::OpcionesCurvas o;
        o.workers = n;
        hechas = cv_::ensure_curvas((dir / "datos").string(), {clip}, o);
    });

    // The single read with the tap fed its thumbnails, against the bare read.
    cv::VideoCapture c = vion::config::abrir_video(clip);
    double fps = c.get(cv::CAP_PROP_FPS);
    auto total = static_cast<std::int64_t>(c.get(cv::CAP_PROP_FRAME_COUNT));
    c.release();
    auto lectura = [&](bool toque) {
        return segundos([&] {
            vion::pasada::LecturaChica l(clip, fps, total, 0);
            std::optional<cv_::EnLaPasada> t;
            if (toque) t.emplace(clip, cv_::PASO, 0, true);
            for (;;) {
                cv::Mat f = l.read();
                if (f.empty()) break;
                if (t) t->cuadro(f, l.position_ms(), l.miniatura, t->quiere_vista() ? l.vista() : cv::Mat());
            }
            if (t && !t->curva()) std::fprintf(stderr, "the tap gave no curve\n");
        });
    };
    double sin = lectura(false);
    double con = lectura(true);
    std::printf("clip: %d s 1080p, %d workers\n", duracion, n);
    std::printf("bare decode (ffmpeg -f null):        %.2f s\n", bare);
    std::printf("curve in spans (%d delivered):        %.2f s  ratio %.2f\n", hechas, curvas, curvas / bare);
    std::printf("single read, tap off:                %.2f s\n", sin);
    std::printf("single read, tap on:                 %.2f s  ratio %.2f\n", con, con / sin);
    return 0;
}
