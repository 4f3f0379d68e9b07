// Viewer copies: what the encoder makes of a 1080p clip (size, key frames, no B-frames, sound), the turn, the
// arguments for late pictures and rotations, a stop mid-encode, the complete-copy test and the sweep of partials.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace medios = vion::medios;

namespace {

// A two-second 1080p clip at 25 fps with sound in one channel, not two: the test of the copy
// expects stereo, so a mono source shows that the encoder really sets the channel count.
// `{salida}` marks where the output path goes.
std::string hd() {
    return vion::fixtures::hacer(
        "proxy_1080_aac.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:d=2", "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=48000:d=2", "-ac", "1", "-c:v", "libx264", "-preset", "ultrafast",
         "-threads", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "{salida}"});
}

// The "file:" prefix keeps ffprobe from taking a colon in the path for a protocol. The check is an
// EXPECT because gtest's ASSERT cannot be used in a function that returns a value, so a failed run
// is reported and its output is still parsed.
Valor ffprobe(const std::vector<std::string>& extra, const fs::path& f) {
    std::vector<std::string> a = {"ffprobe", "-v", "error", "-of", "json"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back("file:" + f.string());
    const auto r = vion::plataforma::ejecutar(a, 60.0);
    EXPECT_TRUE(r.ok()) << r.errores;
    return vion::herramientas::json_leer(r.salida);
}

bool tiene(const std::vector<std::string>& a, const std::string& x) { return std::find(a.begin(), a.end(), x) != a.end(); }

}  // namespace

TEST(MediosProxies, CopiaDeUnClipHD) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosProxies.hd");
    const fs::path destino = d / "proxies" / "0123456789abcdef.mp4";
    ASSERT_TRUE(medios::generar_proxy(hd(), destino));
    const Valor s = ffprobe({"-show_streams"}, destino)["streams"];
    // An ASSERT, since both streams are indexed below: the picture has to come first and the sound
    // second.
    ASSERT_EQ(s.tamano(), 2u);
    EXPECT_EQ(s[0]["codec_name"], Valor("h264"));
    // The short side is brought to 540 and the other follows: 1920 * 540 / 1080 = 960.
    EXPECT_EQ(s[0]["width"], Valor(960));
    EXPECT_EQ(s[0]["height"], Valor(540));
    EXPECT_EQ(s[0]["has_b_frames"], Valor(0));
    EXPECT_EQ(s[1]["codec_name"], Valor("aac"));
    EXPECT_EQ(s[1]["channels"], Valor(2));
    // A key frame every half second, the first at 0.
    const Valor cuadros =
        ffprobe({"-select_streams", "v", "-skip_frame", "nokey", "-show_entries", "frame=pts_time"}, destino)["frames"];
    // Two seconds with a key frame each half second give 0, 0.5, 1.0 and 1.5; later ones are
    // allowed but not looked at.
    ASSERT_GE(cuadros.tamano(), 4u);
    // Half a second is 12.5 frames at 25 fps, so the key frame lands on the first frame at or
    // after it: frame 13, at 0.52 s. That is why the tolerance is just over half a frame (0.02 s).
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(std::stod(cuadros[i]["pts_time"].como_texto()), 0.5 * static_cast<double>(i), 0.021) << i;
    // The finished copy passes the complete-copy test, and the loop after it finds no partial
    // beside it. This has to run before the next copies are written to the same folder.
    EXPECT_TRUE(medios::_proxy_hecho(destino, hd()));
    for (const auto& e : fs::directory_iterator(d / "proxies"))
        EXPECT_EQ(e.path().filename(), destino.filename());

    const fs::path girado = d / "proxies" / "girado.mp4";
    ASSERT_TRUE(medios::generar_proxy(hd(), girado, 90));
    const Valor g = ffprobe({"-show_streams", "-select_streams", "v"}, girado)["streams"][0];
    EXPECT_EQ(g["width"], Valor(540));
    EXPECT_EQ(g["height"], Valor(960));

    // A mute source gets a copy without sound; a file without a picture none.
    const fs::path mudo = d / "proxies" / "mudo.mp4";
    // At 640x360 the source is already under the 540 limit, so the copy keeps its width of 640:
    // small clips are not enlarged.
    ASSERT_TRUE(medios::generar_proxy(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), mudo));
    const Valor m = ffprobe({"-show_streams"}, mudo)["streams"];
    EXPECT_EQ(m.tamano(), 1u);
    EXPECT_EQ(m[0]["width"], Valor(640));
    EXPECT_FALSE(medios::generar_proxy(vion::fixtures::ruta("habla_en.wav"), d / "proxies" / "sonido.mp4"));
    EXPECT_FALSE(fs::exists(d / "proxies" / "sonido.mp4"));
}

