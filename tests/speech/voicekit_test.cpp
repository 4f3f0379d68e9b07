// Transcript word and voice measures, over the edge cases that decide speech.
#include "speech/voicekit.h"

#include <gtest/gtest.h>

using namespace vion;
using herramientas::Valor;
using voicekit::Tramo;

namespace {

Valor seg(double a, double b, const char* t) { return Valor::mapa({{"start", a}, {"end", b}, {"text", t}}); }
Valor tr(std::initializer_list<Valor> segs) { return Valor::mapa({{"segments", Valor::lista(segs)}}); }

}  // namespace

TEST(Voicekit, SinSegmentosOSoloBlancos) {
    // No "segments" key, an empty list and blank texts all count as silence. U+00A0 is blank too,
    // so the 3 s these last two segments cover hold no voice.
    for (const Valor& t : {Valor::mapa(), tr({}), tr({seg(0, 2, "   "), seg(3, 4, "\t\u00a0")})}) {
        EXPECT_EQ(voicekit::words_in_range(t, 0, 100), (std::pair<std::int64_t, std::string>{0, ""}));
        EXPECT_EQ(voicekit::voice_seconds_in_range(t), 0.0);
        EXPECT_TRUE(voicekit::voice_runs(t).empty());
        EXPECT_FALSE(voicekit::longest_run(t).has_value());
        EXPECT_EQ(voicekit::run_text(t, Tramo{0, 10}), "");
        EXPECT_TRUE(voicekit::bloques_de_voz(t).empty());
    }
}

TEST(Voicekit, PalabrasEnRango) {
    const Valor t = tr({seg(4.0, 6.0, "hola mundo")});
    // The segment covers 4 to 6; ranges that only touch one of its ends do not overlap it.
    EXPECT_EQ(voicekit::words_in_range(t, 6.0, 9.0).first, 0);
    EXPECT_EQ(voicekit::words_in_range(t, 0.0, 4.0).first, 0);
    // Any overlap takes the segment whole: half a second out of its two still gives both words.
    EXPECT_EQ(voicekit::words_in_range(t, 5.0, 5.5), (std::pair<std::int64_t, std::string>{2, "hola mundo"}));
    const Valor dos = tr({seg(0, 1, "uno dos"), seg(1, 2, "  "), seg(2, 3, " tres")});
    // Texts are trimmed and joined with one space, the blank one as an empty piece, hence the
    // double space before "tres". The count is 2 + 0 + 1.
    EXPECT_EQ(voicekit::words_in_range(dos, 0, 10), (std::pair<std::int64_t, std::string>{3, "uno dos  tres"}));
}

TEST(Voicekit, SegundosDeVoz) {
    const Valor t = tr({seg(0, 5, "a"), seg(3, 8, "b")});
    const Valor inverso = tr({seg(3, 8, "b"), seg(0, 5, "a")});
    // Shared time counts once, in either order: 0 to 5 and 3 to 8 make 8 seconds, not 10.
    EXPECT_EQ(voicekit::voice_seconds_in_range(t), 8.0);
    EXPECT_EQ(voicekit::voice_seconds_in_range(inverso), 8.0);
    // Clipped to the range, the segments become 2 to 5 and 3 to 6, which together cover 4 seconds.
    EXPECT_EQ(voicekit::voice_seconds_in_range(t, 2, 6), 4.0);
    EXPECT_EQ(voicekit::voice_seconds_in_range(inverso, 2, 6), 4.0);
    EXPECT_EQ(voicekit::voice_seconds_in_range(t, 6, 2), 0.0);
    EXPECT_EQ(voicekit::voice_seconds_in_range(tr({seg(1, 1, "x"), seg(5, 4, "y")})), 0.0);
    EXPECT_EQ(voicekit::voice_seconds_in_range(tr({seg(0, 0.25, "x")})), 0.2);  // ties go to even
}

TEST(Voicekit, TramosContinuosYElMasLargo) {
    using V = std::vector<Tramo>;
    // A gap of 1.5 s still joins two segments; the 1.6 s of the next case splits them.
    EXPECT_EQ(voicekit::voice_runs(tr({seg(0, 2, "a"), seg(3.5, 5, "b")})), (V{{0, 5}}));
    EXPECT_EQ(voicekit::voice_runs(tr({seg(0, 2, "a"), seg(3.6, 5, "b")})), (V{{0, 2}, {3.6, 5}}));
    EXPECT_EQ(voicekit::voice_runs(tr({seg(0, 6, "a"), seg(1, 2, "b")})), (V{{0, 6}}));
    // An end before its start is raised to the start, which leaves a run of no length.
    EXPECT_EQ(voicekit::voice_runs(tr({seg(7, 6, "a")})), (V{{7, 7}}));
    // Both runs last 4 s, and the earlier one wins the tie.
    EXPECT_EQ(voicekit::longest_run(tr({seg(0, 4, "a"), seg(10, 14, "b")})), (Tramo{0, 4}));
    const Valor t = tr({seg(0, 2, "uno"), seg(2, 3, ""), seg(3, 4, "dos"), seg(4, 5, "tres")});
    // "tres" starts just where the run ends, so it is left out.
    EXPECT_EQ(voicekit::run_text(t, Tramo{0, 4}), "uno  dos");
    EXPECT_EQ(voicekit::run_text(t, std::nullopt), "");
}

