// Generated sound for the confirmation rules: a Spanish espeak-ng speech as a microphone with quiet noise, and what
// a camera makes of a stretch of it (reverb, its own band, 12 dB less). Made through the fixtures, once per run.
#pragma once

#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

namespace confirmar_medios {

inline constexpr double LARGO_MIC_S = 160.0;

// 160 s of speech at 16 kHz with pink noise 45 dB down.
inline const std::string& microfono() {
    static const std::string r = [] {
        const std::string habla = sync_medios::voz("conf_voz.wav", sync_medios::frases(46, 21), "es", 165, LARGO_MIC_S);
        return sync_medios::ffmpeg("conf_mic.wav", {"-i", habla},
                                   "[0:a]anull[x];" + sync_medios::ruido("pink", 9, 0.004, LARGO_MIC_S + 1) +
                                       "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    }();
    return r;
}

// The camera's sound of the microphone's seconds [desde, desde + dur) (16 kHz).
inline std::string camara(double desde, double dur, const std::string& de = microfono(), const std::string& etiqueta = "") {
    const std::string nombre = "conf_cam" + etiqueta + "_" + std::to_string(static_cast<int>(desde * 1000)) + "_" +
                               std::to_string(static_cast<int>(dur * 1000)) + ".wav";
    return vion::fixtures::hacer(nombre, {"sox", "-R", "-D", de, "{salida}", "trim", std::to_string(desde),
                                          std::to_string(dur), "sinc", "250-3600", "reverb", "20", "gain", "-12"});
}

inline std::vector<float> leer(const std::string& ruta, int fs = vion::soundbench::FS) {
    auto a = vion::soundbench::pcm(ruta, 0.0, std::nullopt, fs);
    return a ? *a : std::vector<float>{};
}

}  // namespace confirmar_medios
