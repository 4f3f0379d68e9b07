// The single read pass: sizes of the four frames, the filter graphs, exactness of the thumbnail, no-reference
// reads, the proxy from the same decode, and the module switches.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "analysis/pasada.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion::pasada;
using vion::fixtures::hacer;
using vion::fixtures::ruta;

namespace {

// A short generated clip of a given size (5 frames at 25 fps).
std::string clip(int w, int h, const std::string& extra = "") {
    std::string nombre = "pasada_" + std::to_string(w) + "x" + std::to_string(h) + extra + ".mp4";
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=0.2",
                                  "-threads", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                  "-fflags", "+bitexact", "-flags:v", "+bitexact", "-y", "{salida}"};
    return hacer(nombre, a);
}

std::string grafo_de(const LecturaChica& l) {
    auto o = l.orden();
    for (size_t i = 0; i + 1 < o.size(); ++i)
        if (o[i] == "-filter_complex") return o[i + 1];
    return "";
}

bool tiene(const std::vector<std::string>& o, const std::vector<std::string>& seguidos) {
    return std::search(o.begin(), o.end(), seguidos.begin(), seguidos.end()) != o.end();
}

struct Entorno {
    std::string nombre;
    explicit Entorno(const std::string& n, const char* v) : nombre(n) {
        if (v)
            setenv(n.c_str(), v, 1);
        else
            unsetenv(n.c_str());
    }
    ~Entorno() { unsetenv(nombre.c_str()); }
};

int cuadros(const std::string& archivo) {
    auto r = vion::plataforma::ejecutar({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", archivo},
                                        60.0);
    return std::stoi(r.salida);
}

}  // namespace

TEST(Pasada, SizesOfTheFourFrames) {
    struct Fila {
        int w, h, rot;
        int dw, dh, vw, vh, mh, bh;
        std::size_t tam;
    };
    const Fila filas[] = {{1920, 1080, 0, 256, 144, 640, 360, 90, 180, 1313280},
                          {1920, 1080, 90, 256, 144, 640, 360, 284, 284, 1512960},
                          {1080, 1920, 0, 256, 455, 540, 960, 284, 284, 2752380},
                          {4096, 2160, 0, 256, 135, 640, 338, 84, 180, 1253760},
                          {854, 480, 0, 256, 144, 480, 270, 89, 180, 855360}};
    for (const auto& f : filas) {
        LecturaChica l(clip(f.w, f.h), 25.0, 5, f.rot);
        cv::Mat d = l.read();
        ASSERT_FALSE(d.empty()) << f.w << "x" << f.h;
        EXPECT_EQ(l.tam(), f.tam);
        EXPECT_EQ(l.frame_size(), std::make_pair(f.dw, f.dh));
        EXPECT_EQ(d.rows, f.dh);
        EXPECT_EQ(d.cols, f.dw);
        EXPECT_EQ(d.channels(), 3);
        EXPECT_EQ(l.vista.rows, f.vh);
        EXPECT_EQ(l.vista.cols, f.vw);
        EXPECT_EQ(l.miniatura.rows, f.mh);
        EXPECT_EQ(l.miniatura.cols, 160);
        EXPECT_EQ(l.miniatura.channels(), 1);
        EXPECT_EQ(l.calidad.rows, 180);
        EXPECT_EQ(l.calidad.cols, 320);
        EXPECT_EQ(l.bh(), f.bh);
    }
    // Turns with no formula leave the thumbnail as decoded.
    for (int rot : {270, -180, 45}) {
        LecturaChica l(clip(1920, 1080), 25.0, 5, rot);
        EXPECT_EQ(l.mh(), 90);
        EXPECT_EQ(grafo_de(l).find("transpose"), std::string::npos);
    }
}

