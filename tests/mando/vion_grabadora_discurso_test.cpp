// Every recorder file that holds the speech is used, through real engine processes (`vion crear`, `analizar`,
// `armar`): a camera's take written as three consecutive files with a short toast across the first two, the only
// camera far at the back of a reverberant hall, and a lavalier split in three files beside a room recorder. The room
// is pink noise and mains hum; a lavalier hears the dry voice loud, the room faintly and its own hiss; its clock runs
// tens of ppm off the camera's. Each exported piece is measured against the picture's own sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

constexpr double E0 = 1718474400.0;  // 2024-06-15T18:00:00Z: the event's second 0 on the cameras' clock

constexpr const char* TEXTO_A =
    "Good evening everyone. Thank you all for being here tonight. My name is Daniel, and I have known the groom "
    "since we were seven years old, when we built a boat out of cardboard and sank it in his grandmother's pond.";
constexpr const char* TEXTO_B =
    "She is kind, she is brilliant, and she laughs at his jokes, which is a rare gift. Over the years I have watched "
    "the two of you travel, argue about maps, cook terrible dinners, and always find your way back to each other.";
constexpr const char* TEXTO_C =
    "Laura, thank you for making my oldest friend a better man. Michael, thank you for letting me stand next to you "
    "today. So please raise your glasses with me. To Laura and Michael. Cheers!";

std::string texto(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", x);
    return b;
}

double largo_s(const std::string& ruta) {
    const auto a = vion::soundbench::pcm(ruta, 0.0, std::nullopt, vion::soundbench::FS);
    return a ? static_cast<double>(a->size()) / vion::soundbench::FS : 0.0;
}

// A toast read by two voices (three parts when `largo`), as espeak-ng says it.
std::string brindis(bool largo) {
    const std::string a = fx::hacer("discurso_a.wav", {"espeak-ng", "-v", "en-gb", "-s", "170", "-w", "{salida}", TEXTO_A});
    const std::string b = fx::hacer("discurso_b.wav", {"espeak-ng", "-v", "en-us+m3", "-s", "175", "-w", "{salida}", TEXTO_B});
    const std::string c = fx::hacer("discurso_c.wav", {"espeak-ng", "-v", "en-us+m3", "-s", "175", "-w", "{salida}", TEXTO_C});
    if (largo) return fx::hacer("discurso_largo.wav", {"sox", a, b, c, "{salida}"});
    return fx::hacer("discurso_corto.wav", {"sox", a, c, "{salida}"});
}

// The room from the event's second 0 for `total_s`: the toast from `inicio_s`, at `ganancia_db`, with a little echo,
// pink noise (`semilla`) and hum.
std::string sala(const std::string& nombre, const std::string& voz, double inicio_s, double total_s,
                 const std::string& ganancia_db, int semilla, const std::string& ruido) {
    const std::string t = texto(total_s);
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
                              "[0:a]aresample=48000,lowpass=f=6000,aecho=0.8:0.5:23|41:0.25|0.15,volume=" +
                                  ganancia_db + "dB,adelay=" + std::to_string(std::llround(inicio_s * 1000)) +
                                  ",apad=whole_dur=" + t + "[x];anoisesrc=seed=" + std::to_string(semilla) +
                                  ":color=pink:amplitude=" + ruido + ":r=48000:d=" + t +
                                  "[n];sine=f=50:r=48000:d=" + t +
                                  ",volume=0.003[h];[x][n][h]amix=inputs=3:duration=first:normalize=0,atrim=0:" + t +
                                  "[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                              "{salida}"});
}

// What a lavalier on the speaker hears, from the event's second 0: the dry voice loud, the room 16 dB down, its hiss.
std::string solapa(const std::string& nombre, const std::string& voz, const std::string& de_sala, double inicio_s,
                   double total_s) {
    const std::string t = texto(total_s);
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-i", de_sala, "-filter_complex",
                              "[0:a]aresample=48000,adelay=" + std::to_string(std::llround(inicio_s * 1000)) +
                                  ",apad=whole_dur=" + t +
                                  "[x];[1:a]volume=-16dB[r];anoisesrc=seed=9:color=pink:amplitude=0.0005:r=48000:d=" +
                                  t + "[n];[x][r][n]amix=inputs=3:duration=first:normalize=0,atrim=0:" + t + "[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                              "{salida}"});
}

