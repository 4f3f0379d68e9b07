// Big events cost what their clips cost: per-clip wall time of `vion analizar` (transcription off), of `vion armar`
// straight after it, and of `vion armar --rapido`, with the peak resident memory of the analysis's whole process
// tree, on generated events of 640x360 25 fps clips of 4-8 s over four cameras. The clips are made once and kept
// under build/tmp (every event takes the first N of one set, hard-linked into its own camera folders).
//
//   bench_vion_evento_grande [sizes=40,480,960]
//
// Goal: the per-clip cost of each command at the largest size within 1.2x of that at the smallest; the analysis's
// tree at most 1 GB at 480 clips and about 1.1 GB at any size. Each run's output is kept beside its project
// (analizar.log, armar.log, rapido.log).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comun.h"

namespace fs = std::filesystem;

namespace {

const fs::path BASE = fs::path(VION_BUILD_DIR) / "tmp" / "bench_evento_grande";
constexpr int CAMARAS = 4;

fs::path clip_del_juego(int i) {
    char b[64];
    std::snprintf(b, sizeof b, "C%04d.MP4", i + 1);
    return BASE / "clips" / b;
}

// Clip i: 4-8 s, its own picture (test pattern turned in hue, a hard cut to another source halfway), a tone and
// a creation time that puts the cameras side by side through one afternoon.
std::vector<std::string> receta(int i) {
    const int d = 4 + (i * 7) % 5;
    const std::string t = std::to_string(d / 2.0);
    const std::vector<std::string> segundas = {"smptehdbars", "rgbtestsrc", "testsrc", "yuvtestsrc"};
    const std::string otra = segundas[static_cast<std::size_t>(i % 4)];
    const int minuto = (i / CAMARAS) * 8 / 60, segundo = (i / CAMARAS) * 8 % 60;
    char hora[64];
    std::snprintf(hora, sizeof hora, "2026-06-20T%02d:%02d:%02dZ", 14 + minuto / 60, minuto % 60, segundo);
    return {"-f", "lavfi", "-t", t, "-i", "testsrc2=size=640x360:rate=25",
            "-f", "lavfi", "-t", t, "-i", otra + "=size=640x360:rate=25",
            "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(220 + 20 * (i % 17)) + ":duration=" + std::to_string(d),
            "-filter_complex",
            "[0:v]hue=h=" + std::to_string((i * 37) % 360) + ",format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]concat=n=2:v=1:a=0[v]",
            "-map", "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-g", "50",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-metadata", std::string("creation_time=") + hora};
}

bool hacer_clips(int n) {
    fs::create_directories(BASE / "clips");
    std::vector<int> faltan;
    for (int i = 0; i < n; ++i)
        if (!fs::exists(clip_del_juego(i))) faltan.push_back(i);
    if (faltan.empty()) return true;
    std::printf("making %zu clips...\n", faltan.size());
    std::fflush(stdout);
    std::mutex m;
    std::size_t siguiente = 0;
    bool ok = true;
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([&] {
            for (;;) {
                int i;
                {
                    std::lock_guard g(m);
                    if (siguiente == faltan.size() || !ok) return;
                    i = faltan[siguiente++];
                }
                // clip_generado prints a line per clip: quiet here, hundreds are made.
                const fs::path c = clip_del_juego(i);
                const std::string parcial = (c.parent_path() / (".tmp-" + c.filename().string())).string();
                std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-loglevel", "error"};
                const auto r0 = receta(i);
                orden.insert(orden.end(), r0.begin(), r0.end());
                orden.insert(orden.end(), {"-y", parcial});
                const auto r = vion::plataforma::ejecutar(orden, 600.0);
                std::lock_guard g(m);
                if (!r.ok()) {
                    std::fprintf(stderr, "could not make %s: %s\n", c.c_str(), r.errores.c_str());
                    ok = false;
                    return;
                }
                fs::rename(parcial, c);
            }
        });
    for (auto& h : hilos) h.join();
    return ok;
}

struct Medidas {
    int n = 0;
    double analizar = 0.0, armar = 0.0, rapido = 0.0;
    std::size_t pico = 0;
};

bool medir(int n, Medidas& m) {
    const fs::path ev = BASE / ("evento-" + std::to_string(n));
    const fs::path proyecto = ev / "proyecto";
    for (int c = 0; c < CAMARAS; ++c) fs::create_directories(ev / ("Cam" + std::to_string(c + 1)));
    for (int i = 0; i < n; ++i) {
        const fs::path destino = ev / ("Cam" + std::to_string(i % CAMARAS + 1)) / clip_del_juego(i).filename();
        if (!fs::exists(destino)) fs::create_hard_link(clip_del_juego(i), destino);
    }
    fs::remove_all(proyecto);
    const std::string vion = std::string(VION_BUILD_DIR) + "/vion";
    std::vector<std::string> crear = {vion, "crear", "--proyecto", proyecto.string(), "--nombre", "Banco",
                                      "--sin-transcribir"};
    for (int c = 0; c < CAMARAS; ++c) {
        crear.push_back("--camara");
        crear.push_back("Cam" + std::to_string(c + 1) + "=" + (ev / ("Cam" + std::to_string(c + 1))).string());
    }
    if (vion::banco::correr_con_pico(crear).codigo != 0) return false;
    const auto a = vion::banco::correr_con_pico({vion, "analizar", "--proyecto", proyecto.string()}, true,
                                                (ev / "analizar.log").string());
    const auto b = vion::banco::correr_con_pico({vion, "armar", "--proyecto", proyecto.string()}, true,
                                                (ev / "armar.log").string());
    const auto c = vion::banco::correr_con_pico({vion, "armar", "--proyecto", proyecto.string(), "--rapido"}, true,
                                                (ev / "rapido.log").string());
    if (a.codigo != 0 || b.codigo != 0 || c.codigo != 0) return false;
    m = {n, a.s, b.s, c.s, a.pico};
    std::printf("%d clips: analizar %.2f s (%.1f ms/clip, peak tree %.0f MB), armar %.2f s (%.1f ms/clip), "
                "armar --rapido %.2f s (%.1f ms/clip)\n",
                n, a.s, 1000.0 * a.s / n, static_cast<double>(a.pico) / 1e6, b.s, 1000.0 * b.s / n, c.s,
                1000.0 * c.s / n);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> tamanos;
    {
        std::stringstream ss(argc > 1 ? argv[1] : "40,480,960");
        for (std::string t; std::getline(ss, t, ',');)
            if (!t.empty()) tamanos.push_back(std::max(1, std::atoi(t.c_str())));
    }
    if (tamanos.empty()) return 1;
    // The projects register in the user's cross-project index: keep the benchmark's out of the real one.
    ::setenv("XDG_DATA_HOME", (BASE / "datos").c_str(), 1);
    if (!hacer_clips(*std::max_element(tamanos.begin(), tamanos.end()))) return 1;
    std::vector<Medidas> todas;
    for (int n : tamanos) {
        Medidas m;
        if (!medir(n, m)) return 1;
        todas.push_back(m);
    }
    const Medidas& p = todas.front();
    const Medidas& u = todas.back();
    const auto r = [&](double a, double b) { return (b / u.n) / (a / p.n); };
    std::printf("per-clip cost at %d over %d clips (goal 1.2x or less): analizar %.2fx, armar %.2fx, armar --rapido "
                "%.2fx\n",
                u.n, p.n, r(p.analizar, u.analizar), r(p.armar, u.armar), r(p.rapido, u.rapido));
    std::size_t pico = 0;
    for (const auto& m : todas) pico = std::max(pico, m.pico);
    std::printf("peak resident memory of the analysis tree: %.0f MB at most (goal about 1100 MB)\n",
                static_cast<double>(pico) / 1e6);
    return 0;
}
