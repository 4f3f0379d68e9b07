// Enrichment and the near-miss rescue against loopback MusicBrainz and LRCLIB: the voice and genre laws with their
// counters and messages, the lyrics language law, MusicBrainz down, the rescue's batches and promotions.
#include <algorithm>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/servicios_falsos.h"
#include "music/tunelore/interno.h"
#include "music/tunescout.h"
#include "music/wordvectors/interno.h"

namespace fs = std::filesystem;

namespace vion::tunescout {
namespace {

using fixtures::Entorno;
using pruebas::LETRA_EN;
using pruebas::LETRA_ES;

class Enriquecer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("enriquecer.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tunelore::detail::reiniciar(fs::path(dir_) / "tunelore.json");
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ + "/hf").c_str());
        xdg_ = std::make_unique<Entorno>("XDG_DATA_HOME", (dir_ + "/datos").c_str());
        mb_ = std::make_unique<Entorno>("VION_MUSICBRAINZ", srv_.base().c_str());
        lr_ = std::make_unique<Entorno>("VION_LRCLIB", srv_.base().c_str());
        testing::internal::CaptureStderr();
        wordvectors::detail::reiniciar();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        wordvectors::detail::reiniciar();
        tunelore::detail::reiniciar();
    }
    std::string dir_;
    pruebas::ServiciosFalsos srv_;
    std::unique_ptr<Entorno> hf_, xdg_, mb_, lr_;
};

// A candidate whose title is its track and whose channel is its artist (one artist candidate, one look-up).
Valor cand(const std::string& id, const std::string& artista, const char* origin = "search",
           std::int64_t views = 1000) {
    return Valor::mapa({{"id", id},           {"title", "Pista " + id}, {"channel", artista},
                        {"duration", 200.0},  {"view_count", views},    {"url", "https://v/" + id},
                        {"origin", origin}});
}

