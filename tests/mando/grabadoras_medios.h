// Events of known truth for the recorder checks, made with ffmpeg, sox and espeak-ng through the fixtures: voices
// placed on the event's time, the rooms cameras hear them through, lavaliers, cameras and recorders with their own
// clocks; and the engine orders and timeline measures the checks share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace grabadoras_medios {

namespace fs = std::filesystem;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;
using vion::prueba::Motor;

inline constexpr double E0 = 1718474400.0;  // 2024-06-15T18:00:00Z: the event's second 0 on the cameras' clock

inline constexpr const char* TEXTO_A =
    "Good evening everyone. Thank you all for being here tonight. My name is Daniel, and I have known the groom "
    "since we were seven years old, when we built a boat out of cardboard and sank it in his grandmother's pond.";
inline constexpr const char* TEXTO_B =
    "She is kind, she is brilliant, and she laughs at his jokes, which is a rare gift. Over the years I have watched "
    "the two of you travel, argue about maps, cook terrible dinners, and always find your way back to each other.";
inline constexpr const char* TEXTO_C =
    "Laura, thank you for making my oldest friend a better man. Michael, thank you for letting me stand next to you "
    "today. So please raise your glasses with me. To Laura and Michael. Cheers!";

inline constexpr const char* TEXTO_D =
    "When I first met them, I knew right away that they would make each other laugh for the rest of their lives. "
    "They are patient, generous and curious, and they have the rare habit of listening before they answer.";

inline constexpr const char* TEXTO_E =
    "Tonight is not only about the two of them, it is about all of you who came from near and far, who wrote letters, "
    "sent flowers and stayed up late to help. Thank you for the music, the laughter and the food.";

inline std::string texto(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", x);
    return b;
}

inline double largo_s(const std::string& ruta) {
    const auto a = vion::soundbench::pcm(ruta, 0.0, std::nullopt, vion::soundbench::FS);
    return a ? static_cast<double>(a->size()) / vion::soundbench::FS : 0.0;
}

inline std::string decir(const std::string& nombre, const std::string& voz, const char* t) {
    return fx::hacer(nombre, {"espeak-ng", "-v", voz, "-s", "170", "-w", "{salida}", t});
}

// One voice reading the whole toast (about 37 s).
inline std::string brindis() {
    return fx::hacer("medida_brindis.wav", {"sox", decir("medida_a.wav", "en-gb", TEXTO_A),
                                            decir("medida_b.wav", "en-gb", TEXTO_B),
                                            decir("medida_c.wav", "en-gb", TEXTO_C), "{salida}"});
}

// `voz` from event second `inicio_s`, delayed `retraso_ms` more and at `ganancia_db`, padded to `total_s` at 48 kHz.
inline std::string situar(const std::string& nombre, const std::string& voz, double inicio_s, double total_s,
                   double ganancia_db = 0.0, double retraso_ms = 0.0) {
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-af",
                              "aresample=48000,volume=" + texto(ganancia_db) + "dB,adelay=" +
                                  texto(inicio_s * 1000 + retraso_ms) + ",apad=whole_dur=" + texto(total_s) +
                                  ",atrim=0:" + texto(total_s),
                              "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "-fflags", "+bitexact", "-flags",
                              "+bitexact", "{salida}"});
}

// Sums of 48 kHz tracks of one length.
inline std::string mezclar(const std::string& nombre, const std::vector<std::string>& pistas) {
    std::vector<std::string> orden = {"sox", "-m"};
    for (const auto& p : pistas) orden.insert(orden.end(), {"-v", "1", p});
    orden.insert(orden.end(), {"-b", "32", "-e", "floating-point", "{salida}"});
    return fx::hacer(nombre, orden);
}

