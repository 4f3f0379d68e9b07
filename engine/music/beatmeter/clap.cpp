// The CLAP checks. The model is looked for once per process under HF_HOME; without it every check answers
// nothing (unverified), with one warning.
#include <iostream>
#include <mutex>

#include "core/config.h"
#include "layers/imagen_texto.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {

namespace {

// Whether the classifier can run; the warning is written at the first call only.
bool _get_clap() {
    static std::once_flag una;
    static bool disponible = false;
    std::call_once(una, [] {
        const std::string id(config::KNOWLEDGE.clap_model);
        const char* razon = "no está en HF_HOME con sus archivos: ";
        if (!imagen_texto::carpeta_modelo(id, {"onnx/audio_model.onnx", "preprocessor_config.json", "etiquetas.json"}))
            std::cerr << "WARNING beatmeter: CLAP no disponible (" << razon << id << ") — voz queda sin verificar"
                      << std::endl;
        else
            std::cerr << "WARNING beatmeter: CLAP no disponible (clasificador de audio no construido) — voz queda "
                         "sin verificar"
                      << std::endl;
    });
    return disponible;
}

}  // namespace

std::optional<std::string> detect_vocal_gender(const std::filesystem::path&, double) {
    if (!_get_clap()) return std::nullopt;
    return std::nullopt;
}

std::optional<std::vector<double>> clap_audio_emb(const std::filesystem::path&, double) {
    if (!_get_clap()) return std::nullopt;
    return std::nullopt;
}

}  // namespace vion::beatmeter
