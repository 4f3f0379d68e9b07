// Two cameras of one toast through real engine processes (`vion crear`, `analizar`, `armar`, `confianza`): a close-up
// whose sound is the toast, and a far camera (people walking in a street) that hears it later, quieter, with the
// room's echo and noise. The far camera's own scenes are no speech by the rules; it must still not play the toast a
// second time after the close-up: it is stacked over it at its true offset, or set aside as another angle. And a
// toast the user marks by hand in a short close-up filmed inside a long street shot: the plan and the exported
// timeline give its block one length; with a recorder placed to the frame on it, the marked toast hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

constexpr double LEJANA_ENTRA_S = 11.2;  // the far camera's first frame, in the close-up's time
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
    fs::path cerca, lejos;  // camera folders
    std::string a, b;       // their clips
    std::string sonido_a;   // the close-up's own sound, as a WAV file
};

// A 90 s close-up (two faces, still) whose sound is the toast from 6.0 s (about 76 s long), and `largo` s of the
// street camera starting `entra` s later that hears it 12 dB down with reverb and brown room noise. Creation times
// in whole seconds, as MP4 keeps them: the far camera's clock says the whole seconds of `entra`. `escenas`: the far
// camera's picture darkens every 20 s, so that the cut takes its file in several pieces.
Medios hacer_medios(const fs::path& d, double entra = LEJANA_ENTRA_S, double largo = 75.0, bool escenas = false) {
    // The files of another far camera are made under their own names.
    const std::string otra = entra == LEJANA_ENTRA_S && largo == 75.0
                                 ? std::string()
                                 : "_" + std::to_string(std::lround(entra * 10)) + "_" + std::to_string(std::lround(largo));
    namespace fx = vion::fixtures;
    const std::string voz = fx::hacer("angulos_brindis.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS});
    const std::string sala = fx::hacer("angulos_sala.wav", {"sox", "-R", "-D", voz, "-r", "48000", "-c", "1", "{salida}", "pad",
                                                           "6", "20", "trim", "0", "96"});
    const std::string a = fx::hacer(
        "angulos_a.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", sala, "-filter_complex",
                          "[0:a]anull[x];anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=96[n];"
                          "[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:90[s]",
                          "-map", "[s]", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string eco = fx::hacer("angulos_b_eco" + otra + ".wav", {"sox", "-R", "-D", sala, "{salida}", "trim",
                                                            std::to_string(entra), std::to_string(largo), "gain", "-12",
                                                            "reverb", "60", "50", "80"});
    const std::string b = fx::hacer(
        "angulos_b" + otra + ".wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", eco, "-filter_complex",
                          "[0:a]highpass=f=200[x];anoisesrc=seed=5:color=brown:amplitude=0.02:r=48000:d=" +
                              std::to_string(largo + 1) + "[n];[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:" +
                              std::to_string(largo) + "[s]",
                          "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                          "{salida}"});
    const std::string caras = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg";
    const std::string va = fx::hacer(
        "angulos_A001.mp4", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i", caras,
                             "-i", a, "-filter_complex", "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]",
                             "-map", "[v]", "-map", "1:a", "-t", "90", "-r", "25", "-c:v", "libx264", "-preset",
                             "ultrafast", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-metadata",
                             "creation_time=2024-06-15T18:00:00Z", "-fflags", "+bitexact", "-flags", "+bitexact",
                             "{salida}"});
    const int reloj = static_cast<int>(entra);
    char creada[64];
    std::snprintf(creada, sizeof creada, "creation_time=2024-06-15T18:%02d:%02dZ", reloj / 60, reloj % 60);
    std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i",
                                      "/usr/share/doc/opencv-doc/examples/data/vtest.avi", "-i", b};
    if (escenas) {
        // One take whose picture darkens slowly to nearly black and back every 20 s (no cut for the scene
        // detector), so that only the stretches between the dark ones are worth taking.
        for (const char* x : {"-map", "0:v", "-vf",
                              "scale=384:288,eq=eval=frame:brightness='-0.9*max(0,1-abs(mod(t,20)-15)/4)'"})
            orden.push_back(x);
    } else {
        for (const char* x : {"-map", "0:v", "-vf", "scale=384:288"}) orden.push_back(x);
    }
    for (const std::string& x : {std::string("-map"), std::string("1:a"), std::string("-t"), std::to_string(largo),
                                 std::string("-c:v"), std::string("libx264"), std::string("-preset"),
                                 std::string("ultrafast"), std::string("-pix_fmt"), std::string("yuv420p"),
                                 std::string("-threads"), std::string("1"), std::string("-c:a"), std::string("aac"),
                                 std::string("-b:a"), std::string("128k"), std::string("-metadata"), std::string(creada),
                                 std::string("-fflags"), std::string("+bitexact"), std::string("-flags"),
                                 std::string("+bitexact"), std::string("{salida}")})
        orden.push_back(x);
    const std::string vb = fx::hacer("angulos_B001" + otra + (escenas ? "_escenas" : "") + ".mp4", orden);
    Medios m{d / "CamA", d / "CamB", (d / "CamA" / "A001_closeup.mp4").string(), (d / "CamB" / "B001_street.mp4").string(), a};
    fs::create_directories(m.cerca);
    fs::create_directories(m.lejos);
    fs::copy_file(va, m.a);
    fs::copy_file(vb, m.b);
    return m;
}

// A 28 s close-up whose toast (about 25 s) starts at 1.5 s, inside 79.5 s of the street camera (OpenCV's walkers,
// from 40 s before it) that hears the same toast from afar.
constexpr double CERCA_ENTRA_S = 40.0;
constexpr const char* BRINDIS_CORTO =
    "Good evening everyone. Thank you all for being here tonight. I have known the groom since we were seven years "
    "old. Laura, thank you for making my oldest friend a better man. Marriage is a long road: listen more than you "
    "speak, forgive quickly, and keep dancing in the kitchen. So please raise your glasses with me. To Laura and "
    "Michael, and to a lifetime of happy adventures together. Cheers!";

Medios hacer_medios_marcado(const fs::path& d) {
    namespace fx = vion::fixtures;
    const std::string voz =
        fx::hacer("marcado_brindis.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS_CORTO});
    const std::string sala = fx::hacer(
        "marcado_sala.wav", {"sox", "-R", "-D", voz, "-r", "48000", "-c", "1", "{salida}", "pad",
                             std::to_string(CERCA_ENTRA_S + 1.5), "20", "trim", "0", "80"});
    const std::string ruido = fx::hacer(
        "marcado_sala_ruido.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", sala, "-filter_complex",
                                   "[0:a]anull[x];anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=80[n];"
                                   "[x][n]amix=inputs=2:duration=first:normalize=0[s]",
                                   "-map", "[s]", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                                   "{salida}"});
    const std::string a = fx::hacer("marcado_a.wav", {"sox", "-R", "-D", ruido, "{salida}", "trim",
                                                       std::to_string(CERCA_ENTRA_S), "28"});
    const std::string eco = fx::hacer("marcado_b_eco.wav", {"sox", "-R", "-D", ruido, "{salida}", "trim", "0", "79.5",
                                                            "gain", "-12", "reverb", "60", "50", "80"});
    const std::string b = fx::hacer(
        "marcado_b.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", eco, "-filter_complex",
                          "[0:a]highpass=f=200[x];anoisesrc=seed=5:color=brown:amplitude=0.02:r=48000:d=80[n];"
                          "[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:79.5[s]",
                          "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                          "{salida}"});
    const std::string va = fx::hacer(
        "marcado_A001.mp4", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                             "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", a, "-filter_complex",
                             "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]", "-map", "[v]", "-map", "1:a",
                             "-t", "28", "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                             "-c:a", "aac", "-b:a", "128k", "-metadata", "creation_time=2024-06-15T18:00:40Z",
                             "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string vb = fx::hacer(
        "marcado_B001.mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", "/usr/share/doc/opencv-doc/examples/data/vtest.avi", "-i", b,
         "-map", "0:v", "-map", "1:a", "-t", "79.5", "-vf", "scale=384:288", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-metadata",
         "creation_time=2024-06-15T18:00:00Z", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    Medios m{d / "CamA", d / "CamB", (d / "CamA" / "A001_closeup.mp4").string(), (d / "CamB" / "B001_street.mp4").string(), a};
    fs::create_directories(m.cerca);
    fs::create_directories(m.lejos);
    fs::copy_file(va, m.a);
    fs::copy_file(vb, m.b);
    return m;
}

// The sequence's own frame rate (its clips' files may have others).
double cadencia_de_secuencia(const fs::path& xml) {
    const std::string x = vion::plataforma::leer_texto(xml);
    const std::string sec = x.substr(std::min(x.find("<sequence"), x.size()));
    std::smatch m;
    if (!std::regex_search(sec, m, std::regex(R"re(<timebase>(\d+)</timebase>\s*<ntsc>(TRUE|FALSE)</ntsc>)re")))
        return 0.0;
    return std::stod(m[1]) * (m[2] == "TRUE" ? 1000.0 / 1001.0 : 1.0);
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

Valor resultado(const std::string& salida) {
    for (Valor& e : vion::prueba::eventos_de(salida))
        if (e.obtener("tipo") == Valor("resultado")) return e;
    return Valor();
}

// Runs each order in turn to its end; fails at the first that does not end well, with what it printed.
::testing::AssertionResult correr_todas(const std::vector<std::vector<std::string>>& ordenes) {
    for (const auto& orden : ordenes) {
        Motor paso(orden);
        if (paso.terminar() != 0) return ::testing::AssertionFailure() << orden.front() << ": " << paso.leido;
    }
    return ::testing::AssertionSuccess();
}

// The room's sound of the short toast and the clips of a take over it, as the cameras write them: the close-up's
// folder (faces) and the far one's (a street), the close-up's take in two files and the far camera's first clip.
struct TomaDelBrindis {
    fs::path cerca, lejos;
    std::string a1, a2, b;
    explicit TomaDelBrindis(const fs::path& d)
        : cerca(d / "medios" / "CamA"), lejos(d / "medios" / "CamB"), a1((cerca / "C0001.MP4").string()),
          a2((cerca / "C0002.MP4").string()), b((lejos / "B0001.MP4").string()) {
        fs::create_directories(cerca);
        fs::create_directories(lejos);
    }
    static const std::string& sala() {
        namespace fx = vion::fixtures;
        static const std::string s = [] {
            const std::string voz = fx::hacer("cadencia_brindis.wav",
                                              {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS_CORTO});
            return fx::hacer(
                "cadencia_sala.wav",
                {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
                 "[0:a]aresample=48000,adelay=1500,apad=whole_dur=32[x];anoisesrc=seed=3:color=pink:"
                 "amplitude=0.004:r=48000:d=32[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]",
                 "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
        }();
        return s;
    }
    // A clip of `cuadros` frames from second `desde` of the room's sound, dated 18:`creada` on the event's day.
    std::string video(const std::string& nombre, const std::string& fps, bool caras, double desde,
                      const std::string& cuadros, const std::string& creada) const {
        const std::string imagen = caras ? "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"
                                         : "/usr/share/doc/opencv-doc/examples/data/basketball1.png";
        return vion::fixtures::hacer(
            nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i", imagen, "-i",
                     sala(), "-filter_complex",
                     "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]atrim=" + std::to_string(desde) +
                         ",asetpts=PTS-STARTPTS[a]",
                     "-map", "[v]", "-map", "[a]", "-frames:v", cuadros, "-r", fps, "-c:v", "libx264", "-preset",
                     "ultrafast", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-shortest", "-metadata",
                     "creation_time=2024-06-15T18:" + creada + "Z", "-fflags", "+bitexact", "-flags", "+bitexact",
                     "{salida}"});
    }
};

// Resolve's environment for a send from the test's folder, its editor a script that does nothing; put back at the
// end of the scope.
struct ResolveDePrueba {
    explicit ResolveDePrueba(const std::filesystem::path& d)
        : app(editor(d)),
          e1("VION_RESOLVE_DIR", (d / "pedidos").c_str()),
          e2("VION_RESOLVE_SOPORTE", (d / "soporte").c_str()),
          e3("VION_RESOLVE_ABIERTO", "0"),
          e4("VION_RESOLVE_APP", app.c_str()),
          e5("HOME", d.c_str()) {}
    static std::string editor(const std::filesystem::path& d) {
        std::ofstream(d / "resolve") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(d / "resolve", std::filesystem::perms::owner_all);
        return (d / "resolve").string();
    }
    std::string app;
    vion::fixtures::Entorno e1, e2, e3, e4, e5;
};

}  // namespace

TEST(VionAngulos, LaCamaraLejanaNoRepiteElDiscurso) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.LaCamaraLejanaNoRepiteElDiscurso");
    const Medios m = hacer_medios(d / "medios");
    const fs::path p = d / "proyecto";
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en", "--camara",
                     "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan);
    const Valor* principal = nullptr;
    for (const Valor& e : plan["timeline"].elementos())
        if (e["video_file"] == Valor(m.a)) principal = &e;
    ASSERT_NE(principal, nullptr) << texto;
    ASSERT_TRUE((*principal)["is_speech"].verdad()) << texto;
    bool apilada = false;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (!(e["video_file"] == Valor(m.b))) continue;
        // On the cut only as an angle of the toast, at its true place in the close-up's time.
        ASSERT_EQ(e.obtener("stack_ref").texto_o(""), m.a) << texto;
        EXPECT_TRUE(e["is_speech"].verdad());
        EXPECT_GE(e["track"].como_entero(), 1);
        const double lugar = (*principal)["start"].como_real() + e["timeline_start_delta_s"].como_real() -
                             principal->obtener("block_lead_s").numero_o(0.0) - e["start"].como_real();
        EXPECT_NEAR(lugar, LEJANA_ENTRA_S, 0.05) << texto;
        apilada = true;
    }
    bool aparte = false;
    for (const Valor& x : plan["discard_log"].elementos())
        aparte |= x["video_file"] == Valor(m.b) && x["reason"] == Valor("discurso_otro_angulo");
    ASSERT_TRUE(apilada != aparte) << texto;

    // The timeline plays the far camera's picture over the close-up's, on the frames of the same words.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const double fps = cadencia_de_secuencia(p / "timeline.xml");
    const timeline_medida::Item *va = nullptr, *vb = nullptr;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == m.a) va = &i;
        if (i.archivo == m.b) {
            ASSERT_EQ(vb, nullptr) << "the far camera enters the cut twice";
            vb = &i;
        }
    }
    ASSERT_NE(va, nullptr) << vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_EQ(vb != nullptr, apilada);
    if (vb) {
        const long long a_en_b = (vb->start - va->start + va->in) - vb->in;  // close-up frame under B's first frame
        EXPECT_LE(std::llabs(a_en_b - std::llround(LEJANA_ENTRA_S * fps)), 1) << a_en_b;
        EXPECT_LE(vb->end, va->end);
    }

    // The trust report tells what happened to the angle.
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado(confianza.leido);
    const Valor angulos = r["datos"]["angulos"];
    EXPECT_EQ(angulos["discursos_apilados"].como_entero(), apilada ? 1 : 0) << vion::herramientas::json_texto(r);
    EXPECT_EQ(angulos["angulos_fuera"].como_entero(), aparte ? 1 : 0);
    std::string filas;
    for (const Valor& s : r["secciones"].elementos())
        if (s["id"] == Valor("angulos"))
            for (const Valor& f : s["filas"].elementos()) filas += f["texto"]["en"].como_texto() + "\n";
    EXPECT_NE(filas.find(apilada ? "Speech in Cam A (A001_closeup.mp4): 2 angles" : "1 speech angle could not be synced"),
              std::string::npos)
        << filas;
}

