// One close-up and its own recorder through real engine processes (`vion crear`, `analizar`, `armar`,
// `enlazar-audio`): a 90 s close-up whose sound is a room (pink noise and mains hum) with an English toast from 6.0 s,
// and a recorder of the same room with its own noise that starts 3 s before the camera and runs 60 ppm slow, whole
// or split in three files with 0.4 s and 0.8 s lost between them. With a single camera the recorder's whole-file correlation is
// one vote smeared by the drift; the words place it too, and the two together must put it under the speech, to the
// frame, each piece from a copy at the camera's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/lumaport.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"
#include "review/confianza.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

constexpr double ADELANTO_S = 3.0;  // the recorder's first sample, before the camera's
// Where the split recorder ended its first two files (seconds of the whole take) and what it lost before the next.
constexpr double CORTES_S[] = {24.0, 48.0};
constexpr double PERDIDOS_S[] = {0.4, 0.8};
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
    fs::path camara;             // the close-up's folder
    std::string clip;            // its clip
    std::string grabacion;       // the recorder's whole take (48 kHz, 24-bit)
    std::string sala, propia;    // the room from the recorder's first sample, and what the recorder heard of it
};

// `ritmo`: the recorder's clock against the camera's (1.00006 runs 60 ppm slow: its file comes out shorter).
// `largo_cam`: the close-up's length in seconds.
Medios hacer_medios(const fs::path& d, double ritmo = 1.00006, int largo_cam = 90) {
    namespace fx = vion::fixtures;
    const std::string voz =
        fx::hacer("grabadora_brindis.wav", {"espeak-ng", "-v", "en-gb", "-s", "172", "-w", "{salida}", BRINDIS});
    // The room, from the recorder's first sample: the toast from the camera's 6.0 s, pink noise at -50 dBFS, hum.
    const std::string sala = fx::hacer(
        "grabadora_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
         "[0:a]aresample=48000,adelay=" + std::to_string(static_cast<int>((ADELANTO_S + 6.0) * 1000)) +
             ",apad=whole_dur=96[x];anoisesrc=seed=3:color=pink:amplitude=0.00316:r=48000:d=96[n];"
             "sine=f=50:r=48000:d=96,volume=0.003[h];[x][n][h]amix=inputs=3:duration=first:normalize=0,atrim=0:96[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string de_cam = largo_cam == 90 ? "" : "_" + std::to_string(largo_cam);
    const std::string cam = fx::hacer("grabadora_cam" + de_cam + ".wav", {"sox", "-R", "-D", sala, "{salida}", "trim",
                                                                         std::to_string(ADELANTO_S),
                                                                         std::to_string(largo_cam)});
    const std::string propia = fx::hacer(
        "grabadora_propia.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", sala, "-filter_complex",
         "[0:a]anull[x];anoisesrc=seed=9:color=pink:amplitude=0.00079:r=48000:d=96[n];"
         "[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:93[s]",
         "-map", "[s]", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    char r[32];
    std::snprintf(r, sizeof r, "%.6f", ritmo);
    const std::string grab =
        fx::hacer((ritmo == 1.00006 ? std::string("grabadora_lenta") : "grabadora_" + std::string(r))  + ".wav",
                  {"sox", "-R", "-D", propia, "-r", "48000", "-b", "24", "{salida}", "speed", r});
    const std::string va = fx::hacer(
        "grabadora_A001" + de_cam + ".mp4", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", "25", "-i",
                               "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", cam, "-filter_complex",
                               "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]", "-map", "[v]", "-map",
                               "1:a", "-t", std::to_string(largo_cam), "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
                               "1", "-c:a", "aac", "-b:a", "128k", "-metadata", "creation_time=2024-06-15T18:00:00Z",
                               "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    Medios m{d / "CERCA", (d / "CERCA" / "A001.mp4").string(), grab, sala, propia};
    fs::create_directories(m.camara);
    fs::copy_file(va, m.clip);
    return m;
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// crear (the close-up, then any other camera folders given as "NAME=folder"), analizar with the close-up's speech
// accepted, armar.
void analizar_y_armar(const fs::path& p, const Medios& m, const fs::path& audio,
                      const std::vector<std::string>& otras = {}) {
    {
        std::vector<std::string> args = {"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en",
                                         "--camara", "CERCA=" + m.camara.string()};
        for (const auto& c : otras) args.insert(args.end(), {"--camara", c});
        args.insert(args.end(), {"--audio", audio.string()});
        Motor crear(args);
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    vion::herramientas::escribir_json(p / "speech_overrides.json",
                                      Valor::mapa({{"files", Valor::mapa({{m.clip, true}})}}));
    for (const char* orden : {"analizar", "armar"}) {
        Motor paso({orden, "--proyecto", p.string()});
        ASSERT_EQ(paso.terminar(), 0) << orden << ": " << paso.leido;
    }
}

// The close-up's items on the cut's picture tracks.
std::vector<timeline_medida::Item> del_corte(const timeline_medida::Timeline& t, const std::string& clip) {
    std::vector<timeline_medida::Item> out;
    for (const auto& c : t.camaras)
        if (c.archivo == clip && c.id.rfind("seq-v", 0) == 0) out.push_back(c);
    return out;
}

// Every recorder piece on the cut sounds within `tope_s` of the picture's own sound (a frame unless told).
void piezas_a_tiempo(const timeline_medida::Timeline& t, const std::string& xml, double tope_s = 0.0) {
    if (tope_s == 0.0) tope_s = 1.0 / t.fps;
    ASSERT_FALSE(t.piezas.empty()) << xml;
    std::size_t medidas = 0;
    // Five stretches over each piece: an error constant over it and one that grows with a drift both show.
    for (const auto& x : timeline_medida::medir(t, 5)) {
        ASSERT_TRUE(x.medido) << x.pieza << " over " << x.camara;
        std::printf("%s: %.3f ms\n", fs::path(x.pieza).filename().c_str(), x.error_s * 1000);
        EXPECT_LT(std::abs(x.error_s), tope_s) << x.pieza << " over " << x.camara << ": " << x.error_s * 1000 << " ms";
        ++medidas;
    }
    EXPECT_GE(medidas, t.piezas.size());
}

}  // namespace

TEST(VionGrabadora, LaGrabadoraDeLaUnicaCamaraSuenaBajoElDiscurso) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaGrabadoraDeLaUnicaCamaraSuenaBajoElDiscurso");
    const Medios m = hacer_medios(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    fs::copy_file(m.grabacion, mic);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    // The words and the correlation vote place it together, at the vote's moment.
    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    const std::string texto = vion::herramientas::json_texto(ficha);
    const Valor anclaje = ficha["anclaje"];
    ASSERT_EQ(anclaje["estado"], Valor("anclado")) << texto;
    EXPECT_EQ(anclaje["metodos"], vion::herramientas::json_leer(R"(["gcc", "texto"])")) << texto;
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << texto;

    // timeline.xml plays it under every frame of the close-up's items, within 1 ms of the picture.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    piezas_a_tiempo(t, xml, 0.001);
    const auto items = del_corte(t, m.clip);
    ASSERT_FALSE(items.empty()) << xml;
    for (const auto& c : items) {
        long long sin = 0;
        for (long long f = c.start; f < c.end; ++f)
            sin += std::none_of(t.piezas.begin(), t.piezas.end(),
                                [&](const auto& x) { return x.start <= f && f < x.end; });
        EXPECT_EQ(sin, 0) << c.id << " of " << c.end - c.start << " frames";
    }
}

// The same take split in three files, each dated at its end: every piece is placed, each plays a copy at the camera's
// clock that sounds within 1 ms of the picture though a file starts between two of its frames, and every frame of
// the speech but the moments lost hears one of them (the losses together exceed what one edge of a shot may leave:
// each still plays the camera). The middle piece linked by hand to the close-up (which holds all of it) is found there
// and reaches the timeline.
TEST(VionGrabadora, LaGrabadoraPartidaSuenaEnTodoElDiscurso) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaGrabadoraPartidaSuenaEnTodoElDiscurso");
    const Medios m = hacer_medios(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string z1 = (zoom / "ZOOM0001.WAV").string(), z2 = (zoom / "ZOOM0002.WAV").string(),
                      z3 = (zoom / "ZOOM0003.WAV").string();
    const double desde2 = CORTES_S[0] + PERDIDOS_S[0], desde3 = CORTES_S[1] + PERDIDOS_S[1];
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z1, "trim", "0", std::to_string(CORTES_S[0])}, 60.0);
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z2, "trim", std::to_string(desde2),
                                std::to_string(CORTES_S[1] - desde2)}, 60.0);
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z3, "trim", std::to_string(desde3)}, 60.0);
    const auto fin = fs::last_write_time(z1);
    auto ms = [](double s) { return std::chrono::milliseconds(std::llround(s * 1000)); };
    fs::last_write_time(z2, fin + ms(CORTES_S[1] - CORTES_S[0]));
    fs::last_write_time(z3, fin + ms(93.0 / 1.00006 - CORTES_S[0]));
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    const Valor sb = leer(p / "soundbench.json")["archivos"];
    for (const std::string& z : {z1, z2, z3}) {
        const std::string texto = vion::herramientas::json_texto(sb[z]);
        EXPECT_EQ(sb[z]["sincronia"]["estado"], Valor("fino")) << z << ": " << texto;
        EXPECT_FALSE(sb[z].obtener("audio_corregido").texto_o("").empty()) << z << ": " << texto;
    }
    // The second file's start in the camera's time: where the first ends plus what was lost, on the recorder's clock.
    const double z2_en_camara = desde2 * 1.00006 - ADELANTO_S;

    auto comprobar = [&](const char* cuando) {
        SCOPED_TRACE(cuando);
        const auto t = timeline_medida::leer(p / "timeline.xml");
        const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
        piezas_a_tiempo(t, xml, 0.001);
        const auto items = del_corte(t, m.clip);
        ASSERT_FALSE(items.empty()) << xml;
        for (const char* z : {"ZOOM0001", "ZOOM0002", "ZOOM0003"})
            EXPECT_TRUE(std::any_of(t.piezas.begin(), t.piezas.end(),
                                    [&](const auto& x) { return x.archivo.find(z) != std::string::npos; }))
                << z << ": " << xml;
        for (const auto& c : items) {
            long long sin = 0;
            for (long long f = c.start; f < c.end; ++f)
                sin += std::none_of(t.piezas.begin(), t.piezas.end(),
                                    [&](const auto& x) { return x.start <= f && f < x.end; });
            EXPECT_LE(sin, std::llround((PERDIDOS_S[0] + PERDIDOS_S[1]) * t.fps) + 4)
                << c.id << " of " << c.end - c.start << " frames";
            // The words the recorder lost between its files sound from the camera: no frame of the speech is silent.
            EXPECT_EQ(timeline_medida::cuadros_mudos(t, c.start, c.end).size(), 0u) << c.id << ": " << xml;
        }
    };
    comprobar("placed by the analysis");

    // Linked by hand to the close-up that holds it whole: found where it is, and played there.
    Motor enlazar({"enlazar-audio", "--proyecto", p.string(), "--archivo", z2, "--clip", m.clip});
    ASSERT_EQ(enlazar.terminar(), 0) << enlazar.leido;
    Valor fila;
    for (Valor& e : vion::prueba::eventos_de(enlazar.leido))
        if (e.obtener("tipo") == Valor("resultado")) fila = e["resultados"][0];
    ASSERT_TRUE(fila["ok"].verdad()) << enlazar.leido;
    EXPECT_NEAR(fila["pos_s"].como_real(), -z2_en_camara / 1.00006, 0.01) << enlazar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;
    comprobar("linked by hand");
}

