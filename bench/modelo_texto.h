// The sentence encoder the music benchmarks score with: a SentencePiece model trained here by spm_train, a random
// token table of 8 columns and an encoder multiplying it by a random 8 x `columnas` matrix, so that scoring embeds
// and multiplies as it does with the real model. HF_HOME is pointed at it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/onnx.h"
#include "layers/imagen_texto.h"
#include "music/wordvectors.h"

namespace vion::bench {

inline void preparar_modelo_texto(const std::filesystem::path& d, int columnas) {
    namespace fs = std::filesystem;
    namespace ox = vion::fixtures::onnx;
    constexpr int E = 8;
    {
        std::ofstream c(d / "corpus.txt");
        const char* frases[] = {"la canción de amor es para siempre", "música para bailar toda la noche",
                                "fiesta de cumpleaños con amigos", "una boda con música y baile"};
        for (int i = 0; i < 40; ++i) c << frases[i % 4] << " " << i << "\n";
    }
    const auto r = plataforma::ejecutar(
        {"spm_train", "--input=" + (d / "corpus.txt").string(), "--model_prefix=" + (d / "m").string(),
         "--vocab_size=100", "--hard_vocab_limit=false", "--num_threads=1"},
        120.0);
    if (!r.ok()) {
        std::cerr << r.errores;
        std::exit(1);
    }
    std::ifstream f(d / "m.model", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const std::size_t V = imagen_texto::Tokenizador::de_modelo(bytes).piezas().size() + 1;
    const fs::path m = d / "hf" / std::string(wordvectors::MODEL_ID);
    fs::create_directories(m / "onnx");
    fs::copy_file(d / "m.model", m / "sentencepiece.bpe.model", fs::copy_options::overwrite_existing);
    std::mt19937 g(7);
    std::normal_distribution<float> n;
    std::vector<float> tabla(V * E), w(static_cast<std::size_t>(E * columnas));
    for (float& x : tabla) x = n(g);
    for (float& x : w) x = n(g);
    npz::escribir_npy((m / "embeddings.npy").string(), npz::Arreglo::matriz(std::move(tabla), V, E));
    ox::escribir((m / "onnx" / "encoder.onnx").string(),
                 ox::modelo({{"inputs_embeds", ox::FLOAT, {-1, 128, E}}, {"attention_mask", ox::FLOAT, {-1, 128}}},
                            {{"last_hidden_state", ox::FLOAT, {-1, 128, columnas}}, {"mascara", ox::FLOAT, {-1, 128}}},
                            {{"MatMul", {"inputs_embeds", "w"}, {"last_hidden_state"}, {}},
                             // The mask leaves as a second output: OpenCV wants every net input consumed.
                             {"Identity", {"attention_mask"}, {"mascara"}, {}}},
                            {{"w", {E, columnas}, w}}));
    ::setenv("HF_HOME", (d / "hf").c_str(), 1);
}

}  // namespace vion::bench
