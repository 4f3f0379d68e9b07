/*
 * Checks how song entries from a search are scored and cut down to a ranked shortlist.
 * metadata_score turns views, duration and channel into one number, while is_bad_version and
 * is_official judge only the title and channel texts. shortlist drops repeated ids, bad versions,
 * avoided words and durations out of range, then puts the better scored or more similar entries
 * first. The tests build their entries with entrada and share no state.
 */
#include "music/tuneorder.h"

#include <gtest/gtest.h>

namespace vion::tuneorder {
namespace {

using herramientas::Valor;

Valor entrada(const std::string& title, const std::string& channel, double views, double dur) {
    // The title doubles as the id, so entries with different titles count as different songs until
    // a test overwrites or erases the id.
    return Valor::mapa({{"id", title}, {"title", title}, {"channel", channel}, {"view_count", views}, {"duration", dur}});
}

TEST(Tuneorder, Puntajes) {
    EXPECT_EQ(metadata_score(Valor::mapa(), 90, 480), 0.0);
    const Valor oficial = entrada("Song", "Some Artist - Topic", 1000000, 200);
    EXPECT_DOUBLE_EQ(metadata_score(oficial, 90, 480, "any"), 0.95);
    // The same million views earn less under "discover" than under "any".
    EXPECT_DOUBLE_EQ(metadata_score(oficial, 90, 480, "discover"), 0.8571);
    EXPECT_DOUBLE_EQ(metadata_score(entrada("Song", "Some Artist - Topic", 99999, 150), 90, 480, "discover"), 1.0);
    // The values fit 0.05 × log10(views + 1), rounded to four decimals, plus 0.15 for a duration
    // within 90 to 480: 5000 views give 0.1850, hence 0.335 at 400 and 0.185 at 500, while 4999
    // views give 0.1849.
    EXPECT_DOUBLE_EQ(metadata_score(entrada("Song", "x", 5000, 400), 90, 480), 0.335);
    EXPECT_DOUBLE_EQ(metadata_score(entrada("Song", "x", 5000, 500), 90, 480), 0.185);
    EXPECT_DOUBLE_EQ(metadata_score(entrada("Song", "SomeVEVO", 50000000, 300.5), 90, 480), 0.85);
    // Numbers may come as numeric texts; anything else is no number.
    EXPECT_DOUBLE_EQ(metadata_score(Valor::mapa({{"view_count", "4999"}, {"duration", "400"}}), 90, 480), 0.3349);
    EXPECT_THROW(metadata_score(Valor::mapa({{"duration", "larga"}}), 90, 480), std::invalid_argument);
}

TEST(Tuneorder, VersionesMalasYOficiales) {
    for (const char* t : {"Song Title (Live)", "Song - Sped Up", "spedup", "sped-up", "8D audio", "1 Hour Loop",
                          "Reacción", "REACCIÓN en vivo"})
        EXPECT_TRUE(is_bad_version(t, "")) << t;
    // "Oliver" and "Delivery" contain the letters "live", so the term has to match as a whole
    // word.
    for (const char* t : {"Oliver", "Delivery", "Livestream-free song"}) EXPECT_FALSE(is_bad_version(t, "")) << t;
    EXPECT_TRUE(is_bad_version("Anything", "Sing King Karaoke"));

    EXPECT_TRUE(is_official("x", "Some Artist - Topic"));
    EXPECT_TRUE(is_official("x", "SomeArtistVEVO"));
    for (const char* t : {"A - B (Official Music Video)", "Official HD Video", "Official Lyric Video", "Video Oficial",
                          "Officiel"})
        EXPECT_TRUE(is_official(t, "")) << t;
    // The leading word boundary: an unofficial upload is not official.
    EXPECT_FALSE(is_official("Unofficial Audio", ""));
    EXPECT_TRUE(is_official("Artist Name - Song", "  artist name "));
    EXPECT_TRUE(is_official("Artist Name", "artist name"));
    EXPECT_FALSE(is_official("Artist Name Song", "artist name"));
    // An empty title equals an empty channel, and that match must not make the entry official.
    EXPECT_FALSE(is_official("", ""));
}

TEST(Tuneorder, Preseleccion) {
    const Valor a = entrada("Song A", "x", 1000, 200);
    const Valor b = entrada("Song B", "x", 100000, 200);
    Valor sin_id = entrada("Song C", "x", 10, 200);
    sin_id.borrar("id");
    Valor sin_id2 = entrada("Song D", "x", 10000000, 200);
    sin_id2.borrar("id");
    Valor repetido = entrada("Song A (Live)", "x", 1, 200);
    repetido["id"] = "Song B";
    auto r = shortlist({a, b, repetido, sin_id, sin_id2}, 10, 90, 480);
    // Entries without an id share one key: sin_id stays and sin_id2 goes, although its ten million
    // views would outrank the others. repetido goes because b already took its id.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].mismo(b));
    EXPECT_TRUE(r[1].mismo(a));
    EXPECT_TRUE(r[2].mismo(sin_id));
    // The first of an id that fails hides the second.
    Valor vivo = entrada("Song (Live)", "x", 1, 200);
    Valor bueno = entrada("Song", "x", 1, 200);
    bueno["id"] = vivo["id"];
    EXPECT_TRUE(shortlist({vivo, bueno}, 5, 90, 480).empty());
    EXPECT_TRUE(shortlist({a, b}, 0, 90, 480).empty());
    EXPECT_TRUE(shortlist({}, 3, 90, 480).empty());
    ASSERT_EQ(shortlist({a, b}, 1, 90, 480).size(), 1u);
    // Ties keep the input order; the similarity lifts an entry.
    const Valor a2 = entrada("Song A2", "x", 1000, 200);
    r = shortlist({a, a2}, 2, 90, 480);
    EXPECT_TRUE(r[0].mismo(a));
    r = shortlist({a, a2}, 2, 90, 480, {}, [&](const Valor& e) { return e.mismo(a2) ? 0.4 : 0.0; });
    EXPECT_TRUE(r[0].mismo(a2));
    // Avoid terms: blanks-only dropped, substrings of the lower-cased title, spaces kept.
    const Valor piano = entrada("Song - Piano Version", "x", 1, 200);
    const Valor ft = entrada("Song ft Guest", "x", 1, 200);
    const Valor feat = entrada("Songft", "x", 1, 200);
    // " ft " finds "Song ft Guest" but not "Songft", which is why its blanks matter.
    r = shortlist({piano, ft, feat}, 5, 90, 480, std::vector<std::string>{"Piano", "  ", " ft "});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].mismo(feat));
    // Duration bounds are inclusive.
    EXPECT_EQ(shortlist({entrada("a", "x", 1, 90), entrada("b", "x", 1, 480), entrada("c", "x", 1, 89.5)}, 5, 90, 480)
                  .size(),
              2u);
}

}  // namespace
}  // namespace vion::tuneorder
