// A long evening: five cameras of many short clips and a room recorder running for hours (48 kHz 24-bit WAV), talk
// all through (sentences one after another, each rendered apart, but built of 34 phrases in turn, so that phrases
// recur through the evening as a toast's refrain does) and the clips under its middle marked as a speech.
// `vion analizar` then `vion armar`, each with the peak resident memory of its whole process tree, against 1 GB; the
// microphone stage against a bare decode of what it reads (`ffmpeg -i X -f null -` of the recorder and of every
// clip's sound) and against a plain decode of every file; and the whole analysis against the latter.
//
//   bench_vion_velada_larga [clip_minutes=90] [recorder_hours=3]
//
// The clips are 20-40 s, spread over the recorder's length in five cameras' turns (90 minutes are some 180 clips,
// the tester's evening; 3 hours of recorder are 1.56 GB). The media are made under the system's temporary folder
// and removed at the end. With VION_BENCH_CONSERVAR set, the media and the project are left in place (their folder
// printed); with VION_BENCH_MEDIOS naming such a folder, its media are used again (a new project beside them, the
// folder left in place), so two builds can be compared on the same event; VION_BENCH_VION names the engine to run
// (build/vion by default). Goals: the microphone stage within 10 decodes of what it reads; each command's tree
// under 1 GB.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

constexpr int CAMARAS = 5;
constexpr int RATE_VOZ = 22050;  // espeak-ng's own rate

bool correr(const std::vector<std::string>& orden) {
    const auto r = vion::plataforma::ejecutar(orden, 7200.0);
    if (!r.ok()) std::fprintf(stderr, "%s failed: %s\n", orden[0].c_str(), r.errores.c_str());
    return r.ok();
}

// Sentences that never repeat: a subject, a deed and a place, each from its own list, walked at different strides.
std::string frase(int i) {
    static const std::vector<std::string> quien = {
        "My grandmother", "The best man", "Our neighbour from the old street", "Her brother Thomas",
        "The whole football team", "A stranger on the night train", "Their first landlord", "My cousin Adriana",
        "The bandleader", "Uncle Peter", "The bride's oldest friend", "A waiter in Lisbon", "Our chemistry teacher"};
    static const std::vector<std::string> hizo = {
        "once drove four hundred miles", "baked a cake the size of a door", "sang the wrong song",
        "lost the rings twice", "painted the kitchen yellow", "taught the dog to open the fridge",
        "fell asleep in the cinema", "wrote a letter every single week", "missed the last ferry",
        "built a boat out of cardboard", "learned to dance in one night"};
    static const std::vector<std::string> donde = {
        "in the middle of winter", "before anyone else was awake", "on the morning of the exam",
        "with nothing but a map and a sandwich", "while the whole village watched", "just to prove a point",
        "and never told a soul", "the summer they first met", "in a borrowed suit", "for no reason at all"};
    return quien[static_cast<std::size_t>(i) % quien.size()] + " " +
           hizo[static_cast<std::size_t>(i * 3 + i / 13) % hizo.size()] + " " +
           donde[static_cast<std::size_t>(i * 7 + i / 11) % donde.size()] + ", number " + std::to_string(i + 1) + ".";
}

// 16-bit mono samples of a WAV that espeak-ng wrote (its data chunk, whatever precedes it).
std::vector<std::int16_t> muestras_wav(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> r;
    for (std::size_t p = 12; p + 8 <= b.size();) {
        const std::uint32_t n = static_cast<unsigned char>(b[p + 4]) | static_cast<unsigned char>(b[p + 5]) << 8 |
                                static_cast<unsigned char>(b[p + 6]) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 7])) << 24;
        if (std::string(b.data() + p, 4) == "data") {
            const std::size_t fin = std::min(b.size(), p + 8 + n);
            r.resize((fin - p - 8) / 2);
            std::copy(b.data() + p + 8, b.data() + p + 8 + r.size() * 2, reinterpret_cast<char*>(r.data()));
            return r;
        }
        p += 8 + n + (n & 1);
    }
    return r;
}

// Runs `hacer(i)` for i in [0, n) on six threads; false as soon as one fails.
bool repartir(int n, const std::function<bool(int)>& hacer) {
    std::mutex m;
    int siguiente = 0;
    bool ok = true;
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([&] {
            for (;;) {
                int i;
                {
                    std::lock_guard g(m);
                    if (siguiente == n || !ok) return;
                    i = siguiente++;
                }
                if (!hacer(i)) {
                    std::lock_guard g(m);
                    ok = false;
                }
            }
        });
    for (auto& h : hilos) h.join();
    return ok;
}

