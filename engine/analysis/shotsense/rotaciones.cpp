// Rotations and the small grey frame. On x86 OpenCV's own linear reduction differs from the ARM one
// by a grey level in about a third of the pixels, so the reduction is computed here exactly as the
// ARM layer (carotene) does it, and measures agree across machines.
#include <cmath>
#include <shared_mutex>

#include <opencv2/imgproc.hpp>

#include "analysis/shotsense.h"
#include "core/vista.h"

namespace vion::shotsense {

std::map<std::string, int> ROTATIONS;
std::shared_mutex ROTATIONS_CERROJO;

void set_rotations(const std::vector<std::pair<std::string, int>>& rotations) {
  std::unique_lock<std::shared_mutex> g(ROTATIONS_CERROJO);
  ROTATIONS.clear();
  for (const auto& [archivo, rot] : rotations)
    if (rot != 0) ROTATIONS[archivo] = rot;
}

void set_rotations(const herramientas::Valor& rotations) {
  std::vector<std::pair<std::string, int>> nuevo;
  std::string fallo;
  if (rotations.es_mapa()) {
    for (const auto& [archivo, v] : rotations.entradas()) {
      if (!v.verdad()) continue;
      double d = 0.0;
      if (v.es_numero() || v.es_bool()) {
        d = v.como_real();
      } else if (v.es_texto()) {
        // int() of a text: an optionally signed whole number, blanks around it allowed.
        const std::string& s = v.como_texto();
        std::size_t a = s.find_first_not_of(" \t\n\r\f\v"), b = s.find_last_not_of(" \t\n\r\f\v");
        std::string n = a == std::string::npos ? "" : s.substr(a, b - a + 1);
        std::size_t k = (!n.empty() && (n[0] == '+' || n[0] == '-')) ? 1 : 0;
        if (n.size() <= k || n.size() > 10 || n.find_first_not_of("0123456789", k) != std::string::npos) {
          fallo = "rotación no convertible a entero para " + archivo + ": " + herramientas::repr(v);
          break;
        }
        d = static_cast<double>(std::stoll(n));
      } else {
        fallo = "rotación no convertible a entero para " + archivo + ": " + herramientas::repr(v);
        break;
      }
      if (!std::isfinite(d)) {
        fallo = "rotación no convertible a entero para " + archivo;
        break;
      }
      int r = static_cast<int>(std::trunc(d));
      nuevo.emplace_back(archivo, r);
    }
  } else if (!rotations.es_nulo()) {
    fallo = "las rotaciones no son un mapa";
  }
  if (!fallo.empty()) {
    set_rotations(std::vector<std::pair<std::string, int>>{});
    throw std::invalid_argument(fallo);
  }
  set_rotations(nuevo);
}

int rotacion(const std::string& video_file) {
  std::shared_lock<std::shared_mutex> g(ROTATIONS_CERROJO);
  auto it = ROTATIONS.find(video_file);
  return it == ROTATIONS.end() ? 0 : it->second;
}

cv::Mat _straighten(const std::string& video_file, const cv::Mat& frame) {
  int rot = rotacion(video_file);
  for (const auto& [r, code] : ROT_OPS)
    if (r == rot) {
      cv::Mat out;
      cv::rotate(frame, out, code);
      return out;
    }
  return frame;
}

namespace {

// The live view (core library) turns its frames through us. Filled when this file is linked, which it
// is wherever rotations can be set at all.
[[maybe_unused]] const bool giros_en_vista = [] {
  vista::poner_giros({[](const std::string& f) { return rotacion(f); },
                      [](const std::string& f, const cv::Mat& m) { return _straighten(f, m); }});
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reduction tables, cached by size

namespace {

struct CacheTablas {
  std::mutex m;
  std::list<std::pair<std::array<int, 4>, std::shared_ptr<const TablasCarotene>>> entradas;  // newest first
};

CacheTablas& cache_tablas() {
  static CacheTablas c;
  return c;
}

constexpr std::size_t TABLAS_MAX = 64;

// Positions i * r + o with the product and the sum in double and one rounding to single, as the
// ARM code's fused multiply-add of single operands gives them.
std::vector<float> posiciones(int n, float r) {
  float o = 0.5f * r - 0.5f;
  std::vector<float> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    p[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(i) * static_cast<double>(r) +
                                                        static_cast<double>(o));
  return p;
}

std::shared_ptr<const TablasCarotene> calcular_tablas(int W, int H, int w, int h) {
  auto t = std::make_shared<TablasCarotene>();
  float wr = static_cast<float>(1.0 / (static_cast<double>(w) / static_cast<double>(W)));
  float hr = static_cast<float>(1.0 / (static_cast<double>(h) / static_cast<double>(H)));
  std::vector<float> y = posiciones(h, hr);
  for (int i = 0; i < h; ++i) {
    float yi = y[static_cast<std::size_t>(i)];
    int f = static_cast<int>(std::floor(yi));
    float pf_raw = (static_cast<float>(f + 1) - yi) * 128.0f;
    t->f1.push_back(std::max(f, 0));
    t->f2.push_back(std::min(f + 1, H - 1));
    t->pf.push_back(static_cast<int>(std::trunc(pf_raw)));
  }
  std::vector<float> x = posiciones(w, wr);
  for (int j = 0; j < w; ++j) {
    float xj = x[static_cast<std::size_t>(j)];
    int tr = static_cast<int>(std::trunc(xj));
    int c = static_cast<float>(tr) < xj ? tr + 1 : tr;
    float pc = (static_cast<float>(c) - xj) * 128.0f;
    t->c1.push_back(std::clamp(c - 1, 0, W - 1));
    t->c2.push_back(std::min(c, W - 1));
    t->pc.push_back(static_cast<int>(std::trunc(pc)));
  }
  return t;
}

}  // namespace

std::shared_ptr<const TablasCarotene> _tablas_carotene(int W, int H, int w, int h) {
  std::array<int, 4> clave{W, H, w, h};
  CacheTablas& c = cache_tablas();
  {
    std::lock_guard<std::mutex> g(c.m);
    for (auto it = c.entradas.begin(); it != c.entradas.end(); ++it)
      if (it->first == clave) {
        c.entradas.splice(c.entradas.begin(), c.entradas, it);
        return c.entradas.front().second;
      }
  }
  auto t = calcular_tablas(W, H, w, h);  // outside the lock: computing twice gives the same tables
  std::lock_guard<std::mutex> g(c.m);
  c.entradas.emplace_front(clave, t);
  while (c.entradas.size() > TABLAS_MAX) c.entradas.pop_back();
  return t;
}

cv::Mat _achicar_como_arm64(const cv::Mat& g, int w, int h) {
  const int H = g.rows, W = g.cols;
  if (g.depth() != CV_8U || g.channels() != 1 || std::min({W, w, h}) < 8 ||
      (W <= 2 * w && H <= 2 * h && !(W <= w && H <= h))) {
    cv::Mat out;
    cv::resize(g, out, cv::Size(w, h));
    return out;
  }
  auto t = _tablas_carotene(W, H, w, h);
  // Vertical pass, rounded to whole grey levels, then the horizontal one.
  std::vector<std::int32_t> V(static_cast<std::size_t>(h) * static_cast<std::size_t>(W));
  for (int i = 0; i < h; ++i) {
    const std::uint8_t* a = g.ptr<std::uint8_t>(t->f1[static_cast<std::size_t>(i)]);
    const std::uint8_t* b = g.ptr<std::uint8_t>(t->f2[static_cast<std::size_t>(i)]);
    std::int32_t pa = t->pf[static_cast<std::size_t>(i)], pb = 128 - pa;
    std::int32_t* v = V.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(W);
    for (int x = 0; x < W; ++x) v[x] = (a[x] * pa + b[x] * pb + 64) >> 7;
  }
  cv::Mat out(h, w, CV_8UC1);
  for (int i = 0; i < h; ++i) {
    const std::int32_t* v = V.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(W);
    std::uint8_t* o = out.ptr<std::uint8_t>(i);
    for (int j = 0; j < w; ++j) {
      std::int32_t pc = t->pc[static_cast<std::size_t>(j)];
      o[j] = static_cast<std::uint8_t>(
          (v[t->c1[static_cast<std::size_t>(j)]] * pc + v[t->c2[static_cast<std::size_t>(j)]] * (128 - pc) + 64) >>
          7);
    }
  }
  return out;
}

cv::Mat _gray_small(const cv::Mat& frame, int w) {
  // A grey already that wide is what the reduction would give back: the profile's metrics take it as it is.
  if (frame.channels() == 1 && frame.cols == w && frame.depth() == CV_8U) return frame;
  cv::Mat g;
  if (frame.channels() == 3)
    cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
  else
    g = frame;
  int h = static_cast<int>(static_cast<double>(g.rows) * w / static_cast<double>(g.cols));
  return _achicar_como_arm64(g, w, h);
}

}  // namespace vion::shotsense
