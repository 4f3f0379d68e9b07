// Duplicating a generated 300 MB project against `cp -a` of the same entries on the same disk.
// Prints the median wall time of each over five alternating runs and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace fs = std::filesystem;
namespace py = vion::proyecto;
using vion::herramientas::Valor;

namespace {

void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

std::string azar(size_t n, std::mt19937_64& g) {
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = g();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

// A project the way the engine leaves one: a large curves pack, many thumbnails, run logs and text records that
// name paths inside the project (these are rewritten on the way).
fs::path generar(const fs::path& base) {
    const fs::path src = base / "origen";
    fs::remove_all(base);
    fs::create_directories(src / "cam");
    py::crear(src, "Banco", {{"A", (base / "camara").string()}});
    std::mt19937_64 g(7);
    escribir(src / "curvas.npz", azar(185u << 20, g));
    for (int i = 0; i < 1500; ++i) escribir(src / "miniaturas" / ("m" + std::to_string(i) + ".jpg"), azar(60000, g));
    for (int i = 0; i < 40; ++i) escribir(src / "registros" / ("r" + std::to_string(i) + ".log"), azar(200000, g));
    Valor analisis = Valor::mapa();
    for (int i = 0; i < 60000; ++i) {
        analisis.poner("/media/u/DISCO/C" + std::to_string(i) + ".MP4",
                       Valor::mapa({{"miniatura", (src / "miniaturas" / ("m" + std::to_string(i % 1500) + ".jpg")).string()},
                                    {"escenas", Valor::lista({1.5, 2.25, 3.125})}}));
    }
    vion::herramientas::OpcionesJson op;
    op.indent = 2;
    escribir(src / "footage_analysis.json", vion::herramientas::json_texto(analisis, op));
    escribir(src / "proxies" / "p.mp4", azar(1 << 20, g));
    return src;
}

double segundos(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::uintmax_t tamano(const fs::path& p) {
    std::uintmax_t t = 0;
    for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) t += e.file_size();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench_duplicar." + std::to_string(::getpid()));
    const fs::path src = generar(base);
    std::printf("proyecto generado: %.1f MB\n", static_cast<double>(tamano(src)) / 1e6);
    // The entries duplicar keeps (the viewer proxies stay behind), copied by cp -a the same way.
    std::vector<std::string> entradas;
    for (const auto& e : fs::directory_iterator(src)) {
        const auto n = e.path().filename().string();
        if (n != "proxies") entradas.push_back(e.path().string());
    }
    std::vector<double> nuestro, cp;
    for (int i = 0; i < 6; ++i) {
        const fs::path d1 = base / ("dup" + std::to_string(i)), d2 = base / ("cp" + std::to_string(i));
        const double a = segundos([&] { py::duplicar(src, d1, "Copia"); });
        const double b = segundos([&] {
            fs::create_directory(d2);
            std::vector<std::string> args = {"cp", "-a"};
            args.insert(args.end(), entradas.begin(), entradas.end());
            args.push_back(d2.string());
            auto r = vion::plataforma::ejecutar(args, 600.0);
            if (!r.ok()) std::fprintf(stderr, "cp: %s\n", r.errores.c_str());
        });
        if (i > 0) {  // the first round warms the page cache
            nuestro.push_back(a);
            cp.push_back(b);
        }
        fs::remove_all(d1);
        fs::remove_all(d2);
    }
    std::sort(nuestro.begin(), nuestro.end());
    std::sort(cp.begin(), cp.end());
    const double m1 = nuestro[nuestro.size() / 2], m2 = cp[cp.size() / 2];
    std::printf("duplicar %.3f s, cp -a %.3f s, ratio %.2f\n", m1, m2, m1 / m2);
    fs::remove_all(base);
    return 0;
}