TEST(Voicekit, Hebreo) {
    // Five words are the least that can pass. These 17 letters in four words fail, while the
    // pointed text below passes with 8 letters in five.
    EXPECT_FALSE(voicekit::is_hebrew_text("שלום לכם חברים יקרים"));
    EXPECT_TRUE(voicekit::is_hebrew_text("שלום לכם חברים יקרים מאוד"));
    // Exactly one letter in five is Hebrew: not more than a fifth.
    EXPECT_FALSE(voicekit::is_hebrew_text("aaaa bbbb cccc dddd אאאא"));
    EXPECT_FALSE(voicekit::is_hebrew_text("1 2 3 , . !"));
    // Vowel points are marks, not letters: they change nothing.
    EXPECT_TRUE(voicekit::is_hebrew_text("שָׁלוֹם a b c d"));
    EXPECT_FALSE(voicekit::is_hebrew_text(Valor()));
    EXPECT_FALSE(voicekit::is_hebrew_text(""));
}

TEST(Voicekit, BloquesDeVoz) {
    using V = std::vector<Tramo>;
    // The silence of 7 s is under the default cooldown of 8, so one block results, widened by a
    // margin of 1 s and held at 0 on the left. The next case has a silence of exactly 8 and
    // splits.
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0, 3, "a"), seg(10, 12, "b")})), (V{{0.0, 13.0}}));
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0, 3, "a"), seg(11, 12, "b")})), (V{{0.0, 4.0}, {10.0, 13.0}}));
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0, 3, "a"), seg(11, 12, "b")}), 8.0, 1.0, 12.5),
              (V{{0.0, 4.0}, {10.0, 12.5}}));
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0.4, 3, "a")})), (V{{0.0, 4.0}}));
    const char* diez = "a b c d e f g h i j";
    const char* doce = "a b c d e f g h i j k l";
    // The last argument is a minimum of words per second: 10 words in 6 s is about 1.67 and falls
    // short, 12 words reach 2.0 exactly and stay. The margin is not part of the 6 s.
    EXPECT_TRUE(voicekit::bloques_de_voz(tr({seg(0, 6, diez)}), 8, 1, std::nullopt, 2.0).empty());
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0, 6, doce)}), 8, 1, std::nullopt, 2.0).size(), 1u);
    EXPECT_TRUE(voicekit::bloques_de_voz(tr({seg(3, 3, "a")}), 8, 1, std::nullopt, 0.5).empty());
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(3, 3, "a")})).size(), 1u);
    // A margin wider than half the cooldown: neighbouring blocks may overlap, both kept.
    EXPECT_EQ(voicekit::bloques_de_voz(tr({seg(0, 1, "a"), seg(5, 6, "b")}), 4.0, 3.0), (V{{0.0, 4.0}, {2.0, 9.0}}));
}

TEST(Voicekit, TiposEquivocadosYCamposQueFaltan) {
    // A null "segments" is an error, while an absent one reads as silence.
    EXPECT_THROW(voicekit::voice_runs(Valor::mapa({{"segments", Valor()}})), std::invalid_argument);
    EXPECT_THROW(voicekit::voice_runs(tr({Valor::mapa({{"start", Valor()}, {"end", 1}, {"text", "a"}})})),
                 std::invalid_argument);
    EXPECT_THROW(voicekit::voice_runs(tr({Valor::mapa({{"start", "0"}, {"end", 1}, {"text", "a"}})})),
                 std::invalid_argument);
    EXPECT_THROW(voicekit::words_in_range(tr({Valor::mapa({{"start", 0}, {"end", 1}, {"text", 3}})}), 0, 5),
                 std::invalid_argument);
    EXPECT_THROW(voicekit::voice_seconds_in_range(Valor::lista()), std::invalid_argument);
    // Absent times default to 0 everywhere but in the voice blocks.
    const Valor sin_fin = tr({Valor::mapa({{"start", 1}, {"text", "a"}})});
    // The absent end reads as 0 and is then raised to the start, 1.
    EXPECT_EQ(voicekit::voice_runs(sin_fin), (std::vector<Tramo>{{1, 1}}));
    EXPECT_THROW(voicekit::bloques_de_voz(sin_fin), std::out_of_range);
    // Of a segment that is not spoken only the text is read.
    EXPECT_TRUE(voicekit::bloques_de_voz(tr({Valor::mapa({{"text", " "}})})).empty());
}
