// tunelore: what is known about songs of the video site. The gender and genre tags of an artist (MusicBrainz) and
// the plain lyrics of a song (LRCLIB), every answer kept in one song-knowledge cache that all projects share
// (`tunelore.json` in the shared data folder); the artist and track read from a video title; and the laws a music
// brief sets in words (a voice to avoid, genres asked for or forbidden) with the text tests behind them.
//
// Settings, read at each request: VION_MUSICBRAINZ and VION_LRCLIB (the services' https base addresses) and
// VION_CA_MUSICA (a root-certificate file in place of the system's list).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::tunelore {

using herramientas::Valor;

// The User-Agent of every request (MusicBrainz asks for an identifying one).
extern const std::string UA;

// The request function of the look-ups: URL and time-out in seconds in, the answer's JSON value out; any failure
// thrown. Empty: `_http_json`.
using Pedido = std::function<Valor(const std::string& url, double timeout)>;

// An artist's record: both empty is the stored negative answer.
struct Artista {
    std::optional<std::string> gender;  // "male", "female" or none
    std::vector<std::string> tags;      // lower case, in the service's order
    Valor a_valor() const;              // {"gender", "tags"}
};

// ---- The cache and the one web request ----

// The cache itself (loaded at first use; shared, not a copy), with "artists" and "lyrics" maps.
Valor _load();
// Counts one stored answer; every 20th writes the file.
void _save();
// Writes the cache when anything changed since the last write (its folder made when missing).
void flush_cache();
// GET with the User-Agent; `timeout` bounds the connection and each wait for data; redirects followed; the peer
// and host checked. A failure, a status outside 200-299 or a body that is not UTF-8 JSON throws.
Valor _http_json(const std::string& url, double timeout);

// ---- Look-ups (a failed request gives none and stores nothing) ----

std::optional<Artista> artist_info(const Valor& entry, const Pedido& fetch = {});
std::optional<std::string> artist_gender(const Valor& entry, const Pedido& fetch = {});
std::optional<std::string> get_lyrics(std::string_view artist, std::string_view track, const Pedido& fetch = {});
// A stored artist value: a map as the record, any older value v as {gender: v, tags: []}.
Artista _norm_info(const Valor& v);

// ---- Artist and track from a video title ----

// `_PAREN_RE`: a bracketed part, opener and closer of either kind, unbalanced.
inline constexpr std::string_view PAREN_RE = "[\\(\\[][^)\\]]*[\\)\\]]";
// Up to three distinct artist candidates, most trusted first, and the track (none when the title is empty).
std::pair<std::vector<std::string>, std::optional<std::string>> parse_artist_track(const Valor& entry);

// ---- Voice and genre laws ----

inline constexpr std::string_view FEMALE_RE = "femenin|female|mujer|woman";
inline constexpr std::string_view MALE_RE = "masculin|\\bmale\\b|hombre|\\bman\\b";

// Voice laws ("no_female", "no_male") of the brief's `avoid` entries, and the entries that are none.
std::pair<std::set<std::string>, std::vector<std::string>> vocal_gender_laws(const Valor& brief);
// Lower case, NFKD, combining marks dropped (null: the empty text).
std::string _norm_text(std::string_view s);
// (wanted genres, forbidden genres), lexicon words in lexicon order; a genre both wanted and forbidden is forbidden.
std::pair<std::vector<std::string>, std::vector<std::string>> genre_laws(const Valor& brief);
bool has_genre_term(std::string_view text);
// "drop", "ok" or none (the tags give no signal).
std::optional<std::string> genre_from_tags(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& want_genres,
                                           const std::vector<std::string>& avoid_genres);
// A brief's list of texts (`wants`, `avoid`): a list's texts (other items skipped), a single text as a list of
// one, anything else (missing, null) empty.
std::vector<std::string> lista_textos(const Valor& brief, std::string_view clave);
// Whether a lexicon word stands as a whole word in an already normalised text.
bool genero_en(std::string_view genero, std::string_view normalizado);

}  // namespace vion::tunelore
