// lookgauge: the style metrics of a music-directed story plan. The median shot length and the share of short
// shots, the cuts on the beat, repeated material, zoom or shake inside the chosen windows and the likeness of
// neighbouring shots; `evaluate` judges a plan pass or fail with its failed rules and a one-line summary, and
// `build/lookgauge <plan> [folder]` prints that report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::lookgauge {

using herramientas::Valor;

inline constexpr double ON_BEAT_MIN = 0.9;
inline constexpr double ON_BEAT_TOL = 0.05;

// {pass, fails, median_dur, pct_short, on_beat_pct, repeats, zoom_violations, fallback_dirty, max_adjacent_sim,
// summary}; {pass, fails, summary} for a plan without music clips. Reads clip_profiles.json in `folder`, the
// songs' analyses and the style template.
Valor evaluate(const Valor& plan, const std::filesystem::path& folder);
// The report of a stored plan on standard output; 0 when it passes, else 1.
int check(const std::filesystem::path& plan_path, const std::filesystem::path& data_folder = {});

// Beats + contratiempos (mitades) — los cortes válidos del director.
std::vector<double> _grid(const Valor& analysis);
// The share of judged cuts between music clips within ON_BEAT_TOL of their song's grid (3 decimals), or none.
std::optional<double> _on_beat_pct(const Valor& plan, const Valor& analyses);
// Pairs of music clips of one file whose windows overlap by more than 0.1 s.
long _repeats(const Valor& music_clips);
// Perfil cuyo rango fuente contiene al clip (los clips vienen re-cortados).
const Valor* _profile_for(const Valor& c, const Valor& profiles);
// Music clips with a zoom or shake sample centred inside their window.
long _window_violations(const Valor& music_clips, const Valor& profiles);
// The highest embedding similarity of two consecutive music clips (3 decimals), or none.
std::optional<double> _max_adjacent_sim(const Valor& music_clips, const Valor& profiles);

// build/lookgauge PLAN [FOLDER]. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::lookgauge
