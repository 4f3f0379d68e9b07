// tunescout: the music search phase. From the user's music brief it builds the searches sent to the video site
// and the sentences compared with candidate songs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"
#include "music/tunequery.h"

namespace vion::tunescout {

using herramientas::Valor;

// ---- Search queries and brief texts ----

// One free-text wish as at most four English keywords (mood lexicon, stop words dropped), or the wish trimmed.
std::string _compact_want(std::string_view want);
// 2 to 12 distinct search texts for the brief.
std::vector<std::string> build_queries_v2(const Valor& brief);
// The theme words of an event type (the first EVENT_THEMES key inside it), else the type, else
// "celebración familiar".
std::string _theme_text(std::string_view event_type);
// One Spanish sentence of the whole brief, as the user typed it.
std::string brief_text(const Valor& brief);

// ---- Paging between runs ----

// The brief's hash: MD5 of its JSON (keys sorted, one line, non-ASCII as is), first 12 hex digits.
std::string _brief_hash(const Valor& brief);

struct EstadoMas {
    int page = 0;
    std::set<std::string> excluded;  // ids shown on earlier pages
    std::int64_t raw_count = 0;      // the previous page's raw count
};
// The paging state of `--more`: the previous links file's page + 1, its shown ids and raw count when it was made
// for this brief; a new search's state otherwise (also when the file is missing or unreadable).
EstadoMas _more_state(const std::filesystem::path& out_path, const Valor& brief);

// ---- Candidate gathering ----

// Precedence of the origins when one video arrives twice: the lower rank wins.
int ORIGIN_RANK(std::string_view origin);

// The raw pool: the references narrowed to one upload each, their mixes and the brief's searches, each video once
// (first arrival kept), each a copy of its link entry with its `origin`. `depth` (1 or more) multiplies what is
// asked. Appends the user's warnings.
std::vector<Valor> _gather(const Valor& brief, tunequery::MusicSource& source, std::vector<std::string>& warnings,
                           int depth);

// ---- Law filters ----

// "instrumental", any case, anywhere in a title.
inline constexpr std::string_view INSTRUMENTAL_RE = "instrumental";

struct Filtrado {
    std::vector<Valor> kept;         // passed every law (with `_emb` when there are embeddings)
    std::vector<Valor> near_misses;  // hits misses, then language misses (with `_nm_reason` and `_nm`)
    Valor drops;                     // law -> count, in law order
};
// The brief's hard laws on the gathered pool (references exempt); prints the "Filtros:" line.
Filtrado _filter(const std::vector<Valor>& pool, const Valor& brief, std::vector<std::string>& warnings);
// A count with a comma between groups of three digits (1,234,567).
std::string con_comas(std::int64_t n);

// ---- Link ranking ----

// The candidates as `music_link` records (id, title, channel, duration, view_count, url, origin, score,
// score_parts), best first by the rounded score (stable). `taste`: id -> taste score; `tvec`: the theme vector.
std::vector<Valor> _rank(const std::vector<Valor>& kept, const Valor& brief, const std::map<std::string, double>& taste,
                         const std::optional<std::vector<float>>& tvec);


// ---- Enrichment and rescue ----

// The records that pass the voice and genre laws (one artist look-up each), the language of their lyrics and the
// avoid law on lyrics, in their order; `_lyrics` set on every record that reached the lyrics step (the records
// are the caller's, not copies). References pass every law. Appends the voice, genre and language messages.
std::vector<Valor> _enrich(const std::vector<Valor>& pool, const Valor& brief, std::vector<std::string>& warnings);
// Up to `n_slots` links made of the best near misses, enriched in batches of 10: those promoted by their lyrics
// first, then those carrying their `law_warning`, each group by score.
std::vector<Valor> _rescue(const std::vector<Valor>& near, const Valor& brief,
                           const std::map<std::string, double>& taste,
                           const std::optional<std::vector<float>>& tvec, int n_slots,
                           std::vector<std::string>& warnings);

// ---- The search ----

// Throws std::invalid_argument naming a brief field of the wrong kind (null counts as absent).
void _check_brief(const Valor& brief);
// One page of the search: music_links.json written in `data_dir`, the song-knowledge cache flushed, the shown
// links recorded in the taste profile. Returns the record written.
Valor discover(const Valor& brief, const std::filesystem::path& data_dir, tunequery::MusicSource& source,
               int page = 0, const std::set<std::string>& exclude_ids = {}, std::int64_t prev_raw = 0);
// build/tunescout DATA_FOLDER [--more]. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::tunescout
