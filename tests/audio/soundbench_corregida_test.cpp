// The clock-corrected copy writer: its format, length, silence and content positions with jumps, its level, when
// the source serves as it is, its failures (no room, no audio, a decoder killed midway, a disk that fails while the
// copy is written) and two writers at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

// A disk that fails part-way through a copy: while `g_falla` holds an error number, a write into a temporary
// (".tmp") that would take the bytes written into temporaries past `TOPE_FALLA` fails with it. This program's own
// write(2) is the one the engine's calls bind to; every other write goes to the system as it is.
namespace {
std::atomic<int> g_falla{0};
std::atomic<long long> g_escritos{0};
constexpr long long TOPE_FALLA = 5000000;

bool es_temporal(int fd) {
    char enlace[64], ruta[4096];
    std::snprintf(enlace, sizeof enlace, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(enlace, ruta, sizeof ruta - 1);
    return n > 4 && std::string_view(ruta, static_cast<std::size_t>(n)).ends_with(".tmp");
}
}  // namespace

extern "C" ssize_t write(int fd, const void* datos, size_t n) {
    if (const int e = g_falla.load(); e != 0 && fd > 2 && es_temporal(fd) &&
        g_escritos.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n) > TOPE_FALLA) {
        errno = e;
        return -1;
    }
    return ::syscall(SYS_write, fd, datos, n);
}

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

constexpr int TASA = 48000;

std::string sox(const std::string& nombre, const std::vector<std::string>& resto) {
    std::vector<std::string> a = {"sox", "-R", "-n"};
    a.insert(a.end(), resto.begin(), resto.end());
    return vion::fixtures::hacer(nombre, a);
}
// Pink noise, 48 kHz mono 16-bit.
std::string ruido(double s) {
    return sox("sb_corregida_ruido" + std::to_string(static_cast<int>(s)) + ".wav",
               {"-r", "48000", "-c", "1", "-b", "16", "{salida}", "synth", std::to_string(s), "pinknoise", "vol", "0.5"});
}

struct Wav {
    int canales = 0, tasa = 0, bits = 0;
    std::uint32_t riff = 0, datos = 0;
    std::vector<double> muestras;
};
// A canonical 44-byte-header PCM WAV, as this writer makes it.
Wav leer_wav(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 || b.compare(36, 4, "data") != 0)
        return w;
    auto u = [&](std::size_t i, int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + k])) << (8 * k);
        return v;
    };
    w.riff = u(4, 4);
    w.canales = static_cast<int>(u(22, 2));
    w.tasa = static_cast<int>(u(24, 4));
    w.bits = static_cast<int>(u(34, 2));
    w.datos = u(40, 4);
    const int bytes = w.bits / 8;
    for (std::size_t i = 44; i + bytes <= b.size(); i += bytes) {
        std::int32_t v = static_cast<std::int32_t>(u(i, bytes) << (32 - w.bits)) >> (32 - w.bits);
        w.muestras.push_back(static_cast<double>(v) / static_cast<double>(1 << (w.bits - 1)));
    }
    return w;
}

std::vector<double> fuente(const std::string& ruta) {
    const auto a = sb::pcm(ruta, 0.0, std::nullopt, TASA);
    return a ? std::vector<double>(a->begin(), a->end()) : std::vector<double>();
}

// The shift (in samples, within ±r) that best lays 0.1 s of `x` from `i` onto `y` from `j`.
int mejor_desfase(const std::vector<double>& x, std::size_t i, const std::vector<double>& y, std::size_t j, int r) {
    int mejor = 0;
    double max = -1e300;
    for (int d = -r; d <= r; ++d) {
        double s = 0.0;
        for (std::size_t k = 0; k < 4800; ++k) s += x[i + k] * y[static_cast<std::size_t>(static_cast<std::int64_t>(j + k) + d)];
        if (s > max) max = s, mejor = d;
    }
    return mejor;
}

std::vector<std::string> listar(const fs::path& d) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

