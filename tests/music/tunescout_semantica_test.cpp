// The by-meaning laws and the ranking with an encoder whose similarities the test chooses: the language law by
// title (0.51 against 0.53 kept, 0.49 a near miss), the avoid law on titles (0.75 kept, 0.7501 dropped), the avoid
// law on lyrics (0.4499 kept, 0.4501 dropped) and the ranking's brief and theme parts.
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/modelo_elegido.h"
#include "music/servicios_falsos.h"
#include "music/tunelore/interno.h"
#include "music/tunescout.h"
#include "music/wordvectors/interno.h"

namespace fs = std::filesystem;

namespace vion::tunescout {
namespace {

using fixtures::Entorno;
using pruebas::fila;

class Semantica : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string caso = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A model folder per case: ctest runs the cases as processes at once, and one folder shared by them was
        // emptied by one case's set-up while another read it.
        raiz_ = fixtures::carpeta_temporal("semantica.modelo." + caso);
        pruebas::modelo_elegido(
            raiz_, {{"spanish", fila({{0, 1.0}})},
                    {"english", fila({{1, 1.0}})},
                    {"portuguese", fila({{2, 1.0}})},
                    {"french", fila({{3, 1.0}})},
                    {"italian", fila({{4, 1.0}})},
                    // Against spanish 0.51, english 0.53; 0.49 and 0.53; spanish 0.6.
                    {"qqkeep", fila({{0, 0.02}, {1, 0.06}}, 5)},
                    {"qqnear", fila({{0, -0.02}, {1, 0.06}}, 5)},
                    {"qqsp", fila({{0, 0.2}}, 5)},
                    // Against qqavoid: 0.75 exactly, 0.7501, then 0.4499 and 0.4501.
                    {"qqavoid", fila({{6, 1.0}})},
                    {"qqeq", fila({{6, 0.5}, {7, 0.5}, {8, 0.5}, {9, 0.5}})},
                    {"qqover", fila({{6, 0.5002}}, 10)},
                    {"qqlow", fila({{6, -0.1002}}, 11)},
                    {"qqhigh", fila({{6, -0.0998}}, 11)}});
        dir_ = fixtures::carpeta_temporal("semantica." + caso);
        hf_ = std::make_unique<Entorno>("HF_HOME", raiz_.c_str());
        xdg_ = std::make_unique<Entorno>("XDG_DATA_HOME", (dir_ + "/datos").c_str());
        tunelore::detail::reiniciar(fs::path(dir_) / "tunelore.json");
        wordvectors::detail::reiniciar();
    }
    void TearDown() override {
        wordvectors::detail::reiniciar();
        tunelore::detail::reiniciar();
    }
    std::string raiz_;
    std::string dir_;
    std::unique_ptr<Entorno> hf_, xdg_;
};

Valor cand(const std::string& id, const std::string& title, const char* origin = "search") {
    return Valor::mapa({{"id", id},         {"title", title},        {"channel", "canal"},
                        {"duration", 200.0}, {"view_count", 1000},   {"url", "https://v/" + id},
                        {"origin", origin}});
}

std::vector<std::string> ids(const std::vector<Valor>& xs) {
    std::vector<std::string> r;
    for (const Valor& x : xs) r.push_back(x["id"].como_texto());
    return r;
}

TEST_F(Semantica, ElModeloDaLasSimilitudesElegidas) {
    const auto v = wordvectors::embed({"qqavoid", "qqeq canal", "qqover", "a song in spanish language", "qqkeep canal"});
    ASSERT_TRUE(v);
    EXPECT_EQ(wordvectors::cos((*v)[0], (*v)[1]), 0.75);
    EXPECT_NEAR(wordvectors::cos((*v)[0], (*v)[2]), 0.7501, 1e-6);
    EXPECT_NEAR(wordvectors::cos((*v)[3], (*v)[4]), 0.51, 1e-6);
}

