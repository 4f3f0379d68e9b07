// CPU a decoded picture's small frames and viewer-copy picture cost on one thread, for OpenCV's three sample clips
// (768x576, 720x528, 320x240): the pictures are decoded first and kept, so only the small frames are timed.
// Usage: bench_pasada_chicos [pictures per clip, 120] [rounds, 5] [one clip's name]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pasada/interno.h"
#include "fixtures/cuadros.h"

using namespace vion::pasada::detail;

namespace {

double cpu_hilo() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}


}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 120;
    const int rondas = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string solo = argc > 3 ? argv[3] : "";
    const std::string dir = "/usr/share/doc/opencv-doc/examples/data/";
    double total = 0;
    int cuantos = 0;
    for (const char* nombre : {"vtest.avi", "Megamind.avi", "tree.avi"}) {
        if (!solo.empty() && solo != nombre) continue;
        if (!std::filesystem::exists(dir + nombre)) {
            std::fprintf(stderr, "%s%s is missing (Debian package opencv-doc)\n", dir.c_str(), nombre);
            return 1;
        }
        const std::vector<Cuadro> cuadros = vion::fixtures::primeros_cuadros(dir + nombre, n);
        if (cuadros.empty()) return 1;
        const AVFrame* f0 = cuadros.front().get();
        const Plan p = plan_de(f0->width, f0->height, 0, false, false);
        // Rounds after the first (which makes the scaler contexts); the least of them, the others' load aside.
        double mejor = 1e30;
        for (int r = 0; r <= rondas; ++r) {
            const double t0 = cpu_hilo();
            for (const auto& c : cuadros) {
                Chicos s;
                hacer_chicos(p, c.get(), true, s);
            }
            const double t = cpu_hilo() - t0;
            if (r > 0) mejor = std::min(mejor, t);
        }
        std::printf("%-13s %dx%d  %zu pictures  %.3f ms CPU a picture\n", nombre, f0->width, f0->height,
                    cuadros.size(), 1e3 * mejor / cuadros.size());
        total += mejor;
        cuantos += static_cast<int>(cuadros.size());
    }
    std::printf("all           %.3f ms CPU a picture\n", 1e3 * total / cuantos);
    return 0;
}