TEST(SoundbenchCorregida, CopiaConDerivaYSaltos) {
    const std::string src = ruido(60);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.saltos");
    const fs::path destino = d / "copias" / "ruido_corregido.wav";
    const Valor saltos = json_leer("[[20.0, -1.0], [10.0, 0.5]]");
    ASSERT_EQ(sb::preparar_audio_corregido(src, destino, 100.0, 60.0, saltos), destino);
    EXPECT_EQ(listar(destino.parent_path()), std::vector<std::string>{"ruido_corregido.wav"});

    const Wav w = leer_wav(destino);
    EXPECT_EQ(w.canales, 1);
    EXPECT_EQ(w.tasa, TASA);
    EXPECT_EQ(w.bits, 16);  // the source's own depth
    EXPECT_EQ(w.datos, 2 * w.muestras.size());
    EXPECT_EQ(w.riff, 36 + w.datos);
    EXPECT_NEAR(static_cast<double>(w.muestras.size()), (60 + 0.5 - 1.0) * TASA / 1.0001, 2.0);
    // Other readers agree on the header.
    const auto py = vion::plataforma::ejecutar(
        {"/usr/bin/python3", "-c",
         "import sys, wave; w = wave.open(sys.argv[1]); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
         "w.getnframes())",
         destino.string()},
        60.0);
    EXPECT_EQ(py.salida, "1 2 48000 " + std::to_string(w.muestras.size()) + "\n") << py.errores;
    const auto si = vion::plataforma::ejecutar({"sox", "--i", "-s", destino.string()}, 60.0);
    EXPECT_EQ(si.salida, std::to_string(w.muestras.size()) + "\n");

    // The inserted half second is digital silence away from its edges.
    const double f = 1.0001;
    for (auto k = static_cast<std::size_t>((10.0 + 0.02) / f * TASA); k < static_cast<std::size_t>((10.48) / f * TASA); ++k)
        ASSERT_EQ(w.muestras[k], 0.0) << k;
    // Content sits where the position conversion says, before and after each jump.
    const auto x = fuente(src);
    const Valor ficha = Valor::mapa({{"factor_copia", f}, {"sincronia", Valor::mapa({{"saltos", saltos}})}});
    for (const double t : {5.0, 15.0, 19.5, 21.0, 45.0}) {
        const auto j = static_cast<std::size_t>(std::llround(sb::segundo_en_copia(ficha, t) * TASA));
        EXPECT_LE(std::abs(mejor_desfase(x, static_cast<std::size_t>(t * TASA), w.muestras, j, 40)), 1) << t;
    }

    // A copy that lost more than the short-copy test allows is refused, and the earlier copy stays.
    const auto antes = fs::file_size(destino);
    EXPECT_FALSE(sb::preparar_audio_corregido(src, destino, 0.0, 60.0, json_leer("[[5.0, -2.0]]")));
    EXPECT_EQ(fs::file_size(destino), antes);
    EXPECT_EQ(listar(destino.parent_path()), std::vector<std::string>{"ruido_corregido.wav"});
}

// A recorder with a microphone on each input (pink noise on the first, a 660 Hz tone on the second): its copy at
// the cameras' rate keeps the two apart, each channel drift-corrected and cut at the same places, where a sum put
// the second channel's sound into the first.
TEST(SoundbenchCorregida, DosEntradasQuedanAparte) {
    const std::string src = sox("sb_corregida_dos_entradas.wav", {"-r", "48000", "-c", "2", "-b", "16", "{salida}",
                                                                  "synth", "20", "pinknoise", "sine", "660", "vol", "0.5"});
    const fs::path destino = fs::path(vion::fixtures::carpeta_temporal("sb_corregida.dos_entradas")) / "dos_corregido.wav";
    ASSERT_EQ(sb::preparar_audio_corregido(src, destino, 50.0, 20.0, json_leer("[[10.0, 0.5]]")), destino);
    const Wav w = leer_wav(destino), o = leer_wav(src);
    ASSERT_EQ(w.canales, 2);
    std::vector<double> canal[2], origen[2];
    for (std::size_t i = 0; i < w.muestras.size(); ++i) canal[i % 2].push_back(w.muestras[i]);
    for (std::size_t i = 0; i < o.muestras.size(); ++i) origen[i % 2].push_back(o.muestras[i]);
    EXPECT_EQ(canal[0].size(), canal[1].size());
    EXPECT_NEAR(static_cast<double>(canal[0].size()), (20.0 / (1.0 + 50e-6) + 0.5) * TASA, 2.0);
    // The tone's power at 660 Hz in each channel (Goertzel over 2 s).
    auto tono = [](const std::vector<double>& x, std::size_t desde) {
        const double w0 = 2.0 * M_PI * 660.0 / TASA;
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t k = desde; k < desde + 2 * TASA; ++k) {
            const double s0 = x[k] + 2.0 * std::cos(w0) * s1 - s2;
            s2 = s1, s1 = s0;
        }
        return s1 * s1 + s2 * s2 - 2.0 * std::cos(w0) * s1 * s2;
    };
    EXPECT_GT(tono(canal[1], 2 * TASA), 1e4 * tono(canal[0], 2 * TASA));
    // Each channel lies where its own sound does: at 5 s (the drift's 12 samples) and at 15 s (0.5 s of silence more).
    EXPECT_EQ(mejor_desfase(origen[0], 5 * TASA, canal[0], 5 * TASA - 12, 30), 0);
    EXPECT_EQ(mejor_desfase(origen[0], 15 * TASA, canal[0], 15 * TASA + TASA / 2 - 37, 30), 0);
}

