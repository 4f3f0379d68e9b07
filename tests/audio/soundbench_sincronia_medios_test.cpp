// The frame-accurate sync on generated recordings: a far camera against a recorder 50 ppm slow, a recorder of other
// speech, the decoder's failures, and the camera clocks' windows now measured by it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "analysis/relojes.h"
#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace fs = std::filesystem;

TEST(SoundbenchSincronia, CamaraContraGrabadoraLenta) {
    const auto& g = sync_medios::grabadora();
    const auto cam = sb::pcm(g.camara), pro = sb::pcm(g.grabadora);
    ASSERT_TRUE(cam && pro);
    const double verdad = sync_medios::en_grabadora(0.0);
    const double off0 = verdad + 1.3;
    const Valor r = sb::sincronizar(*cam, *pro, off0);
    ASSERT_EQ(r["estado"].como_texto(), "fino") << herramientas::json_texto(r);
    EXPECT_NEAR(off0 + r["desfase_s"].como_real(), verdad, 0.001) << herramientas::json_texto(r);
    EXPECT_NEAR(r["deriva_ppm"].como_real(), 50.0, 5.0);
    EXPECT_FALSE(r["confirmable"].como_bool());

    // A 60 s clip of the pair: its line and the whole take agree.
    const std::vector<float> corto(cam->begin(), cam->begin() + 60 * sb::FS);
    const Valor r60 = sb::sincronizar(corto, *pro, off0);
    ASSERT_TRUE(r60["desfase_s"].es_numero()) << herramientas::json_texto(r60);
    const Valor conf = sb::confirmar_una_camara(corto, *pro, off0, r60);
    EXPECT_TRUE(conf["ok"].como_bool()) << herramientas::json_texto(conf);
    EXPECT_GE(conf["nitidez"].como_real(), 15.0);

    const Valor sin = sb::sincronizar_archivos(g.camara, "/no/existe.wav", off0);
    EXPECT_EQ(herramientas::json_texto(sin),
              R"({"estado": "sin_medir", "motivo": "ffmpeg no pudo leer el audio", "desfase_s": null, )"
              R"("deriva_ppm": null, "residuo_s": null, "ventanas": 0, "inliers": 0})");
}

// A recorder of another speech closes no line, and says why.
TEST(SoundbenchSincronia, OtraVozNoCierra) {
    const auto& g = sync_medios::grabadora();
    const auto cam = sb::pcm(g.camara), otra = sb::pcm(g.otra);
    ASSERT_TRUE(cam && otra);
    const Valor mal = sb::sincronizar(*cam, *otra, sync_medios::en_grabadora(0.0));
    EXPECT_NE(mal["estado"].como_texto(), "fino");
    EXPECT_FALSE(mal["motivo"].como_texto().empty()) << herramientas::json_texto(mal);
}

TEST(SoundbenchPcm, FallosYColaDañada) {
    EXPECT_FALSE(sb::pcm("/no/existe.wav"));
    EXPECT_FALSE(sb::pcm(fixtures::ruta("testsrc2_640x360_25_mudo.mp4")));
    const auto entero = sb::pcm(fixtures::ruta("habla_en.wav"));
    ASSERT_TRUE(entero);
    // A stretch, and a negative start read from the beginning.
    const auto trozo = sb::pcm(fixtures::ruta("habla_en.wav"), 0.5, 1.0);
    ASSERT_TRUE(trozo);
    EXPECT_EQ(trozo->size(), 16000u);
    EXPECT_EQ(*sb::pcm(fixtures::ruta("habla_en.wav"), -3.0), *entero);
    // A start a few microseconds in (a clip placed a hair after the recording's start) is read too.
    const auto casi_cero = sb::pcm(fixtures::ruta("habla_en.wav"), 1.3e-05, 1.0);
    ASSERT_TRUE(casi_cero);
    EXPECT_EQ(casi_cero->size(), 16000u);
    // Any input rate comes out at the rate asked for (4 s of AAC, whose padding adds a few samples).
    EXPECT_NEAR(static_cast<double>(sb::pcm(fixtures::ruta("testsrc2_640x360_25.mp4"), 0.0, std::nullopt, 8000)->size()),
                32000.0, 200.0);

    const fs::path d = fixtures::carpeta_temporal("SoundbenchPcm.falso");
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    const auto programa = [&](const std::string& texto) {
        std::ofstream(bin / "ffmpeg") << texto;
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    };
    const char* antes = std::getenv("VION_FFMPEG_DIR");
    const std::optional<std::string> previo = antes ? std::optional<std::string>(antes) : std::nullopt;
    const std::string camino = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("VION_FFMPEG_DIR", bin.c_str(), 1);
    // The stand-in decoder is handed a regular file (only such a file reaches a decoder).
    const std::string x = (d / "x.wav").string();
    std::ofstream(x) << "x";
    // Three samples (and an odd byte) written, then a failure: the samples are the sound.
    programa("#!/bin/sh\nprintf '\\000\\100\\000\\300\\001\\000\\007'\nexit 1\n");
    const auto parcial = sb::pcm(x);
    // Nothing written: none.
    programa("#!/bin/sh\nexit 1\n");
    const auto nada = sb::pcm(x);
    // No program at all.
    fs::remove(bin / "ffmpeg");
    ::setenv("VION_FFMPEG_DIR", (d / "vacia").c_str(), 1);
    ::setenv("PATH", "/nonexistent", 1);
    const auto sin_programa = sb::pcm(x);
    ::setenv("PATH", camino.c_str(), 1);
    if (previo)
        ::setenv("VION_FFMPEG_DIR", previo->c_str(), 1);
    else
        ::unsetenv("VION_FFMPEG_DIR");
    ASSERT_TRUE(parcial);
    EXPECT_EQ(*parcial, (std::vector<float>{0.5f, -0.5f, 1.0f / 32768.0f}));
    EXPECT_FALSE(nada);
    EXPECT_FALSE(sin_programa);
}

// The clock decision's windows between two cameras of the clock event close as "gcc" windows.
TEST(SoundbenchSincronia, RelojesMideConGcc) {
    const auto& ev = sync_medios::evento140();
    // B's second 0 sounds at A's second 5; its clock is taken 0.3 s off.
    const auto m = relojes::medir_par(ev.a, 1000.0, ev.b, 1005.3, 60.0, 10.0);
    EXPECT_EQ(m.metodo, "gcc");
    ASSERT_TRUE(m.ajuste_s);
    EXPECT_NEAR(*m.ajuste_s, -0.3, 0.001);
}