// What a room hears of the voice track `voz` (an event-long track): through sox `efecto`, with its pink noise
// (`semilla`) and hum.
inline std::string sala(const std::string& nombre, const std::string& voz, const std::vector<std::string>& efecto,
                 int semilla, const std::string& ruido = "0.003") {
    const double total = largo_s(voz);
    std::vector<std::string> sox = {"sox", "-D", voz, "{salida}"};
    sox.insert(sox.end(), efecto.begin(), efecto.end());
    const std::string mojada = efecto.empty() ? voz : fx::hacer("voz_" + nombre, sox);
    const std::string t = texto(total);
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", mojada, "-filter_complex",
                              "[0:a]atrim=0:" + t + "[x];anoisesrc=seed=" + std::to_string(semilla) +
                                  ":color=pink:amplitude=" + ruido + ":r=48000:d=" + t + "[n];sine=f=50:r=48000:d=" +
                                  t + ",volume=0.003[h];[x][n][h]amix=inputs=3:duration=first:normalize=0[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "-fflags", "+bitexact",
                              "-flags", "+bitexact", "{salida}"});
}

// What a lavalier hears: its speaker's dry track `propia`, the room `de_sala` 16 dB down and its hiss.
inline std::string solapa(const std::string& nombre, const std::string& propia, const std::string& de_sala, int semilla = 9) {
    const std::string t = texto(largo_s(propia));
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", propia, "-i", de_sala,
                              "-filter_complex",
                              "[1:a]volume=-16dB[r];anoisesrc=seed=" + std::to_string(semilla) +
                                  ":color=pink:amplitude=0.0005:r=48000:d=" + t +
                                  "[n];[0:a][r][n]amix=inputs=3:duration=first:normalize=0,atrim=0:" + t + "[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "-fflags", "+bitexact",
                              "-flags", "+bitexact", "{salida}"});
}

// What the lavalier on one speaker hears: that speaker's dry track `propia`, the other speaker `ajena` 30 dB down
// through the room (9 ms further away), and its own hiss.
inline std::string solapa_de(const std::string& nombre, const std::string& propia, const std::string& ajena, int semilla) {
    const std::string t = texto(largo_s(propia));
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", propia, "-i", ajena, "-filter_complex",
                              "[1:a]adelay=9,volume=-30dB,aecho=0.8:0.6:17|29:0.3|0.2[r];anoisesrc=seed=" +
                                  std::to_string(semilla) + ":color=pink:amplitude=0.0005:r=48000:d=" + t +
                                  "[n];[0:a][r][n]amix=inputs=3:duration=first:normalize=0,atrim=0:" + t + "[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "-fflags", "+bitexact",
                              "-flags", "+bitexact", "{salida}"});
}

// The rooms: a close-up's small one, a far camera's reverberant one (its low end lost), a middle one.
inline const std::vector<std::string> CERCA = {"reverb", "30", "50", "20", "gain", "-6"};
inline const std::vector<std::string> LEJOS = {"highpass", "300", "reverb", "90", "50", "100", "gain", "-16"};
inline const std::vector<std::string> MEDIO = {"reverb", "60", "50", "50", "gain", "-10"};