// A far camera that rolled for only 30 s in the middle of the toast: its clock is placed from one stretch of
// sound, so it may not be stacked, but the toast's words it carries never play again after the block: it is an
// angle over the close-up or set aside as one.
TEST(VionAngulos, LaCamaraLejanaCortaNoRepiteElDiscurso) {
    constexpr double ENTRA_S = 38.6, LARGO_S = 30.0;
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.LaCamaraLejanaCortaNoRepiteElDiscurso");
    const Medios m = hacer_medios(d / "medios", ENTRA_S, LARGO_S);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en",
                                  "--camara", "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"armar", "--proyecto", p.string()}}));

    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan);
    const Valor* principal = nullptr;
    for (const Valor& e : plan["timeline"].elementos())
        if (e["video_file"] == Valor(m.a) && e.obtener("is_speech").verdad()) principal = &e;
    ASSERT_NE(principal, nullptr) << texto;
    bool apilada = false;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (!(e["video_file"] == Valor(m.b))) continue;
        ASSERT_EQ(e.obtener("stack_ref").texto_o(""), m.a) << "the far camera is a shot of its own: " << texto;
        EXPECT_GE(e["track"].como_entero(), 1);
        const double lugar = (*principal)["start"].como_real() + e["timeline_start_delta_s"].como_real() -
                             principal->obtener("block_lead_s").numero_o(0.0) - e["start"].como_real();
        EXPECT_NEAR(lugar, ENTRA_S, 0.05) << texto;
        apilada = true;
    }
    bool aparte = false;
    for (const Valor& x : plan["discard_log"].elementos())
        aparte |= x["video_file"] == Valor(m.b) && x["reason"] == Valor("discurso_otro_angulo");
    EXPECT_TRUE(apilada || aparte) << texto;

    // In the exported cut the far camera's picture, if any, lies over the close-up's frames of the same words.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const timeline_medida::Item* va = nullptr;
    std::vector<const timeline_medida::Item*> de_b;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == m.a && !va) va = &i;
        if (i.archivo == m.b) de_b.push_back(&i);
    }
    ASSERT_NE(va, nullptr) << vion::plataforma::leer_texto(p / "timeline.xml");
    ASSERT_EQ(de_b.size(), apilada ? 1u : 0u) << vion::plataforma::leer_texto(p / "timeline.xml");
    for (const auto* b : de_b) {
        EXPECT_GE(b->start, va->start);
        EXPECT_LE(b->end, va->end);
    }
    // The plan's length is the exported sequence's: a stacked angle adds none.
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    std::smatch sec;
    ASSERT_TRUE(std::regex_search(xml, sec, std::regex(R"(<sequence[^>]*>\s*<name>[^<]*</name>\s*<duration>(\d+)</duration>)")));
    EXPECT_NEAR(plan["metadata"]["estimated_total_duration_seconds"].como_real(), std::stod(sec[1]) / t.fps, 0.05)
        << texto;
}

