// The media catalogue's two long passes against their floors: the waveform pass of 20 one-minute clips against the
// bare 8 kHz decodes of the same clips, and the viewer copies of those clips with two workers against one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/medios.h"
#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace fs = std::filesystem;

// Fills separate project folders with copies of one generated clip and times `ensure_medios` on
// them. The waveform pass is set against sequential ffmpeg decodes, and the viewer copies made by
// one worker against those made by two. Each measurement has its own project, so none finds
// results left by another, and the two copy projects get an untimed pass first.
int main() {
    const fs::path base = fixtures::carpeta_temporal("bench.medios");
    const std::string clip = (fs::path(VION_FIXTURES_DIR) / "bench_medios_1min.mp4").string();
    if (!banco::clip_generado(clip, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:d=60", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:d=60", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-c:a", "aac", "-shortest"}))
        return 1;
    // The printed text says 20 literally, so it must change together with this value.
    const int N = 20;
    auto proyecto = [&](const std::string& nombre) {
        const fs::path d = base / nombre;
        fs::create_directories(d / "cam");
        // The stream is a temporary that closes at the end of the statement, so the record is
        // complete on disk before anything reads it.
        std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
        std::vector<proyecto::VideoDeMedios> v;
        for (int i = 0; i < N; ++i) {
            const fs::path c = d / "cam" / ("c" + std::to_string(i) + ".mp4");
            // Every entry gets a file of its own, so the catalogue sees 20 different paths rather
            // than one clip repeated.
            fs::copy_file(clip, c, fs::copy_options::overwrite_existing);
            v.push_back({c.string(), 0, static_cast<double>(i)});
        }
        return std::pair{d, v};
    };

    // The decodes run one after another, which matches the single worker of the waveform pass.
    const double bare = banco::segundos([&] {
        for (int i = 0; i < N; ++i)
            plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-i", "file:" + clip, "-vn",
                                  "-ac", "1", "-ar", "8000", "-f", "s16le", "-"},
                                 600.0);
    });
    auto [d1, v1] = proyecto("ondas");
    const double ondas =
        banco::segundos([&d1 = d1, &v1 = v1] { medios::ensure_medios(d1.string(), v1, 1, {}, {}, false); });
    std::printf("20 bare 8 kHz decodes: %.2f s\nwaveform pass (records and waveforms): %.2f s\nratio: %.2f\n", bare,
                ondas, ondas / bare);

    auto [d2, v2] = proyecto("uno");
    auto [d3, v3] = proyecto("dos");
    // Records and waveforms first, so that only the copies are timed.
    medios::ensure_medios(d2.string(), v2, 1, {}, {}, false);
    medios::ensure_medios(d3.string(), v3, 1, {}, {}, false);
    // The third argument is the number of workers, the only setting that differs between this call
    // and the next.
    const double uno = banco::segundos([&d2 = d2, &v2 = v2] { medios::ensure_medios(d2.string(), v2, 1, {}, {}); });
    const double dos = banco::segundos([&d3 = d3, &v3 = v3] { medios::ensure_medios(d3.string(), v3, 2, {}, {}); });
    // 2.00 would mean that the second worker halves the time, 1.00 that it gains nothing; 40 s
    // against 25 s prints 1.60.
    std::printf("viewer copies, 1 worker: %.2f s\nviewer copies, 2 workers: %.2f s\nratio (1 over 2): %.2f\n", uno, dos,
                uno / dos);
    return 0;
}
