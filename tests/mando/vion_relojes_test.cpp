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
        // The clocks are set at the end of the quality stage, and move its bar on from where its scenes left it to
        // its end, by the cameras' clips measured.
        double escenas = -1.0, relojes = -1.0;
        Valor ultima;
        for (const Valor& e : vion::prueba::eventos_de(m.leido)) {
            if (e.obtener("tipo") != Valor("progreso") || e.obtener("etapa") != Valor("calidad")) continue;
            (e["unidad"] == Valor("escenas") ? escenas : relojes) = e["global"].como_real();
            ultima = e;
        }
        EXPECT_GT(relojes, escenas) << m.leido;
        EXPECT_EQ(ultima.obtener("unidad"), Valor("videos")) << m.leido;
        EXPECT_EQ(ultima.obtener("hecho"), Valor(3));
        EXPECT_EQ(ultima.obtener("total"), Valor(3));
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
    EXPECT_NE(log.find("      B: audio -7.00s · confianza 1.00"), std::string::npos) << log;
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

// The camera that shot the most has no sound (its only clip a silent 140 s video), and the two that share the
// room's sound keep clocks 7 s apart, beside a recorder that heard it all: the time comes from a camera with sound,
// so the other is measured against it, and the recorder is placed under both.
TEST(VionRelojes, CamaraQueMasFilmoSinSonido) {
    const sm::Evento140& ev = sm::evento140();
    const std::string muda = vion::fixtures::hacer(
        "rel_cam_muda.mp4", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                             "testsrc2=size=160x90:rate=2:duration=140", "-an", "-c:v", "libx264", "-preset",
                             "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", "-metadata",
                             "creation_time=2024-05-01T09:59:30Z", "-fflags", "+bitexact", "-flags", "+bitexact",
                             "{salida}"});
    const fs::path d = vion::fixtures::carpeta_temporal("vion_relojes.muda");
    for (const char* c : {"A", "B", "M", "zoom"}) fs::create_directories(d / c);
    fs::copy_file(ev.a, d / "A" / "A001.MP4");
    fs::copy_file(ev.b, d / "B" / "B001.MP4");
    fs::copy_file(muda, d / "M" / "M001.MP4");
    const fs::path zoom = d / "zoom" / "ZOOM0001.WAV";
    fs::copy_file(ev.sala, zoom);
    // A recorder's file is dated when it closes: the event's end, a few seconds off.
    const auto r = vion::plataforma::ejecutar({"touch", "-d", "2024-05-01T10:02:23Z", zoom.string()}, 30.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Muda", "--camara",
                               "A=" + (d / "A").string(), "--camara", "B=" + (d / "B").string(), "--camara",
                               "M=" + (d / "M").string(), "--audio", (d / "zoom").string(), "--sin-transcribir"});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor s = leer(p / "sincronia.json");
    EXPECT_EQ(s["camara_hora"], Valor("cam_a")) << vion::herramientas::json_texto(s);
    const Valor cb = s["camaras"]["cam_b"];
    EXPECT_EQ(cb["metodo"], Valor("audio")) << vion::herramientas::json_texto(cb);
    EXPECT_EQ(cb["precision"], Valor("fina"));
    EXPECT_NEAR(cb["corr"].como_real(), -7.0, 0.001);
    const Valor fa = leer(p / "footage_analysis.json");
    EXPECT_NEAR(fa[(d / "B" / "B001.MP4").string()]["recording_start_time"].como_real() -
                    fa[(d / "A" / "A001.MP4").string()]["recording_start_time"].como_real(),
                5.0, 0.001);
    // The silent camera stays on its own clock: nothing it holds can place it.
    EXPECT_EQ(s["camaras"]["cam_m"]["metodo"], Valor("propio")) << vion::herramientas::json_texto(s["camaras"]["cam_m"]);

    // The recorder is checked against both cameras with sound (the silent one, overlapping it the most, gives
    // way) and starts with camera A, as the room's sound does.
    const Valor sb = leer(p / "soundbench.json")["archivos"][zoom.string()]["sincronia"];
    EXPECT_EQ(sb["estado"], Valor("fino")) << vion::herramientas::json_texto(sb);
    EXPECT_EQ(sb["camaras"].tamano(), 2u) << vion::herramientas::json_texto(sb);
    ASSERT_TRUE(sb["epoch"].es_numero()) << vion::herramientas::json_texto(sb);
    EXPECT_NEAR(sb["epoch"].como_real(), fa[(d / "A" / "A001.MP4").string()]["recording_start_time"].como_real(), 0.02)
        << vion::herramientas::json_texto(sb);
}