// A copy of a stretch of the recording: its first sample is the source's at the stretch's start, it ends with the
// stretch, and the positions a record with its head and factor gives land where the content is; a 24-bit source
// keeps 24 bits.
TEST(SoundbenchCorregida, CopiaDeUnTramo) {
    const std::string src = ruido(60);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.tramo");
    const double f = 1.0001;
    ASSERT_EQ(sb::preparar_audio_corregido(src, d / "tramo.wav", 100.0, 60.0, Valor(), nullptr, std::pair{20.0, 35.0}),
              d / "tramo.wav");
    const Wav w = leer_wav(d / "tramo.wav");
    EXPECT_EQ(w.bits, 16);
    EXPECT_NEAR(static_cast<double>(w.muestras.size()), 15.0 * TASA / f, 2.0);
    const auto x = fuente(src);
    const Valor ficha = Valor::mapa({{"factor_copia", f}, {"cabeza_copia_s", -20.0 / f}, {"tramo_copia_s", json_leer("[20.0, 35.0]")},
                                     {"duracion_s", 60.0}});
    EXPECT_EQ(sb::tramo_de_copia(ficha), (std::pair{20.0, 35.0}));
    for (const double t : {20.5, 27.0, 34.0}) {
        const auto j = static_cast<std::size_t>(std::llround(sb::segundo_en_copia(ficha, t) * TASA));
        EXPECT_LE(std::abs(mejor_desfase(x, static_cast<std::size_t>(t * TASA), w.muestras, j, 40)), 1) << t;
    }
    const std::string hondo = sox("sb_corregida_ruido24.wav", {"-r", "48000", "-c", "1", "-b", "24", "{salida}", "synth", "5",
                                                               "pinknoise", "vol", "0.5"});
    ASSERT_EQ(sb::preparar_audio_corregido(hondo, d / "hondo.wav", 300.0, 5.0, Valor(), nullptr, std::pair{1.0, 4.0}),
              d / "hondo.wav");
    EXPECT_EQ(leer_wav(d / "hondo.wav").bits, 24);
}

TEST(SoundbenchCorregida, NivelDeTonos) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.nivel");
    for (const int hz : {1000, 12000}) {
        const std::string src = sox("sb_corregida_tono" + std::to_string(hz) + ".wav",
                                    {"-r", "48000", "-c", "1", "-b", "24", "{salida}", "synth", "24", "sine",
                                     std::to_string(hz), "vol", "0.5"});
        const fs::path destino = d / ("tono" + std::to_string(hz) + ".wav");
        ASSERT_EQ(sb::preparar_audio_corregido(src, destino, 108.0, 24.0), destino);
        const Wav w = leer_wav(destino);
        auto rms = [](const std::vector<double>& v) {
            double s = 0.0;
            for (std::size_t k = TASA; k < 23 * TASA; ++k) s += v[k] * v[k];
            return std::sqrt(s / (22.0 * TASA));
        };
        EXPECT_NEAR(20 * std::log10(rms(w.muestras) / rms(fuente(src))), 0.0, 0.05) << hz;
    }
}

TEST(SoundbenchCorregida, CuandoLaFuenteSirve) {
    const std::string mono = ruido(3);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.sirve");
    const std::string estereo = sox("sb_corregida_estereo.wav", {"-r", "48000", "-c", "2", "-b", "16", "{salida}", "synth",
                                                                 "3", "sine", "440", "sine", "660", "vol", "0.5"});
    auto cod = [&](const std::string& nombre) {
        return vion::fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-i", mono, "{salida}"});
    };
    const std::string mp3 = cod("sb_corregida.mp3"), flac = cod("sb_corregida.flac");
    const fs::path mayus = d / "MONO.WAV", bwf = d / "mono.bwf";
    fs::copy_file(mono, mayus);
    fs::copy_file(mono, bwf);
    const fs::path destino = d / "copia.wav";
    const struct {
        std::string origen;
        double ppm, dur;
        const char* saltos;
        bool sirve;
    } casos[] = {
        {mono, 10.0, 50.0, "[]", true},     // half a millisecond over the recording
        {mono, 10.0, 201.0, "[]", false},   // more (and then too short for 201 s: nothing)
        {mono, 10.0, 51.0, "[]", false},
        {mono, 500.0, 0.0, "[]", true},     // no length: no drift accumulates
        {mayus, 0.0, 0.0, "[]", true},      // the extension in any case
        {bwf, 0.0, 0.0, "[]", false},       // only .wav
        {estereo, 0.0, 0.0, "[]", false},   // downmixed
        {mp3, 0.0, 0.0, "[]", false},
        {flac, 0.0, 0.0, "[]", false},
        {mono, 0.0, 0.0, "[[1.0, 0.1]]", false},  // any jump
    };
    for (const auto& c : casos) {
        const auto r = sb::preparar_audio_corregido(c.origen, destino, c.ppm, c.dur, json_leer(c.saltos));
        if (c.sirve) {
            EXPECT_EQ(r, fs::path(c.origen)) << c.origen << " " << c.dur;
        } else {
            EXPECT_NE(r, fs::path(c.origen)) << c.origen << " " << c.dur;
            if (c.dur == 0.0) {
                EXPECT_EQ(r, destino) << c.origen;
            }
        }
    }
    // A jump at or past the end adds nothing; a compressed source keeps its length within the codec's padding.
    ASSERT_EQ(sb::preparar_audio_corregido(mono, destino, 0.0, 3.0, json_leer("[[3.0, 0.5]]")), destino);
    EXPECT_EQ(leer_wav(destino).muestras.size(), 3u * TASA);
    ASSERT_EQ(sb::preparar_audio_corregido(flac, destino, 0.0, 3.0), destino);
    EXPECT_EQ(leer_wav(destino).muestras.size(), 3u * TASA);
}

