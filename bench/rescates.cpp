// Laying 500 rescues over a 3,000-row plan, and labelling 5,000 discards, against a deep copy of the same rows
// and discards (the least any pass over those records pays). Prints the ratios.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "comun.h"
#include "plan/rechazos.h"
#include "plan/rescates.h"

using namespace vion;
using herramientas::Valor;

namespace {

// The analysis, the plan, the discards and the rescues all draw their paths from this one range,
// so each row has a matching record in the analysis. With 50 shots per file it gives the 3,000
// rows.
constexpr int ARCHIVOS = 60;

// Spreads the files over three camera folders while keeping each name unique: 7 gives
// CAM1/DCIM/C1007.MP4.
std::string archivo(int i) {
    return "/media/ana/CAM" + std::to_string(i % 3) + "/DCIM/C" + std::to_string(1000 + i) + ".MP4";
}

Valor analisis() {
    Valor fa = Valor::mapa();
    for (int i = 0; i < ARCHIVOS; ++i) {
        Valor escenas = Valor::lista();
        // Sixty scenes of 10 s cover the 600 s duration without gaps, the last one running from
        // 590 to 600.
        for (int k = 0; k < 60; ++k)
            escenas.agregar(
                Valor::mapa({{"start_time", k * 10.0}, {"end_time", k * 10.0 + 10.0}, {"scene_type", "wide"}}));
        fa[archivo(i)] = Valor::mapa(
            {{"metadata",
              Valor::mapa({{"duration_seconds", 600.0}, {"video_rotation", 0}, {"width", 3840}, {"height", 2160}})},
             {"scenes", escenas}});
    }
    return fa;
}

// 50 shots of 4 s per file, 12 s apart, with the fields a chosen shot carries.
std::vector<rescates::Fila> filas() {
    std::vector<rescates::Fila> out;
    for (int i = 0; i < ARCHIVOS; ++i)
        for (int k = 0; k < 50; ++k) {
            // The last shot, k = 49, runs from 588 to 592 and stays inside the 600 s file. The 8 s
            // left free after each shot are where descartes places its records.
            const double s = k * 12.0;
            Valor clip = Valor::mapa({{"video_file", archivo(i)},
                                      {"reason", "buen plano"},
                                      {"score", 0.7},
                                      {"is_speech", false},
                                      {"scene_type", "wide"},
                                      {"camera_id", "cam_1"},
                                      {"fps", 25.0},
                                      {"clip_width", 3840},
                                      {"clip_height", 2160}});
            out.push_back({clip, Valor::mapa({{"start", s}, {"end", s + 4.0}, {"puntaje", 0.5 + k * 0.001}})});
        }
    return out;
}

// Makes one random measurement against a limit of 1.0. The value is drawn without regard to the
// direction, so it may lie on either side of the limit. Each call takes from the caller's
// generator, so adding or moving a call changes all the records that follow.
Valor medida(std::mt19937& rng) {
    static const char* nombres[] = {"nitidez", "puntaje", "duracion", "quemado", "temblor", "movimiento", "zoom"};
    std::uniform_real_distribution<double> u(0.1, 3.0);
    const char* n = nombres[rng() % 7];
    // The first letter is enough to pick the direction because no other name in the table starts
    // with n, p or d. A new name with one of those initials would be given "menor".
    const bool menor = n[0] == 'n' || n[0] == 'p' || n[0] == 'd';
    return Valor::mapa({{"medida", n},
                        {"valor", herramientas::redondear(u(rng), 3)},
                        {"limite", 1.0},
                        {"sentido", menor ? "menor" : "mayor"}});
}

Valor descartes(int n) {
    static const char* razones[] = {"quality_or_motion", "ventana_mala", "low_score", "corto_tras_unir",
                                    "limite_por_clip"};
    static const char* detalles[] = {"quemado", "cámara en movimiento", "movimiento brusco", "desenfocado"};
    // The fixed seed gives the same records on every run, and the list of 2,000 equals the first
    // 2,000 of the list of 5,000.
    std::mt19937 rng(7);
    Valor out = Valor::lista();
    for (int j = 0; j < n; ++j) {
        // Places the discard one second after a shot ends: for j = 1 it runs from 17 to 20, and
        // the shot before it from 12 to 16. File and start repeat together every 300 records, so j
        // = 0 and j = 300 name the same stretch.
        const double s = (j % 50) * 12.0 + 5.0;
        Valor d = Valor::mapa({{"video_file", archivo(j % ARCHIVOS)},
                               {"start", s},
                               {"end", s + 3.0},
                               {"reason", razones[rng() % 5]},
                               {"quality", rng() % 2 ? "blurry" : "too_short"},
                               {"detail", detalles[rng() % 4]}});
        // About four records in five carry this field, so both the present and the absent case are
        // labelled.
        if (rng() % 5) d["exceso"] = medida(rng);
        d["falla"] = medida(rng);
        out.agregar(d);
    }
    return out;
}

// 400 forced in (half over chosen shots, half over discards) and 100 forced out.
Valor lista() {
    std::mt19937 rng(3);
    Valor out = Valor::lista();
    for (int j = 0; j < 500; ++j) {
        const int k = static_cast<int>(rng() % 50);
        // For k = 1, an odd j gives 15 to 18, which overlaps the last second of the shot at 12 to
        // 16. An even j gives 17.5 to 20.5, which misses the shot and falls in the gap used by the
        // discards.
        const double s = k * 12.0 + (j % 2 ? 3.0 : 5.5);
        out.agregar(Valor::mapa({{"video_file", archivo(static_cast<int>(rng() % ARCHIVOS))},
                                 {"start", s},
                                 {"end", s + 3.0},
                                 {"estado", j < 400 ? "dentro" : "fuera"},
                                 {"ts", 1700000000}}));
    }
    return out;
}

std::vector<rescates::Fila> copiar(const std::vector<rescates::Fila>& fs) {
    std::vector<rescates::Fila> out;
    // Reserving first keeps vector regrowth out of the baseline time. Here fs is the list of rows,
    // not the filesystem namespace.
    out.reserve(fs.size());
    for (const auto& [c, s] : fs) out.push_back({c.profunda(), s.profunda()});
    return out;
}

}  // namespace

