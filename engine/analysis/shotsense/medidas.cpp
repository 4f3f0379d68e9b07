// Frame metrics and the technical gate. Every measure runs on the small grey frame.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/video/tracking.hpp>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/numeros.h"

namespace vion::shotsense {

namespace {

// An empty mask gives 0 instead of a division by zero; otherwise the result lies between 0 and 1.
double proporcion(const cv::Mat& mascara) {
  double total = static_cast<double>(mascara.total());
  return total > 0 ? static_cast<double>(cv::countNonZero(mascara)) / total : 0.0;
}

// No values give 0 here: no frames measure no movement.
double mediana(std::vector<double> v) { return v.empty() ? 0.0 : herramientas::mediana(std::move(v)); }

// cv::phaseCorrelate accepts only floating-point images, hence the conversion to CV_32F.
cv::Mat gris_real(const cv::Mat& f) {
  cv::Mat g;
  _gray_small(f).convertTo(g, CV_32F);
  return g;
}

// The returned reference points either into the caller's optional or at `propio`, so both must
// outlive it. A list that is present but empty counts as given and is not measured again.
const std::vector<cv::Point2d>& vectores_de(const std::vector<cv::Mat>& frames,
                                            const std::optional<std::vector<cv::Point2d>>& vectores,
                                            std::vector<cv::Point2d>& propio) {
  if (vectores) return *vectores;
  propio = _shake_vectors(frames);
  return propio;
}

}  // namespace

// Variance of the Laplacian: edges give strong responses of both signs, so a blurred or flat frame
// scores low. Responses of -2 and 2 have mean 0 and variance 4.
double sharpness(const cv::Mat& gray) {
  cv::Mat g = _gray_small(gray), lap;
  // The loop below reads doubles, and a signed type keeps the negative responses that an 8-bit
  // result would clip to 0.
  cv::Laplacian(g, lap, CV_64F);
  const double n = static_cast<double>(lap.total());
  if (n == 0) return 0.0;
  double media = cv::sum(lap)[0] / n, acc = 0.0;
  for (int r = 0; r < lap.rows; ++r) {
    const double* p = lap.ptr<double>(r);
    for (int c = 0; c < lap.cols; ++c) acc += (p[c] - media) * (p[c] - media);
  }
  return acc / n;
}

double exposure_bad(const cv::Mat& gray) {
  cv::Mat g = _gray_small(gray);
  // No pixel can pass both tests, so this equals quemado plus aplastado. With 100 pixels, 5 at 250
  // and 3 at 4 give 0.08; values of exactly 10 or 245 do not count.
  return proporcion((g < 10) | (g > 245));
}

double quemado(const cv::Mat& gray) { return proporcion(_gray_small(gray) > 245); }

double aplastado(const cv::Mat& gray) { return proporcion(_gray_small(gray) < 10); }

// N frames give N-1 shifts, in pixels of the small frame; fewer than two frames give an empty
// list.
std::vector<cv::Point2d> _shake_vectors(const std::vector<cv::Mat>& frames) {
  std::vector<cv::Point2d> out;
  if (frames.size() < 2) return out;
  std::vector<cv::Mat> g;
  g.reserve(frames.size());
  for (const auto& f : frames) g.push_back(gris_real(f));
  for (std::size_t k = 0; k + 1 < g.size(); ++k) out.push_back(cv::phaseCorrelate(g[k], g[k + 1]));
  return out;
}

std::vector<double> shake_curve(const std::vector<cv::Mat>& frames,
                                const std::optional<std::vector<cv::Point2d>>& vectores) {
  std::vector<cv::Point2d> propio;
  const auto& v = vectores_de(frames, vectores, propio);
  std::vector<double> out;
  for (const auto& p : v) out.push_back(detail::redondear(std::hypot(p.x, p.y), 2));
  // The curve is never empty, so callers can read a first value even when nothing was measured.
  if (out.empty()) out.push_back(0.0);
  return out;
}

// Net displacement divided by path length. Shifts (3,0) and (0,4) give 5/7 = 0.714; shifts in one
// direction give 1, and opposite ones cancel to 0.
double rectitud(const std::vector<cv::Mat>& frames, const std::optional<std::vector<cv::Point2d>>& vectores) {
  std::vector<cv::Point2d> propio;
  const auto& v = vectores_de(frames, vectores, propio);
  double total = 0.0, sx = 0.0, sy = 0.0;
  for (const auto& p : v) {
    total += std::hypot(p.x, p.y);
    sx += p.x;
    sy += p.y;
  }
  // With almost no movement the ratio would be noise or 0/0, so a still camera counts as 0.
  if (total < 1e-06) return 0.0;
  return detail::redondear(std::hypot(sx, sy) / total, 3);
}

double shake(const std::vector<cv::Mat>& frames) {
  if (frames.size() < 2) return 0.0;
  return mediana(shake_curve(frames));
}

std::vector<double> zoom_curve(const std::vector<cv::Mat>& frames, double step_s) {
  const std::size_t n = frames.size();
  // The zeros match the length a measured curve would have, but at least one: 5 frames with step 0
  // give four zeros, and 0 or 1 frame gives one.
  if (n < 2 || step_s <= 0) return std::vector<double>(std::max<std::size_t>(1, n == 0 ? 1 : n - 1), 0.0);
  std::vector<cv::Mat> g;
  for (const auto& f : frames) g.push_back(_gray_small(f));
  std::vector<double> out;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    double rate = 0.0;
    std::vector<cv::Point2f> pts;
    cv::goodFeaturesToTrack(g[k], pts, 200, 0.01, 8);
    // Twelve points are required here and again after tracking. A pair with too little texture
    // keeps rate 0 and reads as no zoom.
    if (pts.size() >= 12) {
      std::vector<cv::Point2f> nxt;
      std::vector<unsigned char> st;
      std::vector<float> err;
      cv::calcOpticalFlowPyrLK(g[k], g[k + 1], pts, nxt, st, err);
      std::vector<cv::Point2f> a, b;
      // Points that lost track are dropped from both lists, so a[i] and b[i] stay a pair.
      for (std::size_t i = 0; i < st.size(); ++i)
        if (st[i] == 1) {
          a.push_back(pts[i]);
          b.push_back(nxt[i]);
        }
      if (a.size() >= 12) {
        cv::Mat m = cv::estimateAffinePartial2D(a, b, cv::noArray(), cv::RANSAC);
        if (!m.empty()) {
          // The first row holds s·cos and -s·sin, so its hypot is the scale whatever the rotation.
          // The absolute log treats zooming in and out alike: 1.02 and 1/1.02 both give 0.0198, or
          // 0.0396 per second with a 0.5 s step.
          double scale = std::hypot(m.at<double>(0, 0), m.at<double>(0, 1));
          rate = std::fabs(std::log(std::max(scale, 1e-06))) / step_s;
        }
      }
    }
    out.push_back(detail::redondear(rate, 5));
  }
  return out;
}

