// Voice per second of a media file, for thinning the people of a probable speech.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "layers/vad.h"

namespace vion::soundbench {

// Each piece of the file is decoded to mono float samples and run through the voice detector, and
// the seconds of voice found are added up per second of the file. A duration that is zero,
// negative or not finite gives an empty vector, while nullopt means that decoding or detection
// failed.
std::optional<std::vector<double>> voz_por_segundo_archivo(const std::string& ruta, double duracion) {
    try {
        if (!(duracion > 0) || !std::isfinite(duracion)) return std::vector<double>{};
        // The small margin absorbs rounding noise: 12.0000000001 gives 12 entries, 12.3 gives 13.
        const auto n = static_cast<std::size_t>(std::ceil(duracion - 1e-9));
        std::vector<double> cubierto(n, 0.0);
        const std::string entrada = "file:" + std::filesystem::absolute(ruta).string();
        for (double desde = 0.0; desde < duracion; desde += PIEZA_VOZ_S) {
            const double largo = std::min(PIEZA_VOZ_S, duracion - desde);
            auto r = plataforma::ejecutar(
                {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-ss", herramientas::repr_real(desde),
                 "-t", herramientas::repr_real(largo), "-i", entrada, "-vn", "-ac", "1", "-ar",
                 std::to_string(vad::SR), "-f", "f32le", "pipe:1"},
                // Decoding runs far faster than real time; the limit only ends a stuck child.
                60.0 + largo);
            // One failed piece discards the whole result, so a caller never gets seconds marked
            // voiceless because they could not be decoded.
            if (!r.ok()) return std::nullopt;
            std::vector<float> a(r.salida.size() / sizeof(float));
            if (!a.empty()) std::memcpy(a.data(), r.salida.data(), a.size() * sizeof(float));
            for (const auto& t : vad::buscar_voz(a)) {
                const double t0 = desde + static_cast<double>(t.start) / vad::SR;
                const double t1 = desde + static_cast<double>(t.end) / vad::SR;
                // A stretch from 1.7 to 3.2 adds 0.3 to second 1, 1.0 to second 2 and 0.2 to
                // second 3.
                for (auto s = static_cast<std::size_t>(std::floor(t0)); s < n && static_cast<double>(s) < t1; ++s)
                    cubierto[s] += std::min(t1, s + 1.0) - std::max(t0, static_cast<double>(s));
            }
        }
        std::vector<double> voz(n);
        for (std::size_t s = 0; s < n; ++s) voz[s] = cubierto[s] >= 0.5 ? 1.0 : 0.0;
        return voz;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vion::soundbench