TEST(SoundbenchCorregida, SinEspacioNiAudio) {
    const std::string mono = ruido(3);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.fallos");
    const fs::path destino = d / "copias" / "x.wav";
    std::uint64_t libre = 0;
    sb::_fijar_espacio_libre([&](const fs::path&) { return libre; });
    const std::uint64_t hace_falta = 3 * TASA * 2 + 209715200ull;  // 16-bit, as its source
    libre = hace_falta;
    EXPECT_EQ(sb::preparar_audio_corregido(mono, destino, 50.0, 3.0, json_leer("[[1.0, 0.1]]")), destino);
    libre = hace_falta - 1;
    testing::internal::CaptureStdout();
    try {
        sb::preparar_audio_corregido(mono, destino, 50.0, 3.0, json_leer("[[1.0, 0.1]]"));
        ADD_FAILURE() << "no SinEspacioCopia";
    } catch (const sb::SinEspacioCopia& e) {
        EXPECT_EQ(e.ruta(), mono);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio]   " + fs::path(mono).filename().string() +
                  ": no hay espacio para la copia al ritmo de la cámara, sigo sin ella\n");
    sb::_fijar_espacio_libre(nullptr);

    // No audio stream, bytes that are no audio, a missing file: nothing, and no folder for a copy either.
    const fs::path basura = d / "basura.wav";
    {
        std::mt19937 g(5);
        std::ofstream f(basura, std::ios::binary);
        for (int i = 0; i < 100000; ++i) f.put(static_cast<char>(g()));
    }
    const fs::path otra = d / "otra" / "x.wav";
    for (const fs::path& p : {fs::path(vion::fixtures::tres_fuentes()), basura, d / "no_esta.wav"})
        EXPECT_FALSE(sb::preparar_audio_corregido(p, otra, 50.0, 3.0)) << p;
    EXPECT_FALSE(fs::exists(otra.parent_path()));
}

TEST(SoundbenchCorregida, DecodificadorMuertoAMitad) {
    // A decoder that dies after 8 MB (past the first block): no copy, no temporary, the earlier copy untouched, no child left.
    const std::string src = ruido(60);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.muerto");
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    {
        std::ofstream f(bin / "ffmpeg");
        f << "#!/bin/sh\n" << vion::fixtures::sh(vion::herramientas::ruta("ffmpeg")) << " \"$@\" | head -c 8000000\nkill -9 $$\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(vion::herramientas::ruta("ffprobe"), bin / "ffprobe");
    const fs::path destino = d / "copias" / "r.wav";
    fs::create_directories(destino.parent_path());
    { std::ofstream(destino) << "la copia de antes"; }
    {
        vion::fixtures::Entorno e("VION_FFMPEG_DIR", bin.c_str());
        EXPECT_FALSE(sb::preparar_audio_corregido(src, destino, 40.0, 60.0));
    }
    EXPECT_EQ(listar(destino.parent_path()), std::vector<std::string>{"r.wav"});
    std::ifstream f(destino);
    std::string viejo;
    std::getline(f, viejo);
    EXPECT_EQ(viejo, "la copia de antes");
    for (const auto& p : vion::plataforma::procesos_y_padres()) EXPECT_NE(p.ppid, ::getpid()) << p.nombre;
}

TEST(SoundbenchCorregida, DiscoQueFallaAMitad) {
    // Ten minutes whose copy fails after 5 MB are written (its second block, the decoder still reading ahead): no
    // copy and the cause, no temporary, the earlier copy untouched, the decoder ended.
    const std::string src = ruido(600);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.amitad");
    const fs::path destino = d / "r.wav";
    { std::ofstream(destino) << "la copia de antes"; }
    const struct {
        int error;
        const char* motivo;
    } casos[] = {{EIO, sb::FALLO_ESCRITURA}, {ENOSPC, sb::FALLO_SIN_ESPACIO}, {EDQUOT, sb::FALLO_SIN_ESPACIO}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.error);
        std::string motivo;
        g_escritos = 0;
        g_falla = c.error;
        const auto r = sb::preparar_audio_corregido(src, destino, 40.0, 600.0, Valor::lista(), &motivo);
        g_falla = 0;
        EXPECT_FALSE(r);
        EXPECT_EQ(motivo, c.motivo);
        EXPECT_GT(g_escritos.load(), TOPE_FALLA);  // it failed while writing, not before
        EXPECT_EQ(listar(d), std::vector<std::string>{"r.wav"});
        std::ifstream f(destino);
        std::string viejo;
        std::getline(f, viejo);
        EXPECT_EQ(viejo, "la copia de antes");
        for (const auto& p : vion::plataforma::procesos_y_padres()) EXPECT_NE(p.ppid, ::getpid()) << p.nombre;
    }
}