// A camera file of `largo_s` seconds of the room from event second `desde_s`, at `fps`, dated at its start.
void camara(const fs::path& destino, const std::string& de_sala, double desde_s, double largo_s, const std::string& fps) {
    char creada[64];
    const auto t = static_cast<std::time_t>(std::llround(E0 + desde_s));
    std::strftime(creada, sizeof creada, "creation_time=%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    std::string cadencia = fps;
    std::replace(cadencia.begin(), cadencia.end(), '/', '_');
    const std::string v = fx::hacer(
        fs::path(de_sala).stem().string() + "_" + texto(desde_s) + "_" + texto(largo_s) + "_" + cadencia + ".mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i",
         "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", de_sala, "-filter_complex",
         "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]atrim=" + texto(desde_s) + ":" +
             texto(desde_s + largo_s) + ",asetpts=PTS-STARTPTS[a]",
         "-map", "[v]", "-map", "[a]", "-t", texto(largo_s), "-r", fps, "-c:v", "libx264", "-preset", "ultrafast",
         "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-metadata", creada, "-fflags", "+bitexact", "-flags",
         "+bitexact", "{salida}"});
    fs::create_directories(destino.parent_path());
    fs::copy_file(v, destino);
}

// A recorder file of what `fuente` holds from event second `desde_s` for `largo_s`, on a clock `ritmo` off the
// cameras' (1.00005 runs 50 ppm slow: the file comes out shorter), 48 kHz 24-bit, dated at its end.
void grabadora(const fs::path& destino, const std::string& fuente, double desde_s, double largo_s, double ritmo) {
    fs::create_directories(destino.parent_path());
    const auto r = vion::plataforma::ejecutar({"sox", "-D", fuente, "-r", "48000", "-b", "24", destino.string(),
                                               "trim", texto(desde_s), texto(largo_s), "speed", texto(ritmo)},
                                              120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    fs::last_write_time(destino, fs::file_time_type::clock::now() +
                                     std::chrono::milliseconds(std::llround((desde_s + largo_s) * 1000)));
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// crear (in `idioma`), (the speech of `aceptado` confirmed when given), analizar, armar.
void analizar_y_armar(const fs::path& p, const fs::path& camaras, const fs::path& audio,
                      const std::string& aceptado = "", const std::string& idioma = "en") {
    {
        Motor crear({"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", idioma, "--camara",
                     "CAM=" + camaras.string(), "--audio", audio.string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    if (!aceptado.empty())
        vion::herramientas::escribir_json(p / "speech_overrides.json",
                                          Valor::mapa({{"files", Valor::mapa({{aceptado, true}})}}));
    for (const char* orden : {"analizar", "armar"}) {
        Motor paso({orden, "--proyecto", p.string()});
        ASSERT_EQ(paso.terminar(), 0) << orden << ": " << paso.leido;
    }
}

// Every piece (sounding or beside) within 1 ms of the picture's sound wherever it shares the picture's voice.
void piezas_a_tiempo(const timeline_medida::Timeline& t, const std::string& xml) {
    ASSERT_FALSE(t.piezas.empty()) << xml;
    for (const auto& x : timeline_medida::medir(t, 5)) {
        ASSERT_TRUE(x.medido) << x.pieza << " over " << x.camara;
        std::printf("%s over %s: %.3f ms\n", fs::path(x.pieza).filename().c_str(), fs::path(x.camara).filename().c_str(),
                    x.error_s * 1000);
        EXPECT_LT(std::abs(x.error_s), 0.001) << x.pieza << " over " << x.camara << ": " << xml;
    }
}

// The frames of the cut's item `c` that no enabled recorder piece plays.
long long sin_grabadora(const timeline_medida::Timeline& t, const timeline_medida::Item& c) {
    long long n = 0;
    for (long long f = c.start; f < c.end; ++f)
        n += std::none_of(t.piezas.begin(), t.piezas.end(),
                          [&](const auto& x) { return x.activo && x.start <= f && f < x.end; });
    return n;
}

}  // namespace

// One steady take written by the camera as three files of 20 s, a 24 s toast across the first two and a lavalier
// 50 ppm slow over all of it: both files are measured (the second's few seconds of voice placed on the take's
// line), both are the speech, whole, one card for the take, and the lavalier plays under every frame of them from its
// first second on, within 1 ms of the picture. The same in a project whose language the recogniser has no model for
// (the English toast in a Spanish project): there the lavalier's words are the only ones the clips have.
TEST(VionGrabadoraDiscurso, UnaTomaEnArchivosSeguidos) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDiscurso.UnaTomaEnArchivosSeguidos");
    constexpr double INICIO = 8.0, TOTAL = 70.0, K = 1.00005, DESDE = 1.0;
    const std::string voz = brindis(false);
    const std::string s = sala("discurso_sala_toma.wav", voz, INICIO, TOTAL, "-6", 3, "0.00316");
    const std::string lav = solapa("discurso_solapa_toma.wav", voz, s, INICIO, TOTAL);
    const fs::path cam = d / "medios" / "CAM";
    std::vector<std::string> clips;
    for (int k = 0; k < 3; ++k) {
        clips.push_back((cam / ("C000" + std::to_string(k + 1) + ".MP4")).string());
        camara(clips.back(), s, 20.0 * k, 20.0, "25");
    }
    const fs::path zoom = d / "medios" / "ZOOM";
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    grabadora(mic, lav, DESDE, TOTAL - 5.0, K);
    for (const std::string idioma : {"en", "es"}) {
        SCOPED_TRACE(idioma);
        const fs::path p = d / ("proyecto_" + idioma);
        analizar_y_armar(p, cam, zoom, "", idioma);

        const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
        const std::string texto_ficha = vion::herramientas::json_texto(ficha);
        ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << texto_ficha;
        for (int k = 0; k < 2; ++k) {
            const Valor e = ficha["sincronia"]["por_clip"][clips[k]];
            ASSERT_TRUE(e["ok"].verdad()) << clips[k] << ": " << texto_ficha;
            EXPECT_NEAR(e["pos_s"].como_real(), (20.0 * k - DESDE) / K, 0.001) << clips[k] << ": " << texto_ficha;
        }
        // In Spanish nothing could be transcribed (that much the log says), but the lavalier's words found the
        // speech: the log never says that none was.
        {
            std::string log;
            for (const auto& e : fs::directory_iterator(p / "registros"))
                if (e.path().filename().string().find("-analizar.log") != std::string::npos)
                    log += vion::plataforma::leer_texto(e.path());
            EXPECT_EQ(log.find("Discursos: en este equipo no se pudo transcribir nada en español (no hay "
                               "reconocimiento de voz para ese idioma).") != std::string::npos,
                      idioma == "es")
                << log;
            EXPECT_EQ(log.find("no se encontró ninguno"), std::string::npos) << log;
            EXPECT_EQ(log.find("no speech could be found"), std::string::npos) << log;
        }
        // One speech over both files: one group, each carrying the take's span from the toast's first word.
        const Valor candidatos = leer(p / "speech_candidates.json")["candidates"];
        std::vector<Valor> de_la_toma;
        for (const Valor& c : candidatos.elementos())
            if (c["video_file"] == Valor(clips[0]) || c["video_file"] == Valor(clips[1])) de_la_toma.push_back(c);
        ASSERT_EQ(de_la_toma.size(), 2u) << vion::herramientas::json_texto(candidatos);
        EXPECT_EQ(de_la_toma[0]["grupo"], Valor(clips[0])) << vion::herramientas::json_texto(candidatos);
        EXPECT_EQ(de_la_toma[1]["grupo"], Valor(clips[0])) << vion::herramientas::json_texto(candidatos);
        for (const Valor& c : de_la_toma)
            EXPECT_GT(c["speech_duration"].como_real(), 20.0) << vion::herramientas::json_texto(c);
        // Both files are the speech, each whole: nothing of the toast falls between them.
        const Valor plan = leer(p / "edit_plan.json");
        for (int k = 0; k < 2; ++k) {
            bool visto = false;
            for (const Valor& c : plan["timeline"].elementos()) {
                if (c["video_file"] != Valor(clips[k])) continue;
                visto = true;
                const std::string fila = vion::herramientas::json_texto(c);
                EXPECT_TRUE(c["is_speech"].verdad()) << fila;
                EXPECT_NEAR(c["start"].como_real(), 0.0, 1e-6) << fila;
                EXPECT_NEAR(c["end"].como_real(), 20.0, 1e-6) << fila;
            }
            EXPECT_TRUE(visto) << clips[k] << ": " << vion::herramientas::json_texto(plan["timeline"]);
        }
        const auto t = timeline_medida::leer(p / "timeline.xml");
        const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
        piezas_a_tiempo(t, xml);
        for (int k = 0; k < 2; ++k)
            for (const auto& c : t.camaras) {
                if (c.archivo != clips[k] || c.id.rfind("seq-v", 0) != 0) continue;
                EXPECT_EQ(c.end - c.start, 500) << c.id << ": " << xml;
                // The camera's own sound only before the recorder started.
                EXPECT_EQ(sin_grabadora(t, c), k == 0 ? std::llround(DESDE * t.fps) : 0) << c.id << ": " << xml;
            }
    }
}

// The only camera far at the back of a hall whose reverberation lasts 1.6 s, its direct sound 12 dB under it, and a
// lavalier 50 ppm fast over all of a 37 s toast: the lavalier is synchronised to the frame on that one take, so the
// toast is a speech with its own microphone, in the cut, the lavalier under all of it within 1 ms of the picture.
TEST(VionGrabadoraDiscurso, LaSalaReverberanteConSuSolapa) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDiscurso.LaSalaReverberanteConSuSolapa");
    constexpr double INICIO = 3.0, K = 0.99995;
    const std::string voz = brindis(true);
    const double fin = INICIO + largo_s(voz), total = fin + 6.0;
    // 1 at 0 and a diffuse tail of 1.6 s whose energy is 12 dB over the direct sound's (float: the direct sound
    // stands above full scale).
    const std::string ir = fx::hacer(
        "discurso_sala_ir.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
         "aevalsrc='if(eq(n,0),10.8,if(lt(t,0.005),0,(random(0)*2-1)*exp(-6.9078*t/1.6)))':s=48000:d=2.5", "-ac", "1",
         "-c:a", "pcm_f32le", "{salida}"});
    const std::string rev = fx::hacer(
        "discurso_sala_rev.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-i", ir, "-filter_complex",
         "[0:a]aresample=48000,apad=pad_dur=3[a];[a][1:a]afir=dry=10:wet=10:gtype=peak,volume=-8dB,adelay=" +
             std::to_string(std::llround(INICIO * 1000)) + ",apad=whole_dur=" + texto(total) +
             "[x];anoisesrc=seed=3:color=pink:amplitude=0.003:r=48000:d=" + texto(total) +
             "[n];[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:" + texto(total) + "[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "{salida}"});
    const std::string lav = solapa("discurso_solapa_sala.wav", voz, rev, INICIO, total);
    const fs::path cam = d / "medios" / "CAM";
    const std::string clip = (cam / "C0001.MP4").string();
    camara(clip, rev, 1.0, fin + 1.5 - 1.0, "30000/1001");
    const fs::path zoom = d / "medios" / "ZOOM";
    const std::string mic = (zoom / "ZOOM0001.WAV").string();
    grabadora(mic, lav, 0.0, total - 1.0, K);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, cam, zoom);

    const Valor ficha = leer(p / "soundbench.json")["archivos"][mic];
    const std::string texto_ficha = vion::herramientas::json_texto(ficha);
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << texto_ficha;
    EXPECT_EQ(ficha["sincronia"]["modo"], Valor("entrevista")) << texto_ficha;
    EXPECT_NEAR(ficha["sincronia"]["por_clip"][clip]["pos_s"].como_real(), 1.0 / K, 0.001) << texto_ficha;
    const Valor plan = leer(p / "edit_plan.json");
    bool discurso = false;
    for (const Valor& c : plan["timeline"].elementos())
        discurso |= c["video_file"] == Valor(clip) && c["is_speech"].verdad();
    EXPECT_TRUE(discurso) << vion::herramientas::json_texto(plan["timeline"]);
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    piezas_a_tiempo(t, xml);
    long long cuadros = 0;
    for (const auto& c : t.camaras)
        if (c.archivo == clip && c.id.rfind("seq-v", 0) == 0) {
            cuadros += c.end - c.start;
            EXPECT_EQ(sin_grabadora(t, c), 0) << c.id << ": " << xml;
        }
    // The toast is in the cut, all of it.
    EXPECT_GE(static_cast<double>(cuadros) / t.fps, fin - INICIO) << xml;
}

// A lavalier split in three files 3 s and 20 s into a 37 s toast, 0.1 s and 1.5 s lost between them, beside a
// room recorder over all of it: the lavalier's dry voice sounds, file after file, every file of it placed within 1 ms
// of the picture; the room recorder plays only what the lavalier lost and lies beside it, switched off, elsewhere.
TEST(VionGrabadoraDiscurso, LaSolapaPartidaAntesQueLaSala) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDiscurso.LaSolapaPartidaAntesQueLaSala");
    constexpr double INICIO = 5.0, K = 1.00006, K_SALA = 0.99997;
    constexpr double CORTES[] = {INICIO + 3.0, INICIO + 20.0}, PERDIDOS[] = {0.1, 1.5};
    const std::string voz = brindis(true);
    const double fin = INICIO + largo_s(voz), total = fin + 6.0;
    const std::string s = sala("discurso_sala_cerca.wav", voz, INICIO, total, "-6", 3, "0.00316");
    const std::string lav = solapa("discurso_solapa_partida.wav", voz, s, INICIO, total);
    const std::string s2 = sala("discurso_sala_grabadora.wav", voz, INICIO, total, "-8", 5, "0.004");
    const fs::path cam = d / "medios" / "CAM";
    const std::string clip = (cam / "A001.MP4").string();
    camara(clip, s, 2.0, fin + 1.5 - 2.0, "25");
    const fs::path audio = d / "medios" / "AUDIO";
    std::vector<std::string> zoom;
    const double desde[] = {0.0, CORTES[0] + PERDIDOS[0], CORTES[1] + PERDIDOS[1]};
    const double hasta[] = {CORTES[0], CORTES[1], total - 1.0};
    for (int k = 0; k < 3; ++k) {
        zoom.push_back((audio / "ZOOM" / ("ZOOM000" + std::to_string(k + 1) + ".WAV")).string());
        grabadora(zoom.back(), lav, desde[k], hasta[k] - desde[k], K);
    }
    const std::string sala_mic = (audio / "TASCAM" / "TASCAM_0001.WAV").string();
    grabadora(sala_mic, s2, 0.5, total - 1.5, K_SALA);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, cam, audio, clip);

    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const std::string texto_sb = vion::herramientas::json_texto(sb);
    for (int k = 0; k < 3; ++k) {
        const Valor e = sb[zoom[k]]["sincronia"]["por_clip"][clip];
        ASSERT_TRUE(e["ok"].verdad()) << zoom[k] << ": " << texto_sb;
        EXPECT_NEAR(e["pos_s"].como_real(), (2.0 - desde[k]) / K, 0.001) << zoom[k] << ": " << texto_sb;
    }
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    piezas_a_tiempo(t, xml);
    for (const std::string& z : zoom)
        EXPECT_TRUE(std::any_of(t.piezas.begin(), t.piezas.end(),
                                [&](const auto& x) { return x.activo && x.archivo.find(fs::path(z).stem().string()) != std::string::npos; }))
            << z << ": " << xml;
    bool sala_al_lado = false;
    long long sala_suena = 0;
    for (const auto& x : t.piezas)
        if (x.archivo.find("TASCAM_0001") != std::string::npos) {
            if (x.activo) sala_suena += x.end - x.start;
            else sala_al_lado = true;
        }
    EXPECT_TRUE(sala_al_lado) << xml;
    EXPECT_NEAR(static_cast<double>(sala_suena), (PERDIDOS[0] + PERDIDOS[1]) * t.fps, 3.0) << xml;
    for (const auto& c : t.camaras) {
        if (c.archivo != clip || c.id.rfind("seq-v", 0) != 0) continue;
        // The recorders play under every frame of the shot from the lavalier's first to its last: the camera only
        // before and after them.
        EXPECT_LE(sin_grabadora(t, c), 4) << c.id << ": " << xml;
        EXPECT_EQ(timeline_medida::cuadros_mudos(t, c.start, c.end).size(), 0u) << c.id << ": " << xml;
    }
}
