// Small helpers shared by the footage inventory's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"

namespace rushscan_prueba {

inline void escribir(const std::filesystem::path& p, const std::string& t) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << t;
}

// A one-second 64x36 H.264 clip made with the extra ffmpeg options (metadata, brand, movflags).
inline std::string clip(const std::string& nombre, const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=64x36:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back("{salida}");
    return vion::fixtures::hacer(nombre, a);
}

}  // namespace rushscan_prueba
