// Text embeddings: the warning without a model, our tokenizer against SentencePiece's own tools on a model they
// train here, and a small model folder written by the test (token table and an encoder written as ONNX bytes).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "fixtures/onnx.h"
#include "layers/frases.h"
#include "music/wordvectors.h"
#include "music/wordvectors/interno.h"
#include "music/modelo_prueba.h"

namespace fs = std::filesystem;

namespace vion::wordvectors {
namespace {

using fixtures::Entorno;

// Checks what embed gives with and without a model, the scale of cos, the token ids against
// spm_encode and the vectors against a formula worked out separately in esperado. The tests that
// embed point HF_HOME at a folder of their own and call reiniciar before and after, because the
// outcome of loading is remembered between calls. Here the second embed fails too but must stay
// silent: find and rfind landing on the same place show that the warning is not repeated.
TEST(Wordvectors, SinModeloUnAvisoYNada) {
    const std::string dir = fixtures::carpeta_temporal("Wordvectors.SinModelo");
    Entorno hf("HF_HOME", dir.c_str());
    detail::reiniciar();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(embed({"hola"}));
    EXPECT_FALSE(embed({"otra"}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("wordvectors sin modelo ("), err.rfind("wordvectors sin modelo (")) << err;
    EXPECT_NE(err.find(") — ranking degrada a metadata"), std::string::npos) << err;
    detail::reiniciar();
}

TEST(Wordvectors, Coseno) {
    const std::vector<float> a{1, 2, 3}, neg{-1, -2, -3}, tres{3, 6, 9}, cero{0, 0, 0};
    const std::vector<float> x{1, 0, 0}, y{0, 1, 0};
    // The cosine is moved from -1..1 to 0..1 as (1 + c) / 2: a against neg is -14 / 14 = -1, which
    // gives 0, and perpendicular vectors give 0.5.
    EXPECT_NEAR(cos(a, a), 1.0, 1e-12);
    EXPECT_NEAR(cos(a, neg), 0.0, 1e-12);
    EXPECT_NEAR(cos(x, y), 0.5, 1e-12);
    // A zero vector has no direction; it gets the neutral 0.5 instead of a division by zero.
    EXPECT_NEAR(cos(cero, a), 0.5, 1e-12);
    EXPECT_NEAR(cos(a, tres), 1.0, 1e-12);
    EXPECT_THROW(cos(x, std::vector<float>{1, 0}), std::invalid_argument);
}

TEST(Wordvectors, PiezasComoSentencePiece) {
    const fs::path d = fixtures::carpeta_temporal("Wordvectors.Piezas");
    const fs::path m = modelo_spm(d);
    const auto tok = imagen_texto::Tokenizador::de_modelo(leer(m));
    const std::vector<std::string> textos = {"La Canción  de   AMOR", "  corazón\tlate  ", "東京の音楽",
                                             "ﬁesta ＸＹ zzqq", "música para bailar toda la noche"};
    // One text per line, as spm_encode reads them; the unnamed stream closes at the end of this
    // statement, so the file is complete before the tool runs.
    std::ofstream(d / "textos.txt") << [&] {
        std::string t;
        for (const auto& x : textos) t += x + "\n";
        return t;
    }();
    const auto r = plataforma::ejecutar({"spm_encode", "--model=" + m.string(), "--output_format=id",
                                         "--input=" + (d / "textos.txt").string()},
                                        60.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    std::istringstream lineas(r.salida);
    for (const std::string& t : textos) {
        std::string l;
        std::getline(lineas, l);
        std::vector<std::int64_t> esperado;
        std::istringstream ids(l);
        for (std::int64_t x; ids >> x;) esperado.push_back(x);
        // partir expects text already normalised, so canonico_nfkc goes first; spm_encode gets the
        // raw text and normalises it by the model's own rules.
        EXPECT_EQ(tok.partir(imagen_texto::Tokenizador::canonico_nfkc(t)), esperado) << t;
    }
}

// What the model must give for the ids: the mean of table row x w over the tokens, then unit length.
std::vector<float> esperado(const std::vector<std::int64_t>& ids) {
    const float w[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 0, 2}};
    std::vector<double> s(3, 0.0);
    // Row id % 4 is scaled by the id and row 4 is added for every token. Ids {0, 5, 2} sum to (0,
    // 5, 8), and at unit length that is about (0, 0.530, 0.848). Row 4 keeps the third sum above
    // zero, so the norm is not zero for a non-empty list.
    for (std::int64_t id : ids)
        for (int j = 0; j < 3; ++j) s[j] += id * w[id % 4][j] + w[4][j];
    double n = 0;
    for (double& x : s) {
        x /= static_cast<double>(ids.size());
        n += x * x;
    }
    std::vector<float> r;
    for (double x : s) r.push_back(static_cast<float>(x / std::sqrt(n)));
    return r;
}

TEST(Wordvectors, ModeloDeCarpeta) {
    const fs::path d = fixtures::carpeta_temporal("Wordvectors.Modelo");
    const fs::path spm = modelo_spm(d);
    const auto tok = imagen_texto::Tokenizador::de_modelo(leer(spm));
    // The encoder's ids are the tokenizer's plus one, as checked below, so the last piece has id
    // piezas().size() and the table needs one row more than there are pieces.
    carpeta_modelo(d / "hf", spm, tok.piezas().size() + 1);
    Entorno hf("HF_HOME", (d / "hf").c_str());
    detail::reiniciar();
    const auto c = frases::Codificador::cargar(std::string(MODEL_ID));
    const std::vector<std::int64_t> ids = c.ids("amor");
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids.front(), frases::BOS);
    EXPECT_EQ(ids.back(), frases::EOS);
    EXPECT_EQ(ids[1], tok.partir(imagen_texto::Tokenizador::canonico_nfkc("amor"))[0] + 1);

    std::string largo;
    for (int i = 0; i < 300; ++i) largo += "corazón ";
    // Short and long texts share one call, so the short rows are padded; the two long ones differ
    // only after 300 words, past the token limit.
    const auto m = embed({"amor", largo + "amor", "amor", largo + "noche fiesta"});
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 4u);
    for (const auto& fila : *m) {
        ASSERT_EQ(fila.size(), 3u);
        double n = 0;
        for (float x : fila) n += x * x;
        EXPECT_NEAR(n, 1.0, 1e-6);
    }
    const auto uno = esperado(ids);
    // The ids include BOS and EOS, so both count in the mean.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR((*m)[0][j], uno[j], 1e-6);
    // A row is the same alone and beside a longer text.
    const auto solo = embed({"amor"});
    for (int j = 0; j < 3; ++j) EXPECT_NEAR((*solo)[0][j], (*m)[0][j], 1e-6);
    // Nothing past the 128th token counts.
    EXPECT_EQ(c.ids(largo + "amor").size(), 128u);
    // Both rows were cut to the same 128 tokens, so their different endings leave no trace.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR((*m)[1][j], (*m)[3][j], 1e-6);
    EXPECT_NEAR(cos((*m)[0], (*m)[2]), 1.0, 1e-6);
    // No texts is not a failure: the result holds a value, an empty list.
    EXPECT_TRUE(embed({})->empty());
    // Forgets this folder's model so that a later test does not embed with it.
    detail::reiniciar();
}

}  // namespace
}  // namespace vion::wordvectors
