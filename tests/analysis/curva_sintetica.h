// A made-up clip curve for tests that read curves without measuring a video.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/npz.h"

namespace vion::pruebas {

// A curve of n grid points at 50 fps on the 0.1 s grid, stored under the file key of `video`: sharpness rising,
// brightness alternating 100/120, a steady pan and a slight zoom (`zoomlog4` in version 1, `zoom4` after).
inline curvas::Curva curva_sintetica(const std::string& video, int version = 2, int n = 130) {
    using npz::Arreglo;
    curvas::Curva c;
    c.poner("version", Arreglo::escalar<std::int64_t>(version));
    c.poner("clave", Arreglo::texto(shotsense::_wp_file_key(video)));
    c.poner("paso", Arreglo::escalar<double>(0.1));
    c.poner("fps", Arreglo::escalar<double>(50.0));
    std::vector<std::int32_t> idx;
    std::vector<double> sharp, otra, bri;
    for (int k = 0; k < n; ++k) {
        idx.push_back(5 * k);
        sharp.push_back(100.0 + k);
        otra.push_back(0.01);
        bri.push_back(k % 2 ? 120.0 : 100.0);
    }
    c.poner("idx", Arreglo::vector(idx));
    for (const char* k : {"quemado", "aplastado", "exposure"}) c.poner(k, Arreglo::vector(otra));
    c.poner("sharp", Arreglo::vector(sharp));
    c.poner("bright", Arreglo::vector(bri));
    const auto u = static_cast<std::size_t>(n - 1), p = static_cast<std::size_t>(n - 4);
    c.poner("dx1", Arreglo::vector(std::vector<double>(u, 0.5)));
    c.poner("dy1", Arreglo::vector(std::vector<double>(u, 0.0)));
    c.poner("dx4", Arreglo::vector(std::vector<double>(p, 2.0)));
    c.poner("dy4", Arreglo::vector(std::vector<double>(p, 0.0)));
    c.poner("motion4", Arreglo::vector(std::vector<double>(p, 0.1)));
    c.poner(version == 1 ? "zoomlog4" : "zoom4", Arreglo::vector(std::vector<double>(p, 0.008)));
    return c;
}

}  // namespace vion::pruebas
