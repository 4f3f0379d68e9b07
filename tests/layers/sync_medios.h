// Generated sound of filmed events for the alignment tests and benchmarks: Spanish espeak-ng speech of pseudo-random
// sentences (no rhythm repeats, so no offset but the true one fits), quiet music, applause, and what each camera
// hears of it (its own noise, its own band and gain, its own start and speed). Made through the fixtures, once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "layers/sync.h"

namespace sync_medios {

// `n` sentences of 4 to 14 words drawn from a fixed vocabulary by a fixed generator.
inline std::string frases(int n, std::uint32_t semilla) {
    static const char* palabras[] = {
        "gracias",   "familia", "amigos",   "noche",    "celebración", "recuerdo", "camino",  "música",    "mañana",
        "siempre",   "juntos",  "historia", "viaje",    "casa",        "mar",      "montaña", "ciudad",    "primera",
        "vez",       "cuando",  "nosotros", "vosotros", "todos",       "años",     "luz",     "cena",      "lluvia",
        "otoño",     "verano",  "palabras", "corazón",  "alegría",     "brindis",  "sonrisa", "abrazo",    "tiempo",
        "estrellas", "fiesta",  "madre",    "padre",    "hermanos",    "abuelos",  "risas",   "canciones", "bailar",
        "esperanza", "futuro",  "promesa",  "jardín",   "ventana",     "puerta",   "calle",   "plaza",     "pueblo",
        "río",       "puente",  "libro"};
    constexpr std::uint32_t N = sizeof palabras / sizeof palabras[0];
    std::uint32_t x = semilla * 2654435761u + 12345u;
    auto siguiente = [&] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    std::string t;
    for (int s = 0; s < n; ++s) {
        const int largo = 4 + static_cast<int>(siguiente() % 11);
        for (int w = 0; w < largo; ++w) {
            t += palabras[siguiente() % N];
            t += (w + 1 == largo) ? (siguiente() % 3 == 0 ? "? " : ". ") : (siguiente() % 5 == 0 ? ", " : " ");
        }
    }
    return t;
}

// espeak-ng speech at 16 kHz mono, `dur` seconds (cut, or padded with silence).
inline std::string voz(const std::string& nombre, const std::string& texto, const std::string& voz, int velocidad,
                       double dur) {
    const std::string crudo = vion::fixtures::hacer(
        "crudo_" + nombre, {"espeak-ng", "-v", voz, "-s", std::to_string(velocidad), "-w", "{salida}", texto});
    return vion::fixtures::hacer(nombre, {"sox", "-R", "-D", crudo, "-r", "16000", "-c", "1", "-b", "16", "{salida}",
                                          "pad", "0", std::to_string(dur), "trim", "0", std::to_string(dur)});
}

// Quiet music of `dur` seconds from sox: two slow sweeps, a gentle tremolo.
inline std::string musica(const std::string& nombre, double dur) {
    return vion::fixtures::hacer(nombre, {"sox",
                                          "-R",
                                          "-D",
                                          "-n",
                                          "-r",
                                          "16000",
                                          "-c",
                                          "1",
                                          "-b",
                                          "16",
                                          "{salida}",
                                          "synth",
                                          std::to_string(dur),
                                          "sine",
                                          "180-900",
                                          "sine",
                                          "270-1350",
                                          "tremolo",
                                          "0.37",
                                          "40",
                                          "gain",
                                          "-30"});
}

// An ffmpeg run writing `nombre` (16 kHz mono PCM unless `salida` says otherwise) from the given inputs and graph.
inline std::string ffmpeg(const std::string& nombre, const std::vector<std::string>& entradas, const std::string& grafo,
                          const std::vector<std::string>& salida = {"-ar", "16000", "-ac", "1"}) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    a.insert(a.end(), entradas.begin(), entradas.end());
    a.insert(a.end(), {"-filter_complex", grafo, "-map", "[s]"});
    a.insert(a.end(), salida.begin(), salida.end());
    a.insert(a.end(), {"-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    return vion::fixtures::hacer(nombre, a);
}

inline std::string ruido(const std::string& color, int semilla, double amplitud, double dur) {
    return "anoisesrc=seed=" + std::to_string(semilla) + ":color=" + color + ":amplitude=" + std::to_string(amplitud) +
           ":r=16000:d=" + std::to_string(dur);
}

// What a distant camera makes of the room: its own band, 6 dB less, its own white noise.
inline std::string camara_lejana(int semilla, double dur) {
    return "highpass=f=300,lowpass=f=3400,volume=-6dB[lej];" + ruido("white", semilla, 0.01, dur + 1) +
           "[rb];[lej][rb]amix=inputs=2:duration=first:normalize=0";
}

inline constexpr double DESFASE_S = 0.569;

// A 40 s speech over quiet music, as the near camera A and the distant camera B hear it.
struct Sala {
    std::string a, b_tarde, b_pronto, otra, silencio;
};

inline const Sala& sala40() {
    static const Sala s = [] {
        const std::string habla = voz("sync_voz40.wav", frases(10, 1), "es", 150, 41);
        const std::string mus = musica("sync_musica40.wav", 41);
        const std::string sala = ffmpeg("sync_sala40.wav", {"-i", habla, "-i", mus},
                                        "[0:a][1:a]amix=inputs=2:duration=first:normalize=0,atrim=0:40[s]");
        Sala r;
        r.a = ffmpeg(
            "sync_a40.wav", {"-i", sala},
            "[0:a]anull[x];" + ruido("pink", 1, 0.003, 41) + "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        r.b_tarde = ffmpeg("sync_b40_tarde.wav", {"-i", sala},
                           "[0:a]adelay=delays=569:all=1," + camara_lejana(2, 41) + ",atrim=0:40[s]");
        r.b_pronto = ffmpeg("sync_b40_pronto.wav", {"-i", sala},
                            "[0:a]atrim=start=0.569,asetpts=PTS-STARTPTS," + camara_lejana(3, 41) + "[s]");
        const std::string otra = voz("sync_otra40.wav", frases(10, 7), "es-419", 170, 40);
        r.otra = ffmpeg(
            "sync_otra40_ruido.wav", {"-i", otra},
            "[0:a]anull[x];" + ruido("pink", 4, 0.003, 41) + "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        r.silencio = vion::fixtures::hacer("sync_silencio40.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                                   "anullsrc=r=16000:cl=mono", "-t", "40", "{salida}"});
        return r;
    }();
    return s;
}

// Ten minutes of speech, music and applause; B starts 37.25 s after A, its clock an hour fast and its sound 40 ppm
// short; three clips each.
struct Evento {
    vion::sync::Pares a, b;
    std::string otra;
    std::string a_entera;  // camera A's whole track
};
inline constexpr double T0 = 1714557600.0;  // 2024-05-01T10:00:00Z
inline constexpr double B_ENTRA_S = 37.25;
inline constexpr double RELOJ_B_S = 3600.0;
inline constexpr double K = 50002.0 / 50000.0;  // B's sound runs this much faster
inline constexpr double A_CLIPS[3][2] = {{0, 200}, {205, 400}, {410, 600}};
inline constexpr double B_CLIPS[3][2] = {{0, 180}, {190, 380}, {385, 560}};

inline const Evento& evento() {
    static const Evento ev = [] {
        const std::string habla = voz("sync_voz600.wav", frases(135, 11), "es", 150, 601);
        const std::string mus = musica("sync_musica600.wav", 601);
        const std::string aplausos =
            ruido("pink", 21, 0.3, 601) +
            ",volume='between(t,41,47)+between(t,133,136)+between(t,252,259)+between(t,389,392)+between(t,515,521)'"
            ":eval=frame[ap];";
        const std::string sala = ffmpeg("sync_sala600.wav", {"-i", habla, "-i", mus},
                                        aplausos +
                                            "[0:a][1:a][ap]amix=inputs=3:duration=first:normalize=0,"
                                            "atrim=0:600[s]");
        const std::string a = ffmpeg(
            "sync_a600.wav", {"-i", sala},
            "[0:a]anull[x];" + ruido("pink", 22, 0.003, 601) + "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        const std::string b =
            ffmpeg("sync_b600.wav", {"-i", sala},
                   "[0:a]atrim=start=37.25,asetpts=PTS-STARTPTS,aresample=50000,asetrate=50002,aresample=16000," +
                       camara_lejana(23, 601) + "[s]");
        Evento r;
        r.a_entera = a;
        for (int i = 0; i < 3; ++i) {
            const auto corte = [&](const std::string& de, const std::string& nombre, const double* t) {
                return ffmpeg(nombre, {"-i", de},
                              "[0:a]atrim=start=" + std::to_string(t[0]) + ":end=" + std::to_string(t[1]) +
                                  ",asetpts=PTS-STARTPTS[s]");
            };
            r.a.emplace_back(corte(a, "sync_a600_" + std::to_string(i) + ".wav", A_CLIPS[i]), T0 + A_CLIPS[i][0]);
            r.b.emplace_back(corte(b, "sync_b600_" + std::to_string(i) + ".wav", B_CLIPS[i]),
                             T0 + RELOJ_B_S + B_ENTRA_S + B_CLIPS[i][0]);
        }
        const std::string otra = voz("sync_otra600.wav", frases(135, 12), "es-419", 160, 600);
        r.otra = ffmpeg(
            "sync_otra600_ruido.wav", {"-i", otra},
            "[0:a]anull[x];" + ruido("pink", 24, 0.003, 601) + "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        return r;
    }();
    return ev;
}

// A small testsrc2 picture over `audio`, with the container's creation time.
inline std::string camara(const std::string& nombre, const std::string& audio, double dur, const std::string& creada) {
    const std::string t = std::to_string(dur);
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                 "testsrc2=size=160x90:rate=2:duration=" + t, "-i", audio, "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                 "yuv420p", "-threads", "1", "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-t", t, "-metadata",
                 "creation_time=" + creada, "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

// The clock step's event: 140 s of speech over tones with applause. Camera A hears 0-135 s (created
// 2024-05-01T10:00:00Z); B hears 5-135 s from afar, its clock 7 s fast (created 10:00:12Z); C holds 40 s of
// unrelated talk (created 10:01:00Z). Small testsrc2 pictures, AAC sound; `sala` is the room's whole sound, as a
// recorder near the speaker takes it (16 kHz WAV).
struct Evento140 {
    std::string a, b, c, sala;
};
inline const Evento140& evento140() {
    static const Evento140 ev = [] {
        const std::string habla = voz("rel_voz140.wav", frases(32, 41), "es", 150, 141);
        const std::string tonos = musica("rel_tonos140.wav", 141);
        const std::string sala =
            ffmpeg("rel_sala140.wav", {"-i", habla, "-i", tonos},
                   ruido("pink", 42, 0.3, 141) +
                       ",volume='between(t,21,25)+between(t,63,66)+between(t,101,106)':eval=frame[ap];"
                       "[0:a][1:a][ap]amix=inputs=3:duration=first:normalize=0,atrim=0:140[s]");
        const std::string a = ffmpeg("rel_a.wav", {"-i", sala},
                                     "[0:a]atrim=0:135[x];" + ruido("pink", 43, 0.003, 136) +
                                         "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        const std::string b =
            ffmpeg("rel_b.wav", {"-i", sala},
                   "[0:a]atrim=start=5:end=135,asetpts=PTS-STARTPTS," + camara_lejana(44, 131) + "[s]");
        const std::string otra = voz("rel_otra40.wav", frases(9, 45), "es-419", 165, 40);
        return Evento140{camara("rel_cam_a.mp4", a, 135, "2024-05-01T10:00:00Z"),
                         camara("rel_cam_b.mp4", b, 130, "2024-05-01T10:00:12Z"),
                         camara("rel_cam_c.mp4", otra, 40, "2024-05-01T10:01:00Z"), sala};
    }();
    return ev;
}

// A recorder and a far camera over a 15-minute source (speech with its pauses over pink noise): the camera holds
// source seconds C0_S..C0_S + 600 as AAC in an MP4; the recorder the source from second R0_S on, slowed by 50 ppm
// (camera second t lies at recorder second (C0_S - R0_S + t) × GRABADORA_K), with noise of its own. `otra` is a
// recorder of other speech.
struct Grabadora {
    std::string camara, grabadora, otra;
    std::string fuente;  // the 900 s source
    std::string lejos;   // the camera's sound as a 16 kHz WAV
};
inline constexpr double C0_S = 150.0;
inline constexpr double R0_S = 30.0;
inline constexpr double GRABADORA_K = 1.00005;
// The recorder second where camera second t sounds.
inline double en_grabadora(double t) { return (C0_S - R0_S + t) * GRABADORA_K; }

inline const Grabadora& grabadora() {
    static const Grabadora g = [] {
        const std::string habla = voz("gra_voz900.wav", frases(190, 61), "es", 150, 901);
        const std::string fuente = ffmpeg("gra_fuente900.wav", {"-i", habla},
                                          "[0:a]anull[x];" + ruido("pink", 62, 0.004, 901) +
                                              "[n];[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:900[s]");
        const std::string lejos =
            ffmpeg("gra_camara600.wav", {"-i", fuente},
                   "[0:a]atrim=start=" + std::to_string(C0_S) + ":end=" + std::to_string(C0_S + 600) +
                       ",asetpts=PTS-STARTPTS," + camara_lejana(63, 601) + "[s]");
        const std::string desde = ffmpeg("gra_desde.wav", {"-i", fuente},
                                         "[0:a]atrim=start=" + std::to_string(R0_S) + ",asetpts=PTS-STARTPTS[s]");
        const std::string lenta = vion::fixtures::hacer(
            "gra_lenta.wav", {"sox", "-R", "-D", desde, "-r", "16000", "-b", "16", "{salida}", "speed",
                              "0.999950002499875"});
        const std::string grab = ffmpeg("gra_grabadora.wav", {"-i", lenta},
                                        "[0:a]anull[x];" + ruido("brown", 64, 0.002, 900) +
                                            "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        const std::string otra_voz = voz("gra_otra_voz.wav", frases(190, 65), "es-419", 160, 871);
        const std::string otra = ffmpeg("gra_otra.wav", {"-i", otra_voz},
                                        "[0:a]anull[x];" + ruido("pink", 66, 0.004, 872) +
                                            "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        return Grabadora{camara("gra_camara600.mp4", lejos, 600, "2024-05-01T11:00:00Z"), grab, otra, fuente, lejos};
    }();
    return g;
}


// A second far camera over the recorder's source (its own band, gain and noise): source seconds
// B_DESDE_S..B_DESDE_S + 640 as a 16 kHz WAV, and stretches of it as clips.
inline constexpr double B_DESDE_S = 160.0;
inline std::string camara_b() {
    return ffmpeg("gra_camara_b.wav", {"-i", grabadora().fuente},
                  "[0:a]atrim=start=" + std::to_string(B_DESDE_S) + ":end=" + std::to_string(B_DESDE_S + 640) +
                      ",asetpts=PTS-STARTPTS,volume=-3dB," + camara_lejana(67, 641) + "[s]");
}
// Source seconds [desde, hasta] of a camera track that starts at source second `inicio`.
inline std::string trozo(const std::string& nombre, const std::string& pista, double inicio, double desde,
                         double hasta) {
    return ffmpeg(nombre, {"-i", pista},
                  "[0:a]atrim=start=" + std::to_string(desde - inicio) + ":end=" + std::to_string(hasta - inicio) +
                      ",asetpts=PTS-STARTPTS[s]");
}
// The recorder with 0.8 s lost at its second CORTE1_S and 0.8 s more at second CORTE2_S of what is left.
inline constexpr double CORTE1_S = 400.0;
inline constexpr double CORTE2_S = 737.24;
inline std::string grabadora_cortada() {
    const std::string a = std::to_string(CORTE1_S), b = std::to_string(CORTE1_S + 0.8),
                      c = std::to_string(CORTE2_S + 0.8), d = std::to_string(CORTE2_S + 1.6);
    return ffmpeg("gra_cortada.wav", {"-i", grabadora().grabadora},
                  "[0:a]asplit=3[x][y][z];[x]atrim=0:" + a + ",asetpts=PTS-STARTPTS[p];[y]atrim=" + b + ":" + c +
                      ",asetpts=PTS-STARTPTS[q];[z]atrim=start=" + d +
                      ",asetpts=PTS-STARTPTS[r];[p][q][r]concat=n=3:v=0:a=1[s]");
}

}  // namespace sync_medios
