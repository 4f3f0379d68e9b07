// Link ranking without an embedding model: the signals, the weights and the stable order on the rounded score.
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/tunescout.h"
#include "music/wordvectors/interno.h"

namespace vion::tunescout {
namespace {

using fixtures::Entorno;

// One empty folder serves as both HF_HOME and XDG_DATA_HOME, so neither a model nor a stored taste
// profile can influence the scores.
TEST(TunescoutRango, SinModelo) {
    const std::string d = fixtures::carpeta_temporal("TunescoutRango.SinModelo");
    Entorno hf("HF_HOME", d.c_str());
    Entorno xdg("XDG_DATA_HOME", d.c_str());
    testing::internal::CaptureStderr();
    wordvectors::detail::reiniciar();
    // Carries _emb and _lyrics on purpose: the key list checked below shows that these working
    // fields do not reach the ranked links.
    auto cand = [](const char* id, const char* origin, double views) {
        return Valor::mapa({{"id", id}, {"title", "T"}, {"channel", "C"}, {"duration", 200.0}, {"view_count", views},
                            {"url", "u"}, {"origin", origin}, {"_emb", Valor::lista({1.0, 0.0})}, {"_lyrics", "la"}});
    };
    // "s" and "s2" differ just in id, so their scores tie and they must keep their input order.
    const std::vector<Valor> kept = {cand("s", "search", 0), cand("m", "mix", 0), cand("r", "reference", 0),
                                     cand("s2", "search", 0)};
    EXPECT_TRUE(_rank({}, Valor::mapa(), {}, std::nullopt).empty());
    // The taste map names "m" alone; the others get a neutral 0.5. So "r" scores 0.175 + 0.06 +
    // 0.075 + 0.2 + 0.05 = 0.56 and still beats "m" at 0.55, despite the latter's full taste.
    const auto r = _rank(kept, Valor::mapa(), {{"m", 1.0}}, std::nullopt);
    // Ends the capture before the first ASSERT, which would otherwise leave it open on an early
    // return.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.size(), 4u);
    std::vector<std::string> ids;
    for (const Valor& l : r) ids.push_back(l["id"].como_texto());
    EXPECT_EQ(ids, (std::vector<std::string>{"r", "m", "s", "s2"}));
    EXPECT_EQ(r[0].claves(), (std::vector<std::string>{"id", "title", "channel", "duration", "view_count", "url",
                                                       "origin", "score", "score_parts"}));
    EXPECT_EQ(herramientas::json_texto(r[1]["score_parts"]),
              "{\"brief_sim\": 0.5, \"metadata\": 0.3, \"theme\": 0.5, \"origin\": 0.7, \"taste\": 1.0}");
    // 0.35 x 0.5 + 0.2 x 0.3 + 0.15 x 0.5 + 0.2 x 0.7 + 0.1 x 1.0
    EXPECT_DOUBLE_EQ(r[1]["score"].como_real(), 0.55);
    EXPECT_EQ(herramientas::json_texto(r[0]["score_parts"]["origin"]), "1.0");
    EXPECT_DOUBLE_EQ(r[2]["score"].como_real(), 0.42);
    EXPECT_TRUE(kept[0].contiene("_emb"));  // inputs untouched
    wordvectors::detail::reiniciar();
}

}  // namespace
}  // namespace vion::tunescout