// The street camera heard the marked toast: it is an angle of it, and the block (from the earliest start to the
// latest end of its angles) is one length in the plan and in the exported timeline, the words at their true place.
TEST(VionAngulos, UnDiscursoMarcadoEsUnBloqueDeUnLargo) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.UnDiscursoMarcadoEsUnBloqueDeUnLargo");
    const Medios m = hacer_medios_marcado(d / "medios");
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Marcado", "--idioma", "en",
                                  "--camara", "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", m.a},
         {"armar", "--proyecto", p.string()}}));

    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan);
    std::vector<Valor> de_a, de_b;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (e["video_file"] == Valor(m.a)) de_a.push_back(e);
        if (e["video_file"] == Valor(m.b)) de_b.push_back(e);
    }
    ASSERT_EQ(de_a.size(), 1u) << texto;
    ASSERT_EQ(de_b.size(), 1u) << texto;
    const Valor &a = de_a[0], &b = de_b[0];
    EXPECT_EQ(a["reason"], Valor("discurso_usuario"));
    EXPECT_EQ(a["duration"].como_real(), 28.0);
    EXPECT_EQ(b["reason"], Valor("discurso_angulo"));
    // One is the block's main angle, the other stacked on it.
    const bool a_principal = !a.obtener("stack_ref").verdad();
    const Valor& principal = a_principal ? a : b;
    const Valor& encima = a_principal ? b : a;
    ASSERT_EQ(encima.obtener("stack_ref").texto_o(""), principal["video_file"].como_texto()) << texto;
    const double lead = principal.obtener("block_lead_s").numero_o(0.0);
    const double span = principal["block_span_s"].como_real();
    const double delta = encima["timeline_start_delta_s"].como_real();
    // Block start to the close-up's start, and the block's end as its angles give it.
    const double a_en_bloque = a_principal ? lead : delta, b_en_bloque = a_principal ? delta : lead;
    EXPECT_NEAR(a_en_bloque - b_en_bloque + a["start"].como_real() - b["start"].como_real(), CERCA_ENTRA_S, 0.05)
        << texto;
    EXPECT_NEAR(span,
                std::max(a_en_bloque + a["duration"].como_real(), b_en_bloque + b["duration"].como_real()) -
                    std::min(a_en_bloque, b_en_bloque),
                0.002)
        << texto;

    // The exported cut: the block's clip items cover block_span_s, no more, and the close-up sits at its place.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const double fps = cadencia_de_secuencia(p / "timeline.xml");
    const timeline_medida::Item *va = nullptr, *vb = nullptr;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        const timeline_medida::Item*& x = i.archivo == m.a ? va : vb;
        ASSERT_EQ(x, nullptr) << i.archivo << " enters the cut twice";
        x = &i;
    }
    ASSERT_TRUE(va && vb) << vion::plataforma::leer_texto(p / "timeline.xml");
    const long long ini = std::min(va->start, vb->start), fin = std::max(va->end, vb->end);
    EXPECT_LE(std::llabs((fin - ini) - std::llround(span * fps)), 1) << fin - ini << " frames, block " << span;
    EXPECT_LE(std::llabs((va->start - va->in) - (vb->start - vb->in) - std::llround(CERCA_ENTRA_S * fps)), 1);
}

// A recorder placed to the frame on the close-up (an exact copy of its sound), the toast found on the street camera
// and then marked by hand on the close-up: the marked speech hears the recorder as a found one does (under the
// block's head, the street camera, on the close-up's frames), the workbench's table shows the block once (the
// user's row), and the trust report and the project status tell one story of it.
TEST(VionAngulos, UnDiscursoMarcadoOyeSuGrabadora) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.UnDiscursoMarcadoOyeSuGrabadora");
    const Medios m = hacer_medios_marcado(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    fs::copy_file(m.sonido_a, mic);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Marcado", "--idioma", "en",
                                  "--camara", "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string(),
                                  "--audio", zoom.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", m.a},
         {"armar", "--proyecto", p.string()}}));

    // The recorder is placed to the frame on both clips.
    const Valor fichas = leer(p / "soundbench.json")["archivos"];
    const Valor ficha = fichas[mic];
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << vion::herramientas::json_texto(fichas);
    const std::string copia = ficha.obtener("audio_corregido").texto_o("");
    ASSERT_FALSE(copia.empty()) << "the marked speech needs the recorder's copy: " << vion::herramientas::json_texto(ficha);

    // The block's head carries the recorder over the close-up's stretch.
    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan);
    const Valor* cabeza = nullptr;
    for (const Valor& e : plan["timeline"].elementos())
        if (!e.obtener("track").verdad()) cabeza = &e;
    ASSERT_NE(cabeza, nullptr) << texto;
    ASSERT_TRUE((*cabeza)["is_speech"].verdad()) << texto;
    const Valor sb = cabeza->obtener("soundbench");
    ASSERT_EQ(sb.obtener("archivo").texto_o(""), copia) << texto;

    // timeline.xml plays the recorder under the close-up, on its frames.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const auto sobre = timeline_medida::grabadoras_sobre(t, m.a);
    EXPECT_NE(std::find(sobre.begin(), sobre.end(), copia), sobre.end())
        << vion::plataforma::leer_texto(p / "timeline.xml");
    bool medido = false;
    for (const auto& x : timeline_medida::medir(t))
        if (x.camara == m.a && x.medido) {
            medido = true;
            EXPECT_LT(std::abs(x.error_s), 1.0 / t.fps) << x.pieza << " over " << x.camara;
        }
    EXPECT_TRUE(medido);

    // The trust report: placed to the frame, playing in the speech, and the speech's microphone synced.
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado(confianza.leido);
    std::string filas;
    for (const Valor& s : r["secciones"].elementos())
        for (const Valor& f : s["filas"].elementos()) filas += f["texto"]["en"].como_texto() + "\n";
    for (const char* dicho : {"It matches the video to the frame", "The microphone plays in 1 of 1 speech shot",
                              "1 speech with a synced microphone"})
        EXPECT_NE(filas.find(dicho), std::string::npos) << dicho << "\n" << filas;
    for (const char* nunca : {"not exactly in sync", "no shot in the cut uses it"})
        EXPECT_EQ(filas.find(nunca), std::string::npos) << nunca << "\n" << filas;

    // The workbench: the marked speech's row and piece hear the recorder, and the viewer plays it on the close-up.
    const Valor mesa = leer(p / "mesa.json");
    ASSERT_EQ(mesa["discursos"].tamano(), 1u) << vion::herramientas::json_texto(mesa["discursos"]);
    const Valor fila = mesa["discursos"][0];
    EXPECT_EQ(fila["mic"], Valor("verde"));
    EXPECT_EQ(fila["piezas"][0]["mic"], Valor(true));
    bool en_visor = false;
    for (const Valor& x : mesa["microfonos"].elementos())
        en_visor |= x["ruta"] == Valor(copia) && mesa["archivos"][x["a"].como_entero()]["ruta"] == Valor(m.a);
    EXPECT_TRUE(en_visor) << vion::herramientas::json_texto(mesa["microfonos"]);

    // The project status names it among the recordings the cut plays.
    Motor estado({"estado", "--proyecto", p.string()});
    ASSERT_EQ(estado.terminar(), 0) << estado.leido;
    const Valor micro = resultado(estado.leido)["microfonos"];
    EXPECT_EQ(micro["sincronizados"], vion::herramientas::json_leer(R"(["ZOOM0001.WAV"])"));
    EXPECT_EQ(micro["en_corte"], vion::herramientas::json_leer(R"(["ZOOM0001.WAV"])"))
        << vion::herramientas::json_texto(micro);
}

// The far camera's picture darkens every 20 s, so the cut takes its file in several pieces, each of which hears the
// toast and is marked as speech along its recording; the toast found is accepted. Every piece of the far camera is
// part of the toast's block, stacked over the close-up at its true place or left out as another angle: none plays
// on the base track, after the block, with the words again.
TEST(VionAngulos, LasPiezasDeLaCamaraLejanaEntranConElDiscurso) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.LasPiezasDeLaCamaraLejanaEntranConElDiscurso");
    const Medios m = hacer_medios(d / "medios", LEJANA_ENTRA_S, 75.0, true);
    const fs::path p = d / "proyecto";
    // "Review speeches", Yes: the toast found in the close-up.
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en",
                                  "--camara", "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--decisiones",
          vion::herramientas::json_texto(Valor::mapa({{m.a, true}}))},
         {"armar", "--proyecto", p.string()}}));

    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan);
    const Valor* principal = nullptr;
    for (const Valor& e : plan["timeline"].elementos())
        if (e["video_file"] == Valor(m.a) && e.obtener("is_speech").verdad() && !e.obtener("stack_ref").verdad())
            principal = &e;
    ASSERT_NE(principal, nullptr) << texto;
    // Each piece of the far camera: an angle of the toast, or set aside as one.
    std::int64_t apiladas = 0, aparte = 0;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (!(e["video_file"] == Valor(m.b))) continue;
        EXPECT_EQ(e.obtener("stack_ref").texto_o(""), m.a) << "a piece of the far camera on its own: " << texto;
        const double lugar = (*principal)["start"].como_real() + e["timeline_start_delta_s"].como_real() -
                             principal->obtener("block_lead_s").numero_o(0.0) - e["start"].como_real();
        EXPECT_NEAR(lugar, LEJANA_ENTRA_S, 0.05) << texto;
        ++apiladas;
    }
    for (const Valor& x : plan["discard_log"].elementos())
        if (x["video_file"] == Valor(m.b) && x["reason"] == Valor("discurso_otro_angulo")) ++aparte;
    // The fixture does what it is for: the far camera's file was taken in several pieces, marked as speech along
    // its recording.
    EXPECT_GE(apiladas + aparte, 3) << texto;
    std::string registro;
    for (const auto& f : fs::directory_iterator(p / "registros"))
        if (f.path().string().ends_with("-armar.log")) registro += vion::plataforma::leer_texto(f.path());
    EXPECT_NE(registro.find("heredan discurso por continuidad"), std::string::npos) << registro;

    // The exported cut: every far-camera item lies inside the block's stretch of the sequence.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const double fps = cadencia_de_secuencia(p / "timeline.xml");
    const timeline_medida::Item* va = nullptr;
    std::vector<const timeline_medida::Item*> de_b;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == m.a && !va) va = &i;
        if (i.archivo == m.b) de_b.push_back(&i);
    }
    ASSERT_NE(va, nullptr) << vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_EQ(static_cast<std::int64_t>(de_b.size()), apiladas);
    const long long bloque0 = va->start - std::llround(principal->obtener("block_lead_s").numero_o(0.0) * fps);
    const long long bloque1 =
        bloque0 + std::llround(principal->obtener("block_span_s").numero_o((*principal)["duration"].como_real()) * fps);
    for (const auto* b : de_b) {
        EXPECT_GE(b->start, bloque0 - 1) << b->id;
        EXPECT_LE(b->end, bloque1 + 1) << b->id;
    }
}