// A far camera 30 s long inside the speech whose file holds no recording time (its clip starts at the file's date,
// years after the event), a recorder with no drift covering it, and a third camera in another room (another voice,
// its own noise) over most of the recording: the recorder is placed to the frame by the close-up alone (the other
// room is no contradiction), its sound places the far camera at its true moment, to the millisecond, and every report
// says so.
TEST(VionGrabadora, LaCamaraSinHoraLaPoneLaGrabadora) {
    namespace fx = vion::fixtures;
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaCamaraSinHoraLaPoneLaGrabadora");
    const Medios m = hacer_medios(d / "medios");
    constexpr double LEJOS_S = 22.0;  // where the far camera starts in the close-up's time
    // The room from the far camera: the speech thinner and further, with its own noise, from the recorder's 25.0 s.
    const std::string va = fx::hacer(
        "grabadora_B001.mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-stream_loop", "-1", "-i",
         "/usr/share/doc/opencv-doc/examples/data/vtest.avi", "-i", m.sala,
         "-filter_complex",
         "[0:v]scale=640:360,fps=25,format=yuv420p[v];[1:a]atrim=" + std::to_string(ADELANTO_S + LEJOS_S) + ":" +
             std::to_string(ADELANTO_S + LEJOS_S + 30.0) +
             ",asetpts=PTS-STARTPTS,highpass=f=300,aecho=0.8:0.5:40:0.3,volume=0.3[x];"
             "anoisesrc=seed=5:color=pink:amplitude=0.002:r=48000:d=30[n];[x][n]amix=inputs=2:duration=first:"
             "normalize=0[a]",
         "-map", "[v]", "-map", "[a]", "-t", "30", "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
         "1", "-c:a", "aac", "-b:a", "128k", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags", "+bitexact",
         "{salida}"});
    const fs::path lejos = d / "medios" / "LEJOS";
    fs::create_directories(lejos);
    const std::string b = (lejos / "B001.mp4").string();
    fs::copy_file(va, b);
    const std::string otra_voz = fx::hacer(
        "grabadora_otra_voz.wav",
        {"espeak-ng", "-v", "en-us", "-s", "150", "-w", "{salida}",
         "The garden closes at nine tonight, so please collect your coats from the hall before the last bus leaves. "
         "Tomorrow the market opens early, and the bakery on the corner will have fresh bread and small cakes. If "
         "you lost an umbrella, a blue scarf or a set of keys, ask at the front desk, where we keep everything that "
         "was found during the week. The train to the coast runs every hour, and the museum is free on Sundays."});
    const std::string vc = fx::hacer(
        "grabadora_C001.mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-stream_loop", "-1", "-i",
         "/usr/share/doc/opencv-doc/examples/data/tree.avi", "-i", otra_voz, "-filter_complex",
         "[0:v]scale=640:360,fps=25,format=yuv420p[v];[1:a]aresample=48000,adelay=3000,apad=whole_dur=80[x];"
         "anoisesrc=seed=11:color=pink:amplitude=0.004:r=48000:d=80[n];[x][n]amix=inputs=2:duration=first:"
         "normalize=0[a]",
         "-map", "[v]", "-map", "[a]", "-t", "80", "-r", "25", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
         "1", "-c:a", "aac", "-b:a", "128k", "-metadata", "creation_time=2024-06-15T18:00:02Z", "-fflags",
         "+bitexact", "-flags", "+bitexact", "{salida}"});
    const fs::path arbol = d / "medios" / "ARBOL";
    fs::create_directories(arbol);
    fs::copy_file(vc, arbol / "C001.mp4");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    vion::plataforma::ejecutar({"sox", "-D", m.propia, "-b", "24", mic}, 60.0);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom, {"LEJOS=" + lejos.string(), "ARBOL=" + arbol.string()});

    // Placed to the frame by the close-up's line; the other room's camera found nothing and contradicts nothing.
    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << vion::herramientas::json_texto(ficha);

    const Valor fa = leer(p / "footage_analysis.json");
    const std::string texto_fa = vion::herramientas::json_texto(fa[b]);
    ASSERT_EQ(fa[b]["time_source"], Valor("mtime")) << texto_fa;
    const Valor relojes = leer(p / "sincronia.json");
    const std::string texto = vion::herramientas::json_texto(relojes);
    const Valor cam_b = relojes["camaras"][fa[b]["camera_id"].como_texto()];
    EXPECT_EQ(cam_b["metodo"], Valor("audio")) << texto;
    EXPECT_EQ(cam_b["precision"], Valor("fina")) << texto;
    EXPECT_EQ(cam_b["grabadora"], Valor(mic)) << texto;
    EXPECT_FALSE(cam_b["revisar"].verdad()) << texto;
    EXPECT_NEAR(fa[b]["recording_start_time"].como_real() - fa[m.clip]["recording_start_time"].como_real(), LEJOS_S,
                0.002)
        << texto_fa << " " << texto;

    // Its shots enter on the close-up's speech where they were filmed.
    const Valor plan = leer(p / "edit_plan.json");
    std::size_t de_b = 0;
    for (const Valor& c : plan["timeline"].elementos()) {
        if (c["video_file"] != Valor(b)) continue;
        ++de_b;
        const std::string fila = vion::herramientas::json_texto(c);
        EXPECT_EQ(c.obtener("stack_ref"), Valor(m.clip)) << fila;
        EXPECT_NEAR(c["timeline_start_delta_s"].como_real(), LEJOS_S + c["start"].como_real(), 0.002) << fila;
    }
    EXPECT_GT(de_b, 0u) << vion::herramientas::json_texto(plan["timeline"]);

    // The trust report says the far camera is synced and by what (the other room's camera alone is not), and counts
    // the recorder placed to the frame.
    const Valor informe = vion::confianza::generar(p);
    const std::string texto_informe = vion::herramientas::json_texto(informe);
    EXPECT_NE(texto_informe.find("LEJOS: synced through the recorder ZOOM0001.WAV"), std::string::npos) << texto_informe;
    EXPECT_EQ(texto_informe.find("LEJOS: could not be synced by audio"), std::string::npos) << texto_informe;
    EXPECT_NE(texto_informe.find("ARBOL: could not be synced by audio"), std::string::npos) << texto_informe;
    EXPECT_NE(texto_informe.find("1 of 1 microphone audio plays in the cut, placed to the frame"), std::string::npos) << texto_informe;
    // The speech's microphone is the one the report calls synced, and the far camera's time is not called unsure.
    const Valor mesa = leer(p / "mesa.json");
    for (const Valor& x : mesa["revisar"].elementos())
        EXPECT_FALSE(x["c"] == Valor("hora_dudosa") && x["n"] == Valor("LEJOS")) << vion::herramientas::json_texto(x);
    for (const Valor& x : mesa["discursos"].elementos())
        if (x["estado"] == Valor("si")) {
            EXPECT_EQ(x["mic"], Valor("verde")) << vion::herramientas::json_texto(x);
        }
}