// The workbench's clock command on an analysed project: hand corrections change only that camera's entry and
// read no audio, a release restores the measured entry, the clock camera cannot be corrected, bad input changes
// nothing, and choosing the clock camera synchronises again.
TEST(VionRelojes, ComandoReloj) {
    const sm::Evento140& ev = sm::evento140();
    const fs::path d = vion::fixtures::carpeta_temporal("vion_relojes.comando");
    for (const char* c : {"A", "B"}) fs::create_directories(d / c);
    fs::copy_file(ev.a, d / "A" / "A001.MP4");
    fs::copy_file(ev.b, d / "B" / "B001.MP4");
    const fs::path p = d / "proyecto";
    auto correr = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--proyecto", p.string()});
        vion::prueba::Motor m(args);
        const int c = m.terminar();
        return std::make_pair(c, m.leido);
    };
    ASSERT_EQ(correr({"crear", "--nombre", "Relojes", "--camara", "A=" + (d / "A").string(), "--camara",
                      "B=" + (d / "B").string(), "--sin-transcribir"})
                  .first,
              0);
    ASSERT_EQ(correr({"analizar"}).first, 0);
    const std::string clip_a = (d / "A" / "A001.MP4").string(), clip_b = (d / "B" / "B001.MP4").string();
    const Valor medida = leer(p / "sincronia.json")["camaras"]["cam_b"];
    ASSERT_EQ(medida["metodo"], Valor("audio"));
    const double inicio_a = leer(p / "footage_analysis.json")[clip_a]["recording_start_time"].como_real();
    const double inicio_b = leer(p / "footage_analysis.json")[clip_b]["recording_start_time"].como_real();
    auto resultado = [](const std::string& salida) {
        Valor r;
        size_t i = 0;
        while (i < salida.size()) {
            size_t j = salida.find('\n', i);
            if (j == std::string::npos) j = salida.size();
            try {
                Valor e = vion::herramientas::json_leer(salida.substr(i, j - i));
                if (e.obtener("tipo") == Valor("resultado") || e.obtener("tipo") == Valor("error")) r = e;
            } catch (const std::exception&) {
            }
            i = j + 1;
        }
        return r;
    };

    // Two hand corrections in a row: no stage, one `auto` kept, the clip moved by the new correction.
    for (const char* c : {"-6.5", "-2.5"}) {
        auto [codigo, salida] = correr({"reloj", "--camara", "1", "--corr", c});
        ASSERT_EQ(codigo, 0) << salida;
        EXPECT_EQ(salida.find("\"tipo\": \"etapa\""), std::string::npos) << salida;
        const Valor r = resultado(salida);
        EXPECT_EQ(r["camara_hora"], Valor(0));
        EXPECT_EQ(r["camaras"][1]["metodo"], Valor("manual"));
    }
    Valor b = leer(p / "sincronia.json")["camaras"]["cam_b"];
    EXPECT_EQ(b["corr"], Valor(-2.5));
    EXPECT_EQ(b["detalle"], Valor("manual"));
    EXPECT_EQ(b["auto"], medida);
    EXPECT_EQ(leer(p / "relojes_usuario.json")["manual"]["cam_b"], vion::herramientas::json_leer(R"({"corr": -2.5, "ref": "cam_a"})"));
    const Valor fa = leer(p / "footage_analysis.json");
    // The clip moves by the difference between the hand correction and the measured one, from its own base.
    EXPECT_NEAR(fa[clip_b]["recording_start_time"].como_real() - inicio_b, -2.5 - medida["corr"].como_real(), 1e-6);
    EXPECT_DOUBLE_EQ(fa[clip_a]["recording_start_time"].como_real(), inicio_a);

    // Release: the measured entry back, the choice gone.
    ASSERT_EQ(correr({"reloj", "--camara", "1", "--libre"}).first, 0);
    EXPECT_EQ(leer(p / "sincronia.json")["camaras"]["cam_b"], medida);
    EXPECT_FALSE(leer(p / "relojes_usuario.json")["manual"].contiene("cam_b"));

    // Refused before anything is written.
    const std::string antes = vion::plataforma::leer_texto(p / "sincronia.json");
    const std::vector<std::pair<std::vector<std::string>, std::string>> malas = {
        {{"reloj", "--camara", "0", "--corr", "1"}, "camara_de_hora"},
        {{"reloj", "--camara", "2", "--corr", "1"}, "camara_inexistente"},
        {{"reloj", "--camara", "-1", "--libre"}, "camara_inexistente"},
        {{"reloj", "--camara", "1", "--corr", "inf"}, "reloj_invalido"},
        {{"reloj", "--camara", "1", "--corr", "nan"}, "reloj_invalido"},
    };
    for (const auto& [args, codigo] : malas) {
        auto [c, salida] = correr(args);
        EXPECT_EQ(c, 1) << salida;
        EXPECT_EQ(resultado(salida)["codigo"], Valor(codigo)) << salida;
    }
    EXPECT_EQ(vion::plataforma::leer_texto(p / "sincronia.json"), antes);

    // Choosing the clock camera synchronises again (envelopes from the cache), with its stage and progress.
    auto [codigo, salida] = correr({"reloj", "--hora", "1"});
    ASSERT_EQ(codigo, 0) << salida;
    EXPECT_NE(salida.find("\"id\": \"relojes\""), std::string::npos) << salida;
    EXPECT_NE(salida.find("\"unidad\": \"videos\""), std::string::npos) << salida;
    EXPECT_EQ(resultado(salida)["camara_hora"], Valor(1));
    EXPECT_EQ(leer(p / "sincronia.json")["camara_hora"], Valor("cam_b"));
    EXPECT_EQ(leer(p / "relojes_usuario.json")["elegida"], Valor("cam_b"));
    ASSERT_EQ(correr({"reloj", "--hora", "auto"}).first, 0);
    EXPECT_TRUE(leer(p / "relojes_usuario.json")["elegida"].es_nulo());
    EXPECT_EQ(leer(p / "sincronia.json")["camara_hora"], Valor("cam_a"));
}
