// The searches of a brief and the sentences that are embedded.
#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/config.h"
#include "music/tonguegate.h"
#include "music/tunelore.h"
#include "music/tunescout.h"

namespace vion::tunescout {

namespace {

// A brief's text field: the text, or `defecto` when it is missing or not a text.
std::string campo(const Valor& brief, std::string_view clave, std::string_view defecto = "") {
    const Valor* v = brief.buscar(clave);
    return v && v->es_texto() ? v->como_texto() : std::string(defecto);
}

// Python's \w: a letter or digit of any script, or "_".
bool de_palabra(UChar32 c) {
    // The underscore is connector punctuation to ICU, not a letter or a number, so the category
    // tests below would reject it.
    if (c == '_') return true;
    const int8_t t = u_charType(c);
    // The range test relies on ICU numbering its five letter categories in a row, from uppercase
    // to other letter. Combining marks lie outside it, so an accent stored as a separate code
    // point ends a word.
    return (t >= U_UPPERCASE_LETTER && t <= U_OTHER_LETTER) || t == U_DECIMAL_DIGIT_NUMBER ||
           t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Splits UTF-8 text into its runs of word characters. `inicio` is the byte offset where the
// current word began, or -1 between words. For "a, bc" the comma at byte 1 closes "a", "b" opens a
// word at byte 3, and the end of the text closes "bc".
std::vector<std::string> palabras(const std::string& s) {
    std::vector<std::string> r;
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t inicio = -1;
    for (int32_t i = 0; i < n;) {
        const int32_t antes = i;
        UChar32 c;
        // U8_NEXT moves `i` past the whole code point, which is why its start was saved in
        // `antes`. Ill-formed bytes give a negative `c` and act as a separator.
        U8_NEXT(b, i, n, c);
        if (c >= 0 && de_palabra(c)) {
            if (inicio < 0) inicio = antes;
        } else if (inicio >= 0) {
            r.push_back(s.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(antes - inicio)));
            inicio = -1;
        }
    }
    // A word that runs to the end of the text meets no separator, so it is closed here.
    if (inicio >= 0) r.push_back(s.substr(static_cast<std::size_t>(inicio)));
    return r;
}

}  // namespace

// Shrinks a free-text wish to at most four search words. Mood words become their lexicon term,
// stopwords go, and the rest stay in their normalised form and original order.
std::string _compact_want(std::string_view want) {
    std::vector<std::string> kws;
    for (const std::string& w : palabras(tunelore::_norm_text(want))) {
        std::string t;
        // The lexicon is asked before the stopword lists, so a mood word that is also a stopword
        // still counts. A word mapped to an empty term is dropped at the push below.
        if (const std::string_view* m = config::MOOD_LEXICON.buscar(w)) {
            t = std::string(*m);
        } else {
            if (tonguegate::es_stopword("es", w) || tonguegate::es_stopword("en", w)) continue;
            t = w;
        }
        // Duplicates are checked after the mapping, so two words with the same lexicon term take
        // one of the four places.
        if (!t.empty() && std::find(kws.begin(), kws.end(), t) == kws.end()) kws.push_back(t);
    }
    // A wish made only of stopwords keeps its own trimmed text, not the normalised one, so a
    // non-blank wish never yields an empty query.
    if (kws.empty()) return herramientas::recortar(want);
    std::string r;
    for (std::size_t i = 0; i < kws.size() && i < 4; ++i) r += (i ? " " : "") + kws[i];
    return r;
}

// Builds at most twelve distinct queries. Their order is their priority, since the cut at the end
// takes from the tail.
std::vector<std::string> build_queries_v2(const Valor& brief) {
    std::string event = herramientas::recortar(campo(brief, "event_type"));
    if (event.empty()) event = "wedding";
    std::vector<std::string> wants;
    for (const std::string& w : tunelore::lista_textos(brief, "wants")) {
        // Blank wishes are skipped before the limit is tested, so they don't use up one of the
        // three places.
        if (herramientas::recortar(w).empty()) continue;
        if (wants.size() == 3) break;
        wants.push_back(_compact_want(w));
    }
    const auto spec = tonguegate::resolve(campo(brief, "language"));
    const std::string lang = spec ? spec->term : "";
    const std::string era = herramientas::recortar(campo(brief, "era"));
    const bool hits = campo(brief, "popularity") == "hits";
    // `L` brings its own leading space, so it can be appended whether or not there is a language.
    const std::string L = lang.empty() ? "" : " " + lang;
    std::string nat_hits = "hits", nat_song = "songs";
    if (spec && spec->native) {
        nat_hits = spec->native->first;
        nat_song = spec->native->second;
    }
    const std::string base = wants.empty() ? event : wants.front();
    auto recortado = [](const std::string& s) { return herramientas::recortar(s); };

    std::vector<std::string> q;
    for (const std::string& w : wants) {
        // Two queries per wish, ahead of all the others. With three wishes, "hits" and a language,
        // 6 + 4 + 2 queries already reach twelve, and the later ones get in only if some of these
        // are equal.
        q.push_back(w + " " + (hits ? nat_hits : nat_song));
        q.push_back(w + " " + event + L);
    }
    if (hits) {
        q.push_back(event + " " + nat_hits);
        q.push_back(base + L + " hits");
        if (!lang.empty()) {
            // The era may be blank here, and trimming removes the space it would leave at the end.
            q.push_back(recortado(nat_hits + " " + era));
            q.push_back(lang + " music " + nat_hits);
        }
    }
    q.push_back(event + L + " song");
    q.push_back(base + L + " official video");
    if (!lang.empty()) {
        q.push_back(!era.empty() ? recortado(nat_song + " " + era) : lang + " " + nat_song + " " + event);
        q.push_back(event + " " + nat_song);
    }
    if (!era.empty()) {
        q.push_back(base + " " + era + " song");
        q.push_back(recortado(event + " " + era + " music " + lang));
    }
    if (campo(brief, "vocal") == "instrumental") q.push_back(base + " instrumental " + event);

    std::vector<std::string> r;
    // Equal queries do arise: with no wishes, no language and "hits", both `event + nat_hits` and
    // `base + " hits"` give "wedding hits" for a wedding. They are removed before the cut so that
    // they don't push out a different query.
    for (const std::string& s : q)
        if (std::find(r.begin(), r.end(), s) == r.end()) r.push_back(s);
    if (r.size() > 12) r.resize(12);
    return r;
}

std::string _theme_text(std::string_view event_type) {
    const std::string ev = tunelore::_norm_text(event_type);
    // The first theme whose normalised key occurs anywhere in the normalised event wins, so the
    // order of EVENT_THEMES matters when one key contains another.
    for (const auto& [clave, tema] : config::EVENT_THEMES)
        if (ev.find(tunelore::_norm_text(clave)) != std::string::npos) return std::string(tema);
    // An event that matches no theme is its own theme text, and only an empty one gets the
    // default.
    return event_type.empty() ? "celebración familiar" : std::string(event_type);
}

std::string brief_text(const Valor& brief) {
    std::string style;
    bool primero = true;
    // The wishes go in whole and uncompacted, since this sentence is meant for embedding and not
    // for a search box.
    for (const std::string& w : tunelore::lista_textos(brief, "wants")) {
        if (herramientas::recortar(w).empty()) continue;
        style += (primero ? "" : ", ") + w;
        primero = false;
    }
    const std::string extra = campo(brief, "vocal") == "instrumental" ? " instrumental" : "";
    // Only a missing (or null) event type reads as "wedding" here; an empty one stays empty.
    const Valor* tipo = brief.buscar("event_type");
    const std::string event = tipo && !tipo->es_nulo() ? campo(brief, "event_type") : "wedding";
    return herramientas::recortar("canción " + style + extra + " para " + event + " " + campo(brief, "language") +
                                  " " + campo(brief, "era"));
}

}  // namespace vion::tunescout