// A recorder 80 ppm fast linked by hand to the close-up: its drift is measured and corrected in a copy at the
// camera's clock, so it plays within 1 ms of the picture from the first word to the last, and the records and the
// trust report call it placed.
TEST(VionGrabadora, LaGrabadoraEnlazadaAManoSuenaAlCuadro) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaGrabadoraEnlazadaAManoSuenaAlCuadro");
    const Medios m = hacer_medios(d / "medios", 1.00008);
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    fs::copy_file(m.grabacion, mic);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    Motor enlazar({"enlazar-audio", "--proyecto", p.string(), "--archivo", mic, "--clip", m.clip});
    ASSERT_EQ(enlazar.terminar(), 0) << enlazar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    const std::string texto = vion::herramientas::json_texto(ficha);
    ASSERT_TRUE(ficha["sincronia"]["por_clip"][m.clip]["ok"].verdad()) << texto;
    EXPECT_NE(ficha["audio_corregido"].texto_o(mic), mic) << texto;
    EXPECT_NEAR(ficha["factor_copia"].numero_o(1.0), 0.99992, 0.000005) << texto;
    const auto t = timeline_medida::leer(p / "timeline.xml");
    piezas_a_tiempo(t, vion::plataforma::leer_texto(p / "timeline.xml"), 0.001);

    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    Valor r;
    for (Valor& e : vion::prueba::eventos_de(confianza.leido))
        if (e.obtener("tipo") == Valor("resultado")) r = e;
    EXPECT_EQ(r["datos"]["microfonos"]["colocados"], Valor(1)) << vion::herramientas::json_texto(r["datos"]);
    EXPECT_FALSE(r["datos"]["microfonos"]["no_colocados"].verdad()) << vion::herramientas::json_texto(r["datos"]);
}

