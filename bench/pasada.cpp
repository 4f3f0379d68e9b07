// The single read pass against a bare decode of the same clip: `ffmpeg -i X -f null -` is the floor any reader
// of every frame pays. Prints the wall-time ratios, with and without the viewer proxy.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/pasada.h"
#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;

using vion::banco::segundos;

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 60;
    fs::path dir = fs::temp_directory_path() / "corvelle-bench-pasada";
    fs::create_directories(dir);
    std::string clip = (dir / ("1080p_" + std::to_string(duracion) + "s.mp4")).string();
    if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i",
                                           "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(duracion),
                                           "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(duracion),
                                           "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p",
                                           "-c:a", "aac", "-shortest"}))
        return 1;
    const std::int64_t total = static_cast<std::int64_t>(duracion) * 30;
    double bare = vion::banco::decodificar({clip});
    // The pass decodes with the configured two decoder threads; the same budget for the bare decode.
    double bare2 = vion::banco::decodificar({clip}, {"-threads", "2"});
    auto pasada = [&](bool con_proxy) {
        return segundos([&] {
            std::optional<std::string> proxy;
            if (con_proxy) proxy = (dir / "proxies" / "bench.mp4").string();
            vion::pasada::LecturaChica l(clip, 30.0, total, 0, vion::pasada::Hw::elegir, proxy);
            while (!l.read().empty()) {
            }
            if (con_proxy) l.terminar_proxy();
        });
    };
    double sin = pasada(false);
    double con = pasada(true);
    std::printf("bare decode (ffmpeg -f null), all threads: %.2f s\n", bare);
    std::printf("bare decode, 2 decoder threads:          %.2f s\n", bare2);
    std::printf("single read pass, no proxy:   %.2f s  ratio %.2f (%.2f against 2 threads)\n", sin, sin / bare, sin / bare2);
    std::printf("single read pass, with proxy: %.2f s  ratio %.2f (%.2f against 2 threads)\n", con, con / bare, con / bare2);
    return 0;
}
