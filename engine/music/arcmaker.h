// arcmaker: the music-directed story director, which cuts the film to the approved songs. The speeches stay as
// anchors; between them each music block gets a row of shot slots cut on the beats of its song, filled with the
// best shots of the block; the songs play under the whole cut, ducked under the speeches.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::arcmaker {

using herramientas::Valor;

inline constexpr const char* STORY_PLAN = "story_plan.json";

// The music-directed cut of the edit plan to the approved songs, written to story_plan.json in the folder: speech
// pieces as they were, each music block's shots on its song's beat grid, the songs under it and the report with
// the style metrics. None (nothing written) without approved songs or a timeline; `force` measures the clip
// profiles again.
std::optional<Valor> ensure_story_plan(const Valor& edit_plan, const std::filesystem::path& data_folder,
                                       bool force = false);
// The song entries covering the cut from `region_start` to `region_end` with one song: from its start, then loops
// re-entering at `loop_in`, each overlapping the one before by `cf`.
Valor _segments_for(double region_start, double region_end, const std::string& slot, const Valor& cand,
                    const Valor& ana, double loop_in, double cf);
// The song time playing at `off` seconds into a region of the song: its first pass, then loops from `loop_in`.
double _song_t_at(const Valor& ana, double loop_in, double cf, double off);

// ---- Style template, story skeleton and beat-grid slots

inline constexpr const char* TEMPLATE_FILE = "style_template.json";
// The template file read by load_template: "style_template.json" beside the running program unless set (tests).
std::filesystem::path _template_path();
void _set_template_path(std::optional<std::filesystem::path> path);
// The template as stored. std::runtime_error "style_template.json incompleto: faltan {...}" when one of
// phase_tags, variety, breather_tags or shot_seconds is missing; a missing or unreadable file, or one that is no
// JSON object, fails too.
Valor load_template();
// The timeline's runs of speech and of music: {type, clips[, slot]}, a music block "party" when more than half its
// clips lie in a party section.
Valor build_skeleton(const Valor& timeline);
// The slots {t, dur, section} of a block of `block_dur` seconds whose song plays from `song_in`: every inner cut on
// a beat (or half-way to one), at least min_music_clip_s long, none past the block's end.
Valor plan_block_slots(const Valor& song_analysis, double song_in, double block_dur, const Valor& tmpl,
                       bool stretch = false);
// The song time at which a slot starting at `song_t` ends, from the ascending beats after it; none when no cut
// fits the spec {target, min, max}.
std::optional<double> _next_cut(double song_t, const std::vector<double>& beats, const Valor& spec,
                                bool prefer_even = true);

// ---- Slot filling and clip scoring

// "video_file|start|end", the times with two decimals (numeric texts read as numbers).
std::string clip_key(const Valor& clip);
// The cosine of two embeddings; 0.0 when either is missing or empty.
double _emb_sim(const Valor& a, const Valor& b);
// 0.5 × relevance to the phase's tags (0.5 without image-model tags) + 0.3 × peak motion + 0.2 × clip score.
double score_clip(const Valor& clip, const Valor& profile, const std::string& phase, const Valor& tmpl);
// Clip key -> its place in the block's chronology, 0 to 1.
std::map<std::string, double> _chrono_rank(const Valor& clips);
// The shots placed in the block's slots, in order, and the discards {clip, reason} of the clips left out.
std::pair<Valor, Valor> fill_block_slots(const Valor& block, const Valor& profiles, const Valor& slots,
                                         const Valor& tmpl);

}  // namespace vion::arcmaker