// The take split 16.7 s into the speech with 0.3 s lost, its first file 19.7 s long and its file times saying the
// second goes on from it: the short file holds voice, so it is a recording with voice, placed by its own sound
// through its neighbour's chain (the lost stretch counted), and its piece plays within 1 ms of the picture.
TEST(VionGrabadora, ElArchivoCortoDeLaPartidaSuena) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.ElArchivoCortoDeLaPartidaSuena");
    const Medios m = hacer_medios(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string z1 = (zoom / "ZOOM0001.WAV").string(), z2 = (zoom / "ZOOM0002.WAV").string();
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z1, "trim", "0", "19.7"}, 60.0);
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z2, "trim", "20.0"}, 60.0);
    // Each file dated at its end, as the recorder wrote it.
    const auto fin = fs::last_write_time(z1);
    fs::last_write_time(z2, fin + std::chrono::milliseconds(std::llround((0.3 + 73.0) * 1000)));
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    const Valor corto = leer(p / "soundbench.json")["archivos"][z1];
    const std::string texto = vion::herramientas::json_texto(corto);
    EXPECT_EQ(corto["clase"], Valor("voz")) << texto;
    ASSERT_TRUE(corto["sincronia"]["por_clip"][m.clip]["ok"].verdad()) << texto;
    // Clip second 0 at the recorder's 3 s on its slow clock, whatever was lost after the file.
    EXPECT_NEAR(corto["sincronia"]["por_clip"][m.clip]["pos_s"].como_real(), ADELANTO_S / 1.00006, 0.001) << texto;
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_TRUE(std::any_of(t.piezas.begin(), t.piezas.end(),
                            [](const auto& x) { return x.archivo.find("ZOOM0001") != std::string::npos; }))
        << xml;
    piezas_a_tiempo(t, xml, 0.001);
}

