// voicevet: the speaker-presence check.
//
// Least form: the class id of a person in the person detector's output, and the featured-speaker score of one
// frame's person boxes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/config.h"
#include "layers/detector.h"

namespace vion::voicevet {

// Every reader of person boxes keeps only the detections of this class.
inline constexpr int PERSON_CLASS_ID = detector::PERSON_CLASS_ID;

// How much the largest person box (x1, y1, x2, y2 in pixels; the first on equal areas) looks like a featured
// speaker, 0 to 1: its share of the frame against SPEAKER.min_size_frac times how near the horizontal centre it
// stands (SPEAKER.center_tol). 0.0 without boxes or with a frame size that is not positive.
inline double frame_speaker_score(const std::vector<std::array<double, 4>>& person_boxes, double frame_w,
                                  double frame_h) {
    if (person_boxes.empty() || frame_w <= 0 || frame_h <= 0) return 0.0;
    const auto area = [](const std::array<double, 4>& b) { return (b[2] - b[0]) * (b[3] - b[1]); };
    const std::array<double, 4>* mayor = &person_boxes.front();
    for (const auto& b : person_boxes)
        if (area(b) > area(*mayor)) mayor = &b;
    const auto& b = *mayor;
    const double parte = std::max(0.0, area(b)) / (frame_w * frame_h);
    const double tam = std::min(1.0, parte / config::SPEAKER.min_size_frac);
    const double cx = (b[0] + b[2]) / 2.0 / frame_w;
    const double centro = std::max(0.0, 1.0 - std::abs(cx - 0.5) / config::SPEAKER.center_tol);
    return tam * centro;
}

}  // namespace vion::voicevet
