// The camera's level where its own sound fills a shot around a microphone piece: as loud as the microphone on the
// same moment, raised at most so far and never so that the filled sound's peaks pass -1 dBFS.
#include <cmath>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"

namespace vion::soundbench {
namespace {

double nivel_db(const std::vector<float>& a) {
    double s = 0.0;
    for (float x : a) s += static_cast<double>(x) * x;
    const double r = a.empty() ? 0.0 : std::sqrt(s / static_cast<double>(a.size()));
    return 20.0 * std::log10(r + 1e-9);
}

}  // namespace

std::optional<double> ajuste_camara_db(const std::string& video, double ini_video, const std::string& archivo,
                                       double ini_archivo, double dur,
                                       const std::vector<std::pair<double, double>>& relleno) {
    const double d = std::min(dur, 30.0);
    const auto cam = pcm(video, ini_video, d);
    const auto mic = cam ? pcm(archivo, ini_archivo, d) : std::nullopt;
    if (!cam || !mic) return std::nullopt;
    double g = std::clamp(nivel_db(*mic) - nivel_db(*cam), -MAX_AJUSTE_CAMARA_DB, MAX_SUBIDA_CAMARA_DB);
    if (g > 0) {
        std::optional<double> pico;
        for (const auto& [desde, largo] : relleno) {
            const auto a = pcm(video, desde, std::min(largo, 60.0));
            if (!a || a->empty()) continue;
            double p = 0.0;
            for (float x : *a) p = std::max(p, static_cast<double>(std::abs(x)));
            pico = std::max(pico.value_or(0.0), p);
        }
        if (pico) g = std::min(g, std::max(0.0, MAX_PICO_RELLENO_DB - 20.0 * std::log10(*pico + 1e-9)));
    }
    return herramientas::redondear(g, 1);
}

}  // namespace vion::soundbench
