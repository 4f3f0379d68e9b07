// A far camera with no recording time, through real engine processes (`vion crear`, `analizar`, `armar`): a 90 s
// close-up with its creation time whose sound is a toast from 6.0 s, and 30 s of a street camera from the close-up's
// 22.0 s that hears the same toast from afar, its MP4 stripped of every date (its clips start at their file's date,
// the day the test copied them). No recorder: only the close-up's sound can place it. It must be placed to the frame
// where its sound is and never play the toast's words a second time after the close-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"
#include "review/confianza.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

constexpr double LEJOS_S = 22.0;  // the far camera's first frame, in the close-up's time
constexpr double LARGO_S = 30.0;
constexpr const char* BRINDIS =
    "Good evening everyone. Thank you all for being here tonight. My name is Daniel, and I have known the groom since "
    "we were seven years old, when we built a boat out of cardboard and sank it in his grandmother's pond. He has "
    "always been the one who jumps first and thinks later, and somehow it always works out. When he told me he had "
    "met someone special, I did not believe him. Then I met Laura, and I understood everything. She is kind, she is "
    "brilliant, and she laughs at his jokes, which is a rare gift. Over the years I have watched the two of you "
    "travel, argue about maps, cook terrible dinners, and always find your way back to each other. Laura, thank you "
    "for making my oldest friend a better man. Michael, thank you for letting me stand next to you today. To both "
    "families, thank you for the wonderful food, the music, and the warm welcome. Marriage is a long road, and the "
    "best advice I ever heard is simple. Listen more than you speak, forgive quickly, and never go to sleep angry. "
    "Keep dancing in the kitchen. Keep writing each other notes. So please raise your glasses with me. To Laura and "
    "Michael, to love, to laughter, and to a lifetime of happy adventures together. Cheers!";

struct Medios {
    fs::path cerca, lejos;
    std::string a, b;
};