TEST(MediosProxies, Argumentos) {
    // The least of an ffprobe record that the arguments depend on; start times are text, as
    // ffprobe prints them.
    auto doc = [](const char* ini, bool audio) {
        Valor s = Valor::lista({Valor::mapa({{"codec_type", "video"}, {"start_time", ini}})});
        if (audio) s.agregar(Valor::mapa({{"codec_type", "audio"}}));
        return Valor::mapa({{"streams", s}, {"format", Valor::mapa({{"start_time", "0.000000"}})}});
    };
    auto args = [&](const char* ini, bool audio, int giro) {
        return medios::_args_proxy("file:/proc/7/fd/9", doc(ini, audio), giro);
    };
    // The value that follows an option, or empty text when the option is absent or comes last.
    auto tras = [](const std::vector<std::string>& a, const std::string& x) {
        auto it = std::find(a.begin(), a.end(), x);
        return it == a.end() || it + 1 == a.end() ? std::string() : *(it + 1);
    };
    // A start of 1 ms or less, or a negative one, gets no seek. A later one seeks 10 µs short of
    // the first picture, so that rounding does not skip it: 0.0015 gives 0.001490.
    EXPECT_FALSE(tiene(args("0.001", true, 0), "-ss"));
    EXPECT_FALSE(tiene(args("-0.5", true, 0), "-ss"));
    EXPECT_EQ(tras(args("0.0015", true, 0), "-ss"), "0.001490");
    EXPECT_EQ(tras(args("0.033367", true, 0), "-ss"), "0.033357");
    const auto a = args("0", false, 0);
    EXPECT_TRUE(tiene(a, "-an"));
    EXPECT_EQ(tras(a, "-i"), "file:/proc/7/fd/9");
    // The encoder writes to its own descriptor 3. That name has no extension to tell the container
    // from, so `-f mp4` has to be given.
    EXPECT_EQ(a.back(), "file:/proc/self/fd/3");
    EXPECT_EQ(tras(a, "-f"), "mp4");
    EXPECT_EQ(tras(a, "-force_key_frames"), "expr:gte(t,n_forced*0.5)");
    EXPECT_EQ(tras(a, "-enc_time_base"), "-1");
    EXPECT_EQ(tras(args("0", true, 0), "-ac"), "2");
    // Landscape and square pictures limit the height, portrait ones the width; -2 keeps the
    // proportions and an even size. The inner quotes stop the commas from splitting the filter
    // chain.
    const std::string base = "scale='if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'";
    // Negative turns equal their positive counterparts (-90 is 270), a half turn is two quarter
    // turns, and an angle that is no quarter turn, such as 45, is ignored.
    const std::pair<int, std::string> giros[] = {{0, base},
                                                 {45, base},
                                                 {90, base + ",transpose=1"},
                                                 {270, base + ",transpose=2"},
                                                 {-90, base + ",transpose=2"},
                                                 {180, base + ",transpose=1,transpose=1"},
                                                 {-180, base + ",transpose=1,transpose=1"}};
    for (const auto& [giro, vf] : giros) EXPECT_EQ(tras(args("0", true, giro), "-vf"), vf) << giro;
}

// A stop while encoding kills the encoder within about half a second and leaves no partial; the partials of dead
// writers go at the next sweep, a live writer's stays.
TEST(MediosProxies, CorteYBarrido) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosProxies.corte");
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    {
        // The inner block closes the script before it is run; a program still open for writing
        // cannot be executed. `exec` puts sleep in the shell's own process, so killing that one
        // process leaves no child behind.
        std::ofstream f(bin / "ffmpeg");
        // Writes into the partial (its last argument), then hangs.
        f << "#!/bin/sh\nfor a; do last=$a; done\necho x > \"${last#file:}\"\nexec sleep 60\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    {
        vion::fixtures::Entorno e("VION_FFMPEG_DIR", bin.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        // The callback answers false from its first call, which asks for the stop.
        EXPECT_FALSE(medios::generar_proxy(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), d / "proxies" / "a.mp4", 0,
                                           [] { return false; }));
        // Loose enough for a slow machine, yet far below the 60 s the fake encoder would hang.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    }
    EXPECT_TRUE(fs::is_empty(d / "proxies"));

    // The number after the stem is the writer's pid; this test's own pid stands for a live writer.
    std::ofstream(d / "proxies" / ("a." + std::to_string(::getpid()) + "-7.parcial.mp4")) << "vivo";
    // This pid is above the highest Linux gives out, so no running process can have it.
    std::ofstream(d / "proxies" / "b.999999999-7.parcial.mp4") << "muerto";
    fs::create_directories(d / "ondas");
    // A partial with no pid in its name has no writer to ask after and is swept; the next file
    // lacks the `.parcial` mark and stays.
    std::ofstream(d / "ondas" / "ondas-3.parcial.u8") << "sin pid";
    std::ofstream(d / "ondas" / "ondas-2.u8") << "pack";
    medios::_barrer_parciales(d);
    EXPECT_TRUE(fs::exists(d / "proxies" / ("a." + std::to_string(::getpid()) + "-7.parcial.mp4")));
    EXPECT_FALSE(fs::exists(d / "proxies" / "b.999999999-7.parcial.mp4"));
    EXPECT_FALSE(fs::exists(d / "ondas" / "ondas-3.parcial.u8"));
    EXPECT_TRUE(fs::exists(d / "ondas" / "ondas-2.u8"));
}

TEST(MediosProxies, HechoYEspacio) {
    // A fixed 1e9 bytes plus 250,000 for each second of video: 3600 s adds 0.9e9.
    EXPECT_DOUBLE_EQ(medios::falta_bytes(0), 1e9);
    EXPECT_DOUBLE_EQ(medios::falta_bytes(3600), 1.9e9);
    EXPECT_DOUBLE_EQ(medios::falta_bytes(1800), 1.45e9);
    // A copy shorter than 95 % of its video is not complete; a missing one neither.
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    EXPECT_FALSE(medios::_proxy_hecho("/no/existe.mp4", clip));
    // The same clip passes as a copy of itself, so the refusal on the next line comes from the
    // comparison with the other source and not from the file.
    EXPECT_TRUE(medios::_proxy_hecho(clip, clip));
    EXPECT_FALSE(medios::_proxy_hecho(clip, vion::fixtures::tres_fuentes()));
    // With no streams in the record the container's duration is used, read from text; with
    // neither, the length is 0.
    EXPECT_DOUBLE_EQ(medios::_dur_video(Valor::mapa({{"format", Valor::mapa({{"duration", "12.5"}})}})), 12.5);
    EXPECT_DOUBLE_EQ(medios::_dur_video(Valor::mapa()), 0.0);
}