std::vector<double> motion_curve(const std::vector<cv::Mat>& frames) {
  if (frames.size() < 2) return {0.0};
  std::vector<cv::Mat> g;
  for (const auto& f : frames) g.push_back(gris_real(f));
  std::vector<double> out;
  for (std::size_t k = 0; k + 1 < g.size(); ++k) {
    cv::Mat d;
    cv::absdiff(g[k + 1], g[k], d);
    // A mean grey difference of 10 gives 0.25; from 40 upwards the value stays at 1.
    out.push_back(std::min(1.0, cv::mean(d)[0] / 40.0));
  }
  return out;
}

namespace {

// A missing key throws instead of passing for a measured value.
double numero(const herramientas::Valor& profile, const char* clave) {
  const herramientas::Valor* v = profile.buscar(clave);
  if (v == nullptr) throw std::out_of_range(std::string("perfil sin ") + clave);
  return v->como_real();
}

}  // namespace

bool exposicion_mala(const herramientas::Valor& profile) {
  double blown = 0.0;
  // When present, quemado wins even if it is 0. Only without it does exposure_bad stand in, and a
  // profile with neither counts as not blown.
  if (const auto* q = profile.buscar("quemado"))
    blown = q->numero_o(0.0);
  else if (const auto* e = profile.buscar("exposure_bad"))
    blown = e->numero_o(0.0);
  double crushed = 0.0;
  if (const auto* a = profile.buscar("aplastado")) crushed = a->numero_o(0.0);
  return blown > detail::clipint("max_quemado") || crushed > detail::clipint("max_aplastado");
}

bool quality_ok(const herramientas::Valor& profile) {
  // Written as a negated comparison so that a NaN fails the gate; the shake test below does the
  // same.
  if (!(numero(profile, "sharpness") >= detail::clipint("min_sharpness"))) return false;
  if (exposicion_mala(profile)) return false;
  if (!(numero(profile, "shake") <= detail::clipint("max_shake"))) return false;
  std::vector<double> zoom;
  if (const auto* z = profile.buscar("zoom"); z != nullptr && z->es_lista())
    for (const auto& x : z->elementos()) zoom.push_back(x.como_real());
  if (zoom.empty()) zoom.push_back(0.0);
  return mediana(zoom) <= detail::clipint("max_zoom_rate");
}

}  // namespace vion::shotsense
