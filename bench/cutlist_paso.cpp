// The edit-plan step as `build/cutlist --rapido` runs it (banner, loads, build over the stored curves, summary,
// timeline.xml) on a generated event of 100 and of 1,000 clips: the time per clip at 1,000 over that at 100
// (linear in clips: about 1). Medians of several rounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "evento_cutlist.h"
#include "mando/mando.h"
#include "plan/cutlist.h"

namespace {

// The machine is shared: the median round, not the mean, stands for a size.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double medir(int n, int vueltas) {
    const vion::banco::Evento ev = vion::banco::evento_cutlist(n);
    const std::string estilo = (ev.proyecto / "sin-estilo.txt").string();
    const std::vector<std::string> argv = {"cutlist", ev.proyecto.string(), "--style", estilo, "--rapido",
                                           "--sequence", "1920x1080"};
    std::vector<double> tiempos;
    // One untimed round first: the records the step refreshes are then as every later round finds them.
    for (int v = -1; v < vueltas; ++v) {
        // The step's log lines (both streams) are not what is measured.
        std::fflush(stdout);
        std::fflush(stderr);
        const int salida = ::dup(1), errores = ::dup(2), nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        std::string error;
        const double t = vion::banco::segundos([&] {
            try {
                vion::cutlist::main(argv);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(salida, 1);
        ::dup2(errores, 2);
        ::close(salida);
        ::close(errores);
        ::close(nulo);
        if (!error.empty()) {
            std::fprintf(stderr, "the step failed on %d clips: %s\n", n, error.c_str());
            std::exit(1);
        }
        if (v >= 0) tiempos.push_back(t);
    }
    return mediana(tiempos);
}

}  // namespace

int main() {
    // The step registers its project in the user's cross-project index: keep the benchmark's out of the real one.
    const std::string datos = (std::filesystem::temp_directory_path() / "corvelle-bench" / "datos").string();
    ::setenv("XDG_DATA_HOME", datos.c_str(), 1);
    vion::mando::conectar();
    const double cien = medir(100, 9);
    const double mil = medir(1000, 5);
    std::printf("step --rapido, 100 clips: %.4f s (%.2f ms per clip)\n", cien, cien * 10.0);
    std::printf("step --rapido, 1000 clips: %.4f s (%.2f ms per clip)\n", mil, mil);
    std::printf("time per clip, 1000 over 100: %.2f (linear: about 1)\n", (mil / 1000) / (cien / 100));
    return 0;
}
