// audio_texto: the audio-text model (CLAP) that scores song windows against label texts and embeds them, in place
// of the tensor runtime this system lacks: an ONNX export of the audio tower run by OpenCV DNN on the CPU, its
// log-mel features computed here after the model's preprocessor settings.
//
// The folder of an identifier is found under HF_HOME by imagen_texto::carpeta_modelo and holds
//   onnx/audio_model.onnx      input_features [B, C, T, F] (log-mel, dB) -> one audio embedding row per window [B, D]
//   preprocessor_config.json   the feature settings: sampling_rate, feature_size (F mel bands), fft_window_size,
//                              hop_length, frequency_min, frequency_max, max_length_s, padding ("repeatpad",
//                              "repeat" or "pad") and truncation ("fusion": C = 4 copies of the window's bands;
//                              anything else: C = 1)
//   etiquetas.json             {"logit_scale": s, "etiquetas": {"<label text>": [D numbers], ...}}: the text
//                              embeddings of the labels this system asks about, made ahead, and the model's learned
//                              scale (stored as a logarithm, as the model keeps it)
// The text tower is not run here: its export starts with a Gather on the token ids that OpenCV 4.6 refuses, and the
// labels are the system's own fixed texts, so their embeddings ship with the folder. Nothing is ever fetched.
//
// A window longer than the model's length is cut to its first max_length_s seconds (the model's own extractor
// picks random chunks for those; ours stays deterministic).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layers/imagen_texto.h"

namespace vion::audio_texto {

// The files of the folder, relative to it.
inline const std::vector<std::string> ARCHIVOS = {"onnx/audio_model.onnx", "preprocessor_config.json",
                                                  "etiquetas.json"};

struct Puntaje {
    std::string label;
    double score = 0.0;
};

// A zero-shot audio classifier: what the song checks ask of the model. Not safe for two threads at once.
class Clasificador {
public:
    virtual ~Clasificador() = default;
    // Per window (mono samples at `sr` Hz), in window order, one record per label sorted by score, highest first
    // (equal scores in the order of `etiquetas`). Scores are the softmax over the labels of the scaled cosines of
    // the window's embedding with each label's. An error (std::exception) for a label the model does not know.
    virtual std::vector<std::vector<Puntaje>> clasificar(const std::vector<std::vector<float>>& ventanas,
                                                         const std::vector<std::string>& etiquetas, int sr) = 0;
    // One audio embedding row per window, as the model gives it (not normalised).
    virtual std::vector<std::vector<double>> embeber(const std::vector<std::vector<float>>& ventanas, int sr) = 0;
    // Where the model runs; "cpu" is the only device this build has.
    virtual std::string dispositivo() const { return "cpu"; }
};

// The ONNX classifier of an identifier. imagen_texto::ErrorModelo naming why it cannot be built (no folder with
// the three files under HF_HOME, a net OpenCV cannot read, unreadable or inconsistent settings).
std::unique_ptr<Clasificador> cargar(const std::string& identificador);

// The model input of the windows after the settings: [B, C, T, F] floats (exposed for the tests and benchmarks).
struct Ajustes {
    int sampling_rate = 48000;
    int feature_size = 64;
    int fft_window_size = 1024;
    int hop_length = 480;
    double frequency_min = 50.0;
    double frequency_max = 14000.0;
    double max_length_s = 10.0;
    std::string padding = "repeatpad";
    std::string truncation = "fusion";
};
// ErrorModelo for settings that cannot describe a feature extractor (a missing file, a non-positive size).
Ajustes leer_ajustes(const std::string& preprocessor_config);
// ErrorModelo when a window's rate differs from the settings' or a window is empty.
std::vector<float> rasgos(const Ajustes& a, const std::vector<std::vector<float>>& ventanas, int sr,
                          std::vector<int>& forma);

}  // namespace vion::audio_texto