TEST(SoundbenchCorregida, DosEscritoresALaVez) {
    // Each writer has its own temporary: the copy in place is one whole WAV, and nothing is left beside it.
    const std::string src = ruido(60);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.dos");
    const fs::path destino = d / "r.wav";
    std::optional<fs::path> a, b;
    std::thread t1([&] { a = sb::preparar_audio_corregido(src, destino, 50.0, 60.0); });
    std::thread t2([&] { b = sb::preparar_audio_corregido(src, destino, 50.0, 60.0); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, destino);
    EXPECT_EQ(b, destino);
    EXPECT_EQ(listar(d), std::vector<std::string>{"r.wav"});
    const Wav w = leer_wav(destino);
    EXPECT_NEAR(static_cast<double>(w.muestras.size()), 60.0 * TASA / 1.00005, 2.0);
    EXPECT_EQ(w.datos, 2 * w.muestras.size());
}

TEST(SoundbenchCorregida, PiezasSueltas) {
    // Jumps in samples, halves to even; the result does not depend on where the blocks are cut.
    const auto m = sb::_saltos_en_muestras(json_leer("[[2.5, 0.25], [0.5, -0.5], [0.5, -1.5]]"), 2);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].pos, 1);  // 0.5 × 2 = 1, −1.5 × 2 = −3 sorts first
    EXPECT_EQ(m[0].largo, -3);
    EXPECT_EQ(m[1].largo, -1);
    EXPECT_EQ(m[2].pos, 5);
    EXPECT_EQ(m[2].largo, 0);  // 0.5 to even
    std::vector<double> x(40);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i + 1);
    const Valor saltos = json_leer("[[3, 2], [10, -5], [12, 3], [30, -20], [45, 4]]");
    auto editar = [&](std::size_t bloque) {
        auto pend = sb::_saltos_en_muestras(saltos, 1);
        sb::EstadoSaltos e;
        std::vector<double> y;
        for (std::size_t i = 0; i < x.size(); i += bloque) {
            const std::size_t n = std::min(bloque, x.size() - i);
            const auto z = sb::_con_saltos(std::span<const double>(x.data() + i, n), static_cast<std::int64_t>(i), pend, e);
            y.insert(y.end(), z.begin(), z.end());
        }
        return y;
    };
    // Silence before sample 3; 10..14 dropped, and the jump at 12 lands after the drop; 30 to the end dropped; the
    // jump past the end never applies.
    std::vector<double> esperado = {1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0};
    for (int v = 16; v <= 30; ++v) esperado.push_back(v);
    for (const std::size_t bloque : {40u, 1u, 3u, 7u, 11u}) EXPECT_EQ(editar(bloque), esperado) << bloque;

    const std::vector<double> v = {1.0, -1.0, 2.0, -2.0, 0.5, 1.5 / 8388608, -1.5 / 8388608, 0.0};
    const std::string b = sb::_pcm24(v);
    const unsigned char esperados[] = {0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x80,
                                       0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00};
    ASSERT_EQ(b.size(), sizeof esperados);
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(b[i]), esperados[i]) << i;

    const std::vector<double> rampa = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto c = sb::corregir_deriva(rampa, 1e5, 48000);  // F = 1.1: 9 samples at 0, 1.1, ... 8.8
    ASSERT_EQ(c.size(), 9u);
    for (std::size_t k = 0; k < c.size(); ++k) EXPECT_NEAR(c[k], 1.1 * static_cast<double>(k), 1e-5);
    EXPECT_EQ(sb::corregir_deriva(rampa, 0.0, 48000).size(), 10u);
    EXPECT_EQ(sb::corregir_deriva(rampa, -1e5, 48000).back(), 9.0f);  // past the end: the last sample

    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.wav16");
    const fs::path w16 = d / "sub" / "a.wav";
    EXPECT_EQ(sb::escribir_wav(w16, std::vector<double>{0.5, -1.0, 2.0}, 16000), w16);
    const Wav w = leer_wav(w16);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.tasa, 16000);
    ASSERT_EQ(w.muestras.size(), 3u);
    EXPECT_EQ(w.muestras[0], 16383.0 / 32768);
    EXPECT_EQ(w.muestras[1], -32767.0 / 32768);
    EXPECT_EQ(w.muestras[2], 32767.0 / 32768);
    EXPECT_EQ(listar(w16.parent_path()), std::vector<std::string>{"a.wav"});
}

