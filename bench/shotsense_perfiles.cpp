// Window profiles of 100 spans of a 5-minute 1080p clip: their wall time over a bare decode of the same frames
// (what the metrics add to the reading), and the exact path over curve assembly mode on the same spans (what
// deciding from the stored curves saves). The clip is made once into the temporary folder and reused; its curve
// is measured into a fresh data folder at every run.
#include <cstdio>
#include <filesystem>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "comun.h"

namespace ss = vion::shotsense;
namespace fs = std::filesystem;

int main() {
  const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
  fs::create_directories(dir);
  const std::string clip = (dir / "perfiles_1080p_5min.mp4").string();
  if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=300", "-c:v",
                                         "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p"}))
    return 1;

  // Spans of 2 to 8 s spread over the clip, as a build asks for its shots.
  std::vector<std::pair<double, double>> tramos;
  for (int i = 0; i < 100; ++i) {
    double ini = i * 2.9;
    tramos.emplace_back(ini, ini + 2.0 + (i % 7));
  }

  // Each span read bare and profiled in turn, the order alternating, so that a shared machine's load falls on both.
  std::size_t cuadros = 0;
  double t_leer = 0.0, t_exacto = 0.0;
  ss::_wp_cache.vaciar();
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    auto [a, b] = tramos[i];
    auto leer = [&, a = a, b = b] { cuadros += ss::sample_frames(clip, a, b, ss::_muestras_ventana(a, b)).size(); };
    auto perfilar = [&, a = a, b = b] { ss::window_profile(clip, a, b); };
    if (i % 2 == 0) {
      t_leer += vion::banco::segundos(leer);
      t_exacto += vion::banco::segundos(perfilar);
    } else {
      t_exacto += vion::banco::segundos(perfilar);
      t_leer += vion::banco::segundos(leer);
    }
  }

  const fs::path datos = dir / "perfiles_datos";
  fs::remove_all(datos);
  fs::create_directories(datos);
  std::printf("measuring the clip's curve...\n");
  const double t_curva = vion::banco::segundos([&] { vion::curvas::ensure_curvas(datos.string(), {clip}); });
  ss::armado_desde_curvas(datos.string());
  std::size_t vacios = 0;
  const double t_armado = vion::banco::segundos([&] {
    for (auto [a, b] : tramos) vacios += ss::window_profile(clip, a, b).vacio() ? 1 : 0;
  });
  ss::armado_desde_curvas(std::nullopt);

  std::printf("spans: 100 (2 to 8 s), 1920x1080 H.264, %zu frames read\n", cuadros);
  std::printf("profiles: %.2f s   bare decode of the same frames: %.2f s   ratio (profiles / decode): %.2f\n",
              t_exacto, t_leer, t_exacto / t_leer);
  std::printf("exact path: %.2f s   curve assembly mode: %.4f s   ratio (exact / assembly): %.0f\n", t_exacto,
              t_armado, t_exacto / t_armado);
  std::printf("(the curve itself took %.1f s, once per clip at analysis; empty profiles from it: %zu)\n", t_curva,
              vacios);
  return vacios == 0 ? 0 : 1;
}
