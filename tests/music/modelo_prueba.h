// A small sentence-encoder folder for the music tests: a SentencePiece model trained by spm_train here, a token
// table and an encoder written as ONNX bytes.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/onnx.h"
#include "layers/imagen_texto.h"
#include "music/wordvectors.h"

namespace vion::wordvectors {

namespace fs = std::filesystem;
namespace ox = vion::fixtures::onnx;

// A tiny SentencePiece model trained by spm_train on text with accents, CJK and blank runs.
inline fs::path modelo_spm(const fs::path& d) {
    const fs::path corpus = d / "corpus.txt";
    std::ofstream c(corpus);
    const char* frases[] = {"la canción de amor es para siempre", "el corazón late fuerte en la noche",
                            "música para bailar toda la noche", "東京の夜は美しい音楽です", "amor amor corazón",
                            "Fiesta de cumpleaños con amigos", "una boda con música y baile", "音楽と愛の歌"};
    for (int i = 0; i < 40; ++i) c << frases[i % 8] << "\n";
    c.close();
    const auto r = plataforma::ejecutar(
        {"spm_train", "--input=" + corpus.string(), "--model_prefix=" + (d / "m").string(), "--vocab_size=120",
         "--model_type=unigram", "--character_coverage=1.0", "--hard_vocab_limit=false", "--num_threads=1"},
        120.0);
    EXPECT_TRUE(r.ok()) << r.errores;
    return d / "m.model";
}

inline std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The folder of MODEL_ID: the spm model, a token table (row i holds i in column i % 4 and 1 in column 4) and an
// encoder that multiplies each row by a fixed 5 x 3 matrix.
inline void carpeta_modelo(const fs::path& raiz, const fs::path& spm, std::size_t V) {
    const fs::path d = raiz / std::string(MODEL_ID);
    fs::create_directories(d / "onnx");
    fs::copy_file(spm, d / "sentencepiece.bpe.model", fs::copy_options::overwrite_existing);
    std::vector<float> tabla(V * 5, 0.0f);
    for (std::size_t i = 0; i < V; ++i) {
        tabla[i * 5 + i % 4] = static_cast<float>(i);
        tabla[i * 5 + 4] = 1.0f;
    }
    npz::escribir_npy((d / "embeddings.npy").string(), npz::Arreglo::matriz(std::move(tabla), V, 5));
    const std::vector<float> w{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 2};
    ox::escribir((d / "onnx" / "encoder.onnx").string(),
                 ox::modelo({{"inputs_embeds", ox::FLOAT, {-1, 128, 5}}, {"attention_mask", ox::FLOAT, {-1, 128}}},
                            {{"last_hidden_state", ox::FLOAT, {-1, 128, 3}}, {"mascara", ox::FLOAT, {-1, 128}}},
                            {{"MatMul", {"inputs_embeds", "w"}, {"last_hidden_state"}, {}},
                             // The mask leaves as a second output: OpenCV wants every net input consumed.
                             {"Identity", {"attention_mask"}, {"mascara"}, {}}},
                            {{"w", {5, 3}, w}}));
}

}  // namespace vion::wordvectors
