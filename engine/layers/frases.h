// frases: a sentence encoder (an XLM-R style text model) run on the CPU through OpenCV DNN, in place of the tensor
// runtime this system lacks. Its folder, found under HF_HOME by imagen_texto::carpeta_modelo, holds
//   sentencepiece.bpe.model   the SentencePiece tokenizer (read by our own reader)
//   embeddings.npy            the token table [V, E] (float32)
//   onnx/encoder.onnx         inputs_embeds [B, 128, E] and attention_mask [B, 128] -> last_hidden_state [B, 128, D]
// Every text is padded to 128 tokens: positions are constant, and a row depends on its own text only (the mean is
// taken over its real tokens). Nothing is ever fetched over a network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layers/imagen_texto.h"

namespace vion::frases {

// The files of the folder, relative to it.
inline const std::vector<std::string> ARCHIVOS = {"sentencepiece.bpe.model", "embeddings.npy", "onnx/encoder.onnx"};
// Tokens per text, the special ones included.
inline constexpr int LARGO = 128;
// XLM-R's special ids; a SentencePiece piece id p becomes p + 1.
inline constexpr std::int64_t BOS = 0, PAD = 1, EOS = 2, UNK = 3;

class Codificador {
public:
    // The model of an identifier; imagen_texto::ErrorModelo naming why it cannot be loaded.
    static Codificador cargar(const std::string& identificador);
    // A text's ids: <s>, its pieces (cut so that the whole fits LARGO), </s>.
    std::vector<std::int64_t> ids(const std::string& texto) const;
    // The SentencePiece ids of a text's pieces, as spm_encode gives them.
    std::vector<std::int64_t> piezas(const std::string& texto) const;
    // The mean of each text's token outputs over its real tokens (not normalised), one row per text.
    std::vector<std::vector<float>> codificar(const std::vector<std::string>& textos);

private:
    struct Datos;
    std::shared_ptr<Datos> d_;
};

}  // namespace vion::frases
