// Exact reader against OpenCV's grab loop: 50 windows of 12 frames over a 60 s 1080p H.264 clip with
// B-frames, the same indices through both, the time of each and their ratio, and whether every frame
// is equal. The clip is made once with ffmpeg into the temporary folder and reused.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "analysis/shotsense.h"
#include "core/plataforma.h"

namespace ss = vion::shotsense;
namespace fs = std::filesystem;

namespace {

std::string clip() {
  fs::path dir = fs::temp_directory_path() / "corvelle-bench";
  fs::create_directories(dir);
  fs::path f = dir / "shotsense_1080p_60s_bf.mp4";
  if (fs::exists(f) && fs::file_size(f) > 0) return f.string();
  fs::path tmp = dir / "shotsense_1080p_60s_bf.tmp.mp4";
  std::cerr << "making " << f << " ...\n";
  auto r = vion::plataforma::ejecutar(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "testsrc2=size=1920x1080:rate=30000/1001:duration=60", "-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
       "-x264-params", "b-pyramid=none", "-g", "60", "-pix_fmt", "yuv420p", tmp.string()},
      600.0);
  if (!r.ok()) throw std::runtime_error("ffmpeg failed: " + r.errores);
  fs::rename(tmp, f);
  return f.string();
}

double segundos(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
  std::string f = clip();
  double fps;
  {
    cv::VideoCapture c(f, cv::CAP_FFMPEG);
    fps = c.get(cv::CAP_PROP_FPS);
  }
  // 50 windows of 1 s, one every 1.2 s, 12 frames each, in time order (as the profiles read a clip).
  std::vector<ss::Indices> ventanas;
  for (int w = 0; w < 50; ++w) {
    double ini = w * 1.2;
    ss::Indices v;
    for (int k = 0; k < 12; ++k) v.push_back(static_cast<std::int64_t>(std::nearbyint((ini + k * (1.0 / 11)) * fps)));
    ventanas.push_back(v);
  }

  auto t0 = std::chrono::steady_clock::now();
  std::clock_t c0 = std::clock();
  std::vector<std::vector<cv::Mat>> exacto;
  for (const auto& v : ventanas) {
    auto l = ss::_lector_av(f, fps);
    {
      std::lock_guard<std::mutex> g(l->cerrojo);
      exacto.push_back(l->cuadros(v));
    }
    ss::_soltar(l);
  }
  double t_exacto = segundos(t0);
  double cpu_exacto = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  ss::cerrar_lectores();

  t0 = std::chrono::steady_clock::now();
  c0 = std::clock();
  std::vector<std::vector<cv::Mat>> opencv;
  cv::VideoCapture cap(f, cv::CAP_FFMPEG);
  for (const auto& v : ventanas) opencv.push_back(ss::_cuadros_cv(f, v, fps, &cap));
  double t_cv = segundos(t0);
  double cpu_cv = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;

  std::size_t cuadros = 0, distintos = 0;
  for (std::size_t i = 0; i < ventanas.size(); ++i) {
    if (exacto[i].size() != opencv[i].size()) {
      distintos += 12;
      continue;
    }
    for (std::size_t k = 0; k < exacto[i].size(); ++k) {
      ++cuadros;
      if (cv::norm(exacto[i][k], opencv[i][k], cv::NORM_INF) != 0.0) ++distintos;
    }
  }
  std::printf("windows: 50 x 12 frames, 1920x1080 H.264 with B-frames, %.3f fps\n", fps);
  std::printf("exact reader: %.2f s   grab loop: %.2f s   ratio (grab / exact): %.2f\n", t_exacto, t_cv,
              t_cv / t_exacto);
  std::printf("processor time: exact reader %.2f s   grab loop %.2f s   ratio: %.2f\n", cpu_exacto, cpu_cv,
              cpu_cv / cpu_exacto);
  std::printf("frames compared: %zu, different: %zu\n", cuadros, distintos);
  return distintos == 0 ? 0 : 1;
}
