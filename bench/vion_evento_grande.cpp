// Big events cost what their clips cost: per-clip wall time of `vion analizar` (transcription off), of `vion armar`
// straight after it, and of `vion armar --rapido`, with the peak resident memory of the analysis's whole process
// tree, on generated events of 640x360 25 fps clips of 4-8 s over four cameras. The clips are made once and kept
// under build/tmp (every event takes the first N of one set, hard-linked into its own camera folders).
//
//   bench_vion_evento_grande [sizes=40,480,960]
//   bench_vion_evento_grande chicos [sizes=5000,20000]
//
// Goal: the per-clip cost of each command at the largest size within 1.2x of that at the smallest; the analysis's
// tree at most 1 GB at 480 clips and about 1.1 GB at any size. Each run's output is kept beside its project
// (analizar.log, armar.log, rapido.log).
//
// `chicos`: one camera folder of thousands of 1 s 160x90 clips (a phone's or a dashcam's card), `vion analizar`
// alone: the peak of its tree at each size and its growth per thousand clips between the sizes. Goal: under 1 GB
// at any number of clips, the growth per thousand flat (what a clip's results hold is written out, not kept).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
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

// The small clips: a few long encodes cut into 1 s files (one ffmpeg per part, not one per clip), each part its
// own hue, so every clip is its own bytes and picture.
const fs::path CHICOS = BASE / "chicos";
constexpr int PARTES = 6;

fs::path chico(int i) {
    char b[64];
    std::snprintf(b, sizeof b, "K%05d.MP4", i + 1);
    return CHICOS / "clips" / b;
}

bool hacer_chicos(int n) {
    // The set is made once for the largest size asked so far; a smaller size takes its first clips.
    const fs::path listo = CHICOS / "hechos";
    {
        std::ifstream l(listo.string());
        int hechos = 0;
        if (l >> hechos && hechos >= n) return true;
    }
    fs::remove_all(CHICOS / "clips");
    fs::create_directories(CHICOS / "clips");
    std::printf("making %d small clips...\n", n);
    std::fflush(stdout);
    const int por_parte = (n + PARTES - 1) / PARTES;
    std::vector<std::thread> hilos;
    std::vector<int> fallos(PARTES, 0);
    for (int p = 0; p < PARTES; ++p)
        hilos.emplace_back([&, p] {
            const int desde = p * por_parte, cuantos = std::min(por_parte, n - desde);
            if (cuantos <= 0) return;
            const std::string t = std::to_string(cuantos);
            const auto r = vion::plataforma::ejecutar(
                {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-t", t, "-i",
                 "testsrc2=size=160x90:rate=25", "-f", "lavfi", "-t", t, "-i",
                 "sine=frequency=" + std::to_string(300 + 40 * p), "-vf",
                 "hue=h=" + std::to_string(p * 55) + ",format=yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                 "-threads", "1", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-c:a", "aac", "-b:a",
                 "32k", "-f", "segment", "-segment_time", "1", "-segment_format", "mp4", "-reset_timestamps", "1",
                 "-segment_start_number", std::to_string(desde + 1), (CHICOS / "clips" / "K%05d.MP4").string()},
                3600.0);
            if (!r.ok()) {
                std::fprintf(stderr, "could not make part %d: %s\n", p, r.errores.c_str());
                fallos[static_cast<std::size_t>(p)] = 1;
            }
        });
    for (auto& h : hilos) h.join();
    if (std::find(fallos.begin(), fallos.end(), 1) != fallos.end()) return false;
    std::ofstream(listo.string()) << n << "\n";
    return true;
}

struct Chico {
    int n = 0;
    double s = 0.0;
    std::size_t pico = 0;
};

bool medir_chicos(int n, Chico& m) {
    const fs::path ev = CHICOS / ("evento-" + std::to_string(n));
    const fs::path cam = ev / "Telefono";
    const fs::path proyecto = ev / "proyecto";
    fs::create_directories(cam);
    for (int i = 0; i < n; ++i) {
        const fs::path destino = cam / chico(i).filename();
        if (!fs::exists(destino)) fs::create_hard_link(chico(i), destino);
    }
    fs::remove_all(proyecto);
    const std::string vion = std::string(VION_BUILD_DIR) + "/vion";
    if (vion::banco::correr_con_pico({vion, "crear", "--proyecto", proyecto.string(), "--nombre", "Banco",
                                      "--sin-transcribir", "--camara", "Telefono=" + cam.string()})
            .codigo != 0)
        return false;
    const auto a = vion::banco::correr_con_pico({vion, "analizar", "--proyecto", proyecto.string()}, true,
                                                (ev / "analizar.log").string());
    if (a.codigo != 0) return false;
    m = {n, a.s, a.pico};
    std::printf("%d small clips: analizar %.1f s (%.1f ms/clip), peak tree %.0f MB\n", n, a.s, 1000.0 * a.s / n,
                static_cast<double>(a.pico) / 1e6);
    std::fflush(stdout);
    return true;
}

int chicos(const std::vector<int>& tamanos) {
    if (!hacer_chicos(*std::max_element(tamanos.begin(), tamanos.end()))) return 1;
    std::vector<Chico> todas;
    for (int n : tamanos) {
        Chico m;
        if (!medir_chicos(n, m)) return 1;
        todas.push_back(m);
    }
    std::size_t pico = 0;
    for (const auto& m : todas) pico = std::max(pico, m.pico);
    for (std::size_t i = 1; i < todas.size(); ++i) {
        const auto& p = todas[i - 1];
        const auto& u = todas[i];
        if (u.n == p.n) continue;
        std::printf("growth from %d to %d clips: %.1f MB per thousand\n", p.n, u.n,
                    (static_cast<double>(u.pico) - static_cast<double>(p.pico)) / 1e6 / ((u.n - p.n) / 1000.0));
    }
    std::printf("peak resident memory of the analysis tree: %.0f MB at most (goal under 1000 MB)\n",
                static_cast<double>(pico) / 1e6);
    return 0;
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
    const bool con_chicos = argc > 1 && std::string_view(argv[1]) == "chicos";
    if (con_chicos) {
        --argc;
        ++argv;
    }
    std::vector<int> tamanos;
    {
        std::stringstream ss(argc > 1 ? argv[1] : con_chicos ? "5000,20000" : "40,480,960");
        for (std::string t; std::getline(ss, t, ',');)
            if (!t.empty()) tamanos.push_back(std::max(1, std::atoi(t.c_str())));
    }
    if (tamanos.empty()) return 1;
    // The projects register in the user's cross-project index: keep the benchmark's out of the real one.
    ::setenv("XDG_DATA_HOME", (BASE / "datos").c_str(), 1);
    if (con_chicos) return chicos(tamanos);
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
