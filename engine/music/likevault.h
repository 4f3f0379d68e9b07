// likevault: the user's music taste across all projects, one file (`taste_profile.json` in the shared data
// folder). Songs the music phases showed or analysed and those the user applied are appended as taste events with
// their brief and embeddings; explicit votes sit beside them, one per song. New links and candidates are scored by
// their likeness to earlier choices of the same niche: the same song language and genre family, never across.
//
// Every operation takes an optional last path, another profile file; empty means TASTE path. Writers read, change
// and write the file under an flock of "<profile>.lock", so processes recording at once lose nothing.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"

namespace vion::likevault {

using herramientas::Valor;

inline constexpr int VERSION = 1;

// ---- The store ----

std::filesystem::path _path(const std::filesystem::path& path = {});
// The profile (version, events, votes); a missing or unusable file reads as a fresh one. Reads only.
Valor _load(const std::filesystem::path& path = {});
// Prunes embeddings beyond TASTE max_embedded (newest kept) in `d` itself, then writes it (folders made).
void _save(Valor d, const std::filesystem::path& path = {});
// Appends one event of `kind` per entry (one embedding call for all) and saves; nothing for no entries.
void _record(std::string_view kind, const std::vector<Valor>& entries, const Valor& brief,
             const std::filesystem::path& path = {});
void record_shown(const std::vector<Valor>& links, const Valor& brief, const std::filesystem::path& path = {});
void record_analyzed(const std::vector<Valor>& cands, const Valor& brief, const std::filesystem::path& path = {});
// The project's approved songs as "applied" events; a file that cannot be read prints a "taste: " line.
void record_applied(const std::filesystem::path& data_dir, const std::filesystem::path& path = {});
// In memory: the song's "liked" events and its vote removed.
void _purge_vote(Valor d, const std::string& song_id);
// vote: "liked", "disliked" or "none" (std::invalid_argument otherwise).
void record_vote(const std::filesystem::path& data_dir, const std::string& song_id, std::string_view vote,
                 const std::filesystem::path& path = {});
void forget(const std::string& song_id, const std::filesystem::path& path = {});
void reset(const std::filesystem::path& path = {});
// The CONTEXT_LEXICON tags whose words stand as whole words in a wants text (a list is joined by blanks).
std::set<std::string> infer_contexts(const Valor& wants);

// ---- Scoring (reads only) ----

std::set<std::string> _families(const std::vector<std::string>& genres);
// The events that may speak for the brief: its language and genre family are laws, its event type a preference.
std::vector<Valor> _scope(const std::vector<Valor>& events, const Valor& brief);
// 1.0 or TASTE context_other_weight per niche event.
std::vector<float> _context_mults(const std::vector<Valor>& scoped, const Valor& brief);
std::set<std::string> blacklist_ids(const std::filesystem::path& path = {});
int taste_confidence(std::string_view event_type, const std::filesystem::path& path = {});
// id -> taste score (0.5 neutral), 3 decimals; an entry without an id throws std::invalid_argument.
std::map<std::string, double> score_links(const std::vector<Valor>& entries, const Valor& brief,
                                          const std::filesystem::path& path = {});
// id -> audio likeness (0.0 no signal), 3 decimals.
std::map<std::string, double> score_audio(const std::vector<Valor>& entries, const Valor& brief,
                                          const std::filesystem::path& path = {});

// build/likevault: applied, vote, forget, reset. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::likevault
