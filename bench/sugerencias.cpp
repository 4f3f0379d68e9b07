// The learned suggestion runs in every quick rebuild: `calcular` over an index of 200 projects, each with a
// 6,000-line journal and 40 rescues, against a bare read of the same files. Prints the ratio and the time, which
// must stay well inside the quick rebuild's second. An optional argument names the folder to work in.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "comun.h"
#include "plan/sugerencias.h"

using namespace vion;
using herramientas::json_texto;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << s;
}

// The bare read: the whole file into memory, as any reader of it pays.
std::size_t leer(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string s(static_cast<std::size_t>(fs::file_size(p)), '\0');
    std::size_t hecho = 0;
    for (ssize_t n; hecho < s.size() && (n = ::read(fd, s.data() + hecho, s.size() - hecho)) > 0;)
        hecho += static_cast<std::size_t>(n);
    ::close(fd);
    return hecho;
}

// The mix of a real journal: mostly accepted or moved shots and control saves, a few added or shortened ones.
std::string diario(int proyecto) {
    static const char* acciones[] = {"aceptado", "movido", "aceptado", "extendido", "rechazado",
                                     "borrado",  "aceptado", "acortado", "agregado", "aceptado"};
    std::string out;
    for (int i = 0; i < 6000; ++i) {
        const std::string accion = acciones[(i + proyecto) % 10];
        const double s = (i % 500) * 3.0;
        Valor l = Valor::mapa({{"accion", accion},
                               {"video_file", "/media/ana/CAM" + std::to_string(i % 3) + "/C" +
                                                  std::to_string(i % 400) + ".MP4"}});
        if (i % 50 == 7) {
            l = Valor::mapa({{"accion", "controles"},
                             {"controles", Valor::mapa({{"mov", 0.5}, {"foc", 0.5}, {"dur", -0.25}, {"frag", 3}})},
                             {"ts", 1700000000 + i}});
        } else {
            l["plan"] = accion == "agregado" ? Valor() : Valor::lista({s, s + 2.5});
            l["usuario"] = accion == "rechazado" || accion == "borrado" ? Valor() : Valor::lista({s + 0.2, s + 1.4});
            if (accion != "agregado" && accion != "rechazado" && accion != "borrado") {
                l["delta_inicio"] = 0.2;
                l["delta_fin"] = -1.1;
            }
            l["ts"] = "2024-05-04T18:20:11";
            l["prproj"] = "Boda Ana y Luis.prproj";
        }
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        out += json_texto(l, op) + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / ("bench_sugerencias." + std::to_string(::getpid()));
    Valor indice = Valor::lista();
    std::vector<fs::path> archivos;
    for (int p = 0; p < 200; ++p) {
        const fs::path d = base / ("proyecto" + std::to_string(p));
        escribir(d / "likejournal.jsonl", diario(p));
        Valor r = Valor::lista();
        for (int k = 0; k < 40; ++k)
            r.agregar(Valor::mapa({{"video_file", "/media/ana/CAM1/C" + std::to_string(k) + ".MP4"},
                                   {"start", k * 4.0},
                                   {"end", k * 4.0 + 1.0 + (k % 5) * 0.3},
                                   {"estado", k % 4 ? "dentro" : "fuera"},
                                   {"ts", 1700000000}}));
        escribir(d / "rescates.json", json_texto(r));
        indice.agregar(d.string());
        archivos.push_back(d / "likejournal.jsonl");
        archivos.push_back(d / "rescates.json");
    }
    const fs::path idx = base / "vionworks" / "proyectos.json";
    escribir(idx, json_texto(indice));

    double mejor_calcular = 1e9, mejor_lectura = 1e9;
    Valor bloque;
    std::size_t bytes = 0;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        mejor_calcular =
            std::min(mejor_calcular, banco::segundos([&] { bloque = sugerencias::calcular(2.0, idx.string()); }));
        mejor_lectura = std::min(mejor_lectura, banco::segundos([&] {
                                     bytes = leer(idx);
                                     for (const auto& f : archivos) bytes += leer(f);
                                 }));
    }
    std::printf("calcular, 200 projects, 6000-line journals (%.1f MB): %.1f ms; bare read: %.1f ms; ratio %.2f\n",
                static_cast<double>(bytes) / 1e6, mejor_calcular * 1e3, mejor_lectura * 1e3,
                mejor_calcular / mejor_lectura);
    std::printf("  %s\n", json_texto(bloque).c_str());
    if (argc <= 1) fs::remove_all(base);
    return 0;
}
