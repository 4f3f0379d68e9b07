// voicevet: the speaker-presence check.
//
// A speech is filmed with its speaker large and centred for most of the shot; words only heard over other footage
// are not a speech. For the scenes where enough words are heard, the pass samples frames, finds the persons in them
// and stores in the scene the share of frames showing a featured speaker as `speaker_presence`
// (footage_analysis.json), which the plan builder's speech rule reads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "layers/detector.h"

namespace vion::voicevet {

using herramientas::Valor;

// Every reader of person boxes keeps only the detections of this class.
inline constexpr int PERSON_CLASS_ID = detector::PERSON_CLASS_ID;

// A person box (x1, y1, x2, y2): pixels with the frame's pixel size, or fractions with a size of 1.
using Caja = std::array<double, 4>;
using Cajas = std::vector<Caja>;

// 0 to 1: how much the largest box (x1, y1, x2, y2, in the units of frame_w and frame_h; the first on equal
// areas) looks like a featured speaker: its share of the frame against SPEAKER min_size_frac, times its
// horizontal centring against center_tol. 0.0 without boxes or without a positive frame size.
double frame_speaker_score(const Cajas& person_boxes, double frame_w, double frame_h);

// The share of frames (one box list each; an empty list is a frame without a speaker) whose score reaches
// SPEAKER frame_pass, rounded to 3 decimals; 0.0 for no frames.
double scene_speaker_presence(const std::vector<Cajas>& per_frame_boxes, double frame_w, double frame_h);

// The scenes that need the check, in the record's order: of the files with at least SPEAKER voice_min_seconds of
// voice in their transcript (or whose whole text is Hebrew), the scenes other than photos whose time range holds
// at least min_words words (or Hebrew text). The scene records are the very ones in `footage_analysis`, so a value
// stored in them changes that record.
std::vector<std::pair<std::string, Valor>> find_candidates(const Valor& footage_analysis, const Valor& transcripts);

// The pass over the project data folder `ai_dir`: every candidate scene without `speaker_presence` (every one with
// `force`) is sampled and scored, and footage_analysis.json is rewritten when at least one was. Returns how many
// were scored. A missing footage_analysis.json or transcripts.json is reported and gives 0; a file that does not
// read or parse, and any failure of the detector or the decoders, reaches the caller with nothing written.
// `avance(hecho, total)` after each scene to score, so that a long search moves its bar.
int ensure_speaker_presence(const std::filesystem::path& ai_dir, bool force = false,
                            const std::function<void(std::int64_t hecho, std::int64_t total)>& avance = {});

}  // namespace vion::voicevet
