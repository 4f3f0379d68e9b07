#include "analysis/voicevet.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"

namespace vion::voicevet {

double frame_speaker_score(const std::vector<std::array<double, 4>>& person_boxes, double frame_w, double frame_h) {
  if (person_boxes.empty() || !(frame_w > 0) || !(frame_h > 0)) return 0.0;
  const std::array<double, 4>* mayor = &person_boxes.front();
  auto area = [](const std::array<double, 4>& b) { return (b[2] - b[0]) * (b[3] - b[1]); };
  for (const auto& b : person_boxes)
    if (area(b) > area(*mayor)) mayor = &b;
  const auto& b = *mayor;
  const double parte = std::max(0.0, area(b)) / (frame_w * frame_h);
  const double tam = std::min(1.0, parte / config::SPEAKER.min_size_frac);
  const double cx = (b[0] + b[2]) / 2.0 / frame_w;
  const double centro = std::max(0.0, 1.0 - std::fabs(cx - 0.5) / config::SPEAKER.center_tol);
  return tam * centro;
}

}  // namespace vion::voicevet
