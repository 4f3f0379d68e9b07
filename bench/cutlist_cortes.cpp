// The two pooled steps of the scene pool and the cut on a generated 30-file set: the invisible-cut joiner and the
// short takes kept whole, each timed with an empty profile cache against profiling the very windows it asked for
// one after another (the gain of the pool). The clips are made once into the temporary folder and reused.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/shotsense.h"
#include "comun.h"
#include "plan/cutlist.h"

namespace fs = std::filesystem;
namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

std::mutex m;
std::vector<std::tuple<std::string, double, double>> pedidos;

// The real profiles, every request noted.
void anotar() {
    cl::poner_fuente({[](const std::string& vf, double a, double b) {
                          {
                              std::lock_guard<std::mutex> g(m);
                              pedidos.emplace_back(vf, a, b);
                          }
                          return vion::shotsense::window_profile(vf, a, b);
                      },
                      nullptr});
}

double en_serie() {
    vion::shotsense::_wp_cache.vaciar();
    const auto lista = pedidos;
    return vion::banco::segundos([&] {
        for (const auto& [vf, a, b] : lista) vion::shotsense::window_profile(vf, a, b);
    });
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    fs::create_directories(dir);
    std::vector<std::string> clips;
    for (int i = 0; i < 30; ++i) {
        const std::string clip = (dir / ("cortes_" + std::to_string(i) + ".mp4")).string();
        if (!vion::banco::clip_generado(
                clip, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=6,hue=h=" + std::to_string(i * 12),
                       "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"}))
            return 1;
        clips.push_back(clip);
    }
    cl::estado() = cl::Estado{};
    for (const auto& c : clips) cl::estado().file_dur[c] = 6.0;
    anotar();

    // Three shots per file with small gaps: every pair is judged (its middle, the fused window).
    cl::FilasPorArchivo por;
    for (const auto& c : clips) {
        Valor clip = Valor::mapa({{"video_file", c}, {"segments", Valor::lista()}});
        std::vector<cl::Fila> filas;
        for (const auto& [a, b] : {std::pair{0.2, 1.6}, std::pair{2.2, 3.6}, std::pair{4.3, 5.8}}) {
            Valor s = Valor::mapa({{"start", a}, {"end", b}});
            clip["segments"].agregar(s);
            filas.emplace_back(clip, s);
        }
        por.emplace_back(c, filas);
    }
    vion::shotsense::_wp_cache.vaciar();
    pedidos.clear();
    Valor n;
    const double t_cortes = vion::banco::segundos([&] {
        n = cl::_cortes_invisibles(
            por, 2.0, std::numeric_limits<double>::infinity(),
            [](const std::string& v, double a, double b) { return !cl::_bad_window(cl::_perfil(v, a, b), false, v); });
    });
    const std::size_t v_cortes = pedidos.size();
    const double s_cortes = en_serie();

    cl::PoolEscenas pool;
    for (const auto& c : clips)
        pool.emplace_back(c, Valor::mapa({{"start_time", 0.0}, {"end_time", 6.0}, {"duration", 6.0}}), Valor::mapa());
    vion::shotsense::_wp_cache.vaciar();
    pedidos.clear();
    std::size_t enteras = 0;
    const double t_tomas = vion::banco::segundos([&] {
        for (const auto& e : cl::_tomas_cortas_enteras(pool, 2.0, 6.0, cl::_ventana_toma))
            enteras += std::get<1>(e).obtener("_toma_entera").verdad() ? 1 : 0;
    });
    const std::size_t v_tomas = pedidos.size();
    const double s_tomas = en_serie();
    cl::poner_fuente({});

    std::printf("30 files of 6 s at 1280x720 (pool of %d video workers)\n", vion::config::trabajadores_video());
    std::printf("invisible cuts: %.2f s for %zu windows (%lld fused)   one after another: %.2f s   ratio: %.3f\n",
                t_cortes, v_cortes, static_cast<long long>(n["fundidos"].como_entero()), s_cortes, t_cortes / s_cortes);
    std::printf("short takes whole: %.2f s for %zu windows (%zu whole)   one after another: %.2f s   ratio: %.3f\n",
                t_tomas, v_tomas, enteras, s_tomas, t_tomas / s_tomas);
    return 0;
}
