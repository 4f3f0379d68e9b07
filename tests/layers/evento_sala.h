// A filmed ceremony for the recorders' end-to-end checks: Spanish espeak-ng speech in a hall with a stretch of music
// and crowd, three cameras (A far in the reverberant room of sala.h, B and C with their own band, gain and noise,
// their clocks a few seconds off), each clip an MP4 whose creation time keeps whole seconds as MP4 does, a stereo
// 24-bit recorder that starts early, runs 35 ppm fast and splits its take into ZOOM0001_LR.WAV and ZOOM0002_LR.WAV,
// and a second recorder that starts late and runs 48 ppm fast. Made under the given folder, once per folder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "layers/sala.h"
#include "layers/sync_medios.h"

namespace evento_sala {

namespace fs = std::filesystem;

inline constexpr double T0 = 1714557600.0;  // source second 0 on the cameras' true clock (2024-05-01T10:00:00Z)

struct Plano {
    int camara;          // 0 A, 1 B, 2 C
    double desde, dur;   // source seconds
    bool voz;            // false: the stretch of music and crowd
};

struct Forma {
    double largo;                  // source seconds
    double musica_desde, musica_hasta;
    double zoom_desde, zoom_corte;  // source second of the first recorder's first sample; its file split (file seconds)
    double lav_desde;              // the late recorder's first sample
    std::vector<Plano> planos;
    double perdido_s = 0.0;        // what the first recorder lost at its split (its file seconds)
};

// The suite's short event: a clip of 40 s across the split (16 s before it, 24 s after).
inline Forma corta() {
    return {150.0, 55.0, 75.0, 0.0, 92.0, 100.0,
            {{0, 12, 28, true}, {1, 16, 28, true}, {2, 55, 20, false}, {0, 76, 40, true}, {1, 104, 28, true},
             {2, 108, 32, true}}};
}

// The full-length ceremony (334 s): ten speech clips of 22-58 s over three cameras and one music clip; the recorder
// splits at its second 210, with a clip 16 s before the split and 24 s after.
inline Forma larga() {
    return {334.0, 150.0, 172.0, 0.0, 210.0, 230.0,
            {{0, 12, 30, true},  {1, 30, 41, true},  {2, 60, 22, true},  {0, 88, 58, true},   {1, 150, 22, false},
             {2, 176, 26, true}, {0, 194, 40, true}, {1, 236, 36, true}, {2, 262, 30, true},  {0, 276, 50, true},
             {1, 296, 34, true}}};
}

struct Clip {
    std::string ruta;
    Plano plano;
};

struct Grabadora {
    std::vector<std::string> archivos;
    double desde = 0.0;  // source second of sample 0 of the first file
    double k = 1.0;      // recorder seconds per source second
};

struct Evento {
    fs::path camaras[3], audio;
    std::vector<Clip> clips;
    Grabadora zoom, lav;
    std::string fuente;  // the hall's sound, 16 kHz mono
};

inline const char* NOMBRES[3] = {"A", "B", "C"};
inline constexpr double RELOJ_S[3] = {0.0, 2.6, -1.2};  // each camera's clock against the true one

inline void correr(const std::vector<std::string>& a) {
    const auto r = vion::plataforma::ejecutar(a, 600.0);
    if (!r.ok()) throw std::runtime_error(a.front() + ": " + r.errores);
}

inline std::string iso(double t) {
    const std::time_t s = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    gmtime_r(&s, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

inline void escribir_wav(const fs::path& ruta, const std::vector<float>& x, int fs) {
    std::ofstream f(ruta, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto n = static_cast<std::uint32_t>(x.size());
    f.write("RIFF", 4), u32(36 + 2 * n), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1),
        u32(static_cast<std::uint32_t>(fs)), u32(static_cast<std::uint32_t>(2 * fs)), u16(2), u16(16),
        f.write("data", 4), u32(2 * n);
    for (float v : x)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
}

// A small 29.97 fps picture over `audio` (its source seconds [desde, desde + dur)), created at `creada`.
inline void camara(const fs::path& salida, const std::string& audio, double desde, double dur, double creada) {
    const std::string t = std::to_string(dur);
    correr({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
            "testsrc2=size=160x90:rate=30000/1001:duration=" + t, "-ss", std::to_string(desde), "-t", t, "-i", audio,
            "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-t", t, "-metadata",
            "creation_time=" + iso(creada), "-fflags", "+bitexact", "-flags", "+bitexact", salida.string()});
}

inline void fechar(const std::string& archivo, double t) {
    correr({"touch", "-d", "@" + std::to_string(static_cast<long long>(std::floor(t))), archivo});
}

inline double largo_de(const std::string& archivo) {
    const auto r = vion::plataforma::ejecutar({"soxi", "-D", archivo}, 30.0);
    if (!r.ok()) throw std::runtime_error("soxi: " + r.errores);
    return std::stod(r.salida);
}

inline Evento generar(const fs::path& d, const Forma& f, double rt60_s) {
    namespace sm = sync_medios;
    Evento ev;
    const std::string L = std::to_string(f.largo), L1 = std::to_string(f.largo + 1);
    const std::string m0 = std::to_string(f.musica_desde), m1 = std::to_string(f.musica_hasta);
    const auto etiqueta = [&](const std::string& s) { return "sala" + std::to_string(static_cast<int>(f.largo)) + "_" + s; };
    // The hall: speech, silent while the music and the crowd play.
    const std::string habla = sm::voz(etiqueta("voz.wav"), sm::frases(static_cast<int>(f.largo / 4), 71), "es", 150, f.largo + 1);
    const std::string mus = sm::musica(etiqueta("musica.wav"), f.largo + 1);
    const std::string entre = "between(t," + m0 + "," + m1 + ")";
    ev.fuente = sm::ffmpeg(etiqueta("fuente.wav"), {"-i", habla, "-i", mus},
                           "[0:a]volume='1-" + entre + "':eval=frame[h];[1:a]volume='30*" + entre + "':eval=frame[m];" +
                               sm::ruido("pink", 72, 0.05, f.largo + 1) + ",volume='" + entre + "':eval=frame[g];" +
                               sm::ruido("pink", 73, 0.004, f.largo + 1) +
                               "[n];[h][m][g][n]amix=inputs=4:duration=first:normalize=0,atrim=0:" + L + "[s]");
    fs::create_directories(d);
    // What each camera hears of the whole hall.
    std::string pistas[3];
    {
        const auto x = vion::soundbench::pcm(ev.fuente);
        if (!x) throw std::runtime_error("no se lee la fuente");
        pistas[0] = (d / ("pista_A_" + std::to_string(static_cast<int>(rt60_s * 10)) + ".wav")).string();
        if (!fs::exists(pistas[0])) escribir_wav(pistas[0], sala::camara_lejana(*x, rt60_s, vion::soundbench::FS, 74), vion::soundbench::FS);
    }
    pistas[1] = sm::ffmpeg(etiqueta("pista_B.wav"), {"-i", ev.fuente}, "[0:a]" + sm::camara_lejana(75, f.largo + 1) + "[s]");
    pistas[2] = sm::ffmpeg(etiqueta("pista_C.wav"), {"-i", ev.fuente},
                           "[0:a]volume=-3dB[x];" + sm::ruido("pink", 76, 0.003, f.largo + 1) +
                               "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    int n[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        ev.camaras[c] = d / ("Cam" + std::string(NOMBRES[c]));
        fs::create_directories(ev.camaras[c]);
    }
    for (const Plano& p : f.planos) {
        static const char* PATRON[3] = {"C%04d.MP4", "MVI_%04d.MP4", "GOPR%04d.MP4"};
        char nombre[24];
        std::snprintf(nombre, sizeof nombre, PATRON[p.camara], ++n[p.camara]);
        const fs::path salida = ev.camaras[p.camara] / nombre;
        if (!fs::exists(salida)) camara(salida, pistas[p.camara], p.desde, p.dur, T0 + p.desde + RELOJ_S[p.camara]);
        ev.clips.push_back({salida.string(), p});
    }

    // The recorders, each with its own noise, at 48 kHz 24-bit.
    ev.audio = d / "audio";
    fs::create_directories(ev.audio / "ZOOM");
    fs::create_directories(ev.audio / "LAV");
    const auto grabar = [&](const std::string& nombre, double desde, double k, int canales, int semilla) {
        const std::string desde_t = std::to_string(desde);
        const std::string corrido = sm::ffmpeg(etiqueta(nombre + "_d.wav"), {"-i", ev.fuente},
                                               "[0:a]atrim=start=" + desde_t + ",asetpts=PTS-STARTPTS[x];" +
                                                   sm::ruido("brown", semilla, 0.002, f.largo + 1) +
                                                   "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        return vion::fixtures::hacer(etiqueta(nombre + ".wav"),
                                     {"sox", "-R", "-D", corrido, "-r", "48000", "-c", std::to_string(canales), "-b",
                                      "24", "{salida}", "speed", std::to_string(1.0 / k)});
    };
    ev.zoom.desde = f.zoom_desde;
    ev.zoom.k = 1.0 + 35e-6;
    const std::string zoom = grabar("zoom", f.zoom_desde, ev.zoom.k, 2, 77);
    const std::string z1 = (ev.audio / "ZOOM" / "ZOOM0001_LR.WAV").string(), z2 = (ev.audio / "ZOOM" / "ZOOM0002_LR.WAV").string();
    if (!fs::exists(z2)) {
        correr({"sox", "-D", zoom, z1, "trim", "0", std::to_string(f.zoom_corte)});
        correr({"sox", "-D", zoom, z2, "trim", std::to_string(f.zoom_corte + f.perdido_s)});
    }
    ev.zoom.archivos = {z1, z2};
    ev.lav.desde = f.lav_desde;
    ev.lav.k = 1.0 + 48e-6;
    const std::string lav = (ev.audio / "LAV" / "LAV0001.WAV").string();
    if (!fs::exists(lav)) fs::copy_file(grabar("lav", f.lav_desde, ev.lav.k, 1, 78), lav);
    ev.lav.archivos = {lav};
    // Each recorder dates its files by their end, on its own clock (a few seconds off).
    fechar(z1, T0 + f.zoom_desde + f.zoom_corte / ev.zoom.k + 4.0);
    fechar(z2, T0 + f.zoom_desde + (f.zoom_corte + f.perdido_s + largo_de(z2)) / ev.zoom.k + 4.0);
    fechar(lav, T0 + f.lav_desde + largo_de(lav) / ev.lav.k - 6.0);
    return ev;
}

}  // namespace evento_sala
