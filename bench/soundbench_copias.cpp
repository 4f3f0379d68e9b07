// The clock-corrected copy of a 30-minute 48 kHz stereo recording with drift and two jumps, against a bare ffmpeg
// s32le decode of the same file; and the peak resident memory the copy adds (one 30 s block plus the resampler).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "audio/soundbench/interno.h"
#include "comun.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

long pico_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main() {
    const fs::path carpeta = fs::temp_directory_path() / ("bench_soundbench_copias_" + std::to_string(getpid()));
    fs::create_directories(carpeta);
    const std::string fuente = (carpeta / "ZOOM0001.WAV").string();
    if (!banco::clip_generado(fuente, {"-f", "lavfi", "-i",
                                       "anoisesrc=color=pink:sample_rate=48000:amplitude=0.4:seed=3:duration=1800",
                                       "-ac", "2", "-c:a", "pcm_s24le"}))
        return 1;
    const double bare = banco::segundos([&] {
        plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-i", fuente, "-vn", "-ac", "1", "-ar", "48000", "-f",
                              "s32le", "-y", "/dev/null"},
                             3600.0);
    });
    const long antes = pico_kb();
    std::optional<fs::path> copia;
    const double t = banco::segundos([&] {
        copia = soundbench::preparar_audio_corregido(fuente, carpeta / "soundbench" / "ZOOM0001_corregido.wav", 42.5,
                                                     1800.0,
                                                     herramientas::json_leer("[[600.0, 0.75], [1200.0, -1.5]]"));
    });
    const long despues = pico_kb();
    std::printf("copy written: %s\n", copia ? copia->c_str() : "(none)");
    std::printf("bare s32le decode of 30 min: %.3f s\n", bare);
    std::printf("preparar_audio_corregido, 30 min stereo: %.3f s (ratio to bare %.2f)\n", t, t / bare);
    std::printf("peak resident memory: %.1f MB before the copy, %.1f MB after (+%.1f MB)\n", antes / 1024.0,
                despues / 1024.0, (despues - antes) / 1024.0);
    fs::remove_all(carpeta);
    return copia ? 0 : 1;
}