// The far camera stacked over the toast, then shifted by hand one frame later, and then one second earlier, as the
// workbench's clock steps do (`vion reloj` with the measured correction plus the step): each time the exported
// timeline moves its angle by exactly that against the close-up, and a release puts it back where its sound is.
TEST(VionAngulos, UnaCorreccionAManoMueveElAngulo) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAngulos.UnaCorreccionAManoMueveElAngulo");
    const Medios m = hacer_medios(d / "medios");
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en",
                                  "--camara", "Cam A=" + m.cerca.string(), "--camara", "Cam B=" + m.lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"armar", "--proyecto", p.string()}}));
    // The far camera's first frame against the close-up's, in sequence frames.
    const auto separacion = [&]() -> std::optional<long long> {
        const auto t = timeline_medida::leer(p / "timeline.xml");
        const timeline_medida::Item *va = nullptr, *vb = nullptr;
        for (const auto& i : t.camaras) {
            if (i.id.rfind("seq-v", 0) != 0) continue;
            if (i.archivo == m.a) va = &i;
            if (i.archivo == m.b) vb = &i;
        }
        if (!va || !vb) return std::nullopt;
        return (vb->start - vb->in) - (va->start - va->in);
    };
    const auto antes = separacion();
    ASSERT_TRUE(antes) << "the far camera is not stacked: " << vion::plataforma::leer_texto(p / "timeline.xml");
    const double fps = cadencia_de_secuencia(p / "timeline.xml");
    ASSERT_EQ(fps, 25.0);
    const double medida = leer(p / "relojes.json")["camaras"][1]["corr"].como_real();

    struct Paso {
        const char* que;
        std::vector<std::string> args;
        long long cuadros;
    } pasos[] = {
        {"one frame later", {"--corr", std::to_string(medida + 1.0 / fps)}, 1},
        {"one second earlier", {"--corr", std::to_string(medida - 1.0)}, -25},
        {"released", {"--libre"}, 0},
    };
    for (const Paso& k : pasos) {
        SCOPED_TRACE(k.que);
        std::vector<std::string> reloj = {"reloj", "--proyecto", p.string(), "--camara", "1"};
        reloj.insert(reloj.end(), k.args.begin(), k.args.end());
        Motor corregir(reloj);
        ASSERT_EQ(corregir.terminar(), 0) << corregir.leido;
        Motor armar({"armar", "--proyecto", p.string()});
        ASSERT_EQ(armar.terminar(), 0) << armar.leido;
        const auto ahora = separacion();
        ASSERT_TRUE(ahora) << vion::plataforma::leer_texto(p / "timeline.xml");
        EXPECT_EQ(*ahora - *antes, k.cuadros);
    }
}

// A 23.976 fps angle of a toast in a 59.94 fps sequence (the close-up's rate, two files of it): the angle is laid on
// the pair of frames that best keeps it on the close-up's sound, read from the exported timeline itself (its in
// point the frame of its file the editor takes, its start a frame of the sequence), and the workbench places it
// where the timeline does.
TEST(VionAngulos, UnAnguloDeOtraCadenciaSobreSuSonido) {
    constexpr double X = 3.2450;  // the angle's first sample, in the close-up's time: half a frame of the sequence
    const double F2398 = 24000.0 / 1001.0;
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.UnAnguloDeOtraCadenciaSobreSuSonido");
    const std::string voz =
        fx::hacer("cadencia_brindis.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS_CORTO});
    const std::string sala = fx::hacer(
        "cadencia_sala.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
                              "[0:a]aresample=48000,adelay=1500,apad=whole_dur=32[x];anoisesrc=seed=3:color=pink:"
                              "amplitude=0.004:r=48000:d=32[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                              "{salida}"});
    const auto video = [&](const std::string& nombre, const std::string& fps, double desde, double largo,
                           const std::string& creada) {
        return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i",
                                  "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", sala,
                                  "-filter_complex",
                                  "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]atrim=" +
                                      std::to_string(desde) + ":" + std::to_string(desde + largo) +
                                      ",asetpts=PTS-STARTPTS[a]",
                                  "-map", "[v]", "-map", "[a]", "-t", std::to_string(largo), "-r", fps, "-c:v",
                                  "libx264", "-preset", "ultrafast", "-threads", "1", "-c:a", "aac", "-b:a", "128k",
                                  "-metadata", "creation_time=2024-06-15T18:" + creada + "Z", "-fflags", "+bitexact",
                                  "-flags", "+bitexact", "{salida}"});
    };
    const fs::path cerca = d / "medios" / "CamA", lejos = d / "medios" / "CamB";
    fs::create_directories(cerca);
    fs::create_directories(lejos);
    const std::string a = (cerca / "A001.mp4").string(), b = (lejos / "B001.mp4").string();
    fs::copy_file(video("cadencia_A001.mp4", "60000/1001", 0.0, 30.0, "00:00"), a);
    fs::copy_file(video("cadencia_A002.mp4", "60000/1001", 0.0, 3.0, "05:00"), cerca / "A002.mp4");
    fs::copy_file(video("cadencia_B001.mp4", "24000/1001", X, 26.0, "00:03"), b);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Cadencias", "--idioma", "en",
                                  "--camara", "Cam A=" + cerca.string(), "--camara", "Cam B=" + lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", a},
         {"armar", "--proyecto", p.string()}}));

    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    const auto t = timeline_medida::leer(p / "timeline.xml");
    ASSERT_NEAR(t.fps, 60000.0 / 1001.0, 1e-9) << xml;
    const timeline_medida::Item *va = nullptr, *vb = nullptr;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == a) va = &i;
        if (i.archivo == b) vb = &i;
    }
    ASSERT_TRUE(va && vb) << "the angle is not stacked: " << vion::herramientas::json_texto(leer(p / "edit_plan.json"));
    ASSERT_EQ(vb->pista, 2) << xml;
    // Where each file's second 0 falls in the sequence, as an editor reads the items: the close-up at its own rate,
    // the angle from the frame of its file that its in point names.
    const auto cuadro = [](double s, double fps) { return std::llround(s * fps); };
    const double cero_a = static_cast<double>(va->start - va->in) / t.fps;
    const long long k = cuadro(static_cast<double>(vb->in) / t.fps, F2398);
    const double resto = (static_cast<double>(vb->start) / t.fps - static_cast<double>(k) / F2398) - cero_a - X;
    // The best pair within half a second of it, for the angle's true place.
    double mejor = 1.0;
    for (long long c = k - 12; c <= k + 12; ++c) {
        const long long s = cuadro(cero_a + X + static_cast<double>(c) / F2398, t.fps);
        mejor = std::min(mejor, std::abs(static_cast<double>(s) / t.fps - static_cast<double>(c) / F2398 - cero_a - X));
    }
    std::printf("angle at 23.976 in 59.94: frame %lld of its file at sequence frame %lld, %.2f ms off its sound "
                "(best reachable %.2f ms)\n",
                k, vb->start, resto * 1000, mejor * 1000);
    EXPECT_LT(std::abs(resto), 0.0042) << xml;
    EXPECT_LT(std::abs(resto) - mejor, 0.0015) << "a better pair was at hand: " << xml;

    // The plan holds that pair: its in point a frame of the angle's file, its start the item's frame in the block,
    // and the workbench draws the angle there.
    const Valor plan = leer(p / "edit_plan.json");
    const Valor *principal = nullptr, *angulo = nullptr;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (e["video_file"] == Valor(a) && !e.obtener("stack_ref").verdad()) principal = &e;
        if (e["video_file"] == Valor(b)) angulo = &e;
    }
    ASSERT_TRUE(principal && angulo) << vion::herramientas::json_texto(plan);
    const long long bloque = va->start - cuadro(principal->obtener("block_lead_s").numero_o(0.0), t.fps);
    EXPECT_NEAR((*angulo)["start"].como_real(), static_cast<double>(k) / F2398, 1e-5);
    EXPECT_EQ(bloque + cuadro((*angulo)["timeline_start_delta_s"].como_real(), t.fps), vb->start);
    const Valor mesa = leer(p / "mesa.json");
    bool dibujado = false;
    for (const Valor& f : mesa["planos"].elementos())
        if (mesa["archivos"][f["a"].como_entero()]["ruta"] == Valor(b) && f.obtener("en_bloque").es_numero()) {
            dibujado = true;
            EXPECT_EQ(bloque + cuadro(f["en_bloque"].como_real(), t.fps), vb->start);
        }
    EXPECT_TRUE(dibujado) << vion::herramientas::json_texto(mesa);
}

// A 29.97 fps take the close-up camera wrote as two files of 450 frames (the second dated at the whole second after
// the first ended), both angles over a toast marked on a 50 fps camera: in the exported timeline the take plays on
// one track without a hole, the second file from its first frame right after the first's last.
TEST(VionAngulos, UnaTomaEnDosArchivosSigueEnSuPista) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.UnaTomaEnDosArchivosSigueEnSuPista");
    const TomaDelBrindis toma(d);
    const auto& [cerca, lejos, a1, a2, b] = toma;
    const bool caras = true, calle = false;
    fs::copy_file(toma.video("toma_C0001.mp4", "30000/1001", caras, 0.0, "450", "00:00"), a1);
    fs::copy_file(toma.video("toma_C0002.mp4", "30000/1001", caras, 450 * 1001.0 / 30000.0, "450", "00:16"), a2);
    fs::copy_file(toma.video("toma_B0001.mp4", "50", calle, 0.0, "1550", "00:00"), b);
    // The far camera's two other clips make 50 fps the sequence's rate.
    fs::copy_file(toma.video("toma_B0002.mp4", "50", calle, 0.0, "150", "03:00"), lejos / "B0002.MP4");
    fs::copy_file(toma.video("toma_B0003.mp4", "50", calle, 0.0, "150", "04:00"), lejos / "B0003.MP4");
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Toma", "--idioma", "en",
                                  "--camara", "Cam A=" + cerca.string(), "--camara", "Cam B=" + lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", b},
         {"armar", "--proyecto", p.string()}}));

    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    const auto t = timeline_medida::leer(p / "timeline.xml");
    ASSERT_EQ(t.fps, 50.0) << xml;
    const timeline_medida::Item *v1 = nullptr, *v2 = nullptr;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == a1) v1 = &i;
        if (i.archivo == a2) v2 = &i;
    }
    ASSERT_TRUE(v1 && v2) << "the take is not stacked over the toast: "
                          << vion::herramientas::json_texto(leer(p / "edit_plan.json"));
    EXPECT_EQ(v1->pista, v2->pista) << xml;
    EXPECT_EQ(v2->start, v1->end) << "a hole or an overlap between the take's files: " << xml;
    EXPECT_EQ(v2->in, 0) << xml;
    EXPECT_EQ(v1->out, 750) << "the first file played to its last frame: " << xml;  // 450 frames at 29.97, in 50
}

