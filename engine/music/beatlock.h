// beatlock: the user's approved songs fitted to a finished edit plan. Which approved song plays in which music
// slot ("emotional" for the calm material, "party"), where each song starts (its strongest chorus at the slot's
// climax, the music's end on a phrase boundary) and the clip ends moved onto the song's beat or phrase grid.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::beatlock {

using herramientas::Valor;

// The approved candidate records of the project (music_selection.json over music_candidates.json), in the
// user's order, those whose song file exists; none when there is no usable selection (never an empty list).
std::optional<std::vector<Valor>> _load_selection(const std::filesystem::path& data_folder);

// Slot name -> candidate: one slot for a single song (the dominant material's), else the best pair of two
// different songs by their slot fits, "emotional" first. None when no such pair exists.
using Asignacion = std::vector<std::pair<std::string, Valor>>;
std::optional<Asignacion> _assign_slots(const std::vector<Valor>& approved, const std::map<std::string, double>& durs);

// The start of the song's chorus with the highest confidence (the first among equals), or none.
std::optional<double> _best_chorus_start(const Valor& analysis);
// The song's in-point for a slot: the best chorus at the climax, then up to 2 s either way in half-second steps
// so that the music's end falls nearest a phrase boundary.
double _pick_song_in(const Valor& analysis, double climax_offset, double slot_dur, double out_target);

// A grid query: for a clip-end position, the grid positions (same base, ascending) and the tolerance.
using Rejilla = std::function<std::pair<std::vector<double>, double>(double)>;
// Moves each non-speech clip's end to its nearest grid point when the move is within the tolerance, leaves the
// clip at least `min_dur` long and lengthens it no further than its source's end; returns the clips moved.
int _snap_timeline(std::vector<Valor>& clips, const Rejilla& snap_for, double min_dur,
                   const std::map<std::string, double>& max_ends);

// Why the director's timeline does not keep the cut (fewer clips, or a length off by more than one beat of its
// first song per clip), as the log says it; none when it keeps it.
std::optional<std::string> _no_guarda_el_corte(const Valor& corte, const Valor& dirigido, const Valor& music);

// What each clip of a timeline adds to the cut as the editor lays it: a main shot its whole block (itself after its
// lead and the angles stacked on it), a stacked angle or a file continuing its block's main take nothing.
std::vector<double> _avances(const Valor& timeline);
// The length of a timeline as it plays: the sum of its clips' advances.
double _largo_que_suena(const Valor& timeline);

// The beat-sync stage: none without an approved selection or a timeline; else the director's plan when it has
// one, or a copy of the plan with its clip ends snapped and its `music` block (mode "beat_synced").
std::optional<Valor> ensure_music(const Valor& edit_plan, const std::filesystem::path& data_folder);

}  // namespace vion::beatlock