TEST(Pasada, StreamInterface) {
    LecturaChica l(ruta("testsrc2_640x360_25_mudo.mp4"), 25.0, 100);
    EXPECT_FALSE(l.is_seekable());
    EXPECT_EQ(l.aspect_ratio(), 1.0);
    EXPECT_EQ(l.name(), "testsrc2_640x360_25_mudo.mp4");
    EXPECT_EQ(l.duration(), 100);
    EXPECT_THROW(l.seek(10), std::logic_error);
    for (int k = 1; k <= 5; ++k) {
        ASSERT_FALSE(l.read().empty());
        EXPECT_EQ(l.frame_number(), k);
        EXPECT_DOUBLE_EQ(l.position_ms(), (k - 1) / 25.0 * 1000.0);
    }
    cv::Mat antes = l.miniatura.clone();
    EXPECT_TRUE(l.read(false).empty());
    EXPECT_TRUE(l.consumido());
    EXPECT_EQ(l.frame_number(), 6);
    EXPECT_EQ(cv::norm(antes, l.miniatura, cv::NORM_INF), 0.0);
    int n = 6;
    while (!l.read(false).empty() || l.consumido()) ++n;
    EXPECT_EQ(n, 100);
    EXPECT_FALSE(l.incompleta);
    l.cerrar();
    l.cerrar();
    l.reset();
    EXPECT_FALSE(l.read().empty());
    EXPECT_EQ(l.frame_number(), 1);
}

TEST(Pasada, FilterGraphs) {
    {
        LecturaChica l(clip(1920, 1080), 25.0, 5, 0, Hw::elegir, std::string(VION_BUILD_DIR "/tmp/pasada_g/p.mp4"));
        EXPECT_EQ(grafo_de(l),
                  "[0:v]scale=960:540:flags=area[v];[v]split[v0][p];[v0]split=3[y][d][x];[y]scale=320:180,format=gray,"
                  "format=bgr24,pad=320:180[q];[d]scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24,"
                  "pad=640:144[d];[x]format=bgr24,split[a][b];[a]scale=640:360[a];[b]format=gray,scale=160:90:flags="
                  "neighbor,format=bgr24,pad=160:180[b];[b][q]hstack=2,pad=640:180[b];[a][d][b]vstack=3[s];[p]scale='"
                  "if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'[p]");
        auto o = l.orden();
        EXPECT_FALSE(tiene(o, {"-skip_frame"})) << "a proxy needs every picture";
        EXPECT_TRUE(tiene(o, {"-fps_mode", "passthrough", "-f", "rawvideo"}));
    }
    {
        LecturaChica l(clip(1920, 1080), 25.0, 5);
        auto o = l.orden();
        EXPECT_TRUE(tiene(o, {"-skip_frame", "noref"}));
        EXPECT_TRUE(tiene(o, {"-fps_mode", "cfr"}));
        EXPECT_TRUE(tiene(o, {"-threads", "2", "-filter_complex_threads", "2", "-noautorotate", "-i"}));
    }
    {
        Entorno e("VION_RAPIDA", "0");
        LecturaChica l(clip(1920, 1080), 25.0, 5);
        EXPECT_EQ(grafo_de(l),
                  "[0:v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:180[q];[d]scale=iw/2:ih/2:"
                  "flags=area,scale=256:144:flags=neighbor,format=bgr24,pad=640:144[d];[x]crop=iw-2:ih-2:1:1,scale=iw/2:"
                  "ih/2:flags=area,format=bgr24,split[a][b];[a]scale=640:360[a];[b]format=gray,scale=160:90:flags="
                  "neighbor,format=bgr24,pad=160:180[b];[b][q]hstack=2,pad=640:180[b];[a][d][b]vstack=3[s]");
        EXPECT_FALSE(tiene(l.orden(), {"-skip_frame"}));
        Entorno b("VION_BORRADOR", "1");
        EXPECT_TRUE(tiene(l.orden(), {"-skip_frame", "nokey"}));
    }
    {
        Entorno p("VION_RAPIDA_PASO", "3");
        LecturaChica l(clip(1920, 1080), 25.0, 5);
        EXPECT_EQ(grafo_de(l).rfind("[0:v]select=not(mod(n\\,3)),scale=960:540:flags=area[v];[v]", 0), 0u);
        for (const char* v : {"abc", "0"}) {
            Entorno q("VION_RAPIDA_PASO", v);
            EXPECT_EQ(grafo_de(l).rfind("[0:v]scale=960:540:flags=area[v];[v]", 0), 0u) << v;
        }
    }
    {
        LecturaChica l(clip(958, 540), 25.0, 5);
        std::string g = grafo_de(l);
        EXPECT_EQ(g.rfind("[0:v]split=3", 0), 0u);
        EXPECT_NE(g.find("[b]format=gray," + achicar_como_opencv(958, 540, 160, l.mh())), std::string::npos);
    }
    const std::pair<int, const char*> giros[] = {{90, "transpose=1"}, {-90, "transpose=2"}, {180, "hflip,vflip"}};
    for (const auto& [rot, filtro] : giros) {
        LecturaChica l(clip(1920, 1080), 25.0, 5, rot, Hw::elegir, std::string(VION_BUILD_DIR "/tmp/pasada_g/p.mp4"));
        std::string g = grafo_de(l);
        EXPECT_NE(g.find(std::string("[b]format=gray,") + filtro + ",scale=160:"), std::string::npos) << rot;
        EXPECT_EQ(g.substr(g.size() - std::string(filtro).size() - 4), std::string(",") + filtro + "[p]") << rot;
    }
    {
        LecturaChica l(clip(1920, 1080), 25.0, 5, 0, Hw::elegir, std::string(VION_BUILD_DIR "/tmp/pasada_g/p.mp4"), 4);
        auto o = l.orden();
        EXPECT_TRUE(tiene(o, {"-threads", "4", "-filter_complex_threads", "4"}));
        EXPECT_TRUE(tiene(o, {"-map", "[p]", "-an"})) << "a clip without audio";
    }
}