// The same take of 29.97 fps in two files (600 and 300 frames, the second dated at the whole second after the
// first ended) where the first file is the block's main shot (the longest, as no angle covers the toast) and a
// 50 fps camera joins the second: the take plays on the base track without a hole, the second file from its first
// frame right after the first's last, the other camera on its track above, and the workbench draws the second file
// where the timeline lays it. Under it plays its own camera sound; with a recorder of the toast, the recorder's
// piece of the main shot over the whole block, once.
TEST(VionAngulos, LaTomaDelPlanoPrincipalSigueEnSuPista) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.LaTomaDelPlanoPrincipalSigueEnSuPista");
    const TomaDelBrindis toma(d);
    const auto& [cerca, lejos, a1, a2, b] = toma;
    const bool caras = true, calle = false;
    fs::copy_file(toma.video("principal_C0001.mp4", "30000/1001", caras, 0.0, "600", "00:00"), a1);
    fs::copy_file(toma.video("principal_C0002.mp4", "30000/1001", caras, 600 * 1001.0 / 30000.0, "300", "00:21"), a2);
    fs::copy_file(toma.video("principal_B0001.mp4", "50", calle, 10.0, "900", "00:10"), b);
    const fs::path grabadora = d / "medios" / "Rec";
    fs::create_directories(grabadora);
    fs::copy_file(fx::hacer("principal_LAV.wav", {"sox", "-R", "-D", TomaDelBrindis::sala(), "{salida}", "trim", "0.5"}),
                  grabadora / "LAV.WAV");
    for (const bool con_grabadora : {false, true}) {
        SCOPED_TRACE(con_grabadora);
        const fs::path p = d / (con_grabadora ? "con_grabadora" : "proyecto");
        std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Toma", "--idioma", "en",
                                          "--camara", "Cam A=" + cerca.string(), "--camara", "Cam B=" + lejos.string()};
        if (con_grabadora) crear.insert(crear.end(), {"--audio", grabadora.string()});
        ASSERT_TRUE(correr_todas(
            {crear,
             {"analizar", "--proyecto", p.string()},
             {"decidir-discursos", "--proyecto", p.string(), "--marcar", a1, "--marcar", a2, "--marcar", b},
             {"armar", "--proyecto", p.string()}}));

        const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
        const auto t = timeline_medida::leer(p / "timeline.xml");
        ASSERT_NEAR(t.fps, 30000.0 / 1001.0, 1e-9) << xml;
        const timeline_medida::Item *v1 = nullptr, *v2 = nullptr, *vb = nullptr, *s2 = nullptr;
        for (const auto& i : t.camaras) {
            const bool video = i.id.rfind("seq-v", 0) == 0;
            if (video && i.archivo == a1) v1 = &i;
            if (video && i.archivo == a2) v2 = &i;
            if (video && i.archivo == b) vb = &i;
            if (!video && i.archivo == a2 && i.activo) s2 = &i;
        }
        ASSERT_TRUE(v1 && v2 && vb) << "the take is not in the block: "
                                    << vion::herramientas::json_texto(leer(p / "edit_plan.json"));
        EXPECT_EQ(v1->pista, 1) << "the first file heads the block: " << xml;
        EXPECT_EQ(v2->pista, 1) << xml;
        EXPECT_EQ(vb->pista, 2) << xml;
        EXPECT_EQ(v1->out, 600) << "the first file played to its last frame: " << xml;
        EXPECT_EQ(v2->start, v1->end) << "a hole or an overlap between the take's files: " << xml;
        EXPECT_EQ(v2->in, 0) << xml;
        if (!con_grabadora) {
            ASSERT_TRUE(s2) << "the second file's own sound does not play: " << xml;
            EXPECT_EQ(s2->start, v2->start) << xml;
        } else {
            // Every frame of the second file hears the recorder once, and no camera sound beside it.
            EXPECT_FALSE(s2) << xml;
            long long oidos = 0;
            for (const auto& q : t.piezas) {
                if (!q.activo) continue;
                oidos += std::max(0LL, std::min(q.end, v2->end) - std::max(q.start, v2->start));
            }
            EXPECT_EQ(oidos, v2->end - v2->start) << xml;
        }

        // The workbench draws the second file after the first in the block, on the base track.
        const Valor mesa = leer(p / "mesa.json");
        bool dibujado = false;
        for (const Valor& f : mesa["planos"].elementos())
            if (mesa["archivos"][f["a"].como_entero()]["ruta"] == Valor(a2) && f.obtener("en_bloque").es_numero()) {
                dibujado = true;
                EXPECT_EQ(v1->start + std::llround(f["en_bloque"].como_real() * t.fps), v2->start);
                EXPECT_EQ(f.obtener("pista"), Valor(0));
            }
        EXPECT_TRUE(dibujado) << vion::herramientas::json_texto(mesa);
    }
}

// A toast marked on a close-up with a recorder of the room and a far camera stacked over part of it, off the
// close-up's frames, at each rate events are filmed at. One recording plays through the toast as it was recorded:
// every join between its sounding pieces continuous to 0.2 ms, every piece within 1 ms of the close-up's sound as
// laid, and the angle on its nearest frame of that sound, within half a frame of the coarser of its rate and the
// sequence's (and 1 ms). With a hand clock fix of the angle half a second later, the recording still follows the
// close-up. Every figure is read from the exported timeline by the sound, and the trust report says what they give.
// A send at another rate than the cut's lays the angle again on that rate's frames: as near its sound there.
struct Cadencias {
    const char* nombre;
    const char* f_cerca;  // the close-up's rate, as ffmpeg takes it
    double cerca;
    const char* f_lejos;
    double lejos;
    double fase;         // how far off the close-up's frames the far camera's first sample falls, in its frames
    double fps;          // the sequence's rate
    bool otra_cerca;     // a second close-up clip, so that its rate is the sequence's
    bool otra_lejos;     // a second far clip, so that its rate is the sequence's
    bool a_mano;         // the far camera's clock moved by hand half a second
    double envio;        // a send asked at this rate (0: none)
    double cerca_envio;  // where the two rates' frames meet often enough within the angle's reach, how near its
                         // sound the sent angle must be (s; 0: within half a frame, as anywhere)
    double grabadora_desde = 0.5;  // the recorder's first sample, in seconds of the close-up
};

void PrintTo(const Cadencias& k, std::ostream* o) { *o << k.nombre; }

class VionCadencias : public ::testing::TestWithParam<Cadencias> {};

