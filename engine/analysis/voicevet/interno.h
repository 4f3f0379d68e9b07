// What only voicevet's own files, its program and its tests use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/voicevet.h"

namespace vion::voicevet {

// The frame numbers sampled in a scene: the midpoints of n equal parts of [start, start + max(0.5, end - start)],
// each time x fps truncated (fps 0 read as 25). Repeats stay.
std::vector<std::int64_t> _indices_muestra(double start, double end, int n_frames, double fps);

struct Muestra {
    std::optional<std::vector<Cajas>> per_frame_boxes;  // none when not one frame could be examined
    int width = 0;
    int height = 0;
};
// The person boxes of the sampled frames of one scene (pixels) and the frame size they go with.
Muestra _sample_person_boxes(const std::string& video_path, double start, double end, int n_frames);

// The size the boxes are scored against: the capture's, or the decoded frame's when the capture reports 0 (a
// score against 0 would read as "no speaker" for good).
std::pair<int, int> _tamano_para_puntuar(int cap_w, int cap_h, int cuadro_w, int cuadro_h);

// The module's command line (argv with the program first): its exit code.
int _main(const std::vector<std::string>& argv);

}  // namespace vion::voicevet