TEST(Pasada, ResizeChains) {
    EXPECT_EQ(achicar_como_opencv(640, 360, 160, 90),
              "crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:flags=area,pad=iw+2:ih+2:1:1,scale=160:90:flags=neighbor");
    EXPECT_EQ(achicar_como_opencv(960, 540, 160, 90), "scale=iw/2:ih/2:flags=area,scale=160:90:flags=neighbor");
    EXPECT_EQ(achicar_como_opencv(1440, 810, 160, 90), "scale=160:90:flags=neighbor");
    EXPECT_EQ(achicar_como_opencv(854, 480, 160, 89), "scale=iw/2:ih/2:flags=area,scale=160:89:flags=neighbor");
    EXPECT_EQ(achicar_como_opencv(300, 200, 160, 107), "scale=160:107:flags=neighbor");
    EXPECT_EQ(_detector_yuv(3840, 2160, 256, 144), "scale=256:144:flags=neighbor,format=bgr24");
    EXPECT_EQ(_detector_yuv(1920, 1080, 256, 144), "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24");
    EXPECT_EQ(_detector_yuv(960, 540, 256, 144), "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24");
    EXPECT_FALSE(_entero(7.5));
    EXPECT_TRUE(_entero(15.0));
    EXPECT_TRUE(_entero(14.9999999999));
}

TEST(Pasada, TheThumbnailIsOpenCVsBilinearResize) {
    std::string video = ruta("testsrc2_640x360_25_mudo.mp4");
    auto r = vion::plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", video, "-vf",
                                         "format=bgr24,format=gray", "-frames:v", "1", "-f", "rawvideo", "-"},
                                        60.0);
    ASSERT_EQ(r.salida.size(), 640u * 360u);
    cv::Mat gris(360, 640, CV_8UC1, r.salida.data()), esperado;
    cv::resize(gris, esperado, cv::Size(160, 90), 0, 0, cv::INTER_LINEAR);
    LecturaChica l(video, 25.0, 100);
    ASSERT_FALSE(l.read().empty());
    EXPECT_EQ(cv::norm(l.miniatura, esperado, cv::NORM_INF), 0.0);
}

TEST(Pasada, NoReferenceReadsComeOneLate) {
    std::string video = ruta("testsrc2_640x360_25_mudo.mp4");
    LecturaChica l(video, 25.0, 100);
    ASSERT_TRUE(l.noref());
    std::vector<cv::Mat> m;
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(l.read().empty());
        m.push_back(l.miniatura.clone());
    }
    EXPECT_EQ(cv::norm(m[0], m[1], cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(m[1], m[2], cv::NORM_INF), 0.0);
    LecturaChica cero(video, 25.0, 0);
    EXPECT_TRUE(cero.read().empty());
    EXPECT_FALSE(cero.consumido());
}

