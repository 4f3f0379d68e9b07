// Two measures of one angle of a speech, both over the 30 s around the middle of the piece (a speech can last many
// minutes and is never profiled whole): how close and sharp the speaker is, and how clean the camera's own sound is.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "core/config.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace {

struct Ventana30 {
    double ini, fin;
};

Ventana30 alrededor(const Valor& c) {
    const double s = c["start"].como_real(), e = c["end"].como_real();
    const double m = (s + e) / 2;
    return {std::max(s, m - 15.0), std::min(e, m + 15.0)};
}

}  // namespace

double _calidad_angulo(const Valor& c) {
    const Ventana30 w = alrededor(c);
    const Valor tramo = Valor::mapa({{"start", w.ini}, {"end", w.fin}});
    // What cannot be measured adds 0: the speaker presence then decides between the angles.
    double cerca = 0.0, nitidez = 0.0;
    try {
        cerca = _prominencia(c["video_file"].como_texto(), tramo);
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
    }
    try {
        const Valor p = _perfil(c["video_file"].como_texto(), w.ini, w.fin);
        nitidez = std::min(1.0, p["sharpness"].como_real() / (2 * config::CLIPINT.level1_min_sharpness));
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
    }
    return cerca + nitidez;
}

std::optional<double> _calidad_audio(const Valor& c) {
    const Ventana30 w = alrededor(c);
    try {
        char s0[64];
        std::snprintf(s0, sizeof s0, "%.3f", w.ini);
        // FFmpeg reads the clip this process opened as a regular file, never its name again.
        const plataforma::Metraje metraje(c["video_file"].como_texto());
        if (!metraje) return std::nullopt;
        const auto r = plataforma::ejecutar(
            {herramientas::ruta("ffmpeg"), "-nostdin", "-nostats", "-hide_banner", "-ss", s0, "-t", "30", "-i",
             metraje.url_hijo(),
             "-vn", "-af", "astats=measure_perchannel=none", "-f", "null", "-"},
            120.0);
        if (r.agotado) return std::nullopt;
        static const std::regex patron("(RMS level dB|Peak level dB|Noise floor dB): (-?[0-9.]+)");
        std::map<std::string, double> v;
        for (std::sregex_iterator it(r.errores.begin(), r.errores.end(), patron), fin; it != fin; ++it) {
            const std::string num = (*it)[2].str();
            double x = 0.0;
            const auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), x);
            if (ec != std::errc() || p != num.data() + num.size()) {
                v.erase((*it)[1].str());  // a number that cannot be read counts as absent
                continue;
            }
            v[(*it)[1].str()] = x;
        }
        if (!v.count("RMS level dB") || !v.count("Peak level dB")) return std::nullopt;
        const double piso = v.count("Noise floor dB") ? v["Noise floor dB"] : -90.0;
        return v["RMS level dB"] - piso - (v["Peak level dB"] >= -0.1 ? 100.0 : 0.0);
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        return std::nullopt;
    }
}

}  // namespace vion::cutlist
