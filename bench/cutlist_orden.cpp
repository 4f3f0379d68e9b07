// The chronological sort of 100,000 plan rows over a sort of the same rows by a plain double key (the naive
// baseline), and the coverage report over 1,000 files and 20,000 discards over one bare pass over the discards,
// with its time per discard at ten times the size over that at this size (linear: about 1).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

using vion::herramientas::Valor;
namespace cl = vion::cutlist;

namespace {

// A footage analysis of `n` files in three cameras and two sessions, half of them with a trusted clock.
Valor analisis(int n) {
    Valor fa = Valor::mapa();
    for (int i = 0; i < n; ++i) {
        Valor e =
            Valor::mapa({{"session_index", i % 2}, {"scenes", Valor::lista({Valor::mapa({{"end_time", 30.0}})})}});
        if (i % 2 == 0) {
            e.poner("recording_start_time", 1.7e9 + i * 40.0);
            e.poner("time_source", "exif");
        }
        fa.poner("cam" + std::to_string(i % 3) + "/C" + std::to_string(10000 + i) + ".MP4", e);
    }
    return fa;
}

double cobertura(int archivos, int descartes) {
    const Valor fa = analisis(archivos);
    const auto claves = fa.claves();
    Valor desc = Valor::lista();
    for (int i = 0; i < descartes; ++i)
        desc.agregar(Valor::mapa({{"video_file", claves[static_cast<std::size_t>(i) % claves.size()]},
                                  {"reason", i % 3 ? "movido" : "corto"},
                                  {"detail", i % 5 ? "" : "temblor"},
                                  {"duration", (i % 7) * 0.5},
                                  {"start", 1.0},
                                  {"end", 2.0}}));
    const Valor sel = Valor::lista();
    std::size_t n = 0;
    const double t = vion::banco::segundos([&] { n = cl::_tomas_sin_cobertura(fa, sel, desc).tamano(); });
    if (n != claves.size()) std::printf("unexpected report size %zu\n", n);
    return t;
}

}  // namespace

int main() {
    const int N = 100000;
    const Valor fa = analisis(1000);
    const auto claves = fa.claves();
    std::mt19937 rng(7);
    std::vector<cl::Fila> filas;
    for (int i = 0; i < N; ++i) {
        const std::string& vf = claves[rng() % claves.size()];
        const double s = (rng() % 3000) / 100.0;
        filas.emplace_back(
            Valor::mapa({{"video_file", vf}, {"in_point", 0.0}, {"camera_id", "cam_" + vf.substr(3, 1)}}),
            Valor::mapa({{"start", s}, {"end", s + 2.0}}));
    }
    auto copia = filas;
    const double t_clave = vion::banco::segundos([&] { cl::_ordenar_filas(copia, fa); });
    auto copia2 = filas;
    const double t_plano = vion::banco::segundos([&] {
        std::vector<std::pair<double, std::size_t>> k;
        k.reserve(copia2.size());
        for (std::size_t i = 0; i < copia2.size(); ++i) k.emplace_back(copia2[i].second["start"].como_real(), i);
        std::stable_sort(k.begin(), k.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<cl::Fila> out;
        out.reserve(copia2.size());
        for (const auto& [x, i] : k) out.push_back(std::move(copia2[i]));
        copia2 = std::move(out);
    });
    std::printf("sort of %d rows: timeline key %.3f s, plain double key %.3f s, ratio %.2f\n", N, t_clave, t_plano,
                t_clave / t_plano);

    // Coverage: 1,000 files and 20,000 discards, then ten times both.
    Valor desc = Valor::lista();
    for (int i = 0; i < 20000; ++i) desc.agregar(Valor::mapa({{"video_file", claves[i % 1000]}, {"duration", 1.0}}));
    double suma = 0;
    const double t_pasada = vion::banco::segundos([&] {
        for (const Valor& d : desc.elementos()) suma += d.obtener("duration").numero_o(0.0);
    });
    const double t1 = cobertura(1000, 20000);
    const double t10 = cobertura(10000, 200000);
    std::printf("coverage of 1,000 files and 20,000 discards: %.4f s, bare pass %.5f s, ratio %.1f\n", t1, t_pasada,
                t1 / t_pasada);
    std::printf("coverage per discard at 200,000 over at 20,000: %.2f (checksum %.0f)\n", (t10 / 200000) / (t1 / 20000),
                suma);
    return 0;
}
