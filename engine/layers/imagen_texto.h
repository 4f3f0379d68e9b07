// imagen_texto: the image-text model (SigLIP) that scores frames against text prompts, in place of the tensor
// runtime this system lacks: ONNX exports of its two encoders run by OpenCV DNN, the text tokenised with
// SentencePiece, on the CPU.
//
// The model folder of an identifier "org/name" is looked up only on this machine, under HF_HOME:
// HF_HOME/hub/models--org--name/snapshots/<any>/ (the first that holds the files asked for), else
// HF_HOME/org/name/. SigLIP's folder holds
//   spiece.model              the SentencePiece tokenizer
//   onnx/embeddings.npy       the token embedding matrix [V, E] (float32 or float64)
//   onnx/text_model.onnx      inputs_embeds [1, L, E] (float) -> the pooled text embedding [1, D]
//   onnx/vision_model.onnx    pixel_values [N, 3, S, S] -> the pooled image embeddings [N, D]
//   logits.json               {"logit_scale": s, "logit_bias": b}: the model's two learned scalars (s as stored,
//                             a logarithm), optional keys "max_length" (64) and "image_size" (224)
// A text encoder is run without its token lookup: an export that starts with a Gather on the ids (a net input)
// is refused by OpenCV 4.6's importer, so the layer looks the rows up itself and feeds the rest of the encoder.
// Nothing is ever fetched over a network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vion::imagen_texto {

// The model or its processor cannot be loaded (folder or file missing, not a net OpenCV DNN runs) or the device
// is not one this build has.
class ErrorModelo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The files of SigLIP's folder, relative to it.
inline const std::vector<std::string> ARCHIVOS_SIGLIP = {"spiece.model", "onnx/embeddings.npy", "onnx/text_model.onnx",
                                                         "onnx/vision_model.onnx", "logits.json"};

// The folder of the identifier under HF_HOME holding every one of `archivos` (paths relative to it), or none.
std::optional<std::string> carpeta_modelo(const std::string& identificador,
                                          const std::vector<std::string>& archivos = ARCHIVOS_SIGLIP);

// A text encoder in the form OpenCV DNN loads: the token lookup done here from the embedding matrix and the net
// fed the looked-up rows as `inputs_embeds` [1, L, E]. Not safe for two threads at once (the net keeps state).
class EncoderTexto {
public:
    // ErrorModelo when the net is not ONNX OpenCV reads, or the matrix is not a 2-D float array.
    static EncoderTexto cargar(const std::string& onnx, const std::string& embeddings_npy);
    // The net's output for the ids; ErrorModelo for an id outside the matrix.
    cv::Mat correr(const std::vector<std::int64_t>& ids);
    // A batch at once: each row of ids cut or padded (with `relleno`) to `largo`, fed as `inputs_embeds`
    // [B, largo, E] with `attention_mask` [B, largo] (1 for a real token, 0 for padding); the net's output of
    // that name.
    cv::Mat correr_lote(const std::vector<std::vector<std::int64_t>>& ids, int largo, std::int64_t relleno,
                        const std::string& salida);
    std::size_t vocabulario() const;
    std::size_t dimension() const;

private:
    struct Datos;
    std::shared_ptr<Datos> d_;
};

// The prompt tokenizer: a SentencePiece unigram model read from its file (the ModelProto wire format: pieces
// with their scores and types), text canonicalised as the model's processor does it (lower case, ASCII
// punctuation removed, blanks collapsed, a word-boundary mark before every word) and split into the pieces of
// highest total score. The library itself is not linked: its bundled protocol-buffer runtime clashes with the one
// OpenCV DNN loads.
class Tokenizador {
public:
    enum Tipo { normal = 1, desconocido = 2, control = 3, usuario = 4, bytes = 6 };
    struct Pieza {
        std::string texto;
        float puntos = 0.0f;
        int tipo = normal;
    };
    // ErrorModelo when the bytes are not a model or it lacks the end-of-text or unknown piece.
    static Tokenizador de_modelo(const std::string& bytes);
    static std::string canonico(const std::string& texto);
    // The sentence encoders' canonical form: NFKC, blanks trimmed and runs of them collapsed, the word-boundary
    // mark before every word, case kept (SentencePiece's own normalisation).
    static std::string canonico_nfkc(const std::string& texto);
    // The ids of the text's pieces, without the end-of-text id.
    std::vector<std::int64_t> codificar(const std::string& texto) const;
    // The ids of an already canonical text's pieces.
    std::vector<std::int64_t> partir(const std::string& canonico) const;
    std::int64_t eos() const { return eos_; }
    std::int64_t unk() const { return unk_; }
    const std::vector<Pieza>& piezas() const { return piezas_; }

private:
    std::vector<Pieza> piezas_;
    std::map<std::string, std::int64_t> ids_;
    std::size_t largo_max_ = 1;
    float minimo_ = 0.0f;
    std::int64_t eos_ = -1, unk_ = -1;
};

struct Procesador;
struct Modelo;

// 1. The processor and the model of an identifier; `solo_local` is accepted for the caller's two attempts, and
// both look only on this machine.
std::shared_ptr<Procesador> cargar_procesador(const std::string& identificador, bool solo_local = false);
std::shared_ptr<Modelo> cargar_modelo(const std::string& identificador, bool solo_local = false);

// 2. Inference mode on a device; "cpu" is the only one this build has.
bool cuda_disponible();
bool mps_disponible();
void a_dispositivo(Modelo& modelo, const std::string& device);

// 3. The processor on texts and RGB images at once: token ids padded to the maximum text length, one row per
// text, and the images resized and normalised into one blob.
struct Entradas {
    std::vector<std::vector<std::int64_t>> input_ids;
    cv::Mat pixel_values;  // N x 3 x S x S, float
};
Entradas preparar(const Procesador& procesador, const std::vector<std::string>& textos,
                  const std::vector<cv::Mat>& imagenes_rgb);

// 4. The model on those inputs: one logit per (image, text) and one embedding per image. Each text goes through
// the text encoder once per model (its embedding is kept).
struct Salidas {
    cv::Mat logits_per_image;  // N x T, float
    cv::Mat image_embeds;      // N x D, float
};
Salidas correr(Modelo& modelo, const Entradas& entradas);

// 5. The logistic sigmoid, the mean over the image axis (rows), and the result as host numbers.
cv::Mat sigmoide(const cv::Mat& m);
std::vector<double> media_filas(const cv::Mat& m);

}  // namespace vion::imagen_texto
