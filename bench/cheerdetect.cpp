// The reaction cache's first measure of eight one-minute clips (decode, features, detection, the cache file) against
// bare `ffmpeg -f f32le` decodes of the same sound one after another; then 4 workers against 1 (ratios).
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "analysis/cheerdetect.h"
#include "comun.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace fs = std::filesystem;

// The order of the passes matters: both forced ones write to the same directory, and the last
// call, without force, is the one that finds their results there.
int main() {
    std::vector<std::string> clips;
    for (int i = 0; i < 8; ++i) {
        // The number goes into both the file name and the noise seed, so the eight clips differ in
        // sound.
        const std::string seed = std::to_string(i + 1);
        // The volume expression is 1 from 20 to 23 s and from 40 to 41 s and 0 elsewhere, so each
        // clip has two noise bursts over a quiet tone: 8 x 2 gives the 16 expected below.
        // eval=frame is needed because volume otherwise evaluates its expression just once, and
        // normalize=0 stops amix from scaling the inputs down.
        clips.push_back(fixtures::hacer(
            "bench_cheer_" + seed + ".mp4",
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60",
             "-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=" + seed + ":duration=60",
             "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=60", "-filter_complex",
             "[1:a]volume='between(t,20,23)+between(t,40,41)':eval=frame[n];[0:a]volume=0.1[b];"
             "[b][n]amix=inputs=2:normalize=0[a]",
             "-map", "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest",
             "{salida}"}));
    }
    const double bare = banco::segundos([&] {
        for (const auto& c : clips)
            plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-i", c, "-vn", "-ac", "1", "-ar", "16000", "-f",
                                  "f32le", "pipe:1"},
                                 600.0);
    });
    const fs::path d = fs::temp_directory_path() / ("bench_cheerdetect_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::size_t n = 0;
    const double cuatro = banco::segundos([&] {
        const auto r = cheerdetect::ensure_cheerdetect(clips, d, true, 4);
        // Adds up the list lengths over the clips, for this pass alone.
        for (const auto& [k, l] : r.entradas()) n += l.tamano();
    });
    const double uno = banco::segundos([&] { cheerdetect::ensure_cheerdetect(clips, d, true, 1); });
    const double cache = banco::segundos([&] { cheerdetect::ensure_cheerdetect(clips, d); });
    fs::remove_all(d);
    std::printf("reactions found: %zu (expected 16)\n", n);
    std::printf("bare serial decode of 8 clips: %.3f s\n", bare);
    std::printf("ensure_cheerdetect, 4 workers: %.3f s (ratio to bare %.2f)\n", cuatro, cuatro / bare);
    std::printf("ensure_cheerdetect, 1 worker:  %.3f s (ratio to bare %.2f)\n", uno, uno / bare);
    // One worker's time goes on top, so 4 s against 1 s prints 4.00.
    std::printf("4 workers over 1: speed-up %.2f\n", uno / cuatro);
    std::printf("all fresh from the cache: %.4f s\n", cache);
    return 0;
}