TEST_P(VionCadencias, UnaGrabadoraSigueEnteraBajoLosAngulos) {
    const Cadencias& k = GetParam();
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal(std::string("VionCadencias.") + k.nombre);
    const TomaDelBrindis toma(d);
    const auto& [cerca, lejos, a, a2, b] = toma;
    // The far camera's first sample about 3 s into the close-up's, `fase` of its frames past one of the close-up's.
    const double x = std::ceil(3.0 * k.cerca) / k.cerca + k.fase / k.lejos;
    const std::string n = k.nombre;
    fs::copy_file(toma.video("cad_" + n + "_A.mp4", k.f_cerca, true, 0.0, std::to_string(std::lround(30.0 * k.cerca)),
                             "00:00"), a);
    fs::copy_file(toma.video("cad_" + n + "_B.mp4", k.f_lejos, false, x, std::to_string(std::lround(15.0 * k.lejos)),
                             "00:03"), b);
    if (k.otra_cerca)
        fs::copy_file(toma.video("cad_" + n + "_A2.mp4", k.f_cerca, true, 0.0, std::to_string(std::lround(2.0 * k.cerca)),
                                 "05:00"), a2);
    if (k.otra_lejos)
        fs::copy_file(toma.video("cad_" + n + "_B2.mp4", k.f_lejos, false, 0.0, std::to_string(std::lround(2.0 * k.lejos)),
                                 "06:00"), lejos / "B0002.MP4");
    const fs::path grabadora = d / "medios" / "Rec";
    fs::create_directories(grabadora);
    const std::string desde = vion::herramientas::repr_real(k.grabadora_desde);
    fs::copy_file(fx::hacer("fase_LAV_" + desde + ".wav", {"sox", "-R", "-D", TomaDelBrindis::sala(), "{salida}", "trim", desde}),
                  grabadora / "LAV.WAV");
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Fase", "--idioma", "en", "--camara",
                                  "Cam A=" + cerca.string(), "--camara", "Cam B=" + lejos.string(), "--audio",
                                  grabadora.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", a},
         {"armar", "--proyecto", p.string()}}));
    // The far camera's first frame against the close-up's, in sequence frames.
    const auto separacion = [&] {
        const auto t = timeline_medida::leer(p / "timeline.xml");
        long long sa = 0, sb = 0;
        for (const auto& i : t.camaras) {
            if (i.id.rfind("seq-v", 0) != 0) continue;
            if (i.archivo == toma.a1) sa = i.start - i.in;
            if (i.archivo == toma.b) sb = i.start - i.in;
        }
        return sb - sa;
    };
    if (k.a_mano) {
        const long long antes = separacion();
        const double medida = leer(p / "relojes.json")["camaras"][1]["corr"].como_real();
        ASSERT_TRUE(correr_todas({{"reloj", "--proyecto", p.string(), "--camara", "1", "--corr", std::to_string(medida + 0.5)},
                                  {"armar", "--proyecto", p.string()}}));
        EXPECT_NEAR(static_cast<double>(std::llabs(separacion() - antes)), 0.5 * k.fps, 1.0) << "the angle did not move by hand";
    }

    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    const auto t = timeline_medida::leer(p / "timeline.xml");
    ASSERT_NEAR(t.fps, k.fps, 1e-9) << xml;
    const timeline_medida::Item *va = nullptr, *vb = nullptr;
    for (const auto& i : t.camaras) {
        if (i.id.rfind("seq-v", 0) != 0) continue;
        if (i.archivo == a) va = &i;
        if (i.archivo == b) vb = &i;
    }
    ASSERT_TRUE(va && vb) << "the angle is not stacked: " << vion::herramientas::json_texto(leer(p / "edit_plan.json"));
    ASSERT_EQ(vb->pista, 2) << xml;
    std::vector<timeline_medida::Item> sonando;
    for (const auto& q : t.piezas)
        if (q.activo) sonando.push_back(q);
    ASSERT_FALSE(sonando.empty()) << xml;
    std::sort(sonando.begin(), sonando.end(), [](const auto& u, const auto& v) { return u.start < v.start; });
    // Nothing cuts the recording under the toast: no change of microphone, one main take.
    EXPECT_EQ(sonando.size(), 1u) << xml;

    // Each join: the sound the piece before it would go on with, against the one after it.
    const int fs = vion::soundbench::FS;
    double peor_junta = 0.0;
    int juntas = 0;
    for (std::size_t j = 0; j + 1 < sonando.size(); ++j) {
        const auto &u = sonando[j], &v = sonando[j + 1];
        if (u.end != v.start) continue;
        ++juntas;
        const double en_u = static_cast<double>(u.out) / t.fps, en_v = static_cast<double>(v.in) / t.fps;
        const auto antes = timeline_medida::leer_desde(u.archivo, en_u - 1.0, 2.0, fs);
        const auto despues = timeline_medida::leer_desde(v.archivo, en_v - 1.5, 3.0, fs);
        ASSERT_TRUE(antes && despues) << u.id << " / " << v.id;
        const double salto = vion::soundbench::gcc_phat_unico(*antes, *despues, fs, 1.0).retardo_s - 0.5;
        peor_junta = std::max(peor_junta, std::abs(salto));
        EXPECT_LT(std::abs(salto), 0.0002) << u.id << " / " << v.id << ": " << salto * 1000 << " ms at the join";
    }
    // Against the close-up's sound as laid, and against the angle's.
    double peor_cerca = 0.0, bajo_angulo = 0.0;
    int medidos = 0;
    for (const auto& m : timeline_medida::medir(timeline_medida::Timeline{t.fps, sonando, {*va}}, 3)) {
        if (!m.medido) continue;
        ++medidos;
        peor_cerca = std::max(peor_cerca, std::abs(m.error_s));
        EXPECT_LT(std::abs(m.error_s), 0.001) << m.pieza << ": " << m.error_s * 1000 << " ms off the close-up";
    }
    EXPECT_GE(medidos, 3);
    // The angle shows the frame of its file that its in point names: its picture that much past its sound as laid.
    // How many points measured it, and the worst.
    const auto angulo_bajo = [&](const timeline_medida::Timeline& x, const timeline_medida::Item& angulo,
                                 const std::vector<timeline_medida::Item>& sonido) {
        const double visto =
            static_cast<double>(std::llround(static_cast<double>(angulo.in) / x.fps * k.lejos)) / k.lejos -
            static_cast<double>(angulo.in) / x.fps;
        std::pair<int, double> r{0, 0.0};
        for (const auto& m : timeline_medida::medir(timeline_medida::Timeline{x.fps, sonido, {angulo}}, 1)) {
            if (!m.medido) continue;
            ++r.first;
            r.second = std::max(r.second, std::abs(m.error_s + visto));
        }
        return r;
    };
    const auto [bajo, peor_bajo] = angulo_bajo(t, *vb, sonando);
    bajo_angulo = peor_bajo;
    const double tope = 0.5 / std::min(k.lejos, t.fps) + 0.001;
    // An angle moved by hand is off its sound by what the user asked for; the recording stays with the close-up.
    if (!k.a_mano) {
        EXPECT_GE(bajo, 1);
        EXPECT_LE(bajo_angulo, tope) << "the angle is not on its nearest frame of the sound: " << xml;
    }
    std::printf("%s: %zu sounding piece(s), %d join(s) within %.3f ms; the recording %.3f ms off the close-up; the "
                "angle %.2f ms off the sound (at most %.2f)\n",
                k.nombre, sonando.size(), juntas, peor_junta * 1000, peor_cerca * 1000, bajo_angulo * 1000, tope * 1000);

    if (k.envio > 0.0) {
        // A send to Resolve that stands in for the editor, as the send's own checks do.
        const ResolveDePrueba resolve(d);
        // The dialog's preview at the rate asked still names the cut's own as the one it was built on.
        Motor previsto({"enviar", "--proyecto", p.string(), "--editor", "resolve", "--secuencias",
                        "seleccionados,rechazados", "--fps", std::to_string(k.envio), "--interfaz", "en", "--previsto"});
        ASSERT_EQ(previsto.terminar(), 0) << previsto.leido;
        EXPECT_NEAR(resultado(previsto.leido).obtener("fps_corte").numero_o(0.0), t.fps, 1e-6) << previsto.leido;
        ASSERT_TRUE(correr_todas({{"enviar", "--proyecto", p.string(), "--editor", "resolve", "--secuencias",
                                   "seleccionados,rechazados", "--fps", std::to_string(k.envio), "--interfaz", "en"}}));
        const std::string enviado = vion::plataforma::leer_texto(p / "timeline_envio.xml");
        const auto te = timeline_medida::leer(p / "timeline_envio.xml");
        ASSERT_NEAR(te.fps, k.envio, 1e-6) << enviado;
        const timeline_medida::Item* vbe = nullptr;
        for (const auto& i : te.camaras)
            if (i.id.rfind("seq-v", 0) == 0 && i.archivo == b) vbe = &i;
        ASSERT_NE(vbe, nullptr) << enviado;
        std::vector<timeline_medida::Item> suena;
        for (const auto& q : te.piezas)
            if (q.activo) suena.push_back(q);
        const auto [n, peor_envio] = angulo_bajo(te, *vbe, suena);
        const double tope_envio = k.cerca_envio > 0.0 ? k.cerca_envio : 0.5 / std::min(k.lejos, te.fps) + 0.001;
        EXPECT_GE(n, 1) << enviado;
        EXPECT_LE(peor_envio, tope_envio) << "sent at " << k.envio << ", the angle is off its nearest frame: " << enviado;
        std::printf("%s sent at %.3f: the angle %.2f ms off the sound (at most %.2f)\n", k.nombre, k.envio,
                    peor_envio * 1000, tope_envio * 1000);
    }

    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor informe = resultado(confianza.leido);
    std::string filas;
    for (const Valor& s : informe["secciones"].elementos())
        for (const Valor& f : s["filas"].elementos())
            filas += f["texto"]["en"].como_texto() + " " + f.obtener("detalle").obtener("en").texto_o("") + "\n";
    EXPECT_NE(filas.find("LAV.WAV: synced"), std::string::npos) << filas;
    EXPECT_EQ(filas.find("off the picture"), std::string::npos) << filas;
    std::smatch r;
    ASSERT_TRUE(std::regex_search(filas, r, std::regex(R"(Residual of ([0-9.]+) ms)"))) << filas;
    EXPECT_LE(std::stod(r[1]), 1.0) << filas;
}