// The recorder left running for six hours (a FLAC: the toast, then digital silence): a recording with voice where it
// has it, not an empty one by its level over the hours, placed by the close-up's sound and played under it to the
// millisecond. Recorded at 16 kHz, so that its copy at the camera's clock (24-bit at the file's own rate) takes about
// a gigabyte of disk for the run, not three.
TEST(VionGrabadora, LaGrabacionDeHorasTieneVoz) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaGrabacionDeHorasTieneVoz");
    const Medios m = hacer_medios(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string mic = (zoom / "LARGO.FLAC").string();
    vion::plataforma::ejecutar({"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", m.grabacion, "-af",
                                "apad=whole_dur=21600", "-ac", "1", "-ar", "16000", "-c:a", "flac", mic},
                               300.0);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);
    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    const std::string texto = vion::herramientas::json_texto(ficha);
    EXPECT_EQ(ficha["clase"], Valor("voz")) << texto;
    EXPECT_NEAR(ficha["duracion_s"].numero_o(0.0), 21600.0, 0.5);
    // Too long for one transform of the whole file, it is searched in blocks: the close-up's sound places it, and
    // the words agree.
    ASSERT_EQ(ficha["anclaje"]["estado"], Valor("anclado")) << texto;
    EXPECT_EQ(ficha["anclaje"]["metodos"], vion::herramientas::json_leer(R"(["gcc", "texto"])")) << texto;
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << texto;
    // A copy that could not be written (a full disk) is said in the record and the review, never a cut quietly
    // without the recorder.
    ASSERT_FALSE(ficha.contiene("copia_fallo")) << texto;
    ASSERT_FALSE(ficha.obtener("audio_corregido").texto_o("").empty()) << texto;
    const auto t = timeline_medida::leer(p / "timeline.xml");
    piezas_a_tiempo(t, vion::plataforma::leer_texto(p / "timeline.xml"), 0.001);
    // Six hours of recording and its corrected copy take gigabytes: kept only when something failed, to look at.
    if (!::testing::Test::HasFailure()) fs::remove_all(d);
}

// The take split 3 s before the speech ends with 2.5 s lost, on a close-up that stops 8.6 s into the second file
// (17.6 s long, dated at its end like the first): the short second file holds the speech's last words, so it is a
// recording with voice, placed by its own sound where it truly starts (the lost seconds counted, not straight after
// the first file), its anchor agreeing, its piece within 1 ms of the picture, and no report calls it empty.
TEST(VionGrabadora, ElSegundoArchivoCortoDeLaPartidaSuena) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.ElSegundoArchivoCortoDeLaPartidaSuena");
    const Medios m = hacer_medios(d / "medios", 1.00006, 80);
    constexpr double CORTE = 71.9, PERDIDO = 2.5, LARGO = 17.6;
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    const std::string z1 = (zoom / "ZOOM0001.WAV").string(), z2 = (zoom / "ZOOM0002.WAV").string();
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, z1, "trim", "0", std::to_string(CORTE)}, 60.0);
    vion::plataforma::ejecutar(
        {"sox", "-D", m.grabacion, z2, "trim", std::to_string(CORTE + PERDIDO), std::to_string(LARGO)}, 60.0);
    const auto fin = fs::last_write_time(z1);
    fs::last_write_time(z2, fin + std::chrono::milliseconds(std::llround((PERDIDO + LARGO) * 1000)));
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const std::string texto = vion::herramientas::json_texto(sb);
    for (const std::string& z : {z1, z2}) EXPECT_EQ(sb[z]["clase"], Valor("voz")) << z << ": " << texto;
    // The close-up's second 0 in the second file: the recorder's 3 s, less where the file starts, on its slow clock.
    const Valor pc = sb[z2]["sincronia"]["por_clip"][m.clip];
    ASSERT_TRUE(pc["ok"].verdad()) << texto;
    const double pos = pc["pos_s"].como_real();
    std::printf("ZOOM0002 clip at %.4f s (true %.4f s)\n", pos, ADELANTO_S / 1.00006 - (CORTE + PERDIDO));
    EXPECT_NEAR(pos, ADELANTO_S / 1.00006 - (CORTE + PERDIDO), 0.001) << texto;
    // The anchors: the second starts where the first ends plus what was lost, in the camera's seconds.
    const Valor a1 = sb[z1]["anclaje"], a2 = sb[z2]["anclaje"];
    ASSERT_TRUE(a1["epoch"].es_numero() && a2["epoch"].es_numero()) << texto;
    const double tras = a2["epoch"].como_real() - a1["epoch"].como_real();
    std::printf("ZOOM0002 anchored %.4f s after ZOOM0001 (true %.4f s)\n", tras, (CORTE + PERDIDO) * 1.00006);
    EXPECT_NEAR(tras, (CORTE + PERDIDO) * 1.00006, 0.01) << texto;
    EXPECT_EQ(a2["estado"], Valor("anclado")) << texto;
    EXPECT_EQ(a2["motivo"], Valor("sigue a ZOOM0001.WAV; su propio sonido lo ubicó")) << texto;

    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_TRUE(std::any_of(t.piezas.begin(), t.piezas.end(),
                            [](const auto& x) { return x.archivo.find("ZOOM0002") != std::string::npos; }))
        << xml;
    piezas_a_tiempo(t, xml, 0.001);

    // The trust report counts both as recordings with voice, both placed, and calls neither empty.
    const Valor informe = vion::confianza::generar(p);
    const std::string texto_informe = vion::herramientas::json_texto(informe);
    const Valor mics = informe["datos"]["microfonos"];
    EXPECT_EQ(mics["con_voz"], Valor(2)) << texto_informe;
    EXPECT_EQ(mics["colocados"], Valor(2)) << texto_informe;
    EXPECT_EQ(mics["vacios"], Valor(0)) << texto_informe;
    EXPECT_EQ(texto_informe.find("empty or very short"), std::string::npos) << texto_informe;
    EXPECT_EQ(texto_informe.find("vacío"), std::string::npos) << texto_informe;
}