TEST(Pasada, TheProxyComesFromTheSameDecode) {
    std::string dir = vion::fixtures::carpeta_temporal("Pasada.proxy");
    std::string proxy = dir + "/proxies/ab12.mp4";
    std::string origen = hacer("pasada_bframes_audio.mp4",
                               {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=2", "-threads", "1", "-c:v", "libx264", "-bf", "3",
                                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-fflags", "+bitexact",
                                "-flags:v", "+bitexact", "-y", "{salida}"});
    {
        LecturaChica l(origen, 25.0, 50, 0, Hw::elegir, proxy);
        ASSERT_TRUE(l.parcial());
        EXPECT_NE(l.parcial()->find(".parcial.mp4"), std::string::npos);
        while (!l.read(false).empty() || l.consumido()) {
        }
        EXPECT_FALSE(l.incompleta);
        std::vector<std::string> en;
        for (const auto& e : fs::directory_iterator(dir + "/proxies")) en.push_back(e.path().filename().string());
        ASSERT_EQ(en.size(), 1u);
        EXPECT_NE(en[0].find(".parcial.mp4"), std::string::npos);
        EXPECT_TRUE(l.terminar_proxy());
        EXPECT_FALSE(l.terminar_proxy());
    }
    EXPECT_EQ(cuadros(proxy), 50);
    auto a = vion::plataforma::ejecutar({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=codec_name", "-of", "csv=p=0", proxy},
                                        30.0);
    EXPECT_EQ(a.salida.substr(0, 3), "aac");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/proxies"), fs::directory_iterator()), 1);

    // Half a file: a short read with ffmpeg's last line, and no partial proxy left behind.
    std::string entero = hacer("pasada_faststart.mp4",
                               {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=640x360:rate=25:duration=4", "-threads", "1", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-fflags", "+bitexact", "-y",
                                "{salida}"});
    std::string mitad = dir + "/mitad.mp4";
    {
        std::ifstream in(entero, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(mitad, std::ios::binary) << b.substr(0, b.size() / 2);
    }
    {
        LecturaChica l(mitad, 25.0, 100, 0, Hw::elegir, dir + "/proxies/mitad.mp4");
        while (!l.read(false).empty() || l.consumido()) {
        }
        EXPECT_TRUE(l.incompleta);
        EXPECT_FALSE(l.error.empty());
        EXPECT_LE(l.error.size(), 200u);
        EXPECT_FALSE(l.terminar_proxy());
    }
    EXPECT_FALSE(fs::exists(dir + "/proxies/mitad.mp4"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/proxies"), fs::directory_iterator()), 1);

    try {
        LecturaChica l(ruta("habla_en.wav"), 25.0, 10);
        FAIL() << "an audio-only file has no picture";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ffprobe sin dimensiones");
    }
}

TEST(Pasada, SwitchesAndSlots) {
    const std::pair<const char*, bool> lectura[] = {{nullptr, true}, {"1", true}, {"", true}, {"false", true}, {"0", false}};
    for (const auto& [v, on] : lectura) {
        Entorno e("VION_LECTURA", v);
        EXPECT_EQ(activa(), on) << (v ? v : "unset");
    }
    for (const char* v : {static_cast<const char*>(nullptr), "0", "-3"}) {
        Entorno e("VION_CUPO_PRUEBA", v);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(_cupo("VION_CUPO_PRUEBA")));
    }
    for (const char* v : {"99", "150"}) {
        Entorno e("VION_CUPO_PRUEBA", v);
        EXPECT_TRUE(std::holds_alternative<bool>(_cupo("VION_CUPO_PRUEBA")));
    }
    {
        Entorno e("VION_CUPO_DOS", "2");
        auto a = _cupo("VION_CUPO_DOS"), b = _cupo("VION_CUPO_DOS"), c = _cupo("VION_CUPO_DOS");
        ASSERT_TRUE(std::holds_alternative<Cupo*>(a));
        ASSERT_TRUE(std::holds_alternative<Cupo*>(b));
        EXPECT_TRUE(std::holds_alternative<std::monostate>(c));
        std::get<Cupo*>(a)->devolver();
        EXPECT_TRUE(std::holds_alternative<Cupo*>(_cupo("VION_CUPO_DOS")));
    }
    {
        Entorno e("VION_CUPO_PRUEBA", "abc");
        EXPECT_THROW(_cupo("VION_CUPO_PRUEBA"), std::invalid_argument);
    }
}
