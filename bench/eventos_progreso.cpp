// Cost of a held-back progress report against a bare clock read: a report that writes no line only
// updates a few figures and reads the clock once, so callers may report every item they handle.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "core/eventos.h"

using namespace vion;

namespace {

constexpr int N = 1'000'000;

double segundos(const std::chrono::steady_clock::time_point& a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    eventos::activar(nulo);
    eventos::configurar("analizar");
    eventos::etapa("analizar", "curvas");
    eventos::progreso(0, N + 1, "clips");  // the stage's first report goes out; the rest are held back

    double mejor_base = 1e9, mejor_progreso = 1e9;
    volatile double sumidero = 0;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < N; ++i) sumidero = sumidero + eventos::detail::ahora();
        mejor_base = std::min(mejor_base, segundos(a));

        eventos::etapa("analizar", "curvas");
        eventos::progreso(0, N + 1, "clips");
        auto b = std::chrono::steady_clock::now();
        for (int i = 1; i <= N; ++i) eventos::progreso(i, N + 1, "clips");
        mejor_progreso = std::min(mejor_progreso, segundos(b));
    }
    eventos::fin("ok");
    std::printf("1e6 clock reads: %.1f ms\n", mejor_base * 1e3);
    std::printf("1e6 held-back progreso: %.1f ms\n", mejor_progreso * 1e3);
    std::printf("ratio: %.2f\n", mejor_progreso / mejor_base);
    return 0;
}
