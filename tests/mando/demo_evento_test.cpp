// The README's demo event (scripts/evento-demo) is what the demo says it is: two cameras filming one toast with their
// sound, a recorder long enough to be used holding that toast, and the clips of no sound and the photo beside them.
// scripts/demo itself checks what the engine makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
namespace plataforma = vion::plataforma;

namespace {

// The stream kinds of a file (one letter per stream: v, a) and its length in seconds.
std::pair<std::string, double> sondear(const fs::path& f) {
    const auto s = plataforma::ejecutar(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", f.string()}, 60.0);
    std::string tipos;
    for (char c : s.salida)
        if (c == 'v' || c == 'a') tipos += c;
    const auto d = plataforma::ejecutar(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f.string()}, 60.0);
    return {tipos, std::stod(d.salida)};
}

}  // namespace

TEST(DemoEvento, LoQueDiceElDemo) {
    const fs::path d = vion::fixtures::carpeta_temporal("DemoEvento.LoQueDice");
    const auto r = plataforma::ejecutar({VION_SOURCE_DIR "/scripts/evento-demo", d.string()}, 600.0);
    ASSERT_TRUE(r.ok()) << r.salida << r.errores;
    struct Archivo {
        const char* ruta;
        std::string tipos;
        double largo;
    };
    for (const Archivo& a : {Archivo{"Cam A/C0001.MP4", "va", 9.0}, Archivo{"Cam A/C0002.MP4", "va", 55.0},
                             Archivo{"Cam B/C0001.MP4", "v", 6.0}, Archivo{"Cam B/C0002.MP4", "va", 54.0},
                             Archivo{"Cam B/vtest.avi", "v", 79.5}}) {
        const auto [tipos, largo] = sondear(d / a.ruta);
        EXPECT_EQ(tipos, a.tipos) << a.ruta;
        EXPECT_NEAR(largo, a.largo, 0.1) << a.ruta;
    }
    EXPECT_TRUE(fs::is_regular_file(d / "Cam A" / "foto.jpg"));
    // The recorder is long enough to be used, and the toast (from its 3rd second, some 38 s) is in it: the file is
    // loud where the voice is and near silent before it.
    const auto pcm = vion::soundbench::pcm((d / "Grabadora" / "ZOOM0001.WAV").string(), 0.0, std::nullopt, 1000);
    ASSERT_TRUE(pcm.has_value());
    const double largo = static_cast<double>(pcm->size()) / 1000.0;
    EXPECT_GE(largo, vion::soundbench::MIN_DURACION_S);
    EXPECT_NEAR(largo, 59.0, 0.1);
    auto pico = [&](double a, double b) {
        float m = 0;
        for (auto i = static_cast<std::size_t>(a * 1000); i < static_cast<std::size_t>(b * 1000) && i < pcm->size(); ++i)
            m = std::max(m, std::abs((*pcm)[i]));
        return m;
    };
    EXPECT_LT(pico(0.0, 2.5), 0.05F);
    EXPECT_GT(pico(3.5, 38.0), 0.2F);
}
