/*
 * Turns a free text naming a language into a record and accepts or rejects songs by it. `resolve`
 * comes first, and `matches` and `lyrics_lang_ok` take its result; with no record both accept
 * everything. A record with a script is tested by looking for one character of that block. Without
 * a script, `matches` relies on the similarity its caller supplies, and `lyrics_lang_ok` compares
 * stop-word counts between languages.
 */
#include "music/tonguegate.h"

#include <algorithm>
#include <unordered_set>

#include <unicode/utf8.h>

namespace vion::tonguegate {

namespace {

using herramientas::Valor;

// The sets are built on first use and hold views of string literals, so they stay valid for the
// whole run. Entries are written without accents ("corazon", "coracao") to match text after
// `sin_marcas`. A new language needs a set, a line in the chain below and its code in
// CODIGOS_STOPWORDS; any other code gets the empty set.
const std::unordered_set<std::string_view>& conjunto(std::string_view code) {
    static const std::unordered_set<std::string_view> es{
        "amor", "como", "con", "corazon", "cuando", "de", "del", "el", "en", "eres", "es", "la",
        "las", "los", "me", "mi", "nada", "no", "para", "pero", "por", "porque", "que", "quiero",
        "se", "siempre", "te", "todo", "tu", "un", "una", "vida", "y", "yo"};
    static const std::unordered_set<std::string_view> en{
        "all", "and", "are", "baby", "but", "for", "gonna", "have", "her", "him", "just", "know", "like",
        "love", "never", "not", "one", "only", "she", "that", "the", "they", "this", "time", "want", "was",
        "what", "when", "will", "with", "you", "your"};
    static const std::unordered_set<std::string_view> pt{
        "amor", "as", "com", "como", "coracao", "da", "de", "do", "e", "eu", "mas", "meu", "minha", "nada", "nao",
        "o", "os", "para", "porque", "quando", "que", "quero", "se", "sempre", "tudo", "um", "uma", "vida", "voce"};
    static const std::unordered_set<std::string_view> fr{
        "amour", "avec", "coeur", "comme", "de", "des", "du", "est", "et", "je", "la", "le", "les", "ma", "mais",
        "moi", "mon", "pas", "pour", "quand", "que", "rien", "te", "toujours", "tout", "tu", "un", "une", "veux",
        "vie"};
    static const std::unordered_set<std::string_view> it{
        "amore", "che", "come", "con", "cuore", "del", "della", "di", "e", "il", "io", "la", "le", "ma", "mi",
        "mia", "mio", "niente", "non", "per", "perche", "piu", "quando", "sempre", "si", "ti", "tu", "tutto",
        "un", "una", "vita", "voglio"};
    static const std::unordered_set<std::string_view> nada;
    if (code == "es") return es;
    if (code == "en") return en;
    if (code == "pt") return pt;
    if (code == "fr") return fr;
    if (code == "it") return it;
    return nada;
}

// Four bytes hold any code point in UTF-8; U+0590 takes two. A value that cannot be encoded gives
// an empty text.
std::string un_caracter(char32_t c) {
    std::string s;
    char b[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(b), n, 4, static_cast<UChar32>(c), error);
    if (!error) s.assign(b, static_cast<std::size_t>(n));
    return s;
}

}  // namespace

bool es_stopword(std::string_view code, std::string_view palabra) { return conjunto(code).count(palabra) > 0; }

// Absent parts are written as null, so all five keys are present whatever was resolved.
Valor Lengua::a_valor() const {
    Valor v = Valor::mapa();
    v["code"] = code ? Valor(*code) : Valor();
    v["term"] = term;
    v["script"] = script ? Valor::lista({un_caracter(script->first), un_caracter(script->second)}) : Valor();
    v["known"] = known;
    v["native"] = native ? Valor::lista({native->first, native->second}) : Valor();
    return v;
}

// Comparison uses the trimmed, lower-cased text and needs a whole match with a code or an alias: "
// Hebreo " and "HE" both give `he`, but "en hebreo" does not.
std::optional<Lengua> resolve(std::string_view language) {
    const std::string recortado = herramientas::recortar(language);
    const std::string s = herramientas::minusculas(recortado);
    if (std::find(NO_FILTER.begin(), NO_FILTER.end(), s) != NO_FILTER.end()) return std::nullopt;
    for (const Alias& a : LANG_ALIASES) {
        const bool es = s == a.code || std::any_of(a.aliases.begin(), a.aliases.end(), [&](std::string_view x) {
                            return !x.empty() && x == s;
                        });
        if (!es) continue;
        Lengua l;
        l.code = std::string(a.code);
        l.term = std::string(a.term);
        l.known = true;
        for (const auto& [c, r] : SCRIPT_RANGES)
            if (c == a.code) l.script = r;
        // Yiddish has no entry in this table, so its record has a script but no `native`.
        for (const Nativo& n : NATIVE_QUERY)
            if (n.code == a.code) l.native = std::make_pair(std::string(n.populares), std::string(n.canciones));
        return l;
    }
    // An unrecognised language keeps only the user's words. With no script and no code, `matches`
    // goes by similarity alone and `lyrics_lang_ok` accepts any lyrics.
    Lengua l;
    l.term = recortado;
    return l;
}

bool has_script(std::string_view text, Rango rng) {
    const auto* b = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // U8_NEXT moves `i` past the character itself, which is why the loop has no step.
        // Malformed bytes give a negative `c`, which must be ruled out before the cast to
        // unsigned.
        U8_NEXT(b, i, n, c);
        if (c >= 0 && static_cast<char32_t>(c) >= rng.first && static_cast<char32_t>(c) <= rng.second) return true;
    }
    return false;
}

