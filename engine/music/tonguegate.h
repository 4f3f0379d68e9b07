// tonguegate: the song language of a music brief, in any wording ("hebreo", "hebrew", "עברית"), as a language
// record, and the tests of songs against it: an alphabet of its own is looked for in titles, channels and lyrics;
// Latin-alphabet languages take a similarity from the caller, and their lyrics are judged by stop words.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/herramientas.h"

namespace vion::tonguegate {

// First and last code point of a Unicode block, both included.
using Rango = std::pair<char32_t, char32_t>;

// A language as `resolve` finds it; no record at all means no language filter.
struct Lengua {
    std::optional<std::string> code;  // a key of LANG_ALIASES; none for a language not recognised
    std::string term;                 // English name, or the user's text (trimmed, case kept)
    std::optional<Rango> script;      // the block of its own alphabet
    bool known = false;
    std::optional<std::pair<std::string, std::string>> native;  // (popular songs, songs) in the language
    // The record as a map: code, term, script (two one-character texts), known, native.
    herramientas::Valor a_valor() const;
};

struct Alias {
    std::string_view code;
    std::string_view term;
    std::array<std::string_view, 5> aliases;  // empty entries unused
};
inline constexpr std::array<Alias, 9> LANG_ALIASES{{
    {"he", "hebrew", {"hebreo", "hebrea", "hebrew", "ivrit", "עברית"}},
    {"yi", "yiddish", {"idish", "ídish", "yiddish", "אידיש", ""}},
    {"ar", "arabic", {"arabe", "árabe", "arabic", "العربية", ""}},
    {"ru", "russian", {"ruso", "rusa", "russian", "русский", ""}},
    {"es", "spanish", {"español", "espanol", "castellano", "spanish", ""}},
    {"en", "english", {"ingles", "inglés", "english", "", ""}},
    {"fr", "french", {"frances", "francés", "french", "français", ""}},
    {"pt", "portuguese", {"portugues", "portugués", "portuguese", "português", ""}},
    {"it", "italian", {"italiano", "italiana", "italian", "", ""}},
}};

inline constexpr std::array<std::pair<std::string_view, Rango>, 4> SCRIPT_RANGES{{
    {"he", {U'\u0590', U'\u05FF'}},
    {"yi", {U'\u0590', U'\u05FF'}},
    {"ar", {U'\u0600', U'\u06FF'}},
    {"ru", {U'\u0400', U'\u04FF'}},
}};

// Texts meaning any language, after trimming and lower-casing.
inline constexpr std::array<std::string_view, 8> NO_FILTER{
    "", "todos", "no importa", "todo", "cualquier", "any", "cualquiera", "ninguno"};

struct Nativo {
    std::string_view code, populares, canciones;
};
inline constexpr std::array<Nativo, 8> NATIVE_QUERY{{
    {"es", "éxitos", "canciones"},
    {"en", "hits", "songs"},
    {"pt", "sucessos", "músicas"},
    {"fr", "tubes", "chansons"},
    {"it", "successi", "canzoni"},
    {"he", "להיטים", "שירים"},
    {"ru", "хиты", "песни"},
    {"ar", "أغاني ناجحة", "أغاني"},
}};

// Frequent lyric words per language, in the form lyrics take after `sin_marcas`.
bool es_stopword(std::string_view code, std::string_view palabra);
// The five codes that have a word set, in order: es, en, pt, fr, it.
inline constexpr std::array<std::string_view, 5> CODIGOS_STOPWORDS{"es", "en", "pt", "fr", "it"};

// The record of a free text naming a language; none for a text asking for no filter (null counts as empty).
std::optional<Lengua> resolve(std::string_view language);
// Whether some character of the text lies in the block.
bool has_script(std::string_view text, Rango rng);
// The language test of a candidate (`title`, `channel`): the block in both for a language with an alphabet of
// its own, else the similarity against the threshold; no record or no similarity passes.
bool matches(const herramientas::Valor& entry, const std::optional<Lengua>& spec,
             std::optional<double> sim = std::nullopt, double threshold = 0.45);
// False only when the lyrics clearly show another language.
bool lyrics_lang_ok(std::string_view lyrics, const std::optional<Lengua>& spec);

}  // namespace vion::tonguegate