// The recorder's input went dead 45 s into its take (a file of digital silence from there, longer than the
// close-up) while the camera still hears the toast: its piece ends where its sound does and the camera's own sound
// plays the rest of the speech, in both editors' timelines, and the trust report counts only the seconds the
// microphone plays.
TEST(VionGrabadora, LaGrabadoraMudaDejaElSonidoDeLaCamara) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionGrabadora.LaGrabadoraMudaDejaElSonidoDeLaCamara");
    const Medios m = hacer_medios(d / "medios");
    const fs::path zoom = d / "medios" / "ZOOM";
    fs::create_directories(zoom);
    constexpr double VIVA_S = 45.0;  // the recorder's last second with signal (file seconds)
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    vion::plataforma::ejecutar({"sox", "-D", m.grabacion, mic, "trim", "0", std::to_string(VIVA_S), "pad", "0", "75"},
                               60.0);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, m, zoom);

    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    const std::string texto = vion::herramientas::json_texto(ficha);
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << texto;
    ASSERT_TRUE(ficha["sin_senal"].es_lista()) << texto;
    EXPECT_NEAR(ficha["sin_senal"][0][0].como_real(), VIVA_S, 0.05) << texto;

    // Where the recorder died, in the camera's time.
    const double muere_s = VIVA_S * 1.00006 - ADELANTO_S;
    for (const char* archivo : {"timeline.xml", "timeline_resolve.xml"}) {
        SCOPED_TRACE(archivo);
        const fs::path x = p / archivo;
        if (std::string(archivo) == "timeline_resolve.xml") {
            // Resolve's document of the cut, as a send writes it.
            vion::lumaport::paquete(p / "timeline.xml", d / "resolve", "pid", "Corvelle", "01.xml", "en");
            fs::copy_file(d / "resolve" / "01.xml", x, fs::copy_options::overwrite_existing);
        }
        const auto t = timeline_medida::leer(x);
        const std::string xml = vion::plataforma::leer_texto(x);
        piezas_a_tiempo(t, xml, 0.001);
        const auto items = del_corte(t, m.clip);
        ASSERT_FALSE(items.empty()) << xml;
        for (const auto& c : items) {
            EXPECT_EQ(timeline_medida::cuadros_mudos(t, c.start, c.end).size(), 0u) << c.id << ": " << xml;
            // No enabled piece past the recorder's death: the camera plays there.
            for (const auto& q : t.piezas) {
                if (!q.activo || q.end <= c.start || q.start >= c.end) continue;
                const double fin_s = static_cast<double>(c.in + q.end - c.start) / t.fps;
                EXPECT_LE(fin_s, muere_s + 0.1) << q.id << ": " << xml;
            }
        }
    }

    // The report counts the microphone's seconds up to where it died, not the shot's.
    const std::string informe = vion::herramientas::json_texto(vion::confianza::generar(p));
    std::smatch cifras;
    ASSERT_TRUE(std::regex_search(informe, cifras, std::regex(R"(for (\d+) of its (\d+) s: the rest has camera audio)")))
        << informe;
    const auto t = timeline_medida::leer(p / "timeline.xml");
    double suyo = 0.0;
    for (const auto& q : t.piezas)
        if (q.activo) suyo += static_cast<double>(q.end - q.start) / t.fps;
    EXPECT_NEAR(std::stod(cifras[1]), suyo, 1.0) << informe;
    EXPECT_LT(std::stod(cifras[1]), muere_s + 1.0) << informe;
}

namespace {

Valor resultado_de(const std::string& salida) {
    for (Valor& e : vion::prueba::eventos_de(salida))
        if (e.obtener("tipo") == Valor("resultado")) return e;
    return Valor();
}

}  // namespace

