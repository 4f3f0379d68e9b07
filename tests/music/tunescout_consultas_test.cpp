// The searches and sentences of a brief: the worked examples and edge cases.
#include <gtest/gtest.h>

#include "music/tunescout.h"

namespace vion::tunescout {
namespace {

using V = std::vector<std::string>;

// Turns literal texts into the list value that a brief holds under "wants".
Valor lista(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

TEST(TunescoutConsultas, EjemploHebreo) {
    // The wishes are long Spanish phrases that shrink to English search words: the first becomes
    // "emotional instrumental orchestral", the second "party upbeat" and the third "dance happy".
    const Valor brief = Valor::mapa({{"event_type", "bar mitzva"},
                                     {"wants", lista({"Profundamente emotiva. Con parte instrumental de orquesta",
                                                      "fiesta movida", "bailable y alegre"})},
                                     {"language", "hebreo"},
                                     {"popularity", "hits"}});
    // Order counts in this comparison. Each wish gives two searches, one with the Hebrew word that
    // goes with "hits" and one with the event and language; broader combinations follow.
    EXPECT_EQ(build_queries_v2(brief),
              (V{"emotional instrumental orchestral להיטים", "emotional instrumental orchestral bar mitzva hebrew",
                 "party upbeat להיטים", "party upbeat bar mitzva hebrew", "dance happy להיטים",
                 "dance happy bar mitzva hebrew", "bar mitzva להיטים", "emotional instrumental orchestral hebrew hits",
                 "להיטים", "hebrew music להיטים", "bar mitzva hebrew song",
                 "emotional instrumental orchestral hebrew official video"}));
    // The sentence keeps the wishes as the user wrote them, not the shortened words used for
    // searching.
    EXPECT_EQ(brief_text(brief),
              "canción Profundamente emotiva. Con parte instrumental de orquesta, fiesta movida, bailable y alegre "
              "para bar mitzva hebreo");
    EXPECT_EQ(_theme_text("bar mitzva"), "espiritual religioso judío tradición bendición familia orgullo");
}

TEST(TunescoutConsultas, EjemploEspanol) {
    const Valor brief = Valor::mapa({{"event_type", ""},
                                     {"wants", lista({"Algo tranquilo y romántico", "música de los 80 para bailar",
                                                      "tranquilo, romántico"})},
                                     {"language", "español"},
                                     {"era", "80s"},
                                     {"vocal", "instrumental"}});
    // The empty event is searched as "wedding". The third wish shortens to "calm romantic" just
    // like the first, so its searches would be repeats and appear only once.
    EXPECT_EQ(build_queries_v2(brief),
              (V{"calm romantic canciones", "calm romantic wedding spanish", "80 dance canciones",
                 "80 dance wedding spanish", "wedding spanish song", "calm romantic spanish official video",
                 "canciones 80s", "wedding canciones", "calm romantic 80s song", "wedding 80s music spanish",
                 "calm romantic instrumental wedding"}));
    // Here the empty event stays empty, which leaves two blanks after "para". Only a brief without
    // the key gets "wedding" in this sentence.
    EXPECT_EQ(brief_text(brief),
              "canción Algo tranquilo y romántico, música de los 80 para bailar, tranquilo, romántico instrumental "
              "para  español 80s");
    EXPECT_EQ(_theme_text(""), "celebración familiar");
}

TEST(TunescoutConsultas, CasosBorde) {
    EXPECT_EQ(build_queries_v2(Valor::mapa()), (V{"wedding song", "wedding official video"}));
    EXPECT_EQ(build_queries_v2(Valor::mapa({{"popularity", "hits"}})),
              (V{"wedding hits", "wedding song", "wedding official video"}));
    // The wish is trimmed, and words without a translation are searched as they stand.
    EXPECT_EQ(build_queries_v2(Valor::mapa({{"wants", lista({" muy bien "})}})),
              (V{"muy bien songs", "muy bien wedding", "wedding song", "muy bien official video"}));
    // An unknown language is likewise kept in its own spelling.
    EXPECT_EQ(build_queries_v2(Valor::mapa({{"language", "catalán"}})),
              (V{"wedding catalán song", "wedding catalán official video", "catalán songs wedding", "wedding songs"}));
    // A fourth wish is ignored; blank wishes do not count.
    const auto q = build_queries_v2(Valor::mapa({{"wants", lista({"uno", "  ", "dos", "tres", "cuatro"})}}));
    EXPECT_EQ(std::vector<std::string>(q.begin(), q.begin() + 6),
              (V{"uno songs", "uno wedding", "dos songs", "dos wedding", "tres songs", "tres wedding"}));
    // Pairs of a wish and its short form. Small words such as "y de la" go, three forms of one
    // idea give a single "emotional", and five words yield four. Text without a translation still
    // loses its accents or Hebrew vowel points, as in "románticas" and the pointed Hebrew example.
    const std::pair<const char*, const char*> compactos[] = {
        {"románticas", "romanticas"},
        {"emotiva alegre suave lenta epica", "emotional happy soft slow"},
        {"emotiva emotivo emocional", "emotional"},
        {"amor", "love"},
        {"Acústica y de la guitarra", "acoustic guitar"},
        {"שִׁירִים שמחים", "שירים שמחים"},
        {"  muy bien ", "muy bien"},
    };
    for (const auto& [in, out] : compactos) EXPECT_EQ(_compact_want(in), out) << in;
    // Two themes fit this text, and the birthday one wins over that of the quinceañera, which is
    // checked on its own below.
    EXPECT_EQ(_theme_text("Cumpleaños de quinceañera"), "celebración alegría amigos fiesta feliz");
    EXPECT_EQ(_theme_text("Bar Mitzvah"), "espiritual religioso judío tradición bendición familia orgullo");
    // Capitals and a missing tilde do not prevent the match.
    EXPECT_EQ(_theme_text("QUINCEANERA"), "celebración juventud familia alegría fiesta");
    // An event without a theme of its own is returned unchanged.
    EXPECT_EQ(_theme_text("graduación"), "graduación");
    EXPECT_EQ(brief_text(Valor::mapa()), "canción  para wedding");
    // Wishes enter the sentence untrimmed, so the blanks around "suave" show up as double spaces.
    EXPECT_EQ(brief_text(Valor::mapa({{"wants", lista({" suave "})}, {"event_type", "boda"}})),
              "canción  suave  para boda");
}

}  // namespace
}  // namespace vion::tunescout
