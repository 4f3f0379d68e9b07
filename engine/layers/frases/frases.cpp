/*
 * Turns sentences into vectors by averaging a text encoder's outputs over their tokens. cargar
 * reads the tokenizer and the net from a local folder into one Datos, which copies of a
 * Codificador share. codificar sends each text through ids, which takes its pieces from piezas,
 * runs all the rows as one batch and averages each row. The shared net keeps state between calls,
 * so calls to codificar must not overlap, even on copies.
 */
#include "layers/frases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vion::frases {

using imagen_texto::ErrorModelo;

struct Codificador::Datos {
    imagen_texto::Tokenizador tok;
    imagen_texto::EncoderTexto red;
    std::int64_t unk_spm = 0;
};

Codificador Codificador::cargar(const std::string& identificador) {
    const std::optional<std::string> d = imagen_texto::carpeta_modelo(identificador, ARCHIVOS);
    if (!d) throw ErrorModelo("no está en HF_HOME con sus archivos: " + identificador);
    const fs::path carpeta = *d;
    std::ifstream f(carpeta / "sentencepiece.bpe.model", std::ios::binary);
    if (!f) throw ErrorModelo("tokenizador ilegible en " + carpeta.string());
    std::stringstream ss;
    ss << f.rdbuf();
    auto datos = std::make_shared<Datos>();
    datos->tok = imagen_texto::Tokenizador::de_modelo(ss.str());
    datos->unk_spm = datos->tok.unk();
    datos->red = imagen_texto::EncoderTexto::cargar((carpeta / "onnx" / "encoder.onnx").string(),
                                                    (carpeta / "embeddings.npy").string());
    Codificador c;
    c.d_ = std::move(datos);
    return c;
}

std::vector<std::int64_t> Codificador::piezas(const std::string& texto) const {
    return d_->tok.partir(imagen_texto::Tokenizador::canonico_nfkc(texto));
}

std::vector<std::int64_t> Codificador::ids(const std::string& texto) const {
    const std::vector<std::int64_t> ps = piezas(texto);
    std::vector<std::int64_t> r{BOS};
    // One place stays free for EOS: with LARGO at 128, BOS, at most 126 pieces and EOS fill the
    // row exactly. SentencePiece ids move up by one (5 becomes 6), except the unknown piece, which
    // becomes UNK.
    for (std::size_t i = 0; i < ps.size() && r.size() < static_cast<std::size_t>(LARGO - 1); ++i)
        r.push_back(ps[i] == d_->unk_spm ? UNK : ps[i] + 1);
    r.push_back(EOS);
    return r;
}

std::vector<std::vector<float>> Codificador::codificar(const std::vector<std::string>& textos) {
    std::vector<std::vector<float>> r;
    // An empty list never reaches the net, which would get a batch of zero rows.
    if (textos.empty()) return r;
    std::vector<std::vector<std::int64_t>> lote;
    for (const std::string& t : textos) lote.push_back(ids(t));
    const cv::Mat salida = d_->red.correr_lote(lote, LARGO, PAD, "last_hidden_state");
    if (salida.dims != 3 || salida.size[0] != static_cast<int>(textos.size()) || salida.size[1] != LARGO)
        throw ErrorModelo("el codificador no dio [B, 128, D]");
    const int D = salida.size[2];
    // The sum below indexes the output as one flat array, which holds only for continuous memory.
    const cv::Mat plano = salida.isContinuous() ? salida : salida.clone();
    const float* p = plano.ptr<float>();
    for (std::size_t b = 0; b < lote.size(); ++b) {
        std::vector<double> suma(static_cast<std::size_t>(D), 0.0);
        // These n places are the ones correr_lote marks with 1 in the mask, BOS and EOS included,
        // so padding does not dilute the mean.
        const std::size_t n = std::min<std::size_t>(lote[b].size(), LARGO);
        for (std::size_t k = 0; k < n; ++k)
            for (int j = 0; j < D; ++j) suma[j] += p[(b * LARGO + k) * D + j];
        const double cuenta = std::max(static_cast<double>(n), 1e-9);
        std::vector<float> fila(static_cast<std::size_t>(D));
        for (int j = 0; j < D; ++j) fila[j] = static_cast<float>(suma[j] / cuenta);
        r.push_back(std::move(fila));
    }
    return r;
}

}  // namespace vion::frases