bool matches(const Valor& entry, const std::optional<Lengua>& spec, std::optional<double> sim, double threshold) {
    if (!spec) return true;
    // One character of the block in either the title or the channel is enough, and the similarity
    // is then ignored.
    if (spec->script) {
        const std::string texto = entry.obtener("title").texto_o("") + " " + entry.obtener("channel").texto_o("");
        return has_script(texto, *spec->script);
    }
    if (!sim) return true;
    return *sim >= threshold;
}

bool lyrics_lang_ok(std::string_view lyrics, const std::optional<Lengua>& spec) {
    if (!spec || lyrics.empty()) return true;
    if (spec->script) return has_script(lyrics, *spec->script);
    const std::string plano = herramientas::sin_marcas(lyrics);
    // The words are views into `plano`, which must not change or go away while they are in use.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < plano.size()) {
        auto es_p = [&](char c) { return (c >= 'a' && c <= 'z') || c == '\''; };
        if (!es_p(plano[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < plano.size() && es_p(plano[j])) ++j;
        words.emplace_back(plano.data() + i, j - i);
        i = j;
    }
    // Too few words give no reliable count, so short lyrics are accepted.
    if (words.size() < 20) return true;
    if (!spec->code) return true;
    const auto propio = std::find(CODIGOS_STOPWORDS.begin(), CODIGOS_STOPWORDS.end(), *spec->code);
    if (propio == CODIGOS_STOPWORDS.end()) return true;
    int mine = 0, other = 0;
    for (std::string_view code : CODIGOS_STOPWORDS) {
        const auto& set = conjunto(code);
        int n = 0;
        // Every occurrence counts, so a repeated chorus weighs more than once.
        for (std::string_view w : words) n += set.count(w) ? 1 : 0;
        if (code == *spec->code)
            mine = n;
        else
            other = std::max(other, n);
    }
    // Words such as "de" or "que" belong to several sets, so another language must reach 8 hits
    // and more than double the own count. With 3 own hits, 8 elsewhere reject the lyrics; with 4,
    // 8 is not above 8 and they pass. `other` is the best single rival, not the sum.
    return !(other >= 8 && other > 2 * std::max(mine, 1));
}

}  // namespace vion::tonguegate
