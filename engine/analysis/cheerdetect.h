// cheerdetect: audience reactions heard in a video's sound.
//
// Least form: the reaction score at an instant, which the highlight search adds to a frame's score.
#pragma once

#include "core/config.h"
#include "core/herramientas.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vion::cheerdetect {

using herramientas::Valor;

// The strongest reaction covering `t` (seconds of file time), 0.0 to 1.0: each event {start, end, strength}
// covers [start - preroll, end]; before `start` its strength ramps from 0.6x to 1.0x. `events` null, not a list
// or empty: 0.0.
double reaction_score_at(const Valor* events, double t, const config::Audio& cfg = config::AUDIO);
double reaction_score_at(const Valor& events, double t, const config::Audio& cfg = config::AUDIO);

// --- Reactions of the analysis ----------------------------------------------------------------------------------
// Least form: reactions are not measured yet, so every path gets no entry (an empty map) and no footage entry
// claims an `audio` stamp. `progress` is (files done, files to decode, file name).
Valor ensure_cheerdetect(const std::vector<std::string>& video_paths, const std::filesystem::path& output_dir,
                         bool force = false, int max_workers = 4,
                         const std::function<void(int, int, const std::string&)>& progress = {});
// The events with `end` after `start` and `start` before `end`, in their order (a list; empty for no list).
Valor events_in(const Valor& events, double start, double end);

}  // namespace vion::cheerdetect