INSTANTIATE_TEST_SUITE_P(
    Eventos, VionCadencias,
    // Sends at another rate: the frames of 59.94 and 50, of 23.976 and 30, of 25 and 30 (every 6.7 ms) and of 29.97
    // and 25 meet near the angle; those of 29.97 and 30 do not within its reach.
    ::testing::Values(Cadencias{"c2997", "30000/1001", 30000.0 / 1001, "30000/1001", 30000.0 / 1001, 0.3, 30000.0 / 1001, false, false, false, 30.0, 0.0},
                      Cadencias{"c5994", "60000/1001", 60000.0 / 1001, "60000/1001", 60000.0 / 1001, 0.3, 60000.0 / 1001, false, false, false, 50.0, 0.002},
                      Cadencias{"c23976", "24000/1001", 24000.0 / 1001, "24000/1001", 24000.0 / 1001, 0.3, 24000.0 / 1001, false, false, false, 30.0, 0.002},
                      // The far camera 13 ms off the close one's frames.
                      Cadencias{"c25", "25", 25.0, "25", 25.0, 0.325, 25.0, false, false, false, 30.0, 0.0043},
                      Cadencias{"c25_a_mano", "25", 25.0, "25", 25.0, 0.325, 25.0, false, false, true, 0.0, 0.0},
                      // The recorder started 1.5 s into the close-up: too late to leave its head silent, too soon for
                      // a camera stretch of its own (it was left to the angle, the close-up playing its camera).
                      Cadencias{"c25_grabadora_tarde", "25", 25.0, "25", 25.0, 0.325, 25.0, false, false, false, 0.0, 0.0, 1.5},
                      // 29.97 beside 25, the sequence at 29.97 (the far camera's two clips).
                      Cadencias{"c2997_sobre_25", "25", 25.0, "30000/1001", 30000.0 / 1001, 0.25, 30000.0 / 1001, false, true, false, 25.0, 0.003},
                      // 30 over 25, the sequence at 25 (the close-up's two clips).
                      Cadencias{"c30_sobre_25", "25", 25.0, "30", 30.0, 0.4, 25.0, true, false, false, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<Cadencias>& i) { return std::string(i.param.nombre); });

// A toast marked in a close-up and a far camera whose first clip hears it (its clock measured by that sound) and
// whose second clip, inside the toast, hears only its own noise: that one cannot be synced and goes to Unused as
// another angle of the speech. Kept by hand, with the brush (two fragments of it) or with "Add" (its whole piece as
// Unused lists it), it is in the cut the build writes and in the XML a send puts in the editor: stacked over the
// toast where its camera's clock puts it, never counted on the page and left out of the file.
TEST(VionAngulos, UnAnguloSinSincroniaSumadoAManoEntraAlCorte) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.UnAnguloSinSincroniaSumadoAManoEntraAlCorte");
    const TomaDelBrindis toma(d);
    const bool caras = true, calle = false;
    fs::copy_file(toma.video("mano_C0001.mp4", "25", caras, 0.0, "800", "00:00"), toma.a1);
    fs::copy_file(toma.video("mano_B0001.mp4", "25", calle, 0.0, "550", "00:00"), toma.b);
    const std::string b2 = (toma.lejos / "B0002.MP4").string();
    fs::copy_file(fx::hacer("mano_B0002.mp4",
                            {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                             "/usr/share/doc/opencv-doc/examples/data/basketball1.png", "-f", "lavfi", "-i",
                             "anoisesrc=seed=9:color=brown:amplitude=0.05:r=48000:d=8", "-filter_complex",
                             "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]", "-map", "[v]", "-map", "1:a",
                             "-frames:v", "200", "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
                             "1", "-c:a", "aac", "-b:a", "128k", "-shortest", "-metadata",
                             "creation_time=2024-06-15T18:00:24Z", "-fflags", "+bitexact", "-flags", "+bitexact",
                             "{salida}"}),
                  b2);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Mano", "--idioma", "en",
                                  "--camara", "Cam A=" + toma.cerca.string(), "--camara", "Cam B=" + toma.lejos.string()},
         {"analizar", "--proyecto", p.string()},
         {"decidir-discursos", "--proyecto", p.string(), "--marcar", toma.a1},
         {"armar", "--proyecto", p.string()}}));
    Valor plan = leer(p / "edit_plan.json");
    // The fixture does what it is for: the far camera's second clip is the angle set aside.
    Valor aparte = Valor::lista();
    for (const Valor& x : plan["discard_log"].elementos())
        if (x["video_file"] == Valor(b2) && x["reason"] == Valor("discurso_otro_angulo")) aparte.agregar(x);
    ASSERT_FALSE(aparte.vacio()) << vion::herramientas::json_texto(plan);
    const Valor fa = leer(p / "footage_analysis.json");
    ASSERT_EQ(fa[b2]["sync_method"], Valor("audio_evento")) << vion::herramientas::json_texto(fa[b2]);

    // A send to Resolve that stands in for the editor, as the send's own checks do.
    const ResolveDePrueba resolve(d);

    const double a = aparte[0]["start"].como_real(), b = aparte[0]["end"].como_real();
    const auto cambio = [&](double s, double e, const char* estado) {
        return Valor::mapa({{"video_file", b2}, {"start", s}, {"end", e}, {"estado", estado}});
    };
    struct Caso {
        const char* que;
        Valor cambios;
    } casos[] = {
        {"the brush over two fragments",
         Valor::lista({cambio(a + 1.0, a + 3.0, "dentro"), cambio(b - 3.0, b - 1.0, "dentro")})},
        {"Add over its piece in Unused", Valor::lista({cambio(a, b, "dentro")})},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        fs::remove(p / "rescates.json");
        ASSERT_TRUE(correr_todas({{"fijar", "--proyecto", p.string(), "--cambios", vion::herramientas::json_texto(k.cambios)},
                                  {"armar", "--proyecto", p.string()},
                                  {"enviar", "--proyecto", p.string(), "--editor", "resolve", "--secuencias",
                                   "seleccionados", "--interfaz", "en"}}));
        plan = leer(p / "edit_plan.json");
        const std::string texto = vion::herramientas::json_texto(plan);
        for (const Valor& x : plan["discard_log"].elementos())
            EXPECT_FALSE(x["video_file"] == Valor(b2) && x["reason"] == Valor("discurso_otro_angulo")) << texto;
        // In the cut, over every second the user kept, stacked over the toast by the camera's clock.
        const Valor* puesto = nullptr;
        for (const Valor& e : plan["timeline"].elementos())
            if (e["video_file"] == Valor(b2)) puesto = &e;
        ASSERT_NE(puesto, nullptr) << texto;
        for (const Valor& c : k.cambios.elementos()) {
            EXPECT_LE((*puesto)["start"].como_real(), c["start"].como_real() + 0.05) << texto;
            EXPECT_GE((*puesto)["end"].como_real(), c["end"].como_real() - 0.05) << texto;
        }
        EXPECT_TRUE((*puesto)["rescatado_usuario"].verdad());
        EXPECT_EQ(puesto->obtener("stack_ref"), Valor(toma.a1)) << texto;
        EXPECT_EQ(puesto->obtener("sync_metodo"), Valor("reloj")) << texto;

        // The XML the send put in the editor plays it in the Selects, where the camera's clock puts it.
        const auto t = timeline_medida::leer(p / "timeline_envio.xml");
        const timeline_medida::Item *va = nullptr, *vb = nullptr;
        for (const auto& i : t.camaras) {
            if (i.id.rfind("seq-v", 0) != 0) continue;
            if (i.archivo == toma.a1 && !va) va = &i;
            if (i.archivo == b2) vb = &i;
        }
        ASSERT_TRUE(va && vb) << vion::plataforma::leer_texto(p / "timeline_envio.xml");
        // B0002's first frame at 24 s of the close-up's time, within the second the camera's clock holds.
        const double a_en_b = static_cast<double>((vb->start - va->start + va->in) - vb->in) / t.fps;
        EXPECT_NEAR(a_en_b, 24.0, 1.0);
        const Valor envios = leer(p / "envios.json");
        ASSERT_FALSE(envios.vacio());
    }
}

// Two toasts in one camera's take of two files, each file a speech to review, and a far camera that rolled through
// the second toast only: the first answered Yes, the second No. The far camera holds the toast answered No: it
// inherits no speech from the first toast's recording and no speech entry of the cut plays that toast; the trust
// report counts one speech marked as not a speech.
TEST(VionAngulos, UnDiscursoRespondidoQueNoNoSeTocaComoDiscurso) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.UnDiscursoRespondidoQueNoNoSeTocaComoDiscurso");
    const std::string uno = fx::hacer("negado_brindis1.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}",
                                                              std::string(BRINDIS).substr(0, 520)});
    const std::string dos = fx::hacer(
        "negado_brindis2.wav",
        {"espeak-ng", "-v", "en", "-s", "145", "-p", "70", "-w", "{salida}",
         "Hello everyone, I am Laura's sister, and I promised to keep this short. Growing up, Laura was the one who "
         "organised everything: our birthdays, our holidays, even our arguments. So when she brought Michael home, "
         "we all knew she had planned it carefully. Michael, you make her laugh, you make her calm, and you make her "
         "happy. Welcome to the family. Please lift your glasses for the bride and groom, and for many years of joy "
         "together. Cheers to both of you!"});
    const std::string sala = fx::hacer(
        "negado_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", uno, "-i", dos, "-filter_complex",
         "[0:a]aresample=48000,adelay=5000,apad=whole_dur=100[a];[1:a]aresample=48000,adelay=58000,apad=whole_dur=100[b];"
         "anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=100[n];[a][b][n]amix=inputs=3:duration=first:"
         "normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const auto video = [&](const std::string& nombre, const char* imagen, double desde, const char* cuadros,
                           const char* creada) {
        return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                                  imagen, "-i", sala, "-filter_complex",
                                  "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]atrim=" +
                                      std::to_string(desde) + ",asetpts=PTS-STARTPTS[a]",
                                  "-map", "[v]", "-map", "[a]", "-frames:v", cuadros, "-r", "25", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-shortest",
                                  "-metadata", std::string("creation_time=2024-06-15T18:") + creada + "Z", "-fflags",
                                  "+bitexact", "-flags", "+bitexact", "{salida}"});
    };
    const char* caras = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg";
    const char* calle = "/usr/share/doc/opencv-doc/examples/data/basketball1.png";
    const fs::path cam_a = d / "medios" / "CamA", cam_b = d / "medios" / "CamB";
    fs::create_directories(cam_a);
    fs::create_directories(cam_b);
    const std::string a1 = (cam_a / "C0001.MP4").string(), a2 = (cam_a / "C0002.MP4").string(),
                      b = (cam_b / "B0001.MP4").string();
    fs::copy_file(video("negado_C0001.mp4", caras, 0.0, "1250", "00:00"), a1);
    fs::copy_file(video("negado_C0002.mp4", caras, 50.0, "1250", "00:50"), a2);
    fs::copy_file(video("negado_B0001.mp4", calle, 55.0, "1125", "00:55"), b);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Dos", "--idioma", "en", "--camara",
                                  "Cam A=" + cam_a.string(), "--camara", "Cam B=" + cam_b.string()},
         {"analizar", "--proyecto", p.string()}}));
    // The fixture does what it is for: each of the take's files is a speech to review.
    std::set<std::string> candidatos;
    const Valor hallados = leer(p / "speech_candidates.json");
    for (const Valor& c : hallados["candidates"].elementos())
        candidatos.insert(c["video_file"].como_texto());
    ASSERT_EQ(candidatos, (std::set<std::string>{a1, a2}));
    ASSERT_TRUE(correr_todas({{"decidir-discursos", "--proyecto", p.string(), "--decisiones",
                               vion::herramientas::json_texto(Valor::mapa({{a1, true}, {a2, false}}))},
                              {"armar", "--proyecto", p.string()}}));

    // Toast 2 on the event clock, as its own file says it.
    const Valor fa = leer(p / "footage_analysis.json"), tr = leer(p / "transcripts.json");
    const double rst2 = fa[a2]["recording_start_time"].como_real();
    const Valor segs = tr[a2]["segments"];
    ASSERT_FALSE(segs.vacio());
    const double t0 = rst2 + segs[0]["start"].como_real(), t1 = rst2 + segs[-1]["end"].como_real();
    ASSERT_GT(t1 - t0, 25.0);
    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan["timeline"]);
    bool uno_entero = false;
    for (const Valor& e : plan["timeline"].elementos()) {
        if (!e.obtener("is_speech").verdad()) continue;
        const double a = e["absolute_start"].como_real(), fin = a + e["duration"].como_real();
        EXPECT_LE(std::min(fin, t1) - std::max(a, t0), 1.0) << "toast 2 plays as a speech: " << texto;
        uno_entero |= e["video_file"] == Valor(a1);
    }
    EXPECT_TRUE(uno_entero) << texto;
    std::string registro;
    for (const auto& f : fs::directory_iterator(p / "registros"))
        if (f.path().string().ends_with("-armar.log")) registro += vion::plataforma::leer_texto(f.path());
    EXPECT_EQ(registro.find("heredan discurso"), std::string::npos) << registro;

    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado(confianza.leido);
    const Valor ds = r["datos"]["discursos"];
    EXPECT_EQ(ds["enteros"], Valor(1)) << vion::herramientas::json_texto(r["datos"]);
    EXPECT_EQ(ds["no"], Valor(1)) << vion::herramientas::json_texto(r["datos"]);
}

