// tunecut: the candidate analysis of the songs the user picked from the search results or brought as files: each
// song downloaded or copied with normalised loudness, analysed, checked against the brief's laws, scored by how well
// it fits each music slot of the cut (tempo, length, energy shape, tempo steadiness, likeness to the reference
// songs) and written to music_candidates.json (`build/tunecut`).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "music/tunequery.h"

namespace vion::tunecut {

using herramientas::Valor;

// Slot name -> {duration, energy}: the seconds of footage of each slot of the cut and a per-second curve of its
// pieces' scores (over the timeline's highest score).
Valor _slot_profiles(const Valor& edit_plan);
// 1.0 when the tempo, its half or its double lies in [lo, hi]; 0.025 less per BPM of distance, 0 from 40 BPM.
double _bpm_fit(double bpm, double lo, double hi);
// The Pearson correlation of the song curve resampled to the other's length, mapped to [0, 1]; 0.5 for curves
// under 4 values or flat ones.
double _energy_corr(const std::vector<double>& song_curve, const std::vector<double>& slot_curve);
// The per-second mean of the song's energy and novelty curves.
std::vector<double> _song_curve(const Valor& analysis);
// Half tempo likeness (within 25 %, half and double allowed), half energy shape likeness.
double _ref_similarity(const Valor& analysis, const Valor& ref);
// (total, parts {bpm, duration, energy, stability, ref_sim, reference}), 3 decimals.
std::pair<double, Valor> _score(const Valor& analysis, const std::string& slot, const Valor& profile,
                                bool is_reference, const std::vector<Valor>& refs);
// The `candidates` of music_candidates.json in the folder; empty on any failure.
std::vector<Valor> _existing_candidates(const std::filesystem::path& data_dir);

// ---- The songs picked from the search results

// The picked links of music_links.json downloaded through `source` (four at a time), analysed, checked against
// the brief's laws, scored and written to music_candidates.json with the own songs kept; the record written.
// SalidaPedida (status 1) without music_links.json or when no identifier is a link.
Valor prepare(const std::filesystem::path& data_dir, const std::vector<std::string>& ids,
              tunequery::MusicSource& source);

// ---- The user's own songs

// "local_" and the first 12 hexadecimal digits of the MD5 of the file's bytes.
std::string _local_id(const std::filesystem::path& file);
// A dialog's path: a file URL's path percent-decoded; an existing name as it is; else decoded when that exists.
std::filesystem::path _clean_path(const std::string& p);
// "artist – title" from the file's tags (the title alone without an artist), else its name without extension.
// `abierta`: the name under which the probe reads it (the open file's), when not `src` itself.
std::string _local_title(const std::filesystem::path& src, const std::filesystem::path& abierta = {});
// The own songs normalised into music_candidates/, analysed, scored as references and merged into
// music_candidates.json; the record written. SalidaPedida (status 1) when no song could be processed.
Valor prepare_local(const std::filesystem::path& data_dir, const std::vector<std::string>& paths);

// build/tunecut <data_folder> <id> [id...] | --local <data_folder> <file> [file...]. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::tunecut
