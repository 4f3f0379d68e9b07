// Publishing the review table of a large project (500 files, 3,000 rows, 200 pins), against writing the same bytes
// through the atomic writer. Prints the ratio.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "review/mesa.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

void json(const fs::path& p, const Valor& v) {
    vion::herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    vion::herramientas::escribir_json(p, v, op);
}

// Takes the samples by value, so sorting leaves the caller's order alone. Seven samples give index
// 3, the true middle; an even count would give the upper of the two middle values, and the vector
// must not be empty.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path d = fs::temp_directory_path() / ("bench_mesa_" + std::to_string(::getpid()));
    fs::create_directories(d);
    vion::proyecto::crear(d, "Banco", {{"Cam A", (d / "a").string()}, {"Cam B", (d / "b").string()}});
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Valor fa = Valor::mapa(), timeline = Valor::lista(), descartes = Valor::lista(), rescates = Valor::lista();
    std::vector<std::string> rutas;
    for (int i = 0; i < 500; ++i) {
        const std::string r = (d / (i % 2 ? "b" : "a") / ("C" + std::to_string(1000 + i) + ".MP4")).string();
        rutas.push_back(r);
        // Starts lie 60 s apart and each clip lasts 60 s, so clip 0 ends as clip 1 begins; the
        // camera alternates with the same parity as the folder.
        fa.poner(r, Valor::mapa({{"camera_id", i % 2 ? "cam_b" : "cam_a"}, {"recording_start_time", 1.7e9 + i * 60.0},
                                 {"metadata", Valor::mapa({{"duration_seconds", 60.0}})}}));
    }
    auto ratios = [&] {
        return Valor::mapa({{"mov", vion::herramientas::redondear(u(rng) * 1.5, 3)}, {"foc", vion::herramientas::redondear(u(rng), 3)},
                            {"luz", vion::herramientas::redondear(u(rng), 3)}, {"exi", vion::herramientas::redondear(u(rng), 3)}});
    };
    for (int k = 0; k < 3000; ++k) {
        const std::string& r = rutas[static_cast<std::size_t>(k) % rutas.size()];
        // The integer division counts rounds over the 500 files: rows 0 to 499 start at 0 s, row
        // 2999 at 50 s. Each file gets six rows of 4 to 9 s at 10 s steps, so they never overlap
        // and stay inside the clip's 60 s.
        const double s = (k / 500) * 10.0, e = s + 4.0 + u(rng) * 5.0;
        Valor x = Valor::mapa({{"video_file", r}, {"start", s}, {"end", e}, {"r", ratios()}, {"puntaje", u(rng)}});
        if (k % 3 == 0) {
            Valor rs = Valor::lista();
            for (int j = 0; j < 5; ++j) rs.agregar(Valor::lista({u(rng), u(rng), u(rng)}));
            x.poner("rs", rs);
            x.poner("rescatado_usuario", k % 30 == 0);
            timeline.agregar(x);
        } else {
            x.poner("reason", k % 7 == 0 ? "quitado_usuario" : "ventana_mala");
            x.poner("detail", "desenfocado");
            x.poner("quality", "good");
            descartes.agregar(x);
        }
        // Every multiple of 15 is also a multiple of 3, so all 200 pins name timeline rows. Their
        // ends sit 0.01 s inside the row's, so the times are close but not equal.
        if (k % 15 == 0)
            rescates.agregar(Valor::mapa({{"video_file", r}, {"start", s + 0.01}, {"end", e - 0.01},
                                          {"estado", k % 2 ? "fuera" : "dentro"}, {"ts", 1}}));
    }
    json(d / "footage_analysis.json", fa);
    json(d / "edit_plan.json", Valor::mapa({{"timeline", timeline}, {"discard_log", descartes}}));
    json(d / "rescates.json", rescates);

    vion::mando::conectar();
    std::vector<double> pub, base;
    // Each round times the base on the text publicar has just left, with the read outside both
    // timings. Alternating the two lets a slow spell of the disk fall on both.
    for (int i = 0; i < 7; ++i) {
        pub.push_back(vion::banco::segundos([&] { vion::mesa::publicar(d); }));
        const std::string texto = vion::plataforma::leer_texto(d / "mesa.json");
        base.push_back(vion::banco::segundos([&] { vion::herramientas::escribir_texto(d / "copia.json", texto); }));
    }
    const Valor m = vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "mesa.json"));
    std::size_t fijados = 0;
    // A row counts as pinned when its fijado is not null; the printed figure can be held against
    // the 200 pins written above.
    for (const Valor& p : m["planos"].elementos()) fijados += p["fijado"].es_nulo() ? 0 : 1;
    std::printf("mesa: %zu rows, %zu files, %zu pinned rows, %zu bytes\n", m["planos"].tamano(), m["archivos"].tamano(),
                fijados, static_cast<std::size_t>(fs::file_size(d / "mesa.json")));
    std::printf("publicar %.4f s, atomic write of the same bytes %.4f s: ratio %.1f\n", mediana(pub), mediana(base),
                mediana(pub) / mediana(base));
    fs::remove_all(d);
    return 0;
}