// A camera file of `largo` seconds of `de_sala` from event second `desde` (a whole second), at `fps`, its clock
// `reloj_s` behind the event's, with or without its sound; a close-up (`de_cerca`) frames the face larger.
inline void camara(const fs::path& destino, const std::string& de_sala, double desde, double largo, const std::string& fps,
            double reloj_s = 0.0, bool con_sonido = true, bool de_cerca = false) {
    char creada[64];
    const auto t = static_cast<std::time_t>(std::llround(E0 + desde - reloj_s));
    std::strftime(creada, sizeof creada, "creation_time=%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    std::string cadencia = fps;
    std::replace(cadencia.begin(), cadencia.end(), '/', '_');
    std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i",
                                      "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", de_sala,
                                      "-filter_complex",
                                      std::string(de_cerca ? "[0:v]scale=640:640,crop=640:360:0:60"
                                                           : "[0:v]scale=360:360,pad=640:360:140:0") +
                                          ",format=yuv420p[v]" +
                                          (con_sonido ? ";[1:a]atrim=" + texto(desde) + ":" + texto(desde + largo) +
                                                            ",asetpts=PTS-STARTPTS[a]"
                                                      : std::string()),
                                      "-map", "[v]"};
    if (con_sonido) orden.insert(orden.end(), {"-map", "[a]", "-c:a", "aac", "-b:a", "128k"});
    orden.insert(orden.end(), {"-t", texto(largo), "-r", fps, "-c:v", "libx264", "-preset", "ultrafast", "-threads",
                               "1", "-metadata", creada, "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string v = fx::hacer(fs::path(de_sala).stem().string() + "_" + texto(desde) + "_" + texto(largo) + "_" +
                                        cadencia + "_" + texto(reloj_s) + (con_sonido ? "" : "_mudo") + (de_cerca ? "_cerca" : "") + ".mp4",
                                    orden);
    fs::create_directories(destino.parent_path());
    fs::copy_file(v, destino);
}

// A recorder file of what `fuente` holds from event second `desde` for `largo`, on a clock `ppm` off the cameras'
// (+: the file comes out longer), 48 kHz 24-bit, dated at its end.
inline void grabadora(const fs::path& destino, const std::string& fuente, double desde, double largo, double ppm) {
    fs::create_directories(destino.parent_path());
    const auto r = vion::plataforma::ejecutar({"sox", "-D", fuente, "-r", "48000", "-b", "24", destino.string(), "trim",
                                               texto(desde), texto(largo), "speed", texto(1.0 - ppm * 1e-6)},
                                              120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    fs::last_write_time(destino, fs::file_time_type::clock::now() +
                                     std::chrono::milliseconds(std::llround((desde + largo) * 1000)));
}

inline Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// crear with the cameras (NAME=folder), the speech of the clips `aceptados` confirmed, analizar (its events into
// `eventos` when given), armar.
inline void analizar_y_armar(const fs::path& p, const std::vector<std::pair<std::string, fs::path>>& camaras,
                      const fs::path& audio, const std::vector<fs::path>& aceptados = {},
                      std::string* eventos = nullptr) {
    std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en"};
    for (const auto& [nombre, carpeta] : camaras) crear.insert(crear.end(), {"--camara", nombre + "=" + carpeta.string()});
    crear.insert(crear.end(), {"--audio", audio.string()});
    {
        Motor m(crear);
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    if (!aceptados.empty()) {
        Valor files = Valor::mapa();
        for (const auto& a : aceptados) files.poner(a.string(), true);
        vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", files}}));
    }
    for (const char* orden : {"analizar", "armar"}) {
        Motor paso({orden, "--proyecto", p.string()});
        ASSERT_EQ(paso.terminar(), 0) << orden << ": " << paso.leido;
        if (eventos && std::string(orden) == "analizar") *eventos = paso.leido;
    }
}

inline void armar(const fs::path& p) {
    Motor paso({"armar", "--proyecto", p.string()});
    ASSERT_EQ(paso.terminar(), 0) << paso.leido;
}

// The sound a clip's picture shows with, from another file: `archivo` from its second `desde` at the clip's second 0
// (the untouched source of a clip written again, a player's truth about it).
struct Fuente {
    std::string archivo;
    double desde = 0.0;
};

// Every piece against every camera item it plays under (the cut's shot and the angles stacked over it), at up to 5
// stretches of its overlap where they share a voice: within 1 ms of the picture's own sound, or of `corridas`
// seconds off it for the clips whose stem it names (a camera moved by hand); the measured pairs. The picture's sound
// is the clip's own, or the one `fuentes` names for its stem.
inline int piezas_a_tiempo(const fs::path& p, const std::map<std::string, double>& corridas = {},
                           const std::map<std::string, Fuente>& fuentes = {}) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_FALSE(t.piezas.empty()) << xml;
    const int fs = vion::soundbench::FS;
    int medidas = 0;
    for (const auto& q : t.piezas)
        for (const auto& c : t.camaras) {
            const auto it = corridas.find(fs::path(c.archivo).stem().string());
            const double esperado = it == corridas.end() ? 0.0 : it->second;
            const double a = static_cast<double>(std::max(q.start, c.start)) + t.fps,
                         b = static_cast<double>(std::min(q.end, c.end)) - t.fps;
            const int n = std::clamp(static_cast<int>((b - a) / t.fps / 3.2), 0, 5);
            for (int k = 0; k < n; ++k) {
                const double largo = std::min(8.0, (b - a) / (t.fps * n) - 0.2);
                const double medio = a + (b - a) * (k + 0.5) / n;
                const auto fuente = fuentes.find(fs::path(c.archivo).stem().string());
                const Fuente f = fuente == fuentes.end() ? Fuente{c.archivo, 0.0} : fuente->second;
                const double s_cam = (static_cast<double>(c.in) + medio - static_cast<double>(c.start)) / t.fps;
                const double s_mic = (static_cast<double>(q.in) + medio - static_cast<double>(q.start)) / t.fps + esperado;
                const auto cam = vion::soundbench::pcm(f.archivo, f.desde + s_cam - largo / 2, largo, fs);
                const auto mic = vion::soundbench::pcm(q.archivo, s_mic - largo / 2 - 0.5, largo + 1.0, fs);
                if (!cam || !mic || mic->size() <= cam->size()) continue;
                const auto pico = vion::soundbench::gcc_phat_unico(*cam, *mic, fs, 1.0);
                // Room tone alone shares no voice to measure by.
                if (pico.nitidez < vion::soundbench::MIN_NITIDEZ) continue;
                const double error = pico.retardo_s - 0.5;
                std::printf("%s over %s: %.3f ms off %.0f ms\n", fs::path(q.archivo).filename().c_str(),
                            fs::path(c.archivo).filename().c_str(), error * 1000, esperado * 1000);
                EXPECT_LT(std::abs(error), 0.001) << q.archivo << " over " << c.archivo << " at frame " << medio << ": "
                                                  << (esperado + error) * 1000 << " ms";
                ++medidas;
            }
        }
    return medidas;
}

// The microphone pieces under the picture of `clip`, a camera without sound that started at event second `desde`,
// measured against `propio`, the sound its place heard (event second 0 at its start), in windows of up to 4 s from
// its first frame to its last: how far each window that holds voice sounds off it (s, later positive).
inline std::vector<double> piezas_bajo_la_muda(const fs::path& p, const fs::path& clip, double desde,
                                               const std::string& propio) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const int fs = vion::soundbench::FS;
    std::vector<double> errores;
    for (const auto& q : t.piezas) {
        if (!q.activo) continue;
        for (const auto& c : t.camaras) {
            if (c.archivo != clip.string() || c.pista == 0) continue;
            const double a = static_cast<double>(std::max(q.start, c.start)) + t.fps,
                         b = static_cast<double>(std::min(q.end, c.end)) - t.fps;
            const int n = std::clamp(static_cast<int>((b - a) / t.fps / 4.0), 0, 12);
            for (int k = 0; k < n; ++k) {
                const double largo = std::min(4.0, (b - a) / (t.fps * n) - 0.2);
                const double medio = a + (b - a) * (k + 0.5) / n;
                const double e = desde + (static_cast<double>(c.in) + medio - static_cast<double>(c.start)) / t.fps;
                const double s_mic = (static_cast<double>(q.in) + medio - static_cast<double>(q.start)) / t.fps;
                const auto ref = vion::soundbench::pcm(propio, e - largo / 2, largo, fs);
                const auto mic = vion::soundbench::pcm(q.archivo, s_mic - largo / 2 - 0.5, largo + 1.0, fs);
                if (!ref || !mic || mic->size() <= ref->size()) continue;
                const auto pico = vion::soundbench::gcc_phat_unico(*ref, *mic, fs, 1.0);
                if (pico.nitidez < vion::soundbench::MIN_NITIDEZ) continue;
                errores.push_back(pico.retardo_s - 0.5);
                std::printf("%s under %s at event %.1f s: %.3f ms off\n", fs::path(q.archivo).filename().c_str(),
                            clip.filename().c_str(), e, errores.back() * 1000);
            }
        }
    }
    return errores;
}

// The second of a recorder's file (started at event second `desde_r`, its clock `ppm` off) where clip second 0 of a
// camera started at event second `desde_c` sounds.
inline double verdad(double desde_c, double desde_r, double ppm) { return (desde_c - desde_r) / (1.0 - ppm * 1e-6); }

inline std::string json(const Valor& v) { return vion::herramientas::json_texto(v); }

}  // namespace grabadoras_medios
