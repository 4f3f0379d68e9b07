// Cost of the media job's follow-up question against a bare monotonic clock read: it reads the project record at
// most every 0.5 s, so the catalogue's workers may ask it before every piece of work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures/fixtures.h"
#include "mando/mando/interno.h"

using namespace vion;

namespace {

constexpr int N = 1'000'000;

double segundos(const std::chrono::steady_clock::time_point& a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    const std::filesystem::path d = fixtures::carpeta_temporal("bench.medios_seguir");
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    mando::Seguir seguir(d.string());

    double mejor_base = 1e9, mejor_seguir = 1e9;
    volatile double sumidero = 0;
    volatile int siguen = 0;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < N; ++i)
            sumidero = sumidero + std::chrono::steady_clock::now().time_since_epoch().count();
        mejor_base = std::min(mejor_base, segundos(a));

        auto b = std::chrono::steady_clock::now();
        for (int i = 0; i < N; ++i) siguen = siguen + (seguir() ? 1 : 0);
        mejor_seguir = std::min(mejor_seguir, segundos(b));
    }
    std::printf("1e6 monotonic clock reads: %.1f ms\n", mejor_base * 1e3);
    std::printf("1e6 seguir calls: %.1f ms\n", mejor_seguir * 1e3);
    std::printf("ratio: %.2f\n", mejor_seguir / mejor_base);
    return 0;
}
