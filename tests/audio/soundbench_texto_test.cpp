// Anchoring by transcript text: the words, the n-gram index and the coherence of the shared phrases.
#include <gtest/gtest.h>

#include "audio/soundbench/interno.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;
using Palabras = std::vector<std::string>;

TEST(SoundbenchTexto, Palabras) {
    EXPECT_EQ(sb::_tokens(Valor("Canción final")), sb::_tokens(Valor("cancion FINAL")));
    EXPECT_EQ(sb::_tokens(Valor("Canción final")), (Palabras{"cancion", "final"}));
    EXPECT_EQ(sb::_tokens(Valor("don't")), (Palabras{"don", "t"}));
    EXPECT_EQ(sb::_tokens(Valor("en 2024, a_b-c ²")), (Palabras{"en", "2024", "a_b", "c", "²"}));
    EXPECT_EQ(sb::_tokens(Valor("¡MAZAL TOV! שָׁלוֹם")), (Palabras{"mazal", "tov", "שלום"}));
    EXPECT_TRUE(sb::_tokens(Valor()).empty());
    EXPECT_TRUE(sb::_tokens(Valor(" ... ")).empty());
    EXPECT_EQ(sb::_ventanas({"a", "b", "c", "d"}, 3), (std::vector<Palabras>{{"a", "b", "c"}, {"b", "c", "d"}}));
    EXPECT_TRUE(sb::_ventanas({"a", "b"}, 3).empty());
}

TEST(SoundbenchTexto, Indice) {
    const auto i = sb::_ngramas(json_leer(R"([[1, "uno dos tres uno dos tres"], [5.5, "yes yes yes"], [7, "to the to"],
                                              [9, "Uno dos TRES"], [11, null], [12, "dos"]])"));
    const std::string k = std::string("uno") + '\x1f' + "dos" + '\x1f' + "tres";
    ASSERT_TRUE(i.count(k));
    EXPECT_EQ(i.at(k), (std::vector<double>{1.0, 1.0, 9.0}));
    EXPECT_EQ(i.size(), 3u);  // uno dos tres, dos tres uno, tres uno dos
    EXPECT_TRUE(sb::_ngramas(json_leer(R"([[0, "a b"], [1, "yes yes yes"]])")).empty());
}

// A camera clip saying the phrases of the recording; the recording started 100 s after the clip.
Valor frases(const std::vector<std::pair<double, std::string>>& v) {
    Valor l = Valor::lista();
    for (const auto& [t, s] : v) l.agregar(Valor::lista({t, s}));
    return l;
}

TEST(SoundbenchTexto, Coherencia) {
    const Valor pro = frases({{10.0, "alfa beta gama"}, {20.0, "delta epsilon zeta"}, {30.0, "eta theta iota"},
                              {40.0, "kappa lambda mu"}, {50.0, "nu xi omicron"}});
    const double t0 = 1000.0;
    // Clip A: four phrases at exactly the same start (1000 + t - (t - 100)... the recording starts at 900 + 10).
    const Valor a = frases({{0.0, "alfa beta gama"}, {10.0, "delta epsilon zeta"}, {20.0, "eta theta iota"},
                            {33.0, "kappa lambda mu"}, {500.0, "nu xi omicron"}});
    // Clip B: only three phrases; clip C: four pairs of three phrases (one said twice).
    const Valor b = frases({{0.0, "alfa beta gama"}, {10.0, "delta epsilon zeta"}, {20.0, "eta theta iota"}});
    const Valor c = frases({{0.0, "alfa beta gama"}, {10.0, "delta epsilon zeta"}, {20.0, "eta theta iota"},
                            {0.0, "alfa beta gama"}});
    Valor trans = Valor::mapa({{"/c/A", a}, {"/c/B", b}, {"/c/C", c}, {"/c/sin_inicio", a}, {"/c/vacio", Valor::lista()}});
    const std::map<std::string, double> tiempos = {
        {"/c/A", t0}, {"/c/B", t0}, {"/c/C", t0}, {"/c/vacio", t0}};
    const Valor r = sb::anclar_por_texto(pro, trans, tiempos);
    // A: pairs at 990, 990, 990, 993 and 1450; median 990; 993 lies exactly 3 s away and counts; the far one does
    // not enter the fine epoch.
    EXPECT_EQ(r, json_leer(R"([[990.0, 4, "/c/A"]])"));
    // A clip start of 0 is a start; two clips of equal count keep their order.
    trans = Valor::mapa({{"/c/Z", a}, {"/c/A", a}});
    const Valor dos = sb::anclar_por_texto(pro, trans, {{"/c/Z", 0.0}, {"/c/A", t0}});
    EXPECT_EQ(dos, json_leer(R"([[-10.0, 4, "/c/Z"], [990.0, 4, "/c/A"]])"));
    EXPECT_EQ(sb::anclar_por_texto(frases({{0.0, "a b"}}), trans, tiempos), Valor::lista());
    EXPECT_EQ(sb::anclar_por_texto(pro, Valor(), tiempos), Valor::lista());
}