Valor textos(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

std::vector<std::string> ids(const std::vector<Valor>& xs) {
    std::vector<std::string> r;
    for (const Valor& x : xs) r.push_back(x["id"].como_texto());
    return r;
}

TEST_F(Enriquecer, VozYGeneroConSusCuentas) {
    srv_.artistas = {{"Ana", {"female", {"salsa"}}},
                     {"Beto", {"male", {"salsa"}}},
                     {"Caro", {"male", {"reggaeton"}}},
                     {"Dani", {"", {}}},
                     {"Eva", {"", {"rock"}}}};
    srv_.letras = {{"Pista ref", LETRA_ES}, {"Pista mas", LETRA_ES}};
    const Valor brief = Valor::mapa({{"avoid", textos({"voz femenina", "reggaeton", "  "})}, {"wants", textos({"salsa"})}});
    const std::vector<Valor> pool = {cand("ref", "Ana", "reference"), cand("fem", "Ana"), cand("mas", "Beto"),
                                     cand("reg", "Caro"), cand("desc", "Dani"), cand("roc", "Eva")};
    std::vector<std::string> avisos{"antes"};
    testing::internal::CaptureStdout();
    const std::vector<Valor> r = _enrich(pool, brief, avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Verificando artistas (MusicBrainz)\u2026\nBuscando letras (LRCLIB) para top 3\u2026\n");
    EXPECT_EQ(ids(r), (std::vector<std::string>{"ref", "mas", "desc"}));
    EXPECT_EQ(avisos, (std::vector<std::string>{
                          "antes", "1 descartada(s) por voz femenina; 1 sin verificar (se revisan al Analizar)",
                          "2 descartada(s) por género (salsa, reggaeton = ley); 1 sin verificar (se revisan al Analizar)"}));
    // The reference cost no look-up; Ana was asked once, for the record the voice law then dropped.
    EXPECT_EQ(srv_.pedidos_artistas(), (std::vector<std::string>{"Ana", "Beto", "Caro", "Dani", "Eva"}));
    // The same records, lyrics set in place; only the survivors' lyrics were asked for.
    EXPECT_TRUE(pool[0].mismo(r[0]));
    EXPECT_EQ(pool[0]["_lyrics"], Valor(LETRA_ES));
    EXPECT_TRUE(pool[4]["_lyrics"].es_nulo());
    EXPECT_FALSE(pool[1].contiene("_lyrics"));
    auto letras = srv_.pedidos_letras();
    std::sort(letras.begin(), letras.end());
    EXPECT_EQ(letras, (std::vector<std::string>{"Pista desc", "Pista mas", "Pista ref"}));
}

TEST_F(Enriquecer, LetraEnOtroIdiomaYListaVacia) {
    srv_.letras = {{"Pista es", LETRA_ES}, {"Pista en", LETRA_EN}, {"Pista ref", LETRA_EN}};
    const Valor brief = Valor::mapa({{"language", "español"}});
    const std::vector<Valor> pool = {cand("es", "A"), cand("en", "B"), cand("sin", "C"), cand("ref", "D", "reference")};
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const std::vector<Valor> r = _enrich(pool, brief, avisos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buscando letras (LRCLIB) para top 4\u2026\n");
    EXPECT_EQ(ids(r), (std::vector<std::string>{"es", "sin", "ref"}));
    EXPECT_EQ(avisos, (std::vector<std::string>{"1 descartada(s) por letra en otro idioma (spanish = ley)"}));
    EXPECT_EQ(pool[1]["_lyrics"], Valor(LETRA_EN));  // set also on the record the law dropped
    EXPECT_TRUE(srv_.pedidos_artistas().empty());
    // An empty pool: nothing printed, nothing said.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(_enrich({}, Valor::mapa({{"avoid", textos({"voz femenina"})}}), avisos).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(avisos.size(), 1u);
}

TEST_F(Enriquecer, MusicBrainzCaidoNoDescartaNada) {
    std::string caido;
    {
        pruebas::Servidor s;
        s.iniciar();
        caido = s.base();
    }
    Entorno mb("VION_MUSICBRAINZ", caido.c_str());
    const Valor brief = Valor::mapa({{"avoid", textos({"voz masculina"})}, {"wants", textos({"salsa"})}});
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const std::vector<Valor> r = _enrich({cand("a", "A"), cand("b", "B"), cand("r", "R", "reference")}, brief, avisos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(r), (std::vector<std::string>{"a", "b", "r"}));
    EXPECT_EQ(avisos, (std::vector<std::string>{
                          "0 descartada(s) por voz masculina; 2 sin verificar (se revisan al Analizar)",
                          "0 descartada(s) por género (salsa = ley); 2 sin verificar (se revisan al Analizar)"}));
}

TEST_F(Enriquecer, RescateEnTandasConPromovidasPrimero) {
    // 25 near misses, best first by views: language misses with Spanish lyrics (promoted), one with English lyrics
    // (dropped by enrichment), language misses without lyrics and hits misses with Spanish lyrics (kept warned).
    std::vector<Valor> near;
    for (int i = 0; i < 25; ++i) {
        const std::string id = "n" + std::to_string(100 + i);
        Valor c = cand(id, "Art" + id, "search", 400000 - i * 1000);
        const bool idioma = i % 2 == 0;
        c["_nm_reason"] = idioma ? "idioma" : "hits";
        c["_nm"] = idioma ? "idioma spanish no confirmado en el título" : "no verificada como hit (1 vistas)";
        if (i == 6 || i == 12 || !idioma) srv_.letras["Pista " + id] = LETRA_ES;
        if (i == 2) srv_.letras["Pista " + id] = LETRA_EN;
        near.push_back(c);
    }
    const Valor brief = Valor::mapa({{"language", "español"}});
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const std::vector<Valor> links = _rescue(near, brief, {}, std::nullopt, 15, avisos);
    const std::string salida = testing::internal::GetCapturedStdout();
    // Two batches of ten: the first gives nine (one dropped), the second ten; the third is never enriched.
    EXPECT_EQ(srv_.pedidos_letras().size(), 20u);
    std::size_t tandas = 0;
    for (std::size_t p = 0; (p = salida.find("para top 10\u2026", p)) != std::string::npos; ++p) ++tandas;
    EXPECT_EQ(tandas, 2u);
    ASSERT_EQ(links.size(), 15u);
    // n106 and n112 are language misses whose lyrics are Spanish: clean, first, no warning.
    EXPECT_EQ(ids(links)[0] + ids(links)[1], links[0]["score"].como_real() >= links[1]["score"].como_real()
                                                  ? std::string("n106n112")
                                                  : std::string("n112n106"));
    std::size_t avisadas = 0;
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_NE(links[i]["id"], Valor("n102"));
        if (i < 2) {
            EXPECT_FALSE(links[i].contiene("law_warning"));
        } else {
            ASSERT_TRUE(links[i].contiene("law_warning"));
            ++avisadas;
            if (i > 2) {
                EXPECT_GE(links[i - 1]["score"].como_real(), links[i]["score"].como_real());
            }
        }
    }
    EXPECT_TRUE(near[6]["_nm"].es_nulo());
    EXPECT_EQ(near[1]["_nm"], Valor("no verificada como hit (1 vistas)"));  // hits misses are never promoted
    // The message counts the returned warned links only; the batches' own messages go nowhere.
    EXPECT_EQ(avisos, (std::vector<std::string>{
                          std::to_string(avisadas) +
                          " casi-aprobada(s) con \u26a0 para completar la lista \u2014 no cumplen todo lo pedido"}));
    // No free slot: nothing enriched, nothing said.
    EXPECT_TRUE(_rescue(near, brief, {}, std::nullopt, 0, avisos).empty());
    EXPECT_EQ(avisos.size(), 1u);
}

}  // namespace
}  // namespace vion::tunescout
