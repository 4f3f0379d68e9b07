// The laws of a brief and the artist and track of a title: the worked examples.
#include <gtest/gtest.h>

#include "music/tunelore.h"

namespace vion::tunelore {
namespace {

// Builds a Valor list of texts in the order given.
Valor lista(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

TEST(TuneloreLeyes, LeyesDeVoz) {
    // Four of the ten entries are taken as voice laws: "voces femeninas", "Hombre cantando",
    // "Female singer, male choir" and "MAN". Words are matched whole, so the "man" inside "human
    // voice" does not count.
    const Valor brief = Valor::mapa({{"avoid", lista({"voces femeninas", "nada de reggaetón", "Hombre cantando",
                                                      "Female singer, male choir", "women", "sin trompetas", "MAN",
                                                      "mariachi", "feminine touch", "human voice"})}});
    const auto [laws, resto] = vocal_gender_laws(brief);
    EXPECT_EQ(laws, (std::set<std::string>{"no_female", "no_male"}));
    // What is not a voice law is handed back for other uses, with its order and spelling
    // unchanged, accents included.
    EXPECT_EQ(resto, (std::vector<std::string>{"nada de reggaetón", "women", "sin trompetas", "mariachi",
                                               "feminine touch", "human voice"}));
    // A brief without "avoid" gives two empty results and no error.
    const auto [vacias, nada] = vocal_gender_laws(Valor::mapa());
    EXPECT_TRUE(vacias.empty());
    EXPECT_TRUE(nada.empty());
}

TEST(TuneloreLeyes, TextoNormalizado) {
    // Lower-casing comes before the compatibility decomposition that strips accents. That is why
    // "ℌola" keeps its capital: ℌ has no lower case of its own and turns into H only afterwards.
    // The letters ß and ł do not decompose and stay, and outer spaces are not trimmed.
    const std::pair<const char*, const char*> casos[] = {
        {"Canción ÑANDÚ", "cancion nandu"}, {"ＦＩＥＳＴＡ", "fiesta"}, {"\xef\xac\x81n", "fin"},
        {"x²", "x2"},                       {"Straße", "straße"},   {"ŁÓDŹ", "łodz"},
        {"ℌola", "Hola"},                   {"  Pop  ", "  pop  "}, {"", ""},
    };
    for (const auto& [in, out] : casos) EXPECT_EQ(_norm_text(in), out) << in;
}

TEST(TuneloreLeyes, LeyesDeGenero) {
    auto [w, a] = genre_laws(Valor::mapa({{"wants", lista({"Cumbia y SALSA para bailar", "algo de rock"})},
                                          {"event_type", "boda"},
                                          {"avoid", lista({"nada de reggaetón", "sin rock pesado"})}}));
    // The result follows the function's own genre order and not the brief's, so salsa comes before
    // cumbia. Rock is both wanted and avoided, and avoiding wins: it is removed from the wanted
    // list.
    EXPECT_EQ(w, (std::vector<std::string>{"salsa", "cumbia"}));
    EXPECT_EQ(a, (std::vector<std::string>{"reggaeton", "rock"}));
    std::tie(w, a) = genre_laws(Valor::mapa({{"wants", lista({"hip-hop", "Hip Hop", "k-pop", "trap latino"})}}));
    // "hip-hop" and "Hip Hop" are one genre and appear once, and "k-pop" counts as pop because the
    // hyphen separates words.
    EXPECT_EQ(w, (std::vector<std::string>{"trap", "hip hop", "pop"}));
    EXPECT_TRUE(a.empty());
    std::tie(w, a) = genre_laws(Valor::mapa());
    EXPECT_TRUE(w.empty() && a.empty());

    // Terms match as whole words after normalising: the accent in "Reggaetón" does not matter,
    // "pop-rock" contains a term, "popular" and "trapeo" do not.
    EXPECT_TRUE(has_genre_term("Reggaetón viejo"));
    EXPECT_FALSE(has_genre_term("popular"));
    EXPECT_TRUE(has_genre_term("pop-rock"));
    EXPECT_FALSE(has_genre_term("trapeo"));
    EXPECT_FALSE(has_genre_term(""));
}

TEST(TuneloreLeyes, GeneroDeEtiquetas) {
    using V = std::vector<std::string>;
    // An empty verdict means the tags do not decide. An avoided genre drops the song even beside a
    // wanted one. A wanted genre gives "ok"; if it is absent, another known genre such as rock
    // gives "drop", while vague tags like "latin" leave it open. With nothing wanted, tags free of
    // the avoided genre give "ok", and with no laws at all there is no verdict.
    const struct {
        V tags, want, avoid;
        std::optional<std::string> verdict;
    } casos[] = {
        {{}, {"salsa"}, {}, std::nullopt},
        {{"Salsa", "latin"}, {"salsa"}, {"reggaeton"}, "ok"},
        {{"reggaetón"}, {"salsa"}, {"reggaeton"}, "drop"},
        {{"salsa", "reggaeton"}, {"salsa"}, {"reggaeton"}, "drop"},
        {{"rock", "spanish"}, {"salsa"}, {}, "drop"},
        {{"latin", "spanish"}, {"salsa"}, {}, std::nullopt},
        {{"latin"}, {}, {"reggaeton"}, "ok"},
        {{"latin"}, {}, {}, std::nullopt},
        {{"pop rock"}, {"pop"}, {}, "ok"},
        {{"k-pop"}, {"kpop"}, {}, "drop"},
    };
    for (const auto& c : casos) EXPECT_EQ(genre_from_tags(c.tags, c.want, c.avoid), c.verdict) << c.tags.size();
}

TEST(TuneloreTitulos, ArtistaYPista) {
    using V = std::vector<std::string>;
    // Bracketed text goes first, then the title is split at " - " with its spaces. The first and
    // last pieces become candidates and the last is the track; a middle piece is dropped. The
    // channel follows as a further candidate, without its " - Topic" ending and unless it repeats
    // one, ignoring case. An en dash or a hyphen without spaces does not split. A bracket ends at
    // the first closing one, so nested brackets leave a ")" behind, and an unclosed bracket stays.
    const struct {
        std::optional<std::string> title, channel, uploader;
        V cands;
        std::optional<std::string> track;
    } casos[] = {
        {"Luna Roja - Mar Abierto (Video Oficial)", "LunaRojaOficial", {}, {"Luna Roja", "Mar Abierto", "LunaRojaOficial"},
         "Mar Abierto"},
        {"Mar Abierto", "Luna Roja - Topic", {}, {"Luna Roja"}, "Mar Abierto"},
        {"Luna Roja (feat. Sol) - Mar Abierto [Remix]", "Luna Roja - Topic ", {}, {"Luna Roja", "Mar Abierto"},
         "Mar Abierto"},
        {"[HD] Luna Roja - Mar Abierto [Letra]", "Canal de Musica", {}, {"Luna Roja", "Mar Abierto", "Canal de Musica"},
         "Mar Abierto"},
        {"Luna Roja - Mar Abierto - En Vivo", "", {}, {"Luna Roja", "En Vivo"}, "En Vivo"},
        {"Luna Roja - Mar Abierto", "luna roja", {}, {"Luna Roja", "Mar Abierto"}, "Mar Abierto"},
        {"Luna Roja -  - Mar Abierto", "A", {}, {"Luna Roja", "Mar Abierto", "A"}, "Mar Abierto"},
        {"(Video Oficial)", "Luna Roja", {}, {"Luna Roja"}, std::nullopt},
        {"Luna Roja – Mar Abierto", "Canal", {}, {"Canal"}, "Luna Roja – Mar Abierto"},
        {"Luna Roja-Mar Abierto", "Luna Roja-Topic", {}, {"Luna Roja-Topic"}, "Luna Roja-Mar Abierto"},
        {"Mar Abierto (En Vivo (2019)) - Luna Roja", {}, "Subidor", {"Mar Abierto )", "Luna Roja", "Subidor"},
         "Luna Roja"},
        {"Mar Abierto (En Vivo - Luna Roja", "x", {}, {"Mar Abierto (En Vivo", "Luna Roja", "x"}, "Luna Roja"},
        {"", "- Topic", {}, {}, std::nullopt},
        {{}, {}, {}, {}, std::nullopt},
    };
    for (const auto& c : casos) {
        Valor e = Valor::mapa();
        // Fields are set only when the row has them, so an absent key and an empty text are
        // separate cases. The uploader stands in where the channel is absent.
        if (c.title) e["title"] = *c.title;
        if (c.channel) e["channel"] = *c.channel;
        if (c.uploader) e["uploader"] = *c.uploader;
        const auto [cands, track] = parse_artist_track(e);
        EXPECT_EQ(cands, c.cands) << c.title.value_or("(absent)");
        EXPECT_EQ(track, c.track) << c.title.value_or("(absent)");
    }
}

}  // namespace
}  // namespace vion::tunelore