TEST(SoundbenchTexto, FrasesPorLaHoraDeCadaPalabra) {
    // The recorder's voice detection heard the toast as one long segment, the camera's as one per sentence: timed by
    // their segments' starts, every phrase after the first sentence would put the recording later by how far into
    // the long segment it is said. Timed by their words, all agree on the true start (the camera's second 0 at the
    // recorder's 3.7 s).
    const std::string s1 = "good evening everyone thank you", s2 = "my name is daniel and", s3 = "we built a boat";
    auto palabras = [](double desde, int n, double paso = 0.4) {
        Valor w = Valor::lista();
        for (int i = 0; i < n; ++i) w.agregar(desde + paso * i);
        return w;
    };
    // Recorder: one segment from 15.7 s; the sentences at 15.7, 20.7 and 26.7 s.
    Valor ws = Valor::lista();
    for (const auto& [t, n] : {std::pair{15.7, 5}, std::pair{20.7, 5}, std::pair{26.7, 4}}) {
        const Valor w = palabras(t, n);
        for (const Valor& x : w.elementos()) ws.agregar(x);
    }
    const Valor pro = Valor::lista({Valor::lista({15.7, s1 + " " + s2 + " " + s3, ws})});
    const double t0 = 1000.0;
    // Camera: the same sentences at its 12.0, 17.0 and 23.0 s; the recording started at 1000 + 12.0 - 15.7.
    const Valor con_palabras = Valor::lista({Valor::lista({12.0, s1, palabras(12.0, 5)}),
                                             Valor::lista({17.0, s2, palabras(17.0, 5)}),
                                             Valor::lista({23.0, s3, palabras(23.0, 4)})});
    const Valor sin_palabras = Valor::lista({Valor::lista({12.0, s1}), Valor::lista({17.0, s2}), Valor::lista({23.0, s3})});
    // Without the camera's word times its phrases are timed by their sentences: off by under a sentence's length.
    for (const auto& [cam, tol] : {std::pair{con_palabras, 1e-9}, std::pair{sin_palabras, 0.5}}) {
        const Valor r = sb::anclar_por_texto(pro, Valor::mapa({{"/c/A", cam}}), {{"/c/A", t0}});
        ASSERT_EQ(r.tamano(), 1u);
        EXPECT_NEAR(r[0][0].como_real(), t0 + 12.0 - 15.7, tol);
        EXPECT_EQ(r[0][1], Valor(8));  // every phrase of three words inside a sentence
    }
    // Word times that do not match the words of their text are not used: the segment's start times them all.
    const Valor mal = Valor::lista({Valor::lista({15.7, s1 + " " + s2 + " " + s3, palabras(15.7, 3)})});
    const auto i = sb::_ngramas(mal);
    const std::string k = std::string("we") + '\x1f' + "built" + '\x1f' + "a";
    ASSERT_TRUE(i.count(k));
    EXPECT_EQ(i.at(k), (std::vector<double>{15.7}));
    EXPECT_EQ(sb::_ngramas(pro).at(k), (std::vector<double>{26.7}));
}

}  // namespace
