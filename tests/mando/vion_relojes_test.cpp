// The analysis synchronises camera clocks from shared sound: three generated cameras of one event (one far and
// with a clock 7 s fast, one with unrelated talk), then a second analysis that measures nothing again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
namespace sm = sync_medios;
using vion::herramientas::Valor;

namespace {

// A small testsrc2 picture over `audio`, with the container's creation time.
std::string camara(const std::string& nombre, const std::string& audio, double dur, const std::string& creada) {
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                 "testsrc2=size=160x90:rate=2:duration=" + std::to_string(dur), "-i", audio, "-map", "0:v", "-map",
                 "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", "-c:a", "aac",
                 "-b:a", "96k", "-ar", "48000", "-t", std::to_string(dur), "-metadata", "creation_time=" + creada,
                 "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

Valor leer(const fs::path& p) { return *vion::herramientas::leer_json(p); }

}  // namespace

TEST(VionRelojes, CamarasSincronizadasPorSuSonido) {
    // 140 s of speech over tones with applause; A hears 0-135 s, B 5-135 s from afar.
    const std::string voz = sm::voz("rel_voz140.wav", sm::frases(32, 41), "es", 150, 141);
    const std::string tonos = sm::musica("rel_tonos140.wav", 141);
    const std::string sala = sm::ffmpeg(
        "rel_sala140.wav", {"-i", voz, "-i", tonos},
        sm::ruido("pink", 42, 0.3, 141) + ",volume='between(t,21,25)+between(t,63,66)+between(t,101,106)':eval=frame[ap];"
                                         "[0:a][1:a][ap]amix=inputs=3:duration=first:normalize=0,atrim=0:140[s]");
    const std::string a = sm::ffmpeg("rel_a.wav", {"-i", sala},
                                     "[0:a]atrim=0:135[x];" + sm::ruido("pink", 43, 0.003, 136) +
                                         "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    const std::string b = sm::ffmpeg("rel_b.wav", {"-i", sala},
                                     "[0:a]atrim=start=5:end=135,asetpts=PTS-STARTPTS," + sm::camara_lejana(44, 131) + "[s]");
    const std::string otra = sm::voz("rel_otra40.wav", sm::frases(9, 45), "es-419", 165, 40);
    const fs::path d = vion::fixtures::carpeta_temporal("vion_relojes.evento");
    for (const char* c : {"A", "B", "C"}) fs::create_directories(d / c);
    fs::copy_file(camara("rel_cam_a.mp4", a, 135, "2024-05-01T10:00:00Z"), d / "A" / "A001.MP4");
    fs::copy_file(camara("rel_cam_b.mp4", b, 130, "2024-05-01T10:00:12Z"), d / "B" / "B001.MP4");
    fs::copy_file(camara("rel_cam_c.mp4", otra, 40, "2024-05-01T10:01:00Z"), d / "C" / "C001.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Relojes", "--camara",
                               "A=" + (d / "A").string(), "--camara", "B=" + (d / "B").string(), "--camara",
                               "C=" + (d / "C").string(), "--sin-transcribir"});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor s = leer(p / "sincronia.json");
    EXPECT_EQ(s["camara_hora"], Valor("cam_a"));
    EXPECT_EQ(s["motivo"], Valor("mas_filmo"));
    const Valor cb = s["camaras"]["cam_b"], cc = s["camaras"]["cam_c"];
    EXPECT_EQ(cb["metodo"], Valor("audio")) << vion::herramientas::json_texto(cb);
    EXPECT_EQ(cb["precision"], Valor("fina"));
    EXPECT_NEAR(cb["corr"].como_real(), -7.0, 0.001);
    EXPECT_EQ(cc["metodo"], Valor("propio")) << vion::herramientas::json_texto(cc);
    EXPECT_EQ(cc["corr"], Valor(0));
    EXPECT_EQ(cc["revisar"], Valor(true));
    EXPECT_EQ(cc["detalle"].como_texto().rfind("grueso: ", 0), 0u);

    const Valor fa = leer(p / "footage_analysis.json");
    const Valor fa_a = fa[(d / "A" / "A001.MP4").string()], fa_b = fa[(d / "B" / "B001.MP4").string()];
    EXPECT_NEAR(fa_b["recording_start_time"].como_real() - fa_a["recording_start_time"].como_real(), 5.0, 0.001);
    EXPECT_EQ(fa_b["sync_method"], Valor("audio_evento"));
    EXPECT_EQ(fa_a["sync_method"], Valor("referencia"));
    // The run log tells how each camera was set, and no rollback.
    std::string log;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().extension() == ".log") log += vion::plataforma::leer_texto(e.path());
    EXPECT_NE(log.find("      cam_b: audio -7.00s · confianza 1.00"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudieron sincronizar"), std::string::npos) << log;

    // Again over the same footage: the envelopes come from the cache, which is not written, and no clock moves.
    const auto hora = fs::last_write_time(p / "huellas_audio.npz");
    std::string bytes;
    {
        std::ifstream in(p / "huellas_audio.npz", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    EXPECT_EQ(fs::last_write_time(p / "huellas_audio.npz"), hora);
    std::ifstream in(p / "huellas_audio.npz", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
    const Valor fa2 = leer(p / "footage_analysis.json");
    for (const auto& [ruta, e] : fa.entradas())
        for (const char* k : {"recording_start_time", "sync_correction_s", "sync_method", "sync_confianza"})
            EXPECT_EQ(fa2[ruta].obtener(k), e.obtener(k)) << ruta << " " << k;
}
