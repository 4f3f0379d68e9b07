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

Valor leer(const fs::path& p) { return *vion::herramientas::leer_json(p); }

}  // namespace

TEST(VionRelojes, CamarasSincronizadasPorSuSonido) {
    const sm::Evento140& ev = sm::evento140();
    const fs::path d = vion::fixtures::carpeta_temporal("vion_relojes.evento");
    for (const char* c : {"A", "B", "C"}) fs::create_directories(d / c);
    fs::copy_file(ev.a, d / "A" / "A001.MP4");
    fs::copy_file(ev.b, d / "B" / "B001.MP4");
    fs::copy_file(ev.c, d / "C" / "C001.MP4");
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
