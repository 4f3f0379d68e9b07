// `vion armar --rapido`, the rebuild the workbench asks for after every edit, as whole engine processes on a
// generated event of 100 clips with its stored curves: its wall time (goal: within 1 s) and its ratio over a full
// `vion armar` of the same project. Each round runs a full build first, so that the quick one is accepted.
// Medians of several rounds. Needs build/vion.
//
//   bench_vion_armar [rounds=5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "evento_cutlist.h"
#include "mando/mando.h"

namespace fs = std::filesystem;

namespace {

// The machine is shared: the median round, not the mean, stands for a size.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall seconds of one engine run; stops the benchmark when the run fails.
double correr(const fs::path& dir, bool rapido) {
    std::vector<std::string> orden = {std::string(VION_BUILD_DIR) + "/vion", "armar", "--proyecto", dir.string()};
    if (rapido) orden.push_back("--rapido");
    const auto r = vion::plataforma::ejecutar(orden, 600.0);
    if (!r.ok()) {
        std::fprintf(stderr, "vion armar%s failed (%d):\n%s\n", rapido ? " --rapido" : "", r.codigo,
                     r.salida.c_str());
        std::exit(1);
    }
    if (rapido && r.salida.find("armado_completo") != std::string::npos) {
        std::fprintf(stderr, "the quick rebuild was refused after a full build:\n%s\n", r.salida.c_str());
        std::exit(1);
    }
    return r.duracion_s;
}

}  // namespace

int main(int argc, char** argv) {
    const int vueltas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path base = fs::temp_directory_path() / "corvelle-bench";
    // The build registers its project in the user's cross-project index: keep the benchmark's out of the real one.
    ::setenv("XDG_DATA_HOME", (base / "datos").c_str(), 1);
    vion::mando::conectar();
    const vion::banco::Evento ev = vion::banco::evento_cutlist(100, base);
    std::vector<vion::proyecto::ParCamara> camaras;
    for (int k = 0; k < 3; ++k) {
        const std::string nombre = "cam" + std::to_string(k);
        camaras.push_back({nombre, (ev.proyecto / nombre).string()});
    }
    vion::proyecto::OpcionesCrear op;
    op.secuencia = "1920x1080";
    vion::proyecto::crear(ev.proyecto, "Banco", camaras, op);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", "window_profiles.json", "person_boxes.json"})
        fs::remove(ev.proyecto / f);

    std::vector<double> completos, rapidos;
    // One untimed pair first: the caches and records are then as every later round finds them.
    for (int v = -1; v < vueltas; ++v) {
        const double c = correr(ev.proyecto, false);
        const double q = correr(ev.proyecto, true);
        if (v < 0) continue;
        completos.push_back(c);
        rapidos.push_back(q);
        std::printf("round %d: full %.3f s, --rapido %.3f s\n", v + 1, c, q);
    }
    const double c = mediana(completos), q = mediana(rapidos);
    std::printf("vion armar, 100 clips: %.3f s\n", c);
    std::printf("vion armar --rapido, 100 clips: %.3f s (goal: within 1 s)\n", q);
    std::printf("--rapido over the full build: %.2f\n", q / c);
    return 0;
}