// The close-up with a lavalier (ZOOM0001), a room recorder of the same toast written as two files (TASCAM_0001 and
// TASCAM_0002, 44.1 kHz, its own echo and noise), and a recorder of another room's toast no camera heard (OTRO0001).
// Whatever the cut ends up playing, every report says what timeline.xml plays: the trust report's headline and rows
// in both languages, the project status (the recordings it sounds, those it lays muted, the recorders it lays), the
// review list and the speeches' microphone colour, from the first analysis on.
TEST(VionGrabadora, LosInformesDicenLoQueSuenaEnElCorte) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionGrabadora.LosInformesDicenLoQueSuenaEnElCorte");
    const Medios m = hacer_medios(d / "medios");
    const fs::path audio = d / "medios" / "AUDIO";
    for (const char* x : {"ZOOM", "TASCAM", "OTRO"}) fs::create_directories(audio / x);
    fs::copy_file(m.grabacion, audio / "ZOOM" / "ZOOM0001.WAV");
    const std::string sala = fx::hacer(
        "grabadora_sala_tascam.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", m.sala, "-filter_complex",
         "[0:a]aecho=0.8:0.7:60|90:0.4|0.3,volume=0.5[x];anoisesrc=seed=21:color=brown:amplitude=0.01:r=48000:d=96[n];"
         "[x][n]amix=inputs=2:duration=first:normalize=0[s]",
         "-map", "[s]", "-ar", "44100", "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string t1 = (audio / "TASCAM" / "TASCAM_0001.WAV").string(), t2 = (audio / "TASCAM" / "TASCAM_0002.WAV").string();
    vion::plataforma::ejecutar({"sox", "-D", sala, t1, "trim", "0", "40"}, 60.0);
    vion::plataforma::ejecutar({"sox", "-D", sala, t2, "trim", "40.2"}, 60.0);
    fs::last_write_time(t2, fs::last_write_time(t1) + std::chrono::milliseconds(53000));
    const std::string otra_voz = fx::hacer(
        "grabadora_otra_voz.wav", {"espeak-ng", "-v", "en-us", "-s", "150", "-w", "{salida}",
                                   "Welcome to the garden party. The tables are set by the lake, and the band starts at "
                                   "nine. Please find your seat, and enjoy the evening with us. The bar is open."});
    const std::string otro = fx::hacer(
        "grabadora_otro.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", otra_voz, "-filter_complex",
         "[0:a]aresample=48000,adelay=2000,apad=whole_dur=30[x];anoisesrc=seed=33:color=pink:amplitude=0.002:r=48000:d=30[n];"
         "[x][n]amix=inputs=2:duration=first:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    fs::copy_file(otro, audio / "OTRO" / "OTRO0001.WAV");
    const fs::path p = d / "proyecto";
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en", "--camara",
                     "CERCA=" + m.camara.string(), "--audio", audio.string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{m.clip, true}})}}));
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const std::string texto_sb = vion::herramientas::json_texto(sb);
    const std::string lav = (audio / "ZOOM" / "ZOOM0001.WAV").string();
    ASSERT_EQ(sb[lav]["sincronia"]["estado"], Valor("fino")) << texto_sb;

    // The speech's colour after the first analysis, before any cut: the lavalier placed to the frame over it.
    const auto color = [&] {
        Motor discursos({"discursos", "--proyecto", p.string()});
        EXPECT_EQ(discursos.terminar(), 0) << discursos.leido;
        const Valor r = resultado_de(discursos.leido);
        const Valor candidatos = r.obtener("candidatos");
        EXPECT_TRUE(candidatos.es_lista()) << discursos.leido;
        if (candidatos.es_lista())
            for (const Valor& c : candidatos.elementos())
                if (c.obtener("video_file") == Valor(m.clip)) return c.obtener("mic").texto_o("");
        return std::string("ninguno");
    };
    EXPECT_EQ(color(), "verde");

    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    // What timeline.xml plays of each recording: sounding somewhere, laid only muted, or nowhere.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    std::map<std::string, std::string> de_copia;  // file played -> its recording
    for (const auto& [ruta, f] : sb.entradas()) {
        const std::string copia = f.obtener("audio_corregido").texto_o(ruta);
        de_copia[fs::weakly_canonical(copia).string()] = ruta;
    }
    std::set<std::string> suenan, tendidas;
    for (const auto& x : t.piezas) {
        const auto it = de_copia.find(fs::weakly_canonical(x.archivo).string());
        ASSERT_NE(it, de_copia.end()) << x.archivo;
        tendidas.insert(it->second);
        if (x.activo) suenan.insert(it->second);
    }
    ASSERT_TRUE(suenan.count(lav)) << xml;
    std::int64_t con_voz = 0, mudos = 0;
    std::set<std::string> aparatos;
    for (const auto& [ruta, f] : sb.entradas()) {
        if (f.obtener("clase") != Valor("voz") || f.obtener("duplicado_de").verdad()) continue;
        ++con_voz;
        if (tendidas.count(ruta) && !suenan.count(ruta)) ++mudos;
        if (tendidas.count(ruta)) aparatos.insert(fs::path(ruta).parent_path().filename().string());
    }
    const auto k = static_cast<std::int64_t>(suenan.size());
    std::printf("suenan %lld, mudos %lld, de %lld con voz\n", static_cast<long long>(k), static_cast<long long>(mudos),
                static_cast<long long>(con_voz));

    // The trust report.
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado_de(confianza.leido);
    const std::string texto = vion::herramientas::json_texto(r);
    const Valor dm = r["datos"]["microfonos"];
    EXPECT_EQ(dm["en_corte"], Valor(k)) << texto;
    EXPECT_EQ(dm["mudos"], Valor(mudos)) << texto;
    bool titular = false;
    for (const Valor& f : r["titular"].elementos()) {
        const std::string en = f["texto"]["en"].como_texto();
        if (en.find("microphone audio") == std::string::npos) continue;
        titular = true;
        EXPECT_EQ(en.rfind(std::to_string(k) + " of " + std::to_string(con_voz) + " microphone audio", 0), 0u) << en;
        EXPECT_EQ(en.find("muted") != std::string::npos, mudos > 0) << en;
        EXPECT_EQ(f["texto"]["es"].como_texto().rfind(std::to_string(k) + " de " + std::to_string(con_voz) + " audio", 0), 0u);
    }
    EXPECT_TRUE(titular) << texto;
    for (const Valor& s : r["secciones"].elementos()) {
        if (s["id"] != Valor("microfonos")) continue;
        for (const Valor& f : s["filas"].elementos()) {
            const std::string a = f.obtener("a").texto_o("");
            if (a.empty()) continue;
            std::string ruta;
            for (const auto& [x, _] : sb.entradas())
                if (fs::path(x).filename() == a) ruta = x;
            const std::string en = f["texto"]["en"].como_texto(), es = f["texto"]["es"].como_texto();
            const bool suena = suenan.count(ruta) > 0, tendida = tendidas.count(ruta) > 0;
            EXPECT_EQ(en.find("lies muted beside") != std::string::npos, tendida && !suena) << en;
            EXPECT_EQ(es.find("queda mudo junto a") != std::string::npos, tendida && !suena) << es;
            EXPECT_EQ(en.find("No shot in the cut uses it.") != std::string::npos, !tendida) << en;
            EXPECT_EQ(es.find("Ningún plano del corte lo usa.") != std::string::npos, !tendida) << es;
        }
    }

    // The review list: no recording the cut lays is "unused", and a shot is said to keep the camera's sound only
    // where the timeline plays no microphone under it.
    const auto items = del_corte(t, m.clip);
    long long camara = 0;
    for (const auto& c : items)
        for (long long f = c.start; f < c.end; ++f)
            camara += std::none_of(t.piezas.begin(), t.piezas.end(),
                                   [&](const auto& x) { return x.activo && x.start <= f && f < x.end; });
    const Valor mesa = leer(p / "mesa.json");
    for (const Valor& x : mesa["revisar"].elementos()) {
        const std::string c = x["c"].como_texto(), n = x["n"].como_texto();
        std::string ruta;
        for (const auto& [y, _] : sb.entradas())
            if (fs::path(y).filename() == n) ruta = y;
        if (c == "mic_sin_usar") {
            EXPECT_FALSE(tendidas.count(ruta)) << n << ": " << xml;
        }
        if (c == "mic_plano_sin_medir") {
            EXPECT_GT(camara, std::llround(t.fps)) << n;
        }
    }

    // The project status and "What Corvelle did".
    Motor estado({"estado", "--proyecto", p.string()});
    ASSERT_EQ(estado.terminar(), 0) << estado.leido;
    const Valor e = resultado_de(estado.leido);
    std::set<std::string> en_corte, mudos_estado;
    for (const Valor& x : e["microfonos"]["en_corte"].elementos()) en_corte.insert(x.como_texto());
    for (const Valor& x : e["microfonos"]["mudos"].elementos()) mudos_estado.insert(x.como_texto());
    std::set<std::string> esperado_suena, esperado_mudo;
    for (const auto& x : suenan) esperado_suena.insert(fs::path(x).filename().string());
    for (const auto& x : tendidas)
        if (!suenan.count(x)) esperado_mudo.insert(fs::path(x).filename().string());
    EXPECT_EQ(en_corte, esperado_suena) << vion::herramientas::json_texto(e["microfonos"]);
    EXPECT_EQ(mudos_estado, esperado_mudo);
    EXPECT_EQ(e["hizo"]["microfonos"], Valor(static_cast<std::int64_t>(aparatos.size()))) << vion::herramientas::json_texto(e["hizo"]);

    // The speech's colour after the cut: green only where the timeline plays a microphone under all of it.
    EXPECT_EQ(color(), camara <= std::llround(t.fps) ? "verde" : "ambar");
    EXPECT_EQ(mesa["discursos"][0]["mic"], Valor(camara <= std::llround(t.fps) ? "verde" : "ambar"));
}

