// Clips and helpers shared by the curve tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/curvas.h"
#include "fixtures/fixtures.h"

namespace curvas_prueba {

inline std::string clip(const std::string& nombre, const std::string& fuente, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                  "-i", fuente};
    a.insert(a.end(), extra.begin(), extra.end());
    for (const char* x : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1",
                          "-fflags", "+bitexact", "{salida}"})
        a.emplace_back(x);
    return vion::fixtures::hacer(nombre, a);
}

// 50 frames at 25 fps: 20 grid points at 0.1 s.
inline std::string clip50() { return clip("curvas_50.mp4", "testsrc2=size=160x120:rate=25", {"-frames:v", "50"}); }
// 10 frames at 10 fps, tiny: cheap to measure many times.
inline std::string clip_chico() {
    return clip("curvas_chico.mp4", "testsrc2=size=64x48:rate=10", {"-frames:v", "10"});
}
// 40 s at 10 fps (400 grid points, one frame each): a long clip that decodes fast.
inline std::string clip40() {
    return clip("curvas_40s.mp4", "testsrc2=size=160x120:rate=10", {"-t", "40", "-g", "20"});
}

inline void copiar(const std::string& de, const std::string& a) {
    std::filesystem::copy_file(de, a, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace curvas_prueba