TEST(SoundbenchCorregida, PrepararCopias) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.preparar");
    const std::string mono = ruido(3);
    const std::string estereo = sox("sb_corregida_estereo.wav", {"-r", "48000", "-c", "2", "-b", "16", "{salida}", "synth",
                                                                 "3", "sine", "440", "sine", "660", "vol", "0.5"});
    fs::create_directories(d / "A");
    fs::create_directories(d / "B");
    const std::string r3 = (d / "A" / "REC0003.WAV").string(), r4 = (d / "B" / "REC0004.wav").string(),
                      r5 = (d / "B" / "REC0005.wav").string(), r6 = (d / "B" / "REC0006.wav").string(),
                      r7 = (d / "B" / "REC0007.wav").string();
    fs::copy_file(estereo, r3);
    fs::copy_file(mono, r4);
    fs::copy_file(estereo, r5);
    fs::copy_file(mono, r6);
    fs::copy_file(estereo, r7);
    const std::string listo = R"("clase": "voz", "duracion_s": 3.0, "anclaje": {"estado": "anclado"}, )";
    auto nuevas = [&] {
        return json_leer(R"({")" + r3 + R"(": {)" + listo + R"("sincronia": {"estado": "fino", "deriva_ppm": 12.4}},
            ")" + r4 + R"(": {)" + listo + R"("sincronia": {"estado": "fino"}, "factor_copia": 1.5},
            ")" + r5 + R"(": {)" + listo + R"("sincronia": {"estado": "fino", "detalle": {"c": {"estado": "fino"}}}},
            ")" + r6 + R"(": {"clase": "voz", "copia_fallo": "sin_espacio", "audio_corregido": "x"},
            ")" + r7 + R"(": {"clase": "voz", "duracion_s": 3.0, "sincronia": {"estado": "aproximado",
                "por_clip": {"cam/1.mp4": {"ok": true, "pos_s": 1.0, "deriva_ppm": -3.0}}}}})");
    };
    const fs::path salida = d / "soundbench";
    Valor vacio = Valor::mapa();
    EXPECT_TRUE(sb::preparar_copias(vacio, salida).empty());
    EXPECT_FALSE(fs::exists(salida));

    Valor fichas = nuevas();
    testing::internal::CaptureStdout();
    const auto listos = sb::preparar_copias(fichas, salida);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(listos, (std::vector<std::string>{r3, r4, r5}));
    EXPECT_EQ(log, "[audio]   REC0003.WAV → copia al ritmo de la cámara (+12.4 ppm)\n"
                   "[audio]   REC0004.wav → se usa tal cual\n"
                   "[audio]   REC0005.wav → copia al ritmo de la cámara (+0.0 ppm)\n");
    EXPECT_EQ(fichas[r3]["audio_corregido"], Valor((salida / "REC0003_corregido.wav").string()));
    EXPECT_EQ(fichas[r3]["factor_copia"], Valor(1.0 + 12.4 / 1e6));
    EXPECT_EQ(fichas[r4]["audio_corregido"], Valor(r4));
    EXPECT_FALSE(fichas[r4].contiene("factor_copia"));
    EXPECT_EQ(fichas[r5]["factor_copia"], Valor(1.0));
    EXPECT_EQ(fichas[r6]["copia_fallo"], Valor("sin_espacio"));  // skipped: untouched
    EXPECT_EQ(fichas[r6]["audio_corregido"], Valor("x"));
    EXPECT_EQ(fichas[r7]["factor_copia"], Valor(1.0 - 3.0 / 1e6));
    EXPECT_EQ(leer_wav(salida / "REC0007_corregido.wav").canales, 2);  // its two channels kept apart

    // A voice set: only files with a confirmed clip in it, replacing ones too; the list stays whole.
    Valor otra = nuevas();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb::preparar_copias(otra, d / "otra", std::set<std::string>{}), listos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(otra[r3].contiene("audio_corregido"));
    EXPECT_FALSE(fs::exists(d / "otra"));
    sb::preparar_copias(otra, d / "otra", std::set<std::string>{"cam/1.mp4"});
    EXPECT_TRUE(otra[r7].contiene("audio_corregido"));
    EXPECT_FALSE(otra[r3].contiene("audio_corregido"));

    // No room: every copy to write is marked and loses its fields, the rest go on; the next success clears it.
    sb::_fijar_espacio_libre([](const fs::path&) { return std::uint64_t{0}; });
    testing::internal::CaptureStdout();
    sb::preparar_copias(fichas, salida);
    testing::internal::GetCapturedStdout();
    sb::_fijar_espacio_libre(nullptr);
    for (const auto& r : {r3, r5, r7}) {
        EXPECT_EQ(fichas[r]["copia_fallo"], Valor("sin_espacio")) << r;
        EXPECT_FALSE(fichas[r].contiene("audio_corregido") || fichas[r].contiene("factor_copia")) << r;
    }
    EXPECT_FALSE(fichas[r4].contiene("copia_fallo"));
    EXPECT_EQ(fichas[r4]["audio_corregido"], Valor(r4));
    testing::internal::CaptureStdout();
    sb::preparar_copias(fichas, salida);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fichas[r3].contiene("copia_fallo"));
    EXPECT_EQ(fichas[r3]["factor_copia"], Valor(1.0 + 12.4 / 1e6));
}