namespace {

// The event clock's [t0, t1) in bins of 50 ms, and how many of them the cut of `xml` plays from the files `de`: a
// bin is heard when an enabled camera sound item or microphone piece of one of them plays the stretch of its file
// that was recorded then.
std::pair<int, int> bins_sonando(const fs::path& xml, const Valor& fa, double t0, double t1,
                                 const std::set<std::string>& de) {
    const auto t = timeline_medida::leer(xml);
    std::vector<std::pair<double, double>> oido;  // on the event clock
    const auto poner = [&](const timeline_medida::Item& x) {
        if (!x.activo || !de.count(x.archivo)) return;
        const Valor rst = fa.obtener(x.archivo).obtener("recording_start_time");
        if (!rst.es_numero()) return;
        const double a = rst.como_real() + static_cast<double>(x.in) / t.fps;
        oido.emplace_back(a, a + static_cast<double>(x.end - x.start) / t.fps);
    };
    for (const auto& c : t.camaras)
        if (c.id.rfind("seq-a", 0) == 0) poner(c);
    for (const auto& p : t.piezas) poner(p);
    int n = 0, total = 0;
    for (double b = t0; b + 0.05 <= t1; b += 0.05, ++total) {
        const double m = b + 0.025;
        n += std::any_of(oido.begin(), oido.end(), [&](const auto& w) { return w.first <= m && m < w.second; });
    }
    return {n, total};
}

}  // namespace

// The first toast's take split over two files of one camera runs on into the second toast, filmed close by another
// camera: the first answered Yes, the second No, as the speeches screen sends them (a card with the other angles of
// its speech). The cut does not play the second toast as a speech (the XML's sound under it), the trust report
// counts it as not a speech, and the speech answered Yes is as long as its own words.
TEST(VionAngulos, UnDiscursoRespondidoQueNoDentroDeLaTomaDeOtro) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionAngulos.UnDiscursoRespondidoQueNoDentroDeLaTomaDeOtro");
    // The first toast (about 76 s) from 4 s, the second (about 39 s) 4 s after it: each more than half a minute of
    // voice, so that each is a speech of its own.
    const std::string uno = fx::hacer("angulos_brindis.wav", {"espeak-ng", "-v", "en", "-s", "158", "-w", "{salida}", BRINDIS});
    const std::string dos = fx::hacer(
        "dentro_brindis2.wav",
        {"espeak-ng", "-v", "en", "-s", "120", "-p", "70", "-w", "{salida}",
         "Hello everyone, I am Laura's sister, and I promised to keep this short. Growing up, Laura was the one who "
         "organised everything: our birthdays, our holidays, even our arguments. So when she brought Michael home, "
         "we all knew she had planned it carefully. Michael, you make her laugh, you make her calm, and you make her "
         "happy. Welcome to the family. Please lift your glasses for the bride and groom, and for many years of joy "
         "together. Cheers to both of you!"});
    const std::string sala = fx::hacer(
        "dentro_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", uno, "-i", dos, "-filter_complex",
         "[0:a]aresample=48000,adelay=4000,apad=whole_dur=128[a];[1:a]aresample=48000,adelay=84000,apad=whole_dur=128[b];"
         "anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=128[n];[a][b][n]amix=inputs=3:duration=first:"
         "normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const auto video = [&](const std::string& nombre, const char* cuadro, double desde, const char* cuadros,
                           const char* creada) {
        return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                                  "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", sala,
                                  "-filter_complex", std::string("[0:v]") + cuadro + ",format=yuv420p[v];[1:a]atrim=" +
                                      std::to_string(desde) + ",asetpts=PTS-STARTPTS[a]",
                                  "-map", "[v]", "-map", "[a]", "-frames:v", cuadros, "-r", "25", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-shortest",
                                  "-metadata", std::string("creation_time=2024-06-15T18:") + creada + "Z", "-fflags",
                                  "+bitexact", "-flags", "+bitexact", "{salida}"});
    };
    const fs::path cam_a = d / "medios" / "CamA", cam_b = d / "medios" / "CamB";
    fs::create_directories(cam_a);
    fs::create_directories(cam_b);
    const std::string a1 = (cam_a / "C0001.MP4").string(), a2 = (cam_a / "C0002.MP4").string(),
                      b = (cam_b / "B0001.MP4").string();
    // Camera A splits its take at 45 s, in the middle of the first toast; camera B rolls through the second only.
    fs::copy_file(video("dentro_C0001.mp4", "scale=360:360,pad=640:360:140:0", 0.0, "1125",
                        "00:00"),
                  a1);
    fs::copy_file(video("dentro_C0002.mp4", "scale=360:360,pad=640:360:140:0", 45.0, "2075",
                        "00:45"),
                  a2);
    fs::copy_file(video("dentro_B0001.mp4", "hflip,scale=400:360,pad=640:360:20:0", 82.0, "1100", "01:22"),
                  b);
    const fs::path p = d / "proyecto";
    ASSERT_TRUE(correr_todas(
        {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Dentro", "--idioma", "en",
                                  "--camara", "Cam A=" + cam_a.string(), "--camara", "Cam B=" + cam_b.string()},
         {"analizar", "--proyecto", p.string()}}));

    // The speeches screen's cards, and each answer sent for a card's speech: the card and the other angles of it.
    const auto tarjetas = [&] {
        Motor m({"discursos", "--proyecto", p.string()});
        EXPECT_EQ(m.terminar(), 0) << m.leido;
        return resultado(m.leido)["candidatos"];
    };
    Valor cartas = tarjetas();
    const std::string texto_cartas = vion::herramientas::json_texto(cartas);
    const auto carta = [&](const std::string& vf) -> Valor {
        for (const Valor& c : cartas.elementos())
            if (c["video_file"] == Valor(vf)) return c;
        return Valor();
    };
    // The fixture does what it is for: the take is one speech of two files, the second toast a card of its own.
    ASSERT_TRUE(carta(a1).es_mapa() && carta(a2).es_mapa() && carta(b).es_mapa()) << texto_cartas;
    ASSERT_EQ(carta(a2)["grupo"], carta(a1)["grupo"]) << texto_cartas;
    ASSERT_NE(carta(b)["grupo"], carta(a1)["grupo"]) << texto_cartas;
    const auto responder = [&](const std::string& vf, bool si) {
        Valor envio = Valor::mapa();
        const Valor g = carta(vf)["grupo"];
        for (const Valor& c : cartas.elementos())
            if (c["video_file"] == Valor(vf) || (g.es_texto() && c["grupo"] == g)) envio.poner(c["video_file"].como_texto(), si);
        return std::vector<std::string>{"decidir-discursos", "--proyecto", p.string(), "--decisiones",
                                        vion::herramientas::json_texto(envio)};
    };
    ASSERT_TRUE(correr_todas({responder(a1, true), responder(b, false), {"armar", "--proyecto", p.string()}}));
    const Valor respuestas = leer(p / "speech_overrides.json")["files"];
    EXPECT_EQ(respuestas, Valor::mapa({{a1, true}, {a2, true}, {b, false}}))
        << vion::herramientas::json_texto(respuestas);

    // Toast 2 on the event clock, as its own camera's words say it.
    const Valor fa = leer(p / "footage_analysis.json"), tr = leer(p / "transcripts.json");
    const double rst_b = fa[b]["recording_start_time"].como_real();
    const Valor segs = tr[b]["segments"];
    ASSERT_FALSE(segs.vacio());
    const double t0 = rst_b + segs[0]["start"].como_real(), t1 = rst_b + segs[-1]["end"].como_real();
    ASSERT_GT(t1 - t0, 25.0);
    // The first toast's block no longer plays it (the tester's count: 572 of its 573 bins); its own camera's clip
    // is cut as any shot that is no speech.
    const auto [oidos, bins] = bins_sonando(p / "timeline.xml", fa, t0, t1, {a1, a2});
    EXPECT_LE(oidos, 20) << oidos << " of " << bins << " bins of toast 2 sound in the first toast's block";
    const Valor plan = leer(p / "edit_plan.json");
    const std::string texto = vion::herramientas::json_texto(plan["timeline"]);
    for (const Valor& e : plan["timeline"].elementos()) {
        if (!e.obtener("is_speech").verdad()) continue;
        const double a = e["absolute_start"].como_real(), fin = a + e["duration"].como_real();
        EXPECT_LE(std::min(fin, t1) - std::max(a, t0), 1.0) << "toast 2 plays as a speech: " << texto;
    }

    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor ds = resultado(confianza.leido)["datos"]["discursos"];
    EXPECT_EQ(ds["enteros"], Valor(1)) << vion::herramientas::json_texto(ds);
    EXPECT_EQ(ds["no"], Valor(1)) << vion::herramientas::json_texto(ds);
    EXPECT_NE(confianza.leido.find("1 marked as not a speech"), std::string::npos) << confianza.leido;

    // Toast 1's own length (about 76 s of words), wherever it is shown: its cards and its row on the workbench.
    cartas = tarjetas();
    for (const std::string& vf : {a1, a2})
        EXPECT_NEAR(carta(vf)["speech_duration"].como_real(), 76.0, 4.0) << vion::herramientas::json_texto(cartas);
    const Valor mesa = leer(p / "mesa.json");
    std::size_t filas = 0;
    for (const Valor& f : mesa["discursos"].elementos()) {
        ++filas;
        if (f["estado"] == Valor("si")) {
            EXPECT_NEAR(f["dur"].como_real(), 76.0, 4.0) << vion::herramientas::json_texto(f);
        }
    }
    EXPECT_EQ(filas, 2u) << vion::herramientas::json_texto(mesa["discursos"]);
}