Medios hacer_medios(const fs::path& d) {
    namespace fx = vion::fixtures;
    const std::string voz = fx::hacer("sinhora_brindis.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS});
    const std::string sala = fx::hacer("sinhora_sala.wav", {"sox", "-R", "-D", voz, "-r", "48000", "-c", "1", "{salida}",
                                                           "pad", "6", "20", "trim", "0", "96"});
    const std::string a = fx::hacer(
        "sinhora_a.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", sala, "-filter_complex",
                          "[0:a]anull[x];anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=96[n];"
                          "[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:90[s]",
                          "-map", "[s]", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    // The far camera hears the room 12 dB down, with reverb, through its own brown noise.
    const std::string eco = fx::hacer("sinhora_b_eco.wav", {"sox", "-R", "-D", sala, "{salida}", "trim",
                                                            std::to_string(LEJOS_S), std::to_string(LARGO_S), "gain",
                                                            "-12", "reverb", "60", "50", "80"});
    const std::string b = fx::hacer(
        "sinhora_b.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", eco, "-filter_complex",
                          "[0:a]highpass=f=200[x];anoisesrc=seed=5:color=brown:amplitude=0.02:r=48000:d=31[n];"
                          "[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:30[s]",
                          "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                          "{salida}"});
    const std::string va = fx::hacer(
        "sinhora_A001.mp4", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                             "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", a, "-filter_complex",
                             "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]", "-map", "[v]", "-map", "1:a",
                             "-t", "90", "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                             "-c:a", "aac", "-b:a", "128k", "-metadata", "creation_time=2024-06-15T18:00:00Z",
                             "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string vb = fx::hacer(
        "sinhora_B001.mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", "/usr/share/doc/opencv-doc/examples/data/vtest.avi", "-i", b,
         "-map", "0:v", "-map", "1:a", "-t", "30", "-vf", "scale=384:288", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-map_metadata", "-1", "-fflags",
         "+bitexact", "-flags", "+bitexact", "{salida}"});
    Medios m{d / "CERCA", d / "LEJOS", (d / "CERCA" / "A001.mp4").string(), (d / "LEJOS" / "B001.mp4").string()};
    fs::create_directories(m.cerca);
    fs::create_directories(m.lejos);
    fs::copy_file(va, m.a);
    fs::copy_file(vb, m.b);
    return m;
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

}  // namespace

TEST(VionCamaraSinHora, LaPoneElSonidoDeOtraCamara) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionCamaraSinHora.LaPoneElSonidoDeOtraCamara");
    const Medios m = hacer_medios(d / "medios");
    const fs::path p = d / "proyecto";
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en", "--camara",
                     "CERCA=" + m.cerca.string(), "--camara", "LEJOS=" + m.lejos.string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{m.a, true}})}}));
    const auto t0 = std::chrono::steady_clock::now();
    {
        Motor analizar({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
        std::printf("analizar: %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ(analizar.leido.find("cameras not synced"), std::string::npos) << analizar.leido;
    }
    {
        Motor armar({"armar", "--proyecto", p.string()});
        ASSERT_EQ(armar.terminar(), 0) << armar.leido;
        EXPECT_EQ(armar.leido.find("cameras not synced"), std::string::npos) << armar.leido;
    }

    // Placed by the close-up's sound, to the frame, where it was filmed; the close-up keeps the time.
    const Valor fa = leer(p / "footage_analysis.json");
    const std::string texto_fa = vion::herramientas::json_texto(fa[m.b]);
    ASSERT_EQ(fa[m.b]["time_source"], Valor("mtime")) << texto_fa;
    const Valor relojes = leer(p / "sincronia.json");
    const std::string texto = vion::herramientas::json_texto(relojes);
    const std::string cam_a = fa[m.a]["camera_id"].como_texto(), cam_b = fa[m.b]["camera_id"].como_texto();
    EXPECT_EQ(relojes["camara_hora"], Valor(cam_a)) << texto;
    const Valor r = relojes["camaras"][cam_b];
    EXPECT_EQ(r["metodo"], Valor("audio")) << texto;
    EXPECT_EQ(r["precision"], Valor("fina")) << texto;
    EXPECT_EQ(r["por_clip"], Valor(m.a)) << texto;
    EXPECT_FALSE(r["revisar"].verdad()) << texto;
    const double lugar = fa[m.b]["recording_start_time"].como_real() - fa[m.a]["recording_start_time"].como_real();
    std::printf("far camera placed at %.4f s (filmed at %.1f s): %+.2f ms\n", lugar, LEJOS_S, (lugar - LEJOS_S) * 1000);
    EXPECT_NEAR(lugar, LEJOS_S, 0.005) << texto_fa << " " << texto;

    // The trust report calls it synced, and not a camera that could not be.
    const std::string informe = vion::herramientas::json_texto(vion::confianza::generar(p));
    EXPECT_NE(informe.find("LEJOS: synced by audio."), std::string::npos) << informe;
    EXPECT_EQ(informe.find("LEJOS: could not be synced"), std::string::npos) << informe;

    // On the plan only as an angle of the toast at its filmed time, or set aside.
    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto_plan = vion::herramientas::json_texto(plan["timeline"]);
    for (const Valor& c : plan["timeline"].elementos()) {
        if (c["video_file"] != Valor(m.b)) continue;
        EXPECT_EQ(c.obtener("stack_ref"), Valor(m.a)) << texto_plan;
        EXPECT_NEAR(c["timeline_start_delta_s"].como_real(), LEJOS_S + c["start"].como_real(), 0.005) << texto_plan;
    }

    // The exported cut never plays a moment of the toast twice: every far-camera item lies over the close-up's item
    // on the frames of the same words.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const timeline_medida::Item* va = nullptr;
    for (const auto& i : t.camaras)
        if (i.id.rfind("seq-v", 0) == 0 && i.archivo == m.a) {
            ASSERT_EQ(va, nullptr) << "the close-up enters the cut twice";
            va = &i;
        }
    ASSERT_NE(va, nullptr) << vion::plataforma::leer_texto(p / "timeline.xml");
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0 || i.archivo != m.b) continue;
        EXPECT_GE(i.start, va->start) << i.id;
        EXPECT_LE(i.end, va->end) << i.id;
        const long long a_bajo_b = (i.start - va->start + va->in) - i.in;  // close-up frame under B's frame 0
        EXPECT_LE(std::llabs(a_bajo_b - std::llround(LEJOS_S * t.fps)), 1) << i.id << ": " << a_bajo_b;
    }
}
