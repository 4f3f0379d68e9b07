// highlight: the stretches of one scene worth showing, and the thresholds the footage analyzer shares with it.
//
// Pure computations over the per-frame measures of one scene (sharpness, faces, motion, brightness) and the
// audience reactions heard in the file: a frame score, runs of good frames joined and trimmed into highlight
// regions, the moments the operator picks the camera up or puts it down, and the steady stretches.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::highlight {

using herramientas::Valor;

// Sharpness (variance of the Laplacian) under which a frame gets no focus credit and a scene is "blurry".
inline constexpr int BLUR_THRESHOLD_REJECT = 20;
// Sharpness from which focus is good; twice this is full focus.
inline constexpr int BLUR_THRESHOLD_WARN = 40;
// Motion (0-100) up to which a frame is steady.
inline constexpr int STABLE_FRAME_THRESHOLD = 25;
// Shortest stable segment, seconds.
inline constexpr double MIN_STABLE_DURATION = 2.5;

struct Pesos {
    double faces = 0.35;
    double smooth_motion = 0.25;
    double focus = 0.15;
    double action = 0.0;
    double no_shake = 0.25;
};
inline constexpr Pesos HIGHLIGHT_WEIGHTS{};

inline constexpr double HIGHLIGHT_MIN_SCORE = 0.65;
inline constexpr double HIGHLIGHT_MIN_SECONDS = 1.0;
inline constexpr double HIGHLIGHT_MERGE_GAP = 0.5;
// Motion below which a frame is calm / above which it is violent, and the guard on the violent side.
inline constexpr int CAMERA_HANDLING_LOW = 8;
inline constexpr int CAMERA_HANDLING_HIGH = 65;
inline constexpr double CAMERA_HANDLING_GUARD = 1.5;
// Mean motion above which a region edge is shaky, and the seconds examined at each edge.
inline constexpr int MOTION_TRIM_THRESHOLD = 45;
inline constexpr double MOTION_TRIM_WINDOW = 0.5;

// One sampled frame of a scene: time in seconds of the file, sharpness, frontal faces, motion (0-100) against
// the previous sample, mean grey level (0-255).
struct FrameSample {
    double t = 0.0;
    double blur = 0.0;
    std::int64_t face_count = 0;
    double motion = 0.0;
    double brightness = 0.0;
};

// One motion pair: the time (midpoint of the two frames) and the motion between them.
struct MotionSample {
    double t = 0.0;
    double motion = 0.0;
};

// A time interval (start, end) in seconds of the file.
using Zona = std::pair<double, double>;

// The score of one frame in [0, 1], 3 decimals. `prev_motion_val` negative: no previous sample.
double _score_frame(double blur_val, double face_count, double motion_val, double prev_motion_val,
                    double brightness, double audio_score = 0.0);

// The record of one region: {start, end, score, avg_faces, avg_motion, reason[, audio_reaction[, audio_peak_t]]}.
// `scores` and `face_counts` are never empty; `audios` null or empty means no audio.
Valor _make_region(double start, double end, const std::vector<double>& scores,
                   const std::vector<double>& face_counts, const std::vector<double>& motions,
                   const std::vector<double>* audios = nullptr, std::optional<double> audio_peak_t = std::nullopt);

// The highlight regions of one scene, in time order. `dead_zones` (null: none) score 0; `audio_events` (null or
// empty: none) are the file's audience reactions; `serie_out`, when given, gets one row per sample:
// [t (2 decimals), score, faces, blur (1 decimal), motion (1 decimal)].
Valor _compute_highlight_regions(const std::vector<FrameSample>& frame_samples, double start_sec, double end_sec,
                                 const std::vector<Zona>* dead_zones = nullptr, const Valor* audio_events = nullptr,
                                 Valor* serie_out = nullptr);

// The intervals in which the camera is picked up or put down, sorted, merged.
std::vector<Zona> _detect_camera_handling_zones(const std::vector<MotionSample>& motion_timeline);

// The stable windows {start, end, avg_motion} of a motion series, clipped to [start_sec, end_sec].
Valor _extract_stable_segments(const std::vector<MotionSample>& motion_timeline, double start_sec, double end_sec);

}  // namespace vion::highlight