// A copy that is not made is no placed recording: a stereo WAV measured at 12 s then cut to half its bytes, and one
// too long for a WAV (refused before writing). Each record says why, the stage says so, and the list leaves it out.
TEST(SoundbenchCorregida, CopiaFallidaNoColoca) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.fallida");
    const std::string estereo = sox("sb_corregida_estereo12.wav", {"-r", "48000", "-c", "2", "-b", "16", "{salida}",
                                                                   "synth", "12", "sine", "440", "sine", "660", "vol", "0.5"});
    const std::string cortada = (d / "CORTADA.WAV").string(), larga = (d / "LARGA.WAV").string();
    fs::copy_file(estereo, cortada);
    fs::resize_file(cortada, fs::file_size(cortada) / 2);
    fs::copy_file(estereo, larga);
    const struct {
        std::string ruta;
        double dur;
        const char *motivo, *texto;
    } casos[] = {{cortada, 12.0, "corta", "el archivo se lee más corto de lo que se midió"},
                 {larga, 50000.0, "tamano", "pasaría de 4 GiB, lo más que un archivo WAV admite"}};
    sb::_fijar_espacio_libre([](const fs::path&) { return std::uint64_t{1} << 50; });
    for (const auto& c : casos) {
        Valor fichas = Valor::mapa();
        fichas.poner(c.ruta, json_leer(R"({"clase": "voz", "anclaje": {"estado": "anclado"}, "duracion_s": )" + std::to_string(c.dur) +
                                       R"(, "sincronia": {"estado": "fino", "deriva_ppm": 20.0}})"));
        testing::internal::CaptureStdout();
        const auto listos = sb::preparar_copias(fichas, d / "soundbench");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(listos.empty()) << c.motivo;
        EXPECT_EQ(fichas[c.ruta]["copia_fallo"], Valor(c.motivo));
        EXPECT_FALSE(fichas[c.ruta].contiene("audio_corregido") || fichas[c.ruta].contiene("factor_copia"));
        EXPECT_EQ(log, "[audio]   " + fs::path(c.ruta).filename().string() +
                           ": no se pudo preparar la copia al ritmo de la cámara (" + c.texto + "), sigo sin ella\n");
        EXPECT_TRUE(sb::audios_usables(fichas).empty());
    }
    sb::_fijar_espacio_libre(nullptr);
    EXPECT_TRUE(!fs::exists(d / "soundbench") || fs::is_empty(d / "soundbench"));
}

TEST(SoundbenchCorregida, InterrumpidaFueraDeUnTrabajoLargo) {
    // A command outside a long job is interrupted while its temporary is being written: the signal thread's cleanups
    // remove it, and nothing stays beside the folder's earlier copy.
    const std::string src = ruido(600);
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.interrumpida");
    const fs::path destino = d / "r.wav";
    { std::ofstream(destino) << "la copia de antes"; }
    const std::string prog = std::string(VION_BUILD_DIR) + "/tests/soundbench_copia";
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t p = ::fork();
    if (p == 0) {
        ::dup2(tubo[1], 1);
        ::close(tubo[0]);
        ::execl(prog.c_str(), prog.c_str(), "copia", src.c_str(), destino.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    char c = 0;
    ASSERT_EQ(::read(tubo[0], &c, 1), 1);  // it has started
    ::close(tubo[0]);
    // Wait (without a deadline that a loaded machine could miss) for the temporary, then interrupt.
    bool visto = false;
    int st = 0;
    while (!visto) {
        for (const auto& e : fs::directory_iterator(d))
            if (e.path().filename().string().ends_with(".tmp")) visto = true;
        if (!visto && ::waitpid(p, &st, WNOHANG) == p) break;  // finished before we saw it: nothing to test
        if (!visto) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(visto) << "the copy ended before its temporary was seen";
    ASSERT_EQ(::kill(p, SIGINT), 0);
    ASSERT_EQ(::waitpid(p, &st, 0), p);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 130);
    EXPECT_EQ(listar(d), std::vector<std::string>{"r.wav"});
    std::ifstream f(destino);
    std::string viejo;
    std::getline(f, viejo);
    EXPECT_EQ(viejo, "la copia de antes");
}

}  // namespace

// A recording confirmed in a clip between two of its frames: its copy starts with its first sample, whatever frame
// the clip falls on (each timeline puts its pieces on their clips' frames itself), so a mono WAV without drift plays
// as it is. A record made when copies opened with silence still counts it in every position.
TEST(SoundbenchCorregida, LaCopiaEmpiezaConLaGrabacion) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.cuadro");
    const std::string entre = (d / "ENTRE.WAV").string();
    fs::copy_file(ruido(3), entre);
    Valor fichas = Valor::mapa({{entre, json_leer(R"({"clase": "voz", "duracion_s": 3.0, "cabeza_copia_s": 0.013,
        "sincronia": {"estado": "aproximado", "por_clip": {"/c/A001.MP4": {"ok": true, "pos_s": -1.013}}}})")}});
    EXPECT_NEAR(sb::posiciones_en_copia(fichas[entre])["/c/A001.MP4"].como_real(), -1.0, 1e-9);
    sb::preparar_copias(fichas, d / "soundbench");
    EXPECT_EQ(fichas[entre]["audio_corregido"], Valor(entre));
    EXPECT_FALSE(fichas[entre].contiene("cabeza_copia_s"));
    EXPECT_NEAR(sb::posiciones_en_copia(fichas[entre])["/c/A001.MP4"].como_real(), -1.013, 1e-9);
}

namespace {

// The fmt chunk's body and the sample bytes of a WAV, its chunks walked.
std::pair<std::string, std::string> partes_wav(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string fmt, datos;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 4 + k])) << (8 * k);
        if (b.compare(i, 4, "fmt ") == 0) fmt = b.substr(i + 8, n);
        if (b.compare(i, 4, "data") == 0) datos = b.substr(i + 8, n);
        i += 8 + n + (n & 1u);
    }
    return {fmt, datos};
}

}  // namespace