struct Clip {
    int camara = 0;
    double inicio = 0.0, largo = 0.0;  // on the evening's clock (the recorder's second 0 is 2.37 s before it)
    fs::path ruta;
};

std::string hora(double t) {
    const int s = static_cast<int>(t);
    char b[64];
    std::snprintf(b, sizeof b, "2026-10-17T%02d:%02d:%02dZ", 18 + s / 3600, s / 60 % 60, s % 60);
    return b;
}

// The seconds of the last analysis's stage `id` and the microphone stage's parts.
std::pair<double, std::string> etapa(const fs::path& proyecto, const std::string& id) {
    fs::path ultimo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(proyecto / "registros", ec)) {
        const std::string n = f.path().filename().string();
        if (n.ends_with("-analizar.tiempos.json") && f.path() > ultimo) ultimo = f.path();
    }
    const auto t = ultimo.empty() ? std::nullopt : vion::herramientas::leer_json(ultimo);
    if (!t) return {0.0, "(no timing record)"};
    double s = 0.0;
    std::string r;
    char b[96];
    for (const auto& x : t->obtener("etapas").elementos()) {
        std::snprintf(b, sizeof b, "%s%s %.1f", r.empty() ? "" : ", ", x.obtener("id").texto_o("?").c_str(),
                      x.obtener("s").numero_o(0.0));
        r += b;
        if (x.obtener("id").texto_o("") == id) s = x.obtener("s").numero_o(0.0);
    }
    const Valor partes = t->obtener("microfonos_partes");
    if (partes.es_mapa() && !partes.vacio()) {
        r += "; microphone stage:";
        for (const auto& [k, v] : partes.entradas()) {
            std::snprintf(b, sizeof b, " %s %.1f", k.c_str(), v.numero_o(0.0));
            r += b;
        }
    }
    return {s, r};
}

}  // namespace

