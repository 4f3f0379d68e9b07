// What a query of the application costs against `ffprobe -version`, the cheapest start of a program of the same
// libraries: `vion version`, `vion estado` and `vion mesa` on a small project, each a whole engine process as the
// application starts it, and `existen` (the media watcher's check every 5 s, which the application answers in its
// own process) on the project's files. CPU time (user + system) of each run, taken in turn with ffprobe (A B A B),
// and the median of the pair-by-pair ratios.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"
#include "app/medios.h"

namespace fs = std::filesystem;
namespace hz = vion::herramientas;
using hz::Valor;

namespace {

double cpu(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of one run of `orden`, its output thrown away; negative when it did not end with 0.
double correr(const std::vector<std::string>& orden) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, 0);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        std::vector<char*> argv;
        for (const auto& a : orden) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int estado = 0;
    rusage r{};
    if (::wait4(pid, &estado, 0, &r) != pid) return -1;
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0 ? cpu(r) : -1;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Paired runs: `a` then the baseline, `pares` times after one warm-up of each.
void comparar(const char* nombre, const std::function<double()>& a, const std::vector<std::string>& base, int pares) {
    a();
    correr(base);
    std::vector<double> ta, tb, r;
    for (int i = 0; i < pares; ++i) {
        const double x = a(), y = correr(base);
        if (x < 0 || y <= 0) {
            std::printf("%-8s a run failed\n", nombre);
            return;
        }
        ta.push_back(x);
        tb.push_back(y);
        r.push_back(x / y);
    }
    std::printf("%-8s cpu %7.1f ms   ffprobe -version %6.1f ms   ratio (median of pairs) %.2f  [%.2f .. %.2f]\n", nombre,
                mediana(ta) * 1e3, mediana(tb) * 1e3, mediana(r), *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()));
}

// A small project: three cameras of ten clips and a fresh review table of them.
fs::path proyecto(const fs::path& base, std::vector<std::string>& rutas) {
    fs::remove_all(base);
    std::vector<std::pair<std::string, std::string>> camaras;
    for (const char* c : {"A", "B", "C"}) {
        const fs::path cam = base / "cam" / c;
        fs::create_directories(cam);
        for (int i = 0; i < 10; ++i) {
            const fs::path f = cam / ("C" + std::to_string(1000 + i) + ".MP4");
            std::ofstream(f) << "x";
            rutas.push_back(f.string());
        }
        camaras.emplace_back(c, cam.string());
    }
    const fs::path d = base / "p";
    vion::proyecto::crear(d, "Banco", camaras);
    Valor archivos = Valor::lista(), planos = Valor::lista();
    for (std::size_t i = 0; i < rutas.size(); ++i) {
        archivos.agregar(Valor::mapa({{"ruta", rutas[i]}, {"estado", "listo"}, {"c", static_cast<int>(i / 10)},
                                      {"dur", 60.0}}));
        for (int k = 0; k < 4; ++k)
            planos.agregar(Valor::mapa({{"id", std::to_string(i) + "-" + std::to_string(k)},
                                        {"a", static_cast<int>(i)},
                                        {"i", k * 12.0},
                                        {"f", k * 12.0 + 4.0},
                                        {"e", k % 2 == 0},
                                        {"r", Valor::mapa({{"mov", 0.4}, {"foc", 0.8}, {"luz", 0.3}, {"exi", 0.9}})},
                                        {"mot", Valor()},
                                        {"ex", Valor()}}));
    }
    hz::OpcionesJson op;
    op.ensure_ascii = false;
    hz::escribir_json(d / "mesa.json",
                      Valor::mapa({{"version", 2}, {"rev", 1}, {"esquema", 3}, {"archivos", archivos},
                                   {"planos", planos}}),
                      op);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string vion = argc > 1 ? argv[1] : VION_BUILD_DIR "/vion";
    const int pares = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    std::vector<std::string> rutas;
    const fs::path d = proyecto(fs::path(vion::fixtures::carpeta_temporal("bench.shell_arranque")), rutas);
    const std::vector<std::string> base = {"ffprobe", "-version"};
    std::printf("%s, %d pairs each, CPU (user + system) per run\n", vion.c_str(), pares);
    comparar("version", [&] { return correr({vion, "version"}); }, base, pares);
    comparar("estado", [&] { return correr({vion, "estado", "--proyecto", d.string()}); }, base, pares);
    comparar("mesa", [&] { return correr({vion, "mesa", "--proyecto", d.string()}); }, base, pares);
    comparar("existen",
             [&] {
                 timespec a{}, b{};
                 ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
                 const Valor r = corvelle::medios::existen(rutas);
                 ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
                 const double s = static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
                 return r.tamano() == rutas.size() ? s : -1.0;
             },
             base, pares);
    return 0;
}