int main() {
    const Valor fa = analisis();
    const auto plan = filas();
    const Valor resc = lista();
    const Valor base = descartes(2000);

    // The start values are larger than any real time, so the first round always replaces them.
    // Keeping the minimum filters out rounds slowed by other load.
    double mejor_aplicar = 1e9, mejor_copia = 1e9;
    std::size_t quedan = 0;
    for (int vuelta = 0; vuelta < 20; ++vuelta) {
        // aplicar receives the discards as an argument, so each round hands it a new deep copy,
        // made outside the timed part, and base stays the same for all rounds.
        Valor d = base.profunda();
        mejor_aplicar =
            std::min(mejor_aplicar, banco::segundos([&] { quedan = rescates::aplicar(plan, resc, fa, d).size(); }));
        mejor_copia = std::min(mejor_copia, banco::segundos([&] {
                                   auto c = copiar(plan);
                                   Valor e = base.profunda();
                                   // Uses both copies so that they cannot be dropped as dead work.
                                   // The sum is 5,000, so the puts does not run.
                                   if (c.size() + e.tamano() == 0) std::puts("");
                               }));
    }
    std::printf(
        "aplicar: 500 rescues over %zu rows (%zu after): %.3f ms; copying rows and discards: %.3f ms; ratio %.2f\n",
        plan.size(), quedan, mejor_aplicar * 1e3, mejor_copia * 1e3, mejor_aplicar / mejor_copia);

    const Valor muchos = descartes(5000);
    double mejor_rotulo = 1e9, mejor_copia_d = 1e9;
    for (int vuelta = 0; vuelta < 10; ++vuelta) {
        // Collects sizes from both timed parts so their results count as used. The copy alone adds
        // 5,000, so a zero would mean that nothing was produced.
        std::size_t n = 0;
        mejor_rotulo = std::min(mejor_rotulo, banco::segundos([&] {
                                    for (const Valor& x : muchos.elementos()) n += rechazos::rotulo(x).tamano();
                                }));
        mejor_copia_d = std::min(mejor_copia_d, banco::segundos([&] { n += muchos.profunda().tamano(); }));
        if (n == 0) return 1;
    }
    std::printf("rotulo: 5000 discards: %.3f ms; copying them: %.3f ms; ratio %.2f\n", mejor_rotulo * 1e3,
                mejor_copia_d * 1e3, mejor_rotulo / mejor_copia_d);
    return 0;
}