TEST_F(Semantica, IdiomaPorSentidoDelTitulo) {
    const std::vector<Valor> pool = {cand("keep", "qqkeep"), cand("near", "qqnear"), cand("ref", "qqnear", "reference"),
                                     cand("sp", "qqsp")};
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    Filtrado f = _filter(pool, Valor::mapa({{"language", "español"}}), avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filtros: idioma \u22121\n");
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"keep", "ref", "sp"}));
    EXPECT_EQ(ids(f.near_misses), (std::vector<std::string>{"near"}));
    EXPECT_EQ(f.near_misses[0]["_nm"], Valor("idioma spanish no confirmado en el título"));
    EXPECT_TRUE(avisos.empty());  // a real filter: no approximate warning
    ASSERT_TRUE(f.kept[0].contiene("_emb"));
    EXPECT_EQ(f.kept[0]["_emb"].tamano(), static_cast<std::size_t>(pruebas::DIM_ELEGIDA));
    // A language the table does not know: all five languages are compared, so Spanish-looking titles miss too.
    testing::internal::CaptureStdout();
    f = _filter({cand("cero", "nada"), cand("sp", "qqsp")}, Valor::mapa({{"language", "klingon"}}), avisos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"cero"}));
    EXPECT_EQ(ids(f.near_misses), (std::vector<std::string>{"sp"}));
    EXPECT_EQ(avisos, (std::vector<std::string>{"idioma 'klingon' no reconocido — filtro aproximado"}));
}

TEST_F(Semantica, EvitarPorSentidoEnTitulos) {
    const Valor brief = Valor::mapa({{"avoid", Valor::lista({"qqavoid"})}});
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const Filtrado f =
        _filter({cand("igual", "qqeq"), cand("sobre", "qqover"), cand("ref", "qqover", "reference")}, brief, avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filtros: avoid \u22121\n");
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"igual", "ref"}));
}

TEST_F(Semantica, EvitarPorSentidoEnLetras) {
    pruebas::ServiciosFalsos srv;
    Entorno mb("VION_MUSICBRAINZ", srv.base().c_str()), lr("VION_LRCLIB", srv.base().c_str());
    srv.letras = {{"bajo", "qqlow"}, {"alto", "qqhigh"}, {"refe", "qqhigh"}};
    auto con = [](const std::string& id, const std::string& pista, const char* origin = "search") {
        Valor c = cand(id, pista, origin);
        c["channel"] = "Artista";
        return c;
    };
    const Valor brief = Valor::mapa({{"avoid", Valor::lista({"qqavoid", "reggaeton"})}});
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const auto r = _enrich({con("b", "bajo"), con("a", "alto"), con("r", "refe", "reference"), con("s", "sin")}, brief,
                           avisos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(r), (std::vector<std::string>{"b", "r", "s"}));
    // The avoid law on lyrics says nothing; the genre law (reggaeton) has its own message.
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].find("por género (reggaeton = ley)"), 16u);
}

TEST_F(Semantica, RangoConSimilitudes) {
    const auto emb = wordvectors::embed({"qqeq canal"});
    ASSERT_TRUE(emb);
    Valor c1 = cand("c1", "qqeq"), c2 = cand("c2", "qqover");
    c1["_emb"] = Valor::lista_de((*emb)[0]);
    c1["_lyrics"] = "qqhigh";
    const Valor brief = Valor::mapa({{"wants", Valor::lista({"qqavoid"})}, {"event_type", "qqavoid"}});
    const auto tvec = wordvectors::embed({_theme_text("qqavoid")});
    ASSERT_TRUE(tvec);
    const auto links = _rank({c2, c1}, brief, {{"c1", 0.9}}, (*tvec)[0]);
    ASSERT_EQ(links.size(), 2u);
    // c1: brief 0.75 (its title vector), theme 0.4501 from its lyrics; c2: no vector (0.5), theme 0.7501 from its title.
    EXPECT_EQ(links[0]["id"], Valor("c1"));
    EXPECT_EQ(links[0]["score_parts"]["brief_sim"], Valor(0.75));
    EXPECT_EQ(links[0]["score_parts"]["theme"], Valor(0.45));
    EXPECT_EQ(links[0]["score_parts"]["taste"], Valor(0.9));
    EXPECT_EQ(links[1]["score_parts"]["brief_sim"], Valor(0.5));
    EXPECT_EQ(links[1]["score_parts"]["theme"], Valor(0.75));
    EXPECT_EQ(links[1]["score_parts"]["taste"], Valor(0.5));
    const double m1 = links[0]["score_parts"]["metadata"].como_real();
    EXPECT_NEAR(links[0]["score"].como_real(), 0.35 * 0.75 + 0.2 * m1 + 0.15 * 0.4501 + 0.2 * 0.3 + 0.1 * 0.9, 6e-4);
    EXPECT_FALSE(c1.contiene("score"));  // inputs untouched
}

}  // namespace
}  // namespace vion::tunescout
