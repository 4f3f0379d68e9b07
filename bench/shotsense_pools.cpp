// The measuring pools against the serial loop on the same requests: profile_many on 60 spans and
// person_boxes_many on 200 instants of a 2-minute 640x360 clip, each printing its wall time over the
// serial loop's. The clip is made once into the temporary folder and reused; the caches start empty
// for every run.
#include <cstdio>
#include <filesystem>

#include "analysis/shotsense.h"
#include "comun.h"
#include "core/config.h"

namespace ss = vion::shotsense;
namespace fs = std::filesystem;

int main() {
  const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
  fs::create_directories(dir);
  const std::string clip = (dir / "pools_360p_2min.mp4").string();
  if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=120", "-c:v",
                                         "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p"}))
    return 1;
  const int n = std::max(2, vion::config::trabajadores());

  std::vector<ss::PedidoPerfil> tramos;
  for (int i = 0; i < 60; ++i) tramos.emplace_back(clip, i * 1.9, i * 1.9 + 1.0 + (i % 4));
  ss::_wp_cache.vaciar();
  const double t_pool = vion::banco::segundos([&] { ss::profile_many(tramos, n); });
  ss::_wp_cache.vaciar();
  const double t_serie = vion::banco::segundos([&] {
    for (const auto& [v, a, b] : tramos) ss::window_profile(v, a, b);
  });
  std::printf("profile_many: 60 spans on %d threads %.2f s   serial loop %.2f s   ratio (pool / serial): %.2f\n", n,
              t_pool, t_serie, t_pool / t_serie);

  std::vector<ss::PedidoPersona> instantes;
  for (int i = 0; i < 200; ++i) instantes.emplace_back(clip, i * 0.59);
  ss::_pb_cache.vaciar();
  const double p_pool = vion::banco::segundos([&] { ss::person_boxes_many(instantes, n); });
  ss::_pb_cache.vaciar();
  const double p_serie = vion::banco::segundos([&] {
    for (const auto& [v, t] : instantes) ss::_person_boxes_at(v, t);
  });
  std::printf("person_boxes_many: 200 frames on %d threads %.2f s   serial loop %.2f s   ratio (pool / serial): %.2f\n",
              n, p_pool, p_serie, p_pool / p_serie);
  return 0;
}
