// The score of every link: brief similarity, metadata, theme, origin and taste.
#include <algorithm>
#include <numeric>

#include "core/config.h"
#include "music/likevault.h"
#include "music/tuneorder.h"
#include "music/tunescout.h"
#include "music/wordvectors.h"

namespace vion::tunescout {

namespace {

// A missing key and a value that is not text both read as an empty string.
std::string texto(const Valor& v, std::string_view k) {
    const Valor* x = v.buscar(k);
    return x && x->es_texto() ? x->como_texto() : std::string();
}

// The first n code points of a text.
std::string cortar(const std::string& s, int n) {
    // The cut never splits a character: after each lead byte the inner loop skips the UTF-8
    // continuation bytes (10xxxxxx). "año" with n = 2 keeps 3 bytes, since ñ takes two.
    std::size_t fin = 0;
    for (int k = 0; fin < s.size() && k < n; ++k) {
        ++fin;
        while (fin < s.size() && (static_cast<unsigned char>(s[fin]) & 0xc0) == 0x80) ++fin;
    }
    return s.substr(0, fin);
}

std::vector<float> vector_de(const Valor& v) {
    std::vector<float> r;
    for (const Valor& x : v.elementos()) r.push_back(static_cast<float>(x.numero_o(0.0)));
    return r;
}

}  // namespace

// Scores each candidate as a weighted sum and returns new entries, best first. A signal that
// cannot be computed (no model, no stored vector, no taste for the id) counts as a neutral 0.5, so
// its absence neither lifts nor sinks a song.
std::vector<Valor> _rank(const std::vector<Valor>& kept, const Valor& brief, const std::map<std::string, double>& taste,
                         const std::optional<std::vector<float>>& tvec) {
    // Taste gets its confident weight only once the confidence for this event type reaches the
    // configured number of likes.
    const bool confiado = likevault::taste_confidence(texto(brief, "event_type")) >= config::TASTE.confident_likes;
    const double w_taste = confiado ? config::MUSIC.taste_weight_confident : config::MUSIC.taste_weight;
    const auto bvec = wordvectors::embed({brief_text(brief)});
    std::optional<wordvectors::Matriz> temas;
    if (!kept.empty()) {
        std::vector<std::string> textos;
        for (const Valor& c : kept) {
            const std::string letra = texto(c, "_lyrics");
            // Without lyrics, the title and channel stand in as the text compared with the theme.
            textos.push_back(cortar(letra.empty() ? texto(c, "title") + " " + texto(c, "channel") : letra,
                                    config::KNOWLEDGE.lyrics_max_chars));
        }
        // Rows come back in input order, so row i belongs to kept[i]; the loop below relies on
        // that.
        temas = wordvectors::embed(textos);
    }
    const Valor* pop = brief.buscar("popularity");
    const std::string popularity = pop && pop->es_texto() ? pop->como_texto() : "any";
    std::vector<Valor> r;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Valor& c = kept[i];
        const Valor emb = c.obtener("_emb");
        // A stored vector must have the length of the brief's row, since cos throws on two
        // lengths.
        const double brief_sim = bvec && emb.es_lista() ? wordvectors::cos((*bvec)[0], vector_de(emb)) : 0.5;
        const double metadata =
            tuneorder::metadata_score(c, config::MUSIC.min_song_duration, config::MUSIC.max_song_duration, popularity);
        const double origin = config::MUSIC.origin_weights[texto(c, "origin")];
        const auto t = taste.find(texto(c, "id"));
        const double gusto = t == taste.end() ? 0.5 : t->second;
        const double theme = tvec && temas ? wordvectors::cos(*tvec, (*temas)[i]) : 0.5;
        // With brief_sim 0.8, metadata 0.5 and origin 1.0, the fixed weights give 0.28 + 0.1 + 0.2
        // = 0.58, before theme and taste are added.
        const double score = 0.35 * brief_sim + 0.2 * metadata + config::KNOWLEDGE.theme_weight * theme +
                             0.2 * origin + w_taste * gusto;
        Valor l = Valor::mapa();
        // Only these keys are carried over, so the working fields _emb and _lyrics stay out of the
        // result.
        for (const char* k : {"id", "title", "channel", "duration", "view_count", "url", "origin"}) l[k] = c.obtener(k);
        l["score"] = herramientas::redondear(score, 3);
        l["score_parts"] = Valor::mapa({{"brief_sim", herramientas::redondear(brief_sim, 3)},
                                        {"metadata", herramientas::redondear(metadata, 3)},
                                        {"theme", herramientas::redondear(theme, 3)},
                                        {"origin", origin},
                                        {"taste", herramientas::redondear(gusto, 3)}});
        r.push_back(l);
    }
    // The comparison uses the rounded score: 0.7312 and 0.7308 are both 0.731, and the stable sort
    // then leaves them in the order of kept.
    std::stable_sort(r.begin(), r.end(), [](const Valor& a, const Valor& b) {
        return a["score"].como_real() > b["score"].como_real();
    });
    return r;
}

}  // namespace vion::tunescout
