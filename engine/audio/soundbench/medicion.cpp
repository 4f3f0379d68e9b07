// The measurement audio of the pro-audio stage: excerpts decoded by ffmpeg, and the window measurement's least form.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "audio/soundbench.h"
#include "core/plataforma.h"

namespace vion::soundbench {
namespace {

void depurar(const std::string& texto) {
    const std::string linea = "DEBUG soundbench: " + texto + "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

}  // namespace

std::optional<std::vector<float>> pcm(const std::string& ruta, double ini, std::optional<double> dur, int fs) {
    try {
        std::vector<std::string> orden = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet", "-ss",
                                          herramientas::repr_real(std::max(0.0, ini))};
        if (dur) orden.insert(orden.end(), {"-t", herramientas::repr_real(*dur)});
        // A file: path so that a name is never taken for a protocol or an option.
        orden.insert(orden.end(), {"-i", "file:" + std::filesystem::absolute(ruta).string(), "-vn", "-ac", "1", "-ar",
                                   std::to_string(fs), "-f", "s16le", "-"});
        const auto r = plataforma::ejecutar(orden, 1800.0);
        if (!r.ok()) {
            depurar("audio " + ruta + ": " + (r.agotado ? std::string("tiempo agotado") : "ffmpeg terminó con " +
                                                                                          std::to_string(r.codigo)));
            return std::nullopt;
        }
        const std::size_t n = r.salida.size() / 2;
        if (n == 0) return std::nullopt;
        std::vector<float> a(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t v;
            std::memcpy(&v, r.salida.data() + 2 * i, 2);
            a[i] = static_cast<float>(v) / 32768.0f;
        }
        return a;
    } catch (const std::exception& e) {
        depurar("audio " + ruta + ": " + e.what());
        return std::nullopt;
    }
}

herramientas::Valor sincronizar(const std::vector<float>&, const std::vector<float>&, double) {
    return herramientas::Valor::mapa({{"estado", "sin_medir"},
                                      {"desfase_s", herramientas::Valor()},
                                      {"motivo", "la medición al cuadro no está en esta versión"}});
}

}  // namespace vion::soundbench