// A stretch of a microphone file put on a timeline's frames: the given second lands on a frame of the stretch to
// half a sample, at 25, 29.97 and 23.976 frames a second; its samples are the file's own bytes (16-bit, and float
// stereo in their own format), with the fraction of a frame before the file's start as silence; it is made once and
// made again when the file changes; nothing for what is no WAV or an empty stretch.
TEST(SoundbenchCorregida, TramoAlCuadro) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_corregida.tramo_al_cuadro");
    const std::string flotante = sox("sb_corregida_flotante.wav", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b",
                                                                    "32", "{salida}", "synth", "3", "pinknoise"});
    struct Caso {
        std::string origen;
        double segundo, fps, desde, hasta;
    };
    const Caso casos[] = {
        {ruido(3), 1.013, 25.0, 0.5, 2.5},
        {ruido(3), 0.4, 30000.0 / 1001.0, -1.0, 1.0},  // before the file's start: 19 samples of silence open it
        {ruido(3), 2.0, 24000.0 / 1001.0, 1.0, 9.0},   // past its end: to its end
        {flotante, 1.2345, 25.0, 0.2, 2.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.origen + " " + std::to_string(c.segundo) + " at " + std::to_string(c.fps));
        const auto r = sb::copia_al_cuadro(c.origen, d / "al_cuadro", c.segundo, c.fps, c.desde, c.hasta, "A001 ../x");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->archivo.parent_path(), d / "al_cuadro");
        EXPECT_TRUE(r->archivo.filename().string().starts_with(fs::path(c.origen).stem().string() + "_A001x_"));
        const auto [fmt_o, datos_o] = partes_wav(c.origen);
        const auto [fmt, datos] = partes_wav(r->archivo);
        ASSERT_EQ(fmt, fmt_o);
        const int tasa = c.origen == flotante ? 44100 : 48000, bloque = c.origen == flotante ? 8 : 2;
        const double cuadros = (c.segundo - r->adelanto_s) * c.fps;
        EXPECT_NEAR(cuadros, std::nearbyint(cuadros), 0.5 / tasa * c.fps);
        EXPECT_LE(r->adelanto_s, std::max(0.0, c.desde) + 1e-9);
        EXPECT_GT(r->adelanto_s, std::max(0.0, c.desde) - 1.0 / c.fps);
        const auto inicio = std::llround(r->adelanto_s * tasa);
        const auto fin = std::min<long long>(std::llround(c.hasta * tasa), static_cast<long long>(datos_o.size() / bloque));
        ASSERT_EQ(static_cast<long long>(datos.size()), (fin - inicio) * bloque);
        const auto ceros = static_cast<std::size_t>(std::max(0LL, -inicio) * bloque);
        EXPECT_EQ(datos.substr(0, ceros), std::string(ceros, '\0'));
        EXPECT_EQ(datos.substr(ceros), datos_o.substr(static_cast<std::size_t>(std::max(0LL, inicio) * bloque), datos.size() - ceros));
    }
    // Made once; made again (the same samples) once its file changed after it.
    const std::string mio = (d / "MIO.WAV").string();
    fs::copy_file(ruido(3), mio);
    const auto r1 = sb::copia_al_cuadro(mio, d / "al_cuadro", 1.013, 25.0, 0.5, 2.5);
    ASSERT_TRUE(r1);
    const auto hecho = fs::last_write_time(r1->archivo);
    const auto r2 = sb::copia_al_cuadro(mio, d / "al_cuadro", 1.013, 25.0, 0.5, 2.5);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->archivo, r1->archivo);
    EXPECT_EQ(fs::last_write_time(r2->archivo), hecho);
    fs::last_write_time(mio, hecho + std::chrono::seconds(5));
    const auto r3 = sb::copia_al_cuadro(mio, d / "al_cuadro", 1.013, 25.0, 0.5, 2.5);
    ASSERT_TRUE(r3);
    EXPECT_GT(fs::last_write_time(r3->archivo), hecho);
    EXPECT_EQ(partes_wav(r3->archivo), partes_wav(r1->archivo));
    // Nothing to cut from.
    const std::string flac = sox("sb_corregida_cuadro.flac", {"-r", "48000", "-c", "1", "{salida}", "synth", "3", "pinknoise"});
    EXPECT_FALSE(sb::copia_al_cuadro(flac, d / "al_cuadro", 1.0, 25.0, 0.0, 2.0));
    EXPECT_FALSE(sb::copia_al_cuadro(mio, d / "al_cuadro", 5.0, 25.0, 4.0, 6.0));
    EXPECT_FALSE(sb::copia_al_cuadro((d / "falta.wav").string(), d / "al_cuadro", 1.0, 25.0, 0.0, 2.0));
}
