// The laws a brief sets in words: the voice to avoid and the genres asked for or forbidden.
#include <algorithm>

#include "core/config.h"
#include "music/tunelore.h"

namespace vion::tunelore {

namespace {

using herramientas::Patron;

// Built at the first call and kept, as are the other patterns here, so a look-up doesn't compile
// its expression again.
const Patron& femenino() {
    static const Patron p(FEMALE_RE, true);
    return p;
}
const Patron& masculino() {
    static const Patron p(MALE_RE, true);
    return p;
}

// One whole-word pattern per lexicon word, in lexicon order.
const std::vector<std::pair<std::string, Patron>>& patrones_genero() {
    // Each word is escaped, so a character with a meaning in patterns stands for itself. The
    // patterns are meant for text that went through `_norm_text`.
    static const std::vector<std::pair<std::string, Patron>> ps = [] {
        std::vector<std::pair<std::string, Patron>> r;
        for (std::string_view g : config::GENRE_LEXICON)
            r.emplace_back(std::string(g), Patron("\\b" + herramientas::escapar_patron(g) + "\\b"));
        return r;
    }();
    return ps;
}

// The result follows the lexicon, not the text, and lists a genre once however often it occurs.
std::vector<std::string> generos_en(const std::string& texto) {
    const std::string n = _norm_text(texto);
    std::vector<std::string> r;
    for (const auto& [g, p] : patrones_genero())
        if (p.busca(n)) r.push_back(g);
    return r;
}

// The blank keeps the last word of one entry from fusing with the first of the next, which would
// hide both from the whole-word patterns. A term of two words can therefore also match across
// neighbouring entries.
std::string unir(const std::vector<std::string>& xs) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) r += ' ';
        r += xs[i];
    }
    return r;
}

}  // namespace

std::vector<std::string> lista_textos(const Valor& brief, std::string_view clave) {
    const Valor v = brief.obtener(clave);
    std::vector<std::string> r;
    if (v.es_texto()) {
        r.push_back(v.como_texto());
    } else if (v.es_lista()) {
        for (const Valor& x : v.elementos())
            if (x.es_texto()) r.push_back(x.como_texto());
    }
    return r;
}

// An entry sets at most one law, the female pattern being tried first: "female or male vocals"
// gives "no_female" alone. Entries that match neither pattern come back unchanged and in order,
// for the caller to treat as other things to avoid.
std::pair<std::set<std::string>, std::vector<std::string>> vocal_gender_laws(const Valor& brief) {
    std::set<std::string> laws;
    std::vector<std::string> resto;
    for (const std::string& a : lista_textos(brief, "avoid")) {
        if (femenino().busca(a))
            laws.insert("no_female");
        else if (masculino().busca(a))
            laws.insert("no_male");
        else
            resto.push_back(a);
    }
    return {laws, resto};
}

std::string _norm_text(std::string_view s) { return s.empty() ? std::string() : herramientas::sin_marcas(s); }

// Lexicon words use their ready pattern; any other word gets one built at each call, so it works
// but costs more.
bool genero_en(std::string_view genero, std::string_view normalizado) {
    for (const auto& [g, p] : patrones_genero())
        if (g == genero) return p.busca(normalizado);
    return Patron("\\b" + herramientas::escapar_patron(genero) + "\\b").busca(normalizado);
}

std::pair<std::vector<std::string>, std::vector<std::string>> genre_laws(const Valor& brief) {
    std::vector<std::string> quiere = lista_textos(brief, "wants");
    // The kind of event counts as a wish: an `event_type` naming a lexicon genre asks for that
    // genre. A missing one adds an empty text, which matches nothing.
    quiere.push_back(brief.obtener("event_type").texto_o(""));
    const std::vector<std::string> want = generos_en(unir(quiere));
    const std::vector<std::string> avoid = generos_en(unir(lista_textos(brief, "avoid")));
    std::vector<std::string> w;
    for (const std::string& g : want)
        if (std::find(avoid.begin(), avoid.end(), g) == avoid.end()) w.push_back(g);
    return {w, avoid};
}

bool has_genre_term(std::string_view text) {
    const std::string n = _norm_text(text);
    for (const auto& [g, p] : patrones_genero())
        if (p.busca(n)) return true;
    return false;
}

// The tests run from strongest to weakest: a forbidden genre drops the artist even when a wanted
// one is tagged too, then a wanted genre accepts, then any other known genre drops.
std::optional<std::string> genre_from_tags(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& want_genres,
                                           const std::vector<std::string>& avoid_genres) {
    // Without tags nothing can be judged, whatever the laws say.
    if (tags.empty()) return std::nullopt;
    std::vector<std::string> ns;
    for (const std::string& t : tags) ns.push_back(_norm_text(t));
    // Whole words within a tag count: "rock" is found in "alternative rock" but not in
    // "rockabilly".
    auto en_artista = [&](const std::string& g) {
        return std::any_of(ns.begin(), ns.end(), [&](const std::string& n) { return genero_en(g, n); });
    };
    for (const std::string& g : avoid_genres)
        if (en_artista(g)) return "drop";
    if (!want_genres.empty()) {
        for (const std::string& g : want_genres)
            if (en_artista(g)) return "ok";
        // No wanted genre matched by now, so a lexicon genre found here is a different one. With
        // "rock" wanted, a tag holding another lexicon genre gives "drop", while tags such as
        // "british" that hold none leave the question open.
        for (std::string_view g : config::GENRE_LEXICON)
            if (en_artista(std::string(g))) return "drop";
        return std::nullopt;
    }
    // Genres were only forbidden and none of them is tagged, which is enough to accept; without
    // any law there is no verdict.
    if (!avoid_genres.empty()) return "ok";
    return std::nullopt;
}

}  // namespace vion::tunelore
