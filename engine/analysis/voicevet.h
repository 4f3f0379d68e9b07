// voicevet: the speaker-presence check.
//
// Least form: the class id of a person in the person detector's output, and the featured-speaker score of one
// frame's person boxes.
#pragma once

#include <array>
#include <vector>

#include "layers/detector.h"

namespace vion::voicevet {

// Every reader of person boxes keeps only the detections of this class.
inline constexpr int PERSON_CLASS_ID = detector::PERSON_CLASS_ID;

// 0 to 1: how much the largest box (x1, y1, x2, y2, in the units of frame_w and frame_h; the first on equal
// areas) looks like a featured speaker: its share of the frame against SPEAKER min_size_frac, times its
// horizontal centring against center_tol. 0.0 without boxes or without a positive frame size.
double frame_speaker_score(const std::vector<std::array<double, 4>>& person_boxes, double frame_w, double frame_h);

}  // namespace vion::voicevet