// Three recorders dropped side by side, each in its own folder (two of them writing the same file name): the project
// keeps one folder and the list of every recorder's files, the others' by their full paths. The analysis hears all
// three and places them, the status counts them, and the same list given again to `audio` changes nothing.
TEST(VionGrabadora, LasGrabadorasDeCarpetasHermanasSeOyenTodas) {
    namespace fx = vion::fixtures;
    const fs::path d = fx::carpeta_temporal("VionGrabadora.LasGrabadorasDeCarpetasHermanasSeOyenTodas");
    const Medios m = hacer_medios(d / "medios");
    const fs::path lav1 = d / "medios" / "Lav 1 (best man)", lav2 = d / "medios" / "Lav 2 (maid of honour)",
                   sala = d / "medios" / "Sala";
    for (const auto& c : {lav1, lav2, sala}) fs::create_directories(c);
    const std::string a = (lav1 / "TASCAM_0001.WAV").string(), b = (lav2 / "TASCAM_0001.WAV").string(),
                      c = (sala / "ROOM0001.WAV").string();
    fs::copy_file(m.grabacion, a);
    // The room heard from two other places: its own echo and noise, each recorder holding part of the toast.
    const std::string eco = fx::hacer(
        "grabadora_sala_tascam.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", m.sala, "-filter_complex",
         "[0:a]aecho=0.8:0.7:60|90:0.4|0.3,volume=0.5[x];anoisesrc=seed=21:color=brown:amplitude=0.01:r=48000:d=96[n];"
         "[x][n]amix=inputs=2:duration=first:normalize=0[s]",
         "-map", "[s]", "-ar", "44100", "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    vion::plataforma::ejecutar({"sox", "-D", eco, b, "trim", "0", "40"}, 60.0);
    vion::plataforma::ejecutar({"sox", "-D", eco, c, "trim", "40.2"}, 60.0);
    const std::string lista = "[\"TASCAM_0001.WAV\", " + vion::herramientas::json_texto(Valor(b)) + ", " +
                              vion::herramientas::json_texto(Valor(c)) + "]";

    const fs::path p = d / "proyecto";
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en", "--camara",
                     "CERCA=" + m.camara.string(), "--audio", lav1.string(), "--audio-archivos", lista});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{m.clip, true}})}}));
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;

    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const std::string texto_sb = vion::herramientas::json_texto(sb);
    ASSERT_EQ(sb.tamano(), 3u) << texto_sb;
    for (const std::string& r : {a, b, c}) {
        const Valor f = sb.obtener(fs::weakly_canonical(r).string());
        ASSERT_TRUE(f.es_mapa()) << r << ": " << texto_sb;
        EXPECT_EQ(f["clase"], Valor("voz")) << r << ": " << texto_sb;
        EXPECT_EQ(f["anclaje"]["estado"], Valor("anclado")) << r << ": " << texto_sb;
    }

    Motor estado({"estado", "--proyecto", p.string()});
    ASSERT_EQ(estado.terminar(), 0) << estado.leido;
    const Valor mic = resultado_de(estado.leido)["microfonos"];
    EXPECT_EQ(mic["sincronizados"].tamano(), 3u) << vion::herramientas::json_texto(mic);

    // The same source again: the measurement stands and the record keeps the three.
    Motor audio({"audio", "--proyecto", p.string(), "--carpeta", lav1.string(), "--archivos", lista});
    ASSERT_EQ(audio.terminar(), 0) << audio.leido;
    EXPECT_EQ(leer(p / "proyecto.json")["audio_archivos"].tamano(), 3u);
    Motor otra({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(otra.terminar(), 0) << otra.leido;
    EXPECT_EQ(leer(p / "soundbench.json")["archivos"].tamano(), 3u);
}
