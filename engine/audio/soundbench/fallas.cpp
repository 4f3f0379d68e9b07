// Whether a clip's placement by its windows stands: the windows agree within half a frame, and the voice envelope,
// evidence a wrong correlation peak cannot fake, lies where the placement says (allowing the lag of a reverberant
// room on the camera's side).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

std::vector<std::string> _fallas_clip(std::span<const float> cam, std::span<const float> pro, double off0, double d,
                                      std::span<const double> ds, int fs, std::optional<std::pair<double, double>> rango,
                                      std::optional<double> tol_env) {
    const auto juntas = std::count_if(ds.begin(), ds.end(), [&](double x) { return std::abs(x - d) <= TOL_VENTANAS_CLIP; });
    const double m = MARGEN_TOMA_S;
    if (rango) {
        const auto total = static_cast<std::int64_t>(cam.size());
        const auto r0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(0.0, rango->first) * fs), 0, total);
        const auto r1 = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(std::min(static_cast<double>(cam.size()) / fs, rango->second) * fs), r0, total);
        cam = cam.subspan(static_cast<std::size_t>(r0), static_cast<std::size_t>(r1 - r0));
        off0 += static_cast<double>(r0) / fs;
    }
    const auto j0 = static_cast<std::int64_t>((off0 + d - m) * fs);
    const std::int64_t s = std::max<std::int64_t>(0, -j0);
    const auto w = static_cast<std::int64_t>(2 * m * fs);
    const std::int64_t n = std::min(static_cast<std::int64_t>(cam.size()) - s,
                                    static_cast<std::int64_t>(pro.size()) - j0 - s - w);
    std::optional<double> env;
    if (static_cast<double>(n) >= MIN_CLIP_PROPIO_S * fs)
        env = retardo_por_envolvente(cam.subspan(static_cast<std::size_t>(s), static_cast<std::size_t>(n)),
                                     pro.subspan(static_cast<std::size_t>(j0 + s), static_cast<std::size_t>(n + w)), fs,
                                     2 * m) -
              m;
    std::vector<std::string> fallas;
    if (static_cast<double>(juntas) < MIN_ACUERDO_CLIP * static_cast<double>(ds.size()))
        fallas.push_back(motivos_clip::ventanas_sueltas(static_cast<std::size_t>(juntas), ds.size()));
    const double tol = tol_env && *tol_env != 0.0 ? *tol_env : TOL_ENV_CLIP_S;
    // The camera's envelope reads late (negative) in a reverberant room; early it never does at the right place.
    const double tol_tarde = std::max(tol, TOL_ENV_REVERB_S);
    if (!env || *env > tol || *env < -tol_tarde)
        fallas.push_back(motivos_clip::envolvente(env));
    return fallas;
}

}  // namespace vion::soundbench
