// The law filters without an embedding model: the metadata laws, the hits floors and their texts, the language
// law by script, the approximate-filter warnings and the summary line.
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/tunescout.h"
#include "music/wordvectors/interno.h"

namespace vion::tunescout {
namespace {

using fixtures::Entorno;

// Keeps the language-model lookup empty for every test here: HF_HOME points to a fresh folder
// before the wordvectors state is reset, so whatever the tests trigger starts from that folder.
// TearDown also runs after a failed ASSERT, so the stderr capture is closed in that case too;
// googletest aborts if a second capture starts while one is open.
class Filtros : public ::testing::Test {
protected:
    void SetUp() override {
        hf_ = std::make_unique<Entorno>("HF_HOME", fixtures::carpeta_temporal("Filtros.sin_modelo").c_str());
        testing::internal::CaptureStderr();
        wordvectors::detail::reiniciar();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        // Resets again so that the state built under this test's HF_HOME does not reach the next
        // test; hf_ is a member and still alive at this point.
        wordvectors::detail::reiniciar();
    }
    std::unique_ptr<Entorno> hf_;
};

// The defaults pass the metadata laws: 200 seconds lies inside the accepted 90 to 480, and the
// origin is a plain search hit. Each test changes just the field its law reads. With 0 views a
// candidate fails once the brief asks for hits, so that test passes views explicitly.
Valor cand(const std::string& id, const std::string& title, double dur = 200, std::int64_t views = 0,
           const std::string& channel = "canal", const char* origin = "search") {
    return Valor::mapa({{"id", id}, {"title", title}, {"channel", channel}, {"duration", dur},
                        {"view_count", views}, {"origin", origin}});
}

Valor textos(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

// Keeps the order of the list, so the comparisons below also check that filtering preserves pool
// order.
std::vector<std::string> ids(const std::vector<Valor>& xs) {
    std::vector<std::string> r;
    for (const Valor& x : xs) r.push_back(x["id"].como_texto());
    return r;
}

// Eleven candidates go in, five stay and six are dropped, one count per candidate. The duration
// limits are inclusive: 90 and 480 stay, 89 and 481 go. "ref" breaks both the version and the
// duration law, yet stays because its origin is "reference". "canal" shows that an avoided word in
// the channel name does not count, and "rab" that "rock" must match a whole word. The voice entry
// and the blank one drop nothing here and add no message.
TEST_F(Filtros, LeyesDeMetadatos) {
    const Valor brief = Valor::mapa({{"vocal", "vocal"}, {"avoid", textos({"acoustic", "rock", "voz femenina", "  "})}});
    const std::vector<Valor> pool = {
        cand("ref", "Live cover", 20, 10, "x", "reference"), cand("p90", "A", 90), cand("p480", "B", 480),
        cand("c89", "C", 89),        cand("c481", "D", 481),       cand("ins", "Canon in D (Instrumental)"),
        cand("aco", "Acoustic Session"), cand("canal", "Song", 200, 0, "acoustic"), cand("roc", "Best Rock Ballads"),
        cand("rab", "Rockabilly Nights"), cand("viv", "Song (Live)")};
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const Filtrado f = _filter(pool, brief, avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Filtros: versión \u22121, instrumental \u22121, duración \u22122, avoid \u22121, género \u22121\n");
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"ref", "p90", "p480", "canal", "rab"}));
    EXPECT_TRUE(f.near_misses.empty());
    EXPECT_TRUE(avisos.empty());
    EXPECT_FALSE(f.kept[0].contiene("_emb"));  // no model
    // With no candidates and no brief the summary still prints a line, with "nada" in place of the
    // counts.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(_filter({}, Valor::mapa(), avisos).kept.empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Filtros: nada\n");
}

// The floor depends on the channel. An official upload (here "- Topic" or "VEVO") passes at
// 500,000 views and fails at 499,999; another channel still fails at 1,000,000 and passes at
// 2,000,000. Failing this law makes a candidate a near miss, with its reason kept for the rescue,
// and the message counts those two. "malo" is also far below the floor but falls to the version
// law first, so it is no near miss.
TEST_F(Filtros, Hits) {
    const Valor brief = Valor::mapa({{"popularity", "hits"}});
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const Filtrado f = _filter({cand("o499", "A - B", 200, 499999, "x - Topic"), cand("n1m", "C", 200, 1000000),
                                cand("n2m", "D", 200, 2000000), cand("o500", "E", 200, 500000, "EVEVO"),
                                cand("malo", "F (Live)", 200, 10)},
                               brief, avisos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"n2m", "o500"}));
    ASSERT_EQ(f.near_misses.size(), 2u);
    EXPECT_EQ(f.near_misses[0]["_nm"], Valor("no verificada como hit (499,999 vistas)"));
    EXPECT_EQ(f.near_misses[1]["_nm"], Valor("no verificada como hit (1,000,000 vistas, canal no oficial)"));
    EXPECT_EQ(f.near_misses[1]["_nm_reason"], Valor("hits"));
    EXPECT_EQ(f.drops["versión"], Valor(1));  // counted once, under its first law
    EXPECT_EQ(avisos, (std::vector<std::string>{"2 descartada(s) por hits = ley (piso 500,000 vistas + subida oficial)"}));
    EXPECT_EQ(con_comas(1234567), "1,234,567");
    EXPECT_EQ(con_comas(999), "999");
}

// Hebrew can be told by its script, so the law decides without a model and gives no warning:
// Hebrew letters in the channel are enough for "he", while "lat" becomes a near miss. Spanish
// shares the Latin script, so "a" is kept and the filter calls itself approximate.
TEST_F(Filtros, Idioma) {
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    Filtrado f = _filter({cand("he", "Song", 200, 0, "ערוץ"), cand("lat", "Song"), cand("ref", "Song", 200, 0, "x",
                                                                                          "reference")},
                         Valor::mapa({{"language", "hebreo"}}), avisos);
    EXPECT_EQ(ids(f.kept), (std::vector<std::string>{"he", "ref"}));
    ASSERT_EQ(f.near_misses.size(), 1u);
    EXPECT_EQ(f.near_misses[0]["_nm"], Valor("idioma hebrew no confirmado en el título"));
    EXPECT_TRUE(avisos.empty());
    f = _filter({cand("a", "Song")}, Valor::mapa({{"language", "español"}}), avisos);
    EXPECT_EQ(f.kept.size(), 1u);
    // An unknown language keeps the user's spelling in both messages, while "español" above
    // appears as "spanish". The warnings come even with an empty pool, and avisos gathers them
    // across the calls.
    f = _filter({}, Valor::mapa({{"language", "Catalán"}}), avisos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(avisos, (std::vector<std::string>{"filtro de idioma 'spanish' aproximado (sin modelo de embeddings)",
                                                "filtro de idioma 'Catalán' aproximado (sin modelo de embeddings)",
                                                "idioma 'Catalán' no reconocido — filtro aproximado"}));
}

}  // namespace
}  // namespace vion::tunescout
