// A whole analysis measures the audience reactions of a clip: a 3 s pink-noise burst over a tonal bed becomes the
// entry's one applause, the cache is written with its version, and a second run leaves it as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Binary mode keeps the content exactly as stored, so two reads can be compared byte for byte; a
// file that cannot be opened gives an empty string.
std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins every run log of the project in whatever order the directory lists them, so callers should
// search for text within one line. A missing registros folder throws.
std::string logs(const fs::path& p) {
    std::string s;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().extension() == ".log") s += vion::plataforma::leer_texto(e.path());
    return s;
}

}  // namespace

TEST(VionReacciones, AplausoEnElAnalisis) {
    // The volume expression is 1 from second 4 to 7 and 0 elsewhere, and eval=frame recomputes it
    // as time advances, which gates the noise into a 3 s burst. normalize=0 stops amix from
    // scaling its inputs down, so the tone stays at a tenth of its level under the burst. The
    // fixed seed repeats the same noise.
    const std::string clip = vion::fixtures::hacer(
        "reaccion_aplauso.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-f",
         "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=5:duration=10", "-f", "lavfi", "-i",
         "testsrc2=size=320x240:rate=25:duration=10", "-filter_complex",
         "[1:a]volume='between(t,4,7)':eval=frame[n];[0:a]volume=0.1[b];[b][n]amix=inputs=2:normalize=0[a]", "-map",
         "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-c:a", "aac", "-shortest",
         "-bitexact", "{salida}"});
    const fs::path d = vion::fixtures::carpeta_temporal("vion_reacciones.aplauso");
    fs::create_directories(d / "Cam");
    const fs::path v = d / "Cam" / "C0001.MP4";
    fs::copy_file(clip, v);
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Reacciones", "--camara",
                               "Cam=" + (d / "Cam").string(), "--sin-transcribir"});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor fa = *vion::herramientas::leer_json(p / "footage_analysis.json");
    // Entries are keyed by the clip's full path, here the copy inside the camera folder.
    const Valor& e = fa[v.string()];
    // Fatal on purpose: the next check indexes element 0.
    ASSERT_EQ(e["audio_events"].tamano(), 1u) << vion::herramientas::json_texto(e["audio_events"]);
    EXPECT_EQ(e["audio_events"][0]["kind"], Valor("aplauso"));
    EXPECT_TRUE(e["sello"].contiene("audio")) << vion::herramientas::json_texto(e["sello"]);
    const Valor cache = *vion::herramientas::leer_json(p / "cheerdetect.json");
    EXPECT_EQ(cache["version"], Valor(vion::config::AUDIO.version));
    EXPECT_EQ(cache["files"][v.string()]["events"], e["audio_events"]);
    EXPECT_NE(logs(p).find("  → 1 reacciones detectadas"), std::string::npos) << logs(p);

    // Taken before the second run, and as raw bytes, so even a change in key order or number
    // format would show.
    const std::string antes = bytes(p / "cheerdetect.json");
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    EXPECT_EQ(bytes(p / "cheerdetect.json"), antes);
}