int main(int argc, char** argv) {
    const double minutos = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 90.0;
    const double horas = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3.0;
    const int largo = static_cast<int>(horas * 3600.0);
    const char* reusar = std::getenv("VION_BENCH_MEDIOS");
    const fs::path d = reusar ? fs::path(reusar)
                              : fs::temp_directory_path() / ("bench_velada_larga_" + std::to_string(getpid()));
    const fs::path medios = d / "medios", grab = medios / "SALA" / "ZOOM0001.WAV";

    // Five cameras' turns: clip k of every camera near k times a stride, each camera a little later than the one
    // before, so that every stretch of the evening has a camera or two on it.
    std::vector<Clip> clips;
    {
        const int por_camara = std::max(1, static_cast<int>(minutos * 60.0 / 30.0 / CAMARAS + 0.5));
        const double paso = (largo - 60.0) / por_camara;
        for (int k = 0; k < por_camara; ++k)
            for (int c = 0; c < CAMARAS; ++c) {
                const int i = k * CAMARAS + c;
                Clip x;
                x.camara = c;
                x.largo = 20.0 + (i * 8) % 21;
                x.inicio = 10.0 + k * paso + c * paso / CAMARAS * 0.8 + (i * 13) % 9;
                char n[32];
                std::snprintf(n, sizeof n, "C%04d.MP4", k + 1);
                x.ruta = medios / ("Cam" + std::string(1, static_cast<char>('A' + c))) / n;
                clips.push_back(x);
            }
    }
    // The speech: the clips under the evening's middle five minutes, marked so by the user.
    const double discurso = std::floor(largo / 2.0);
    const fs::path voz = d / "voz.flac";
    if (!reusar || !fs::exists(grab)) {
        fs::create_directories(d / "frases");
        fs::create_directories(grab.parent_path());
        for (int c = 0; c < CAMARAS; ++c)
            fs::create_directories(medios / ("Cam" + std::string(1, static_cast<char>('A' + c))));
        std::printf("making the talk of a %.1f h evening (each sentence rendered apart), its recorder (WAV, 48 kHz "
                    "24-bit) and %zu clips over %d cameras...\n",
                    horas, clips.size(), CAMARAS);
        std::fflush(stdout);
        // The evening's words at espeak-ng's rate, written as they are placed (an hour of them is 150 MB): one
        // sentence after another with a breath between, rendered a batch at a time until the evening is full.
        {
            const fs::path crudo = d / "voz.raw";
            std::ofstream out(crudo, std::ios::binary);
            std::size_t escritas = 0;
            const auto escribir_en = [&](double t, const std::vector<std::int16_t>& m) {
                const auto desde = static_cast<std::size_t>(t * RATE_VOZ);
                if (desde < escritas) return;
                const std::vector<std::int16_t> cero(desde - escritas, 0);
                out.write(reinterpret_cast<const char*>(cero.data()), static_cast<std::streamsize>(cero.size() * 2));
                out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size() * 2));
                escritas = desde + m.size();
            };
            const auto frase_wav = [&](int i) { return d / "frases" / (std::to_string(i) + ".wav"); };
            int n = 0;
            double t = 5.0;
            while (t < largo - 8.0) {
                const int lote = 600;
                if (!repartir(lote, [&](int k) {
                        return correr({"espeak-ng", "-v", "en-gb", "-s", "160", "-w", frase_wav(n + k).string(),
                                       frase(n + k)});
                    }))
                    return 1;
                for (int k = 0; k < lote && t < largo - 8.0; ++k) {
                    const auto m = muestras_wav(frase_wav(n + k));
                    escribir_en(t, m);
                    t += static_cast<double>(m.size()) / RATE_VOZ + 0.4 + ((n + k) * 7 % 9) * 0.1;
                }
                for (int k = 0; k < lote; ++k) fs::remove(frase_wav(n + k));
                n += lote;
            }
            escribir_en(largo + 5.0, {});
            if (!out || !correr({"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "s16le", "-ar",
                                 std::to_string(RATE_VOZ), "-ac", "1", "-i", crudo.string(), "-af", "aresample=48000",
                                 "-c:a", "flac", voz.string()}))
                return 1;
            fs::remove(crudo);
            fs::remove_all(d / "frases");
        }
        // The recorder: the room's tone all through, 35 ppm slow, from 2.37 s before the evening's second 0.
        const std::string l = std::to_string(largo);
        if (!correr({"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz.string(), "-filter_complex",
                     "[0:a]adelay=2370,atrim=0:" + l + "[v];anoisesrc=seed=3:color=pink:amplitude=0.003:r=48000:d=" +
                         l + "[n];[v][n]amix=inputs=2:duration=first:normalize=0,asetrate=48000*1.000035,"
                             "aresample=48000[s]",
                     "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_s24le", grab.string()}))
            return 1;
        // Each clip hears the words farther off and its own room; the cameras' clocks a second or two apart.
        if (!repartir(static_cast<int>(clips.size()), [&](int i) {
                const Clip& x = clips[static_cast<std::size_t>(i)];
                const std::string t = std::to_string(x.largo);
                const fs::path parcial = x.ruta.parent_path() / (".tmp-" + x.ruta.filename().string());
                const bool ok = correr(
                    {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                     "testsrc2=size=640x360:rate=25", "-ss", std::to_string(x.inicio), "-t", t, "-i", voz.string(),
                     "-filter_complex",
                     "[1:a]volume=0.5,apad=whole_dur=" + t + "[v];anoisesrc=seed=" + std::to_string(10 + i) +
                         ":color=pink:amplitude=0.004:r=48000:d=" + t +
                         "[n];[v][n]amix=inputs=2:duration=first:normalize=0[s]",
                     "-map", "0:v", "-map", "[s]", "-t", t, "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                     "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-metadata",
                     "creation_time=" + hora(x.inicio + x.camara), "-f", "mp4", parcial.string()});
                if (ok) fs::rename(parcial, x.ruta);
                return ok;
            }))
            return 1;
    }

    std::vector<std::string> todos = {grab.string()};
    for (const auto& x : clips) todos.push_back(x.ruta.string());
    const double dec_grab = vion::banco::decodificar({grab.string()});
    const double dec_sonido = vion::banco::decodificar({todos.begin() + 1, todos.end()}, {"-vn"});
    const double dec_todo = dec_grab + vion::banco::decodificar({todos.begin() + 1, todos.end()});
    double minutos_clips = 0.0;
    for (const auto& x : clips) minutos_clips += x.largo / 60.0;

    const char* otro = std::getenv("VION_BENCH_VION");
    const std::string vion =
        otro ? otro : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vion").string();
    const fs::path p = d / ("proyecto-" + std::to_string(getpid()));
    // The projects register in the user's cross-project index: keep the benchmark's out of the real one.
    ::setenv("XDG_DATA_HOME", (d / "datos").c_str(), 1);
    std::vector<std::string> crear = {vion, "crear", "--proyecto", p.string(), "--nombre", "Velada", "--idioma", "en",
                                      "--audio", grab.parent_path().string()};
    for (int c = 0; c < CAMARAS; ++c) {
        const std::string n = "Cam" + std::string(1, static_cast<char>('A' + c));
        crear.push_back("--camara");
        crear.push_back(n + "=" + (medios / n).string());
    }
    if (!correr(crear)) return 1;
    // The clips under the speech are the speech's: the user's answer, so the cut plays the recorder under them.
    Valor respuestas = Valor::mapa({});
    for (const auto& x : clips)
        if (x.inicio + x.largo > discurso && x.inicio < discurso + 300.0) respuestas.poner(x.ruta.string(), true);
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", respuestas}}));
    std::printf("%zu clips (%.1f min) over %d cameras, %zu of them under the speech, a %.1f h recorder (%.2f GB)\n",
                clips.size(), minutos_clips, CAMARAS, respuestas.entradas().size(), horas,
                static_cast<double>(fs::file_size(grab)) / 1e9);
    std::fflush(stdout);

    const auto a = vion::banco::correr_con_pico({vion, "analizar", "--proyecto", p.string()}, true,
                                                (p / "analizar.log").string());
    const auto b = vion::banco::correr_con_pico({vion, "armar", "--proyecto", p.string()}, true,
                                                (p / "armar.log").string());
    // The recorder's line, and its clips measured one by one (what places it where no clip is long enough for a
    // line: the cut plays it under each clip placed).
    std::string estado = "-";
    int por_clip = 0, por_clip_ok = 0;
    if (const auto sb = vion::herramientas::leer_json(p / "soundbench.json")) {
        const Valor sinc = sb->obtener("archivos").obtener(grab.string()).obtener("sincronia");
        estado = sinc.obtener("estado").texto_o("-");
        if (const Valor pc = sinc.obtener("por_clip"); pc.es_mapa())
            for (const auto& [clip, r] : pc.entradas()) ++por_clip, por_clip_ok += r.obtener("ok").verdad() ? 1 : 0;
    }
    const auto [microfonos, etapas] = etapa(p, "microfonos");
    std::printf("bare decode: the recorder %.1f s, the clips' sound %.1f s, every file whole %.1f s\n", dec_grab,
                dec_sonido, dec_todo);
    std::printf("vion analizar: %.1f s (exit %d, %.2f of a plain decode; recorder's line %s, %d of the %d "
                "clips measured one by one placed); stages: %s\n",
                a.s, a.codigo, a.s / dec_todo, estado.c_str(), por_clip_ok, por_clip, etapas.c_str());
    std::printf("vion armar: %.1f s (exit %d)\n", b.s, b.codigo);
    // Two references: what the stage itself reads (the goal's), and the tester's plain decode of every file whole.
    std::printf("microphone stage %.1f s: %.2f times a decode of what it reads (the recorder and the clips' sound, "
                "%.1f s; goal 10), %.2f times a plain decode of every file whole (%.1f s)\n",
                microfonos, microfonos / (dec_grab + dec_sonido), dec_grab + dec_sonido, microfonos / dec_todo,
                dec_todo);
    std::printf("peak resident memory of the tree: analizar %.0f MB (%.2f of 1 GB), armar %.0f MB (%.2f of 1 GB; "
                "goal under 1 for both)\n",
                static_cast<double>(a.pico) / 1e6, static_cast<double>(a.pico) / 1e9,
                static_cast<double>(b.pico) / 1e6, static_cast<double>(b.pico) / 1e9);
    if (std::getenv("VION_BENCH_CONSERVAR") || reusar)
        std::printf("kept: %s (project %s)\n", d.string().c_str(), p.filename().string().c_str());
    else
        fs::remove_all(d);
    return a.codigo == 0 && b.codigo == 0 ? 0 : 1;
}
