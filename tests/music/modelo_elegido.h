// A sentence-encoder folder whose similarities the test chooses: each chosen word is one SentencePiece symbol of its
// own with a chosen row, every other piece a zero row, and the encoder passes rows through. A text's vector is
// then the direction of its chosen words' rows, and the similarity of two texts is the one picked for them.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/onnx.h"
#include "music/wordvectors.h"

namespace vion::pruebas {

inline constexpr int DIM_ELEGIDA = 12;

// A unit row of DIM_ELEGIDA numbers from (column, value) pairs; the last column named takes what makes it unit.
inline std::vector<float> fila(std::vector<std::pair<int, double>> xs, int resto = -1) {
    std::vector<float> f(DIM_ELEGIDA, 0.0f);
    double suma = 0.0;
    for (const auto& [c, v] : xs) {
        f[static_cast<std::size_t>(c)] = static_cast<float>(v);
        suma += v * v;
    }
    if (resto >= 0) f[static_cast<std::size_t>(resto)] = static_cast<float>(std::sqrt(1.0 - suma));
    return f;
}

// The folder of the encoder under `raiz` (to be HF_HOME): `palabras` pairs each chosen word with its row.
inline void modelo_elegido(const std::filesystem::path& raiz,
                           const std::vector<std::pair<std::string, std::vector<float>>>& palabras) {
    namespace fs = std::filesystem;
    namespace ox = vion::fixtures::onnx;
    const fs::path d = raiz / std::string(wordvectors::MODEL_ID);
    fs::create_directories(d / "onnx");
    const fs::path corpus = raiz / "corpus.txt";
    {
        std::ofstream c(corpus);
        for (int i = 0; i < 40; ++i) c << "la canción de amor es para siempre y el corazón late en la noche\n";
    }
    std::string simbolos;
    for (const auto& [w, v] : palabras) simbolos += (simbolos.empty() ? "" : ",") + w;
    const auto r = plataforma::ejecutar(
        {"spm_train", "--input=" + corpus.string(), "--model_prefix=" + (raiz / "m").string(), "--vocab_size=60",
         "--model_type=unigram", "--character_coverage=1.0", "--hard_vocab_limit=false", "--num_threads=1",
         "--user_defined_symbols=" + simbolos},
        120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    fs::copy_file(raiz / "m.model", d / "sentencepiece.bpe.model", fs::copy_options::overwrite_existing);
    // User symbols follow <unk>, <s> and </s> (pieces 3, 4, ...); the encoder's ids are the pieces plus one.
    const std::size_t V = 200;
    std::vector<float> tabla(V * DIM_ELEGIDA, 0.0f);
    for (std::size_t k = 0; k < palabras.size(); ++k)
        for (int j = 0; j < DIM_ELEGIDA; ++j) tabla[(4 + k) * DIM_ELEGIDA + j] = palabras[k].second[j];
    npz::escribir_npy((d / "embeddings.npy").string(), npz::Arreglo::matriz(std::move(tabla), V, DIM_ELEGIDA));
    std::vector<float> identidad(DIM_ELEGIDA * DIM_ELEGIDA, 0.0f);
    for (int i = 0; i < DIM_ELEGIDA; ++i) identidad[i * DIM_ELEGIDA + i] = 1.0f;
    ox::escribir((d / "onnx" / "encoder.onnx").string(),
                 ox::modelo({{"inputs_embeds", ox::FLOAT, {-1, 128, DIM_ELEGIDA}}, {"attention_mask", ox::FLOAT, {-1, 128}}},
                            {{"last_hidden_state", ox::FLOAT, {-1, 128, DIM_ELEGIDA}}, {"mascara", ox::FLOAT, {-1, 128}}},
                            {{"MatMul", {"inputs_embeds", "w"}, {"last_hidden_state"}, {}},
                             {"Identity", {"attention_mask"}, {"mascara"}, {}}},
                            {{"w", {DIM_ELEGIDA, DIM_ELEGIDA}, identidad}}));
}

}  // namespace vion::pruebas
