// The footage scan of a large camera folder against a bare recursive walk of the same tree: the scan tests the
// extension first and probes each folder for a project record at most once, so most of its time is the walk.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "analysis/rushscan/interno.h"

namespace fs = std::filesystem;
using namespace vion;

namespace {

double segundos(const std::chrono::steady_clock::time_point& a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    const fs::path raiz = fs::temp_directory_path() / ("bench_rushscan_" + std::to_string(getpid()));
    // 200 day folders of 50 files each: videos, photos, sidecars, ghost twins, a saved project's thumbnails.
    for (int d = 0; d < 200; ++d) {
        const fs::path dia = raiz / ("dia_" + std::to_string(d));
        fs::create_directories(dia / "miniaturas");
        for (int i = 0; i < 10; ++i) {
            for (const char* ext : {".MP4", "M01.XML", ".JPG", ".wav"}) std::ofstream(dia / ("C" + std::to_string(i) + ext));
            std::ofstream(dia / ("._C" + std::to_string(i) + ".MP4"));
            std::ofstream(dia / "miniaturas" / ("t" + std::to_string(i) + ".jpg"));
        }
        if (d % 10 == 0) std::ofstream(dia / "proyecto.json") << "{}";
    }
    double base = 1e9, escaneo = 1e9;
    size_t n_base = 0, n_esc = 0;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        auto a = std::chrono::steady_clock::now();
        n_base = 0;
        for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it)
            n_base += it->path().filename().string().size() > 0;
        base = std::min(base, segundos(a));
        auto b = std::chrono::steady_clock::now();
        n_esc = rushscan::get_video_files(raiz).size() + rushscan::get_image_files(raiz).size();
        escaneo = std::min(escaneo, segundos(b) / 2.0);
    }
    fs::remove_all(raiz);
    std::printf("entries %zu, found %zu\nbare walk %.2f ms, one scan %.2f ms, ratio %.2f\n", n_base, n_esc,
                base * 1e3, escaneo * 1e3, escaneo / base);
    return 0;
}
