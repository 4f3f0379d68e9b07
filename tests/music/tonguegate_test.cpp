/*
 * Checks how a language wish typed as free text becomes a filter, and how that filter judges
 * search results and lyrics. resolve yields an optional language, and matches and lyrics_lang_ok
 * both take it, an empty one letting the candidate pass. A language with its own alphabet is
 * checked by its letters; for Spanish, matches relies on the similarity figure and lyrics_lang_ok
 * on counts of common words. The tests share no state and can run in any order.
 */
#include "music/tonguegate.h"

#include <gtest/gtest.h>

#include "core/herramientas.h"

namespace vion::tonguegate {
namespace {

using herramientas::Valor;

TEST(Tonguegate, ResolveTextosSinFiltroYAlias) {
    // Blanks around the text and letter case are ignored before it is compared with the words that
    // mean no filter.
    for (const char* s : {"", "   ", "Todos", " NO IMPORTA ", "any"}) EXPECT_FALSE(resolve(s)) << s;
    const auto he = resolve("HEBREO");
    ASSERT_TRUE(he);
    EXPECT_EQ(*he->code, "he");
    EXPECT_EQ(he->term, "hebrew");
    EXPECT_EQ(he->script->first, U'\u0590');
    EXPECT_EQ(he->script->second, U'\u05FF');
    EXPECT_TRUE(he->known);
    EXPECT_EQ(he->native->first, "להיטים");
    EXPECT_EQ(he->native->second, "שירים");
    EXPECT_EQ(resolve("he")->a_valor(), he->a_valor());
    EXPECT_EQ(herramientas::json_texto(he->a_valor()),
              "{\"code\": \"he\", \"term\": \"hebrew\", \"script\": [\"\\u0590\", \"\\u05ff\"], \"known\": true, "
              "\"native\": [\"\\u05dc\\u05d4\\u05d9\\u05d8\\u05d9\\u05dd\", \"\\u05e9\\u05d9\\u05e8\\u05d9\\u05dd\"]}");
    const auto yi = resolve("ÍDISH");
    EXPECT_EQ(*yi->code, "yi");
    EXPECT_FALSE(yi->native);
    // An unlisted language is still a filter, unlike the texts above: the term keeps its capital
    // and accent, only trimmed, and has no code or alphabet.
    const auto ca = resolve("  Catalán ");
    EXPECT_FALSE(ca->code);
    EXPECT_EQ(ca->term, "Catalán");
    EXPECT_FALSE(ca->known);
    EXPECT_FALSE(ca->script);
    EXPECT_FALSE(resolve("música en español")->known);
    // A decomposed accent is another text.
    EXPECT_FALSE(resolve("ingle\xcc\x81s")->known);
    EXPECT_EQ(*resolve("Español")->code, "es");
    EXPECT_EQ(*resolve("castellano")->code, "es");
}

TEST(Tonguegate, AlfabetoYSimilitud) {
    // Both ends of the range belong to it, and one letter inside is enough.
    EXPECT_TRUE(has_script("\u05FF", {U'\u0590', U'\u05FF'}));
    EXPECT_TRUE(has_script("x\u0400", {U'\u0400', U'\u04FF'}));
    EXPECT_FALSE(has_script("", {U'\u0400', U'\u04FF'}));
    const auto he = resolve("hebreo");
    // The title is all Latin; the Hebrew channel name alone carries the match.
    EXPECT_TRUE(matches(Valor::mapa({{"title", "Shalom song"}, {"channel", "ערוץ"}}), he));
    EXPECT_FALSE(matches(Valor::mapa(), he));
    const auto es = resolve("español");
    EXPECT_TRUE(matches(Valor::mapa(), es));
    // The similarity threshold is inclusive: 0.45 passes and 0.4499 does not.
    EXPECT_TRUE(matches(Valor::mapa(), es, 0.45));
    EXPECT_FALSE(matches(Valor::mapa(), es, 0.4499));
    EXPECT_TRUE(matches(Valor::mapa(), std::nullopt, 0.0));
}

// The space after each word, the last included, keeps joined pieces from fusing into one word.
std::string repetir(const std::string& palabra, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += palabra + " ";
    return r;
}

TEST(Tonguegate, LetrasPorPalabrasVacias) {
    const auto es = resolve("español");
    // 19 English words: too little to judge.
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 19), es));
    // 8 English hits against 3, 4 and 0 Spanish hits, with filler words to pass 20.
    const std::string relleno = repetir("zzz", 12);
    EXPECT_FALSE(lyrics_lang_ok(repetir("the", 8) + repetir("yo", 3) + relleno, es));
    // Four Spanish hits, half of the eight English ones, are enough; three are not.
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 8) + repetir("yo", 4) + relleno, es));
    EXPECT_FALSE(lyrics_lang_ok(repetir("the", 8) + relleno, es));
    // Seven foreign hits do not reject, even with 31 words and no Spanish hit.
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 7) + relleno + relleno, es));
    // Russian lyrics must hold Cyrillic, however short.
    EXPECT_FALSE(lyrics_lang_ok("only latin letters", resolve("ruso")));
    EXPECT_TRUE(lyrics_lang_ok("любовь", resolve("ruso")));
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 30), resolve("catalán")));
    EXPECT_TRUE(lyrics_lang_ok("", es));
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 30), std::nullopt));
}

TEST(Tonguegate, LetrasNormalizadas) {
    const auto fr = resolve("francés");
    // corazón counts as corazon (Spanish), cœur does not become coeur.
    EXPECT_FALSE(lyrics_lang_ok(repetir("corazón", 8) + repetir("zzz", 12), fr));
    EXPECT_TRUE(lyrics_lang_ok(repetir("cœur", 8) + repetir("corazón", 8) + repetir("zzz", 12), resolve("español")));
    const auto it = resolve("italiano");
    EXPECT_FALSE(lyrics_lang_ok(repetir("não você", 4) + repetir("zzz", 12), it));
    // Eight Italian hits now stand against the eight Portuguese ones that failed the text above.
    EXPECT_TRUE(lyrics_lang_ok(repetir("perché più", 4) + repetir("não você", 4) + repetir("zzz", 12), it));
    // don't with the ASCII apostrophe is one word; with U+2019 it is two: 18 words against 28.
    const auto es = resolve("español");
    EXPECT_TRUE(lyrics_lang_ok(repetir("the", 8) + repetir("don't", 10), es));
    EXPECT_FALSE(lyrics_lang_ok(repetir("the", 8) + repetir("don\u2019t", 10), es));
}

}  // namespace
}  // namespace vion::tonguegate
