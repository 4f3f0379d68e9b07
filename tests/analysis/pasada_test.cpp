// The single read pass: sizes of the four frames, the filter graphs, exactness of the thumbnail, reads that skip
// pictures, the proxy from the same decode, and the module switches.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <set>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/pasada.h"
#include "analysis/pasada/interno.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/cuadros.h"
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

using vion::fixtures::Entorno;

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
        EXPECT_EQ(l.vista().rows, f.vh);
        EXPECT_EQ(l.vista().cols, f.vw);
        EXPECT_EQ(l.miniatura.rows, f.mh);
        EXPECT_EQ(l.miniatura.cols, 160);
        EXPECT_EQ(l.miniatura.channels(), 1);
        EXPECT_EQ(l.calidad.rows, 180);
        EXPECT_EQ(l.calidad.cols, 320);
        EXPECT_EQ(l.bh(), f.bh);
    }
    // Turns with no formula leave the thumbnail as decoded.
    LecturaChica recto(clip(1920, 1080), 25.0, 5);
    ASSERT_FALSE(recto.read().empty());
    for (int rot : {270, -180, 45}) {
        LecturaChica l(clip(1920, 1080), 25.0, 5, rot);
        EXPECT_EQ(l.mh(), 90);
        ASSERT_FALSE(l.read().empty());
        EXPECT_EQ(cv::norm(l.miniatura, recto.miniatura, cv::NORM_INF), 0.0) << rot;
    }
}

// The people view is the picture at 640 pixels wide at most, by area, a narrower picture at its own size: for a
// picture under 1280 pixels wide it is not the view (half the width, 480 at least), which made HOG miss people.
TEST(Pasada, ThePeopleViewIsThePictureAt640) {
    struct Fila {
        int w, h, pw, ph;
    };
    for (const Fila& f : {Fila{1920, 1080, 640, 360}, Fila{1024, 576, 640, 360}, Fila{854, 480, 640, 360},
                          Fila{320, 240, 320, 240}}) {
        SCOPED_TRACE(std::to_string(f.w) + "x" + std::to_string(f.h));
        const std::string v = clip(f.w, f.h);
        LecturaChica l(v, 25.0, 5);
        ASSERT_FALSE(l.read().empty());
        const cv::Mat p = l.vista_personas();
        EXPECT_EQ(p.cols, f.pw);
        EXPECT_EQ(p.rows, f.ph);
        if (f.pw == l.w()) {
            EXPECT_EQ(cv::norm(p, l.vista(), cv::NORM_INF), 0.0);
            continue;
        }
        // What the stage's other roads make of the same frame: OpenCV's decode, scaled by area.
        cv::VideoCapture cap(v);
        cv::Mat cuadro, esperada;
        ASSERT_TRUE(cap.read(cuadro));
        if (cuadro.cols == f.pw) esperada = cuadro;
        else cv::resize(cuadro, esperada, cv::Size(f.pw, f.ph), 0, 0, cv::INTER_AREA);
        EXPECT_LT(cv::norm(p, esperada, cv::NORM_L1) / static_cast<double>(p.total() * 3), 2.0);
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

namespace {

// The reader's frames next to what ffmpeg's filter graph of the reader's first form piped for the same clip: the
// view, the detector frame, the thumbnail and the quality frame cut out of the graph's stacked picture.
struct Apilado {
    std::vector<cv::Mat> vista, detector, miniatura, calidad;
};
Apilado del_grafo(const std::string& video, const std::string& grafo, int w, int h, int dw, int dh, int mh, int bh,
                  int cuantos = 0) {
    std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-nostdin", "-noautorotate", "-i", video,
                                      "-filter_complex", grafo, "-map", "[s]", "-an", "-fps_mode", "passthrough"};
    if (cuantos > 0) orden.insert(orden.end(), {"-frames:v", std::to_string(cuantos)});
    orden.insert(orden.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", "pipe:1"});
    auto r = vion::plataforma::ejecutar(orden, 120.0);
    Apilado a;
    const std::size_t tam = static_cast<std::size_t>(w) * (h + dh + bh) * 3;
    for (std::size_t o = 0; o + tam <= r.salida.size(); o += tam) {
        cv::Mat crudo(h + dh + bh, w, CV_8UC3, r.salida.data() + o);
        a.vista.push_back(crudo.rowRange(0, h).clone());
        a.detector.push_back(crudo(cv::Rect(0, h, dw, dh)).clone());
        cv::Mat banda = crudo.rowRange(h + dh, h + dh + bh), m, q;
        cv::extractChannel(banda(cv::Rect(0, 0, MINIATURA, mh)), m, 0);
        cv::extractChannel(banda(cv::Rect(MINIATURA, 0, CALIDAD_ANCHO, CALIDAD_ALTO)), q, 0);
        a.miniatura.push_back(m);
        a.calidad.push_back(q);
    }
    return a;
}

// Reads the graph's pictures from `l`: every frame equal to the graph's to the byte.
void como_el_grafo(LecturaChica& l, const Apilado& g, const std::string& que) {
    for (std::size_t i = 0; i < g.vista.size(); ++i) {
        const cv::Mat d = l.read();
        ASSERT_FALSE(d.empty()) << que << " " << i;
        EXPECT_EQ(cv::norm(d, g.detector[i], cv::NORM_INF), 0.0) << que << " " << i;
        EXPECT_EQ(cv::norm(l.vista(), g.vista[i], cv::NORM_INF), 0.0) << que << " " << i;
        EXPECT_EQ(cv::norm(l.miniatura, g.miniatura[i], cv::NORM_INF), 0.0) << que << " " << i;
        EXPECT_EQ(cv::norm(l.calidad, g.calidad[i], cv::NORM_INF), 0.0) << que << " " << i;
    }
}

// Mean absolute difference of two frames of one size, in levels.
double media_dif(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar s = cv::mean(d);
    return (s[0] + s[1] + s[2]) / d.channels();
}

}  // namespace

TEST(Pasada, TheFramesAreTheGraphsOwn) {
    // Below 960 pixels the frames are the graph's to the byte (the proxy's read decodes every picture).
    const std::string chico = ruta("testsrc2_640x360_25.mp4");
    Apilado g = del_grafo(chico,
                          "[0:v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:180[q];[d]scale="
                          "iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24,pad=480:144[d];[x]format="
                          "bgr24,split[a][b];[a]scale=480:270[a];[b]format=gray,crop=iw-2:ih-2:1:1,scale=iw/2:ih/2:"
                          "flags=area,pad=iw+2:ih+2:1:1,scale=160:90:flags=neighbor,format=bgr24,pad=160:180[b];[b][q]"
                          "hstack=2,pad=480:180[b];[a][d][b]vstack=3[s]",
                          480, 270, 256, 144, 90, 180);
    ASSERT_EQ(g.vista.size(), 100u);
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.grafo");
    // A turn applies to the thumbnail alone, turned before it is scaled.
    for (const auto& [rot, filtro] : {std::pair<int, std::string>{90, "transpose=1"}, {-90, "transpose=2"}}) {
        Apilado gg = del_grafo(chico,
                               "[0:v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:284[q];[d]scale="
                               "iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24,pad=480:144[d];[x]format="
                               "bgr24,split[a][b];[a]scale=480:270[a];[b]format=gray," + filtro +
                                   ",scale=iw/2:ih/2:flags=area,scale=160:284:flags=neighbor,format=bgr24,pad=160:284[b];"
                                   "[b][q]hstack=2,pad=480:284[b];[a][d][b]vstack=3[s]",
                               480, 270, 256, 144, 284, 284);
        ASSERT_EQ(gg.vista.size(), 100u);
        LecturaChica l(chico, 25.0, 100, rot, Hw::elegir, dir + "/proxies/girado.mp4", 4);
        for (std::size_t i = 0; i < gg.vista.size(); i += 33) {
            for (std::size_t k = i == 0 ? 0 : i - 32; k <= i; ++k) ASSERT_FALSE(l.read().empty());
            EXPECT_EQ(cv::norm(l.miniatura, gg.miniatura[i], cv::NORM_INF), 0.0) << rot << " " << i;
            EXPECT_EQ(cv::norm(l.calidad, gg.calidad[i], cv::NORM_INF), 0.0) << rot << " " << i;
        }
    }
    {
        LecturaChica l(chico, 25.0, 100, 0, Hw::elegir, dir + "/proxies/chico.mp4");
        como_el_grafo(l, g, "640x360");
        EXPECT_TRUE(l.read().empty());
    }
    // From 960 pixels on the small frames come from the halved YUV picture: within a few levels of the graph's,
    // which halved into BGR first.
    const std::string grande = clip(1920, 1080);
    g = del_grafo(grande,
                  "[0:v]scale=960:540:flags=area[v];[v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,"
                  "pad=320:180[q];[d]scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor,format=bgr24,pad=640:"
                  "144[d];[x]format=bgr24,split[a][b];[a]scale=640:360[a];[b]format=gray,scale=160:90:flags=neighbor,"
                  "format=bgr24,pad=160:180[b];[b][q]hstack=2,pad=640:180[b];[a][d][b]vstack=3[s]",
                  640, 360, 256, 144, 90, 180);
    ASSERT_EQ(g.vista.size(), 5u);
    LecturaChica l(grande, 25.0, 5, 0, Hw::elegir, dir + "/proxies/grande.mp4");
    for (std::size_t i = 0; i < g.vista.size(); ++i) {
        cv::Mat d = l.read();
        ASSERT_FALSE(d.empty()) << i;
        EXPECT_LT(media_dif(d, g.detector[i]), 6.0) << i;
        EXPECT_LT(media_dif(l.vista(), g.vista[i]), 3.0) << i;
        EXPECT_LT(media_dif(l.miniatura, g.miniatura[i]), 1.5) << i;
        EXPECT_LT(media_dif(l.calidad, g.calidad[i]), 1.5) << i;
    }
}

TEST(Pasada, PicturesOfAnyWidthKeepTheirLastColumns) {
    // The scaler's colour conversion at one size writes whole blocks of 8 pixels into a row only when the row has
    // room for them: 854 pixels (a common width) would lose its last 6 columns of BGR, and with them the right edge
    // of the view and the thumbnail's last column.
    const std::string video = clip(854, 480);
    const Apilado g = del_grafo(
        video,
        "[0:v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:180[q];[d]scale=iw/2:ih/2:flags=area,"
        "scale=256:144:flags=neighbor,format=bgr24,pad=480:144[d];[x]format=bgr24,split[a][b];[a]scale=480:270[a];[b]"
        "format=gray,scale=iw/2:ih/2:flags=area,scale=160:89:flags=neighbor,format=bgr24,pad=160:180[b];[b][q]hstack="
        "2,pad=480:180[b];[a][d][b]vstack=3[s]",
        480, 270, 256, 144, 89, 180);
    ASSERT_EQ(g.vista.size(), 5u);
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.anchos");
    LecturaChica l(video, 25.0, 5, 0, Hw::elegir, dir + "/proxies/854.mp4");
    como_el_grafo(l, g, "854x480");
}

namespace {


// The exact way's graph for plan `p`: every branch from the decoded picture, the thumbnail's from its BGR form
// (halved first by area from 960 pixels on), turned by `giro` (a transpose filter or nothing).
std::string grafo_de(const vion::pasada::detail::Plan& p, const std::string& giro) {
    const auto n = [](int v) { return std::to_string(v); };
    const bool lado = p.rot == 90 || p.rot == -90;
    std::string x = "[x]format=bgr24,split[a][b];", b = "[b]format=gray,";
    if (p.previo) {
        x = "[x]" + std::string(p.px ? "crop=iw-2:ih-2:1:1," : "") + "scale=iw/2:ih/2:flags=area,format=bgr24,split[a][b];";
        b += "scale=160:" + n(p.mh) + ":flags=neighbor";
    } else {
        b += giro + (giro.empty() ? "" : ",") + achicar_como_opencv(lado ? p.h : p.w, lado ? p.w : p.h, MINIATURA, p.mh);
    }
    return "[0:v]split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:" + n(p.bh) + "[q];[d]" +
           _detector_yuv(p.w, p.h, p.dw, p.dh) + ",pad=" + n(p.vw) + ":" + n(p.dh) + "[d];" + x + "[a]scale=" +
           n(p.vw) + ":" + n(p.vh) + "[a];" + b + ",format=bgr24,pad=160:" + n(p.bh) + "[b];[b][q]hstack=2,pad=" +
           n(p.vw) + ":" + n(p.bh) + "[b];[a][d][b]vstack=3[s]";
}

}  // namespace

TEST(Pasada, SmallFramesOfEverySizeAreTheGraphsOwn) {
    // Every small frame and viewer-copy picture of the exact way, on real clips (OpenCV's samples: MS-MPEG4,
    // MPEG-4 with packed B-frames, Cinepak) and on noisy pictures of the sizes each branch of the thumbnail chain
    // takes: a halving (whole factor 2, or a factor not whole), a crop and border (factor 4), nearest neighbour
    // alone (factors 3 and 5, under 320 pixels), sides the halving leaves odd, turned pictures, and a picture
    // halved first (fast mode off, from 960 pixels).
    using namespace vion::pasada::detail;
    const std::string muestras = "/usr/share/doc/opencv-doc/examples/data/";
    struct Fila {
        std::string video;
        int rot;
        const char* giro;
    };
    auto ruido = [](int w, int h, const char* codec) {
        const std::string tam = std::to_string(w) + "x" + std::to_string(h);
        return hacer("pasada_ruido_" + tam + "_" + codec + ".mkv",
                     {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                      "testsrc2=size=" + tam + ":rate=25:duration=0.12,noise=alls=40:allf=t", "-threads", "1", "-c:v",
                      codec, "-pix_fmt", "yuv420p", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-y", "{salida}"});
    };
    const Fila filas[] = {
        {muestras + "vtest.avi", 0, ""},
        {muestras + "Megamind.avi", 0, ""},
        {muestras + "tree.avi", 0, ""},
        {ruido(640, 360, "ffv1"), 0, ""},
        {ruido(640, 360, "ffv1"), 90, "transpose=1"},
        {ruido(640, 360, "ffv1"), 180, "hflip,vflip"},
        {ruido(720, 528, "ffv1"), -90, "transpose=2"},
        {ruido(480, 270, "ffv1"), 0, ""},
        {ruido(800, 450, "ffv1"), 0, ""},
        {ruido(300, 200, "ffv1"), 0, ""},
        {ruido(642, 362, "ffv1"), 0, ""},
        {ruido(721, 405, "ffv1"), 0, ""},
        {ruido(854, 481, "ffv1"), 0, ""},
        {ruido(1280, 720, "ffv1"), 0, ""},
        {ruido(1366, 768, "ffv1"), 0, ""},
    };
    for (const auto& f : filas) {
        const auto cuadros = vion::fixtures::primeros_cuadros(f.video, 3);
        ASSERT_EQ(cuadros.size(), 3u) << f.video;
        const int w = cuadros[0]->width, h = cuadros[0]->height;
        const std::string que = f.video + " " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(f.rot);
        // Fast mode off: pictures from 960 pixels on are halved first in BGR, as the exact graph did.
        const Plan p = plan_de(w, h, f.rot, false, false);
        const Apilado g = del_grafo(f.video, grafo_de(p, f.giro), p.vw, p.vh, p.dw, p.dh, p.mh, p.bh, 3);
        ASSERT_EQ(g.vista.size(), 3u) << que;
        // The viewer copy: the decoded picture at the copy's size (no turn: the encoder's filter turns it).
        const auto r = vion::plataforma::ejecutar(
            {"ffmpeg", "-v", "error", "-nostdin", "-noautorotate", "-i", f.video, "-frames:v", "3", "-vf",
             "scale=" + std::to_string(p.pw) + ":" + std::to_string(p.ph), "-fps_mode", "passthrough", "-f",
             "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"},
            120.0);
        const std::size_t tam_copia = static_cast<std::size_t>(p.pw) * p.ph * 3 / 2;
        ASSERT_EQ(r.salida.size(), 3 * tam_copia) << que;
        for (std::size_t i = 0; i < cuadros.size(); ++i) {
            Chicos s;
            hacer_chicos(p, cuadros[i].get(), true, s);
            EXPECT_EQ(cv::norm(s.detector, g.detector[i], cv::NORM_INF), 0.0) << que << " " << i;
            EXPECT_EQ(cv::norm(s.vista(), g.vista[i], cv::NORM_INF), 0.0) << que << " " << i;
            EXPECT_EQ(cv::norm(s.miniatura, g.miniatura[i], cv::NORM_INF), 0.0) << que << " " << i;
            EXPECT_EQ(cv::norm(s.calidad, g.calidad[i], cv::NORM_INF), 0.0) << que << " " << i;
            if (f.rot != 0) continue;
            ASSERT_TRUE(s.copia) << que;
            const AVFrame* c = s.copia.get();
            ASSERT_EQ(c->width, p.pw);
            ASSERT_EQ(c->height, p.ph);
            const char* o = r.salida.data() + i * tam_copia;
            for (int k = 0; k < 3; ++k) {
                const int pw = k ? p.pw / 2 : p.pw, ph = k ? p.ph / 2 : p.ph;
                const cv::Mat hecho(ph, pw, CV_8UC1, c->data[k], static_cast<std::size_t>(c->linesize[k]));
                const cv::Mat esperado(ph, pw, CV_8UC1, const_cast<char*>(o));
                o += static_cast<std::size_t>(pw) * ph;
                EXPECT_EQ(cv::norm(hecho, esperado, cv::NORM_INF), 0.0) << que << " " << i << " plane " << k;
            }
        }
    }
}

TEST(Pasada, TheGreyOfEveryBgrValueIsTheScalers) {
    // The thumbnail's grey conversion, against ffmpeg's of a picture holding each of the 2^24 BGR values once.
    constexpr int LADO = 4096;
    cv::Mat bgr(LADO, LADO, CV_8UC3);
    for (int i = 0; i < LADO; ++i)
        for (int j = 0; j < LADO; ++j) {
            const std::uint32_t k = static_cast<std::uint32_t>(i) * LADO + static_cast<std::uint32_t>(j);
            bgr.at<cv::Vec3b>(i, j) = cv::Vec3b(k & 255, (k >> 8) & 255, (k >> 16) & 255);
        }
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.gris");
    const std::string crudo = dir + "/bgr.raw";
    std::ofstream(crudo, std::ios::binary).write(reinterpret_cast<const char*>(bgr.data), LADO * LADO * 3);
    const auto r = vion::plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgr24",
                                               "-s", "4096x4096", "-i", crudo, "-vf", "format=gray", "-f", "rawvideo",
                                               "pipe:1"},
                                              120.0);
    fs::remove(crudo);
    ASSERT_EQ(r.salida.size(), static_cast<std::size_t>(LADO) * LADO);
    const cv::Mat esperado(LADO, LADO, CV_8UC1, const_cast<char*>(r.salida.data()));
    EXPECT_EQ(cv::norm(vion::pasada::detail::gris_de_bgr(bgr), esperado, cv::NORM_INF), 0.0);
}

TEST(Pasada, FastFramesComeFromTheHalvedPictureInYuv) {
    // From 960 pixels on, every small frame is the graph's that halves the YUV picture by area and turns colour into
    // BGR only at the small sizes, to the byte. Noisy pictures, so that every rounding of the halvings shows.
    struct Fila {
        int w, h, sw, sh, vw, vh, dh, mh;
        const char* detector;  // the detector frame's chain from the halved picture
    };
    const Fila filas[] = {
        {1920, 1080, 960, 540, 640, 360, 144, 90, "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor"},
        {3840, 2160, 1920, 1080, 640, 360, 144, 90, "scale=iw/2:ih/2:flags=area,scale=256:144:flags=neighbor"},
        {1440, 1080, 720, 540, 640, 480, 192, 120, "scale=iw/2:ih/2:flags=area,scale=256:192:flags=neighbor"},
    };
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.rapida_yuv");
    for (const auto& f : filas) {
        const std::string tam = std::to_string(f.w) + "x" + std::to_string(f.h);
        const std::string video =
            hacer("pasada_ruido_" + tam + ".mp4",
                  {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=size=" + tam + ":rate=25:duration=0.12,noise=alls=60:allf=t", "-threads", "1", "-c:v",
                   "libx264", "-preset", "ultrafast", "-qp", "10", "-pix_fmt", "yuv420p", "-fflags", "+bitexact",
                   "-flags:v", "+bitexact", "-y", "{salida}"});
        const std::string vw = std::to_string(f.vw), bh = std::to_string(std::max(f.mh, 180));
        const std::string grafo =
            "[0:v]scale=" + std::to_string(f.sw) + ":" + std::to_string(f.sh) +
            ":flags=area,format=yuv420p,split=3[y][d][x];[y]scale=320:180,format=gray,format=bgr24,pad=320:180[q];[d]" +
            f.detector + ",format=bgr24,pad=" + vw + ":" + std::to_string(f.dh) + "[d];[x]split[a][b];[a]scale=" + vw +
            ":" + std::to_string(f.vh) + ",format=bgr24[a];[b]scale=160:" + std::to_string(f.mh) +
            ":flags=neighbor,format=gray,format=bgr24,pad=160:" + bh + "[b];[b][q]hstack=2,pad=" + vw + ":" + bh +
            "[b];[a][d][b]vstack=3[s]";
        const Apilado g = del_grafo(video, grafo, f.vw, f.vh, 256, f.dh, f.mh, std::max(f.mh, 180));
        ASSERT_EQ(g.vista.size(), 3u) << tam;
        LecturaChica l(video, 25.0, 3, 0, Hw::elegir, dir + "/proxies/" + tam + ".mp4");
        como_el_grafo(l, g, tam);
    }
}

TEST(Pasada, AHalvedPlaneIsOpenCVsAreaResize) {
    // Both instruction sets, against OpenCV's area resize by two: widths off the vector steps, rows wider than the
    // plane (the decoder's padding), a row pair at the end where the rows asked ahead run out.
    const int lados[][3] = {{1920, 1080, 1920}, {960, 540, 1024}, {130, 6, 160}, {66, 4, 66}, {2, 2, 32}, {34, 18, 40}};
    cv::RNG rng(7);
    for (const auto& l : lados) {
        const int w = l[0], h = l[1], paso = l[2];
        cv::Mat todo(h, paso, CV_8UC1);
        rng.fill(todo, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat plano = todo.colRange(0, w);
        cv::Mat esperado;
        cv::resize(plano, esperado, cv::Size(w / 2, h / 2), 0, 0, cv::INTER_AREA);
        for (const bool avx2 : {false, true}) {
            if (avx2 && !vion::plataforma::con_avx2()) continue;
            cv::Mat hecho(h / 2, w / 2 + 8, CV_8UC1, cv::Scalar(77));
            vion::pasada::detail::mitad_plano(plano.data, static_cast<std::ptrdiff_t>(plano.step), hecho.data,
                                              static_cast<std::ptrdiff_t>(hecho.step), w, h, avx2);
            EXPECT_EQ(cv::norm(hecho.colRange(0, w / 2), esperado, cv::NORM_INF), 0.0) << w << "x" << h << " " << avx2;
            // Nothing is written past the half row.
            EXPECT_EQ(cv::countNonZero(hecho.colRange(w / 2, w / 2 + 8) != 77), 0) << w << "x" << h << " " << avx2;
        }
    }
    std::uint8_t impar[6] = {};
    EXPECT_THROW(vion::pasada::detail::mitad_plano(impar, 3, impar, 3, 3, 2), std::invalid_argument);
}

TEST(Pasada, HandedOutFramesKeepTheirValues) {
    // A consumer may hold on to earlier frames (the curve keeps the last four thumbnails): later reads never
    // write into them.
    LecturaChica l(ruta("testsrc2_640x360_25_mudo.mp4"), 25.0, 100);
    ASSERT_FALSE(l.read().empty());
    const cv::Mat m = l.miniatura, q = l.calidad, v = l.vista();
    const cv::Mat m0 = m.clone(), q0 = q.clone(), v0 = v.clone();
    for (int i = 0; i < 10; ++i) ASSERT_FALSE(l.read().empty());
    EXPECT_GT(cv::norm(l.miniatura, m0, cv::NORM_INF), 0.0) << "the clip moves";
    EXPECT_EQ(cv::norm(m, m0, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(q, q0, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(v, v0, cv::NORM_INF), 0.0);
}

// A read closed before its caller took every picture takes back the small frames still waiting for a worker: left
// on the process-wide workers, they ran while the process ended, on tables its end had destroyed.
TEST(Pasada, AClosedReadLeavesNoWorkOnTheWorkers) {
    auto& taller = detail::Taller::uno();
    // Every worker held, so that the read's first pictures wait in the queue.
    std::mutex m;
    std::condition_variable cv;
    int dentro = 0;
    bool soltar = false;
    for (int i = 0; i < taller.hilos_en_total(); ++i)
        taller.encargar([&] {
            std::unique_lock g(m);
            ++dentro;
            cv.notify_all();
            cv.wait(g, [&] { return soltar; });
        }, detail::Taller::Turno::urgente, &m);
    {
        std::unique_lock g(m);
        cv.wait(g, [&] { return dentro == taller.hilos_en_total(); });
    }
    {
        LecturaChica l(ruta("testsrc2_640x360_25_mudo.mp4"), 25.0, 100);
        while (taller.en_espera() == 0) std::this_thread::yield();
    }
    EXPECT_EQ(taller.en_espera(), 0u);
    {
        std::lock_guard g(m);
        soltar = true;
    }
    cv.notify_all();
    taller.retirar(&m);
}

TEST(Pasada, APeopleViewMadeLaterIsThatReadsOwn) {
    // The curve tap makes a grid frame's people view on another thread while the read goes on. A picture under
    // 960 wide makes it from its own decoded picture, a wider one is its view: both kinds, made on another thread
    // after later reads, give what the read gave at once.
    for (const char* clip : {"testsrc2_640x360_25_mudo.mp4", "testsrc2_1280x720_25_mudo.mp4"}) {
        SCOPED_TRACE(clip);
        const std::string video = ruta(clip);
        LecturaChica l(video, 25.0, 100);
        ASSERT_FALSE(l.read().empty());
        const cv::Mat ya = l.vista_personas().clone();
        auto luego = l.vista_personas_luego();
        for (int i = 0; i < 10; ++i) ASSERT_FALSE(l.read().empty());
        ASSERT_GT(cv::norm(l.vista_personas(), ya, cv::NORM_INF), 0.0) << "the clip moves";
        const cv::Mat hecha = std::async(std::launch::async, luego).get();
        ASSERT_EQ(hecha.size(), ya.size());
        EXPECT_EQ(cv::norm(hecha, ya, cv::NORM_INF), 0.0);
    }
}

TEST(Pasada, AStepOffTheReadingThreadRunsInOrder) {
    // Tasks run one after another on one thread of their own, in the order given, with few waiting.
    {
        EnFila fila(2);
        std::vector<int> hechas;
        std::set<std::thread::id> hilos;
        int en_espera_max = 0;
        std::atomic<int> dadas{0}, corridas{0};
        for (int i = 0; i < 50; ++i) {
            fila.poner([&, i] {
                hechas.push_back(i);
                hilos.insert(std::this_thread::get_id());
                en_espera_max = std::max(en_espera_max, dadas.load() - corridas.load() - 1);
                ++corridas;
            });
            ++dadas;
        }
        fila.esperar();
        std::vector<int> en_orden(50);
        std::iota(en_orden.begin(), en_orden.end(), 0);
        EXPECT_EQ(hechas, en_orden);
        ASSERT_EQ(hilos.size(), 1u);
        EXPECT_NE(*hilos.begin(), std::this_thread::get_id());
        EXPECT_LE(en_espera_max, 2);
    }
    // The first failure drops the tasks given after it and reaches the caller once; the step goes on after.
    {
        EnFila fila(4);
        std::promise<void> abrir;
        std::shared_future<void> puerta = abrir.get_future().share();
        std::atomic<int> corridas{0};
        fila.poner([&] {
            puerta.wait();
            ++corridas;
        });
        fila.poner([] { throw std::runtime_error("mal"); });
        fila.poner([&] { ++corridas; });
        abrir.set_value();
        EXPECT_THROW(fila.esperar(), std::runtime_error);
        EXPECT_NO_THROW(fila.esperar());
        EXPECT_EQ(corridas.load(), 1);
        fila.poner([&] { ++corridas; });
        EXPECT_NO_THROW(fila.esperar());
        EXPECT_EQ(corridas.load(), 2);
    }
}

TEST(Pasada, ModesOfTheRead) {
    // Fast mode without a proxy skips the pictures no other refers to and hands out a constant-rate sequence;
    // a proxy needs every picture.
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.modos");
    const std::string video = ruta("testsrc2_640x360_25_mudo.mp4");
    auto distintos = [](LecturaChica& l) {
        int n = 0, cambios = 0;
        cv::Mat previa;
        while (!l.read().empty()) {
            if (!previa.empty() && cv::norm(previa, l.miniatura, cv::NORM_INF) > 0) ++cambios;
            previa = l.miniatura.clone();
            ++n;
        }
        return std::make_pair(n, cambios);
    };
    {
        LecturaChica l(video, 25.0, 100);
        EXPECT_TRUE(l.noref());
        auto [n, cambios] = distintos(l);
        EXPECT_EQ(n, 100);
        EXPECT_LT(cambios, 99) << "skipped pictures repeat a neighbour";
        EXPECT_GT(cambios, 25);
    }
    {
        LecturaChica l(video, 25.0, 100, 0, Hw::elegir, dir + "/proxies/p.mp4");
        EXPECT_FALSE(l.noref()) << "a proxy needs every picture";
        auto [n, cambios] = distintos(l);
        EXPECT_EQ(n, 100);
        EXPECT_EQ(cambios, 99);
    }
    {
        Entorno e("VION_RAPIDA", "0");
        LecturaChica l(video, 25.0, 100);
        EXPECT_FALSE(l.noref());
        Entorno b("VION_BORRADOR", "1");
        LecturaChica r(video, 25.0, 100);
        EXPECT_TRUE(r.noref());
        // Rough mode decodes the key frames only: this clip's one key frame fills its own slot and the read ends
        // short.
        auto [n, cambios] = distintos(r);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(cambios, 0);
        EXPECT_TRUE(r.incompleta);
    }
    {
        // Every third decoded picture in fast mode, from 960 pixels on.
        Entorno p("VION_RAPIDA_PASO", "3");
        const std::string grande = hacer("pasada_1920x1080_12.mp4",
                                         {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "testsrc2=size=1920x1080:rate=25:duration=0.48", "-threads", "1", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-fflags",
                                          "+bitexact", "-flags:v", "+bitexact", "-y", "{salida}"});
        LecturaChica l(grande, 25.0, 12, 0, Hw::elegir, dir + "/proxies/g.mp4");
        int n = 0;
        while (!l.read().empty()) ++n;
        EXPECT_EQ(n, 4);
        for (const char* v : {"abc", "0"}) {
            Entorno q("VION_RAPIDA_PASO", v);
            LecturaChica m(grande, 25.0, 12, 0, Hw::elegir, dir + "/proxies/g.mp4");
            int k = 0;
            while (!m.read().empty()) ++k;
            EXPECT_EQ(k, 12) << v;
        }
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

TEST(Pasada, SkippingReadsKeepEveryPictureOnItsFrame) {
    // Without a viewer copy the read skips the pictures no other refers to. Every picture it decodes still comes
    // out at its own frame, as the read of every picture gives it; only the skipped frames hold a neighbour, and
    // the read says which those are.
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.numeros");
    const std::string video = ruta("testsrc2_640x360_25_mudo.mp4");
    auto leer = [&](const std::optional<std::string>& copia) {
        LecturaChica l(video, 25.0, 100, 0, Hw::elegir, copia);
        EXPECT_EQ(l.noref(), !copia);
        std::vector<cv::Mat> m;
        std::vector<bool> propios;
        while (!l.read().empty()) {
            m.push_back(l.miniatura.clone());
            propios.push_back(l.propio());
        }
        return std::make_pair(m, propios);
    };
    const auto [todas, de_todas] = leer(dir + "/proxies/n.mp4");
    const auto [saltadas, propios] = leer(std::nullopt);
    ASSERT_EQ(todas.size(), 100u);
    ASSERT_EQ(saltadas.size(), 100u);
    EXPECT_EQ(std::count(de_todas.begin(), de_todas.end(), true), 100);
    auto igual = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; };
    int suyas = 0;
    for (std::size_t k = 0; k < saltadas.size(); ++k) {
        if (propios[k]) {
            ++suyas;
            EXPECT_TRUE(igual(saltadas[k], todas[k])) << "frame " << k;
        } else {
            EXPECT_FALSE(igual(saltadas[k], todas[k])) << "frame " << k << " is its own picture";
        }
    }
    EXPECT_TRUE(propios[0]);
    EXPECT_GT(suyas, 25);
    EXPECT_LT(suyas, 100) << "the fixture has pictures to skip";
    LecturaChica cero(video, 25.0, 0);
    EXPECT_TRUE(cero.read().empty());
    EXPECT_FALSE(cero.consumido());
}

TEST(Pasada, ADroppedRunOfPicturesDoesNotStallTheRead) {
    // A second of 200 pictures a second inside a 25 fps stream: the constant rate keeps one picture in eight there,
    // so a reader holds runs of pictures no slot names while the caller waits for the next slot. With as many
    // readers open as the pass has workers, each may hold only a few pictures.
    const std::string src = "=size=320x180:rate=";
    const std::string video = hacer(
        "rafaga_200fps.mkv",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2" + src + "25:duration=2", "-f", "lavfi", "-i",
         "testsrc2" + src + "200:duration=1", "-f", "lavfi", "-i", "testsrc2" + src + "25:duration=1",
         "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]", "-map", "[v]", "-fps_mode", "passthrough",
         "-c:v", "libx264", "-bf", "0", "-threads", "1", "-pix_fmt", "yuv420p", "{salida}"});
    std::vector<std::unique_ptr<LecturaChica>> otras;
    for (int i = 0; i < vion::pasada::detail::nucleos(); ++i)
        otras.push_back(std::make_unique<LecturaChica>(video, 25.0, 100));
    // Without a viewer copy (no-reference pictures skipped) and with one, whose encoder takes every picture.
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.rafaga");
    for (const bool con_copia : {false, true}) {
        auto leidos = std::async(std::launch::async, [&] {
            LecturaChica l(video, 25.0, 100, 0, Hw::elegir,
                           con_copia ? std::optional<std::string>(dir + "/proxies/r.mp4") : std::nullopt);
            EXPECT_EQ(l.noref(), !con_copia);
            int n = 0;
            while (!l.read(false).empty() || l.consumido()) ++n;
            if (con_copia) {
                EXPECT_TRUE(l.terminar_proxy());
            }
            return n;
        });
        if (leidos.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the read stalled" << (con_copia ? " with a viewer copy" : "");
            std::_Exit(1);  // the stalled reader would keep the test from ending
        }
        EXPECT_NEAR(leidos.get(), 100, 3) << con_copia;
    }
}

TEST(Pasada, EveryPictureSitsAtItsTimeAndTheCurveCoversTheClip) {
    // Streams with runs of missing pictures: two of every ten kept with their own times, and the tree in the wind
    // (an AVI whose header counts 444 frames over 29.6 s and holds 68 pictures). Counted one after another, the
    // pictures would end the read and its curve at a fraction of the clip; placed by their times, the read is the
    // constant-rate sequence and the curve covers the whole clip, with a viewer copy or without one.
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.huecos");
    std::vector<std::string> videos = {hacer(
        "pasada_huecos.mkv",
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
         "-vf", "select='lt(mod(n\\,10)\\,2)'", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset",
         "ultrafast", "-bf", "0", "-threads", "1", "-pix_fmt", "yuv420p", "-y", "{salida}"})};
    const std::string arbol = "/usr/share/doc/opencv-doc/examples/data/tree.avi";
    if (fs::exists(arbol)) videos.push_back(arbol);
    ASSERT_LT(cuadros(videos[0]), 50) << "the fixture keeps its gaps";
    for (const std::string& video : videos) {
        cv::VideoCapture cap(video, cv::CAP_FFMPEG);
        ASSERT_TRUE(cap.isOpened()) << video;
        const double fps = cap.get(cv::CAP_PROP_FPS);
        const auto total = static_cast<std::int64_t>(cap.get(cv::CAP_PROP_FRAME_COUNT));
        ASSERT_GT(total, 2 * cuadros(video)) << video;
        for (const bool con_copia : {false, true}) {
            const std::string que = fs::path(video).filename().string() + (con_copia ? " with a copy" : "");
            LecturaChica l(video, fps, total, 0, Hw::elegir,
                           con_copia ? std::optional<std::string>(dir + "/proxies/h.mp4") : std::nullopt);
            // Wired as the analysis wires it: the tap trusts the single read and ends where the file ends.
            vion::curvas::EnLaPasada tap(video, 0.1, 0, true, std::nullopt, l.como_captura());
            ASSERT_TRUE(tap.ok) << que;
            std::int64_t n = 0;
            for (cv::Mat f = l.read(); !f.empty(); f = l.read()) {
                tap.cuadro(f, l.position_ms(), l.miniatura);
                ++n;
            }
            EXPECT_FALSE(l.incompleta) << que;
            if (l.completa()) tap.fin_de_archivo(l.frame_number());
            EXPECT_GE(n, total - 3) << que;
            const auto c = tap.curva();
            ASSERT_TRUE(c) << que;
            const auto rejilla = vion::curvas::_indices_de(0.1, fps, static_cast<double>(total)).first;
            const std::vector<double> idx = c->reales("idx");
            ASSERT_EQ(idx.size(), rejilla.size()) << que;
            EXPECT_EQ(idx.back(), static_cast<double>(rejilla.back())) << que;
            EXPECT_EQ(c->reales("sharp").size(), rejilla.size()) << que;
            if (con_copia) {
                EXPECT_TRUE(l.terminar_proxy()) << que;
            }
        }
    }
}

// A clip of a few pictures hours apart: its rate is one picture per gap, and a viewer copy that held the last picture
// a whole "frame" of that rate would outlast the clip by hours. The copy lasts what the clip does.
TEST(Pasada, AViewerCopyOfPicturesHoursApartLastsWhatTheClipDoes) {
    const std::string dir = vion::fixtures::carpeta_temporal("Pasada.horas");
    auto duracion = [](const std::string& f) {
        auto r = vion::plataforma::ejecutar(
            {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f}, 30.0);
        return std::stod(r.salida);
    };
    for (const auto& [cuantos, gap] : {std::pair{3, 3600}, std::pair{2, 10800}}) {
        const std::string nombre = "pasada_horas_" + std::to_string(cuantos) + "x" + std::to_string(gap) + ".mp4";
        const std::string video = hacer(
            nombre, {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25",
                     "-frames:v", std::to_string(cuantos), "-vf", "setpts=N*" + std::to_string(gap) + "/TB",
                     "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                     "-pix_fmt", "yuv420p", "-y", "{salida}"});
        const double largo = duracion(video);
        ASSERT_NEAR(largo, (cuantos - 1) * gap + 0.04, 0.01) << nombre;
        cv::VideoCapture cap(video, cv::CAP_FFMPEG);
        const std::string copia = dir + "/proxies/" + nombre;
        {
            LecturaChica l(video, cap.get(cv::CAP_PROP_FPS), static_cast<std::int64_t>(cap.get(cv::CAP_PROP_FRAME_COUNT)),
                           0, Hw::elegir, copia);
            while (!l.read(false).empty() || l.consumido()) {
            }
            ASSERT_TRUE(l.terminar_proxy()) << nombre;
        }
        EXPECT_EQ(cuadros(copia), cuantos) << nombre;
        EXPECT_NEAR(duracion(copia), largo, 0.05) << nombre;
    }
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
    // The viewer copy of a picture 960 pixels wide or more is 4:2:0 too (a browser plays no other H.264).
    {
        const std::string grande = dir + "/proxies/grande.mp4";
        LecturaChica l(clip(1920, 1080), 25.0, 5, 0, Hw::elegir, grande);
        while (!l.read(false).empty() || l.consumido()) {
        }
        ASSERT_TRUE(l.terminar_proxy());
        auto r = vion::plataforma::ejecutar({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=pix_fmt,width,height", "-of", "csv=p=0", grande},
                                            30.0);
        EXPECT_EQ(r.salida.substr(0, r.salida.find_last_not_of("\n") + 1), "960,540,yuv420p");
        fs::remove(grande);
    }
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

TEST(Pasada, TheReadReportsWhatACaptureWould) {
    // Rate, frame count and turn as an OpenCV capture of the file reports them, from the read's own open: the
    // fixtures, OpenCV's samples, a clip of two rates (average and nominal rates differ) and a raw stream (no
    // average rate, no duration, no count).
    std::vector<std::string> videos;
    for (const std::string& n : vion::fixtures::nombres()) videos.push_back(ruta(n));
    for (const char* n : {"vtest.avi", "tree.avi", "Megamind.avi"})
        if (fs::exists(std::string("/usr/share/doc/opencv-doc/examples/data/") + n))
            videos.push_back(std::string("/usr/share/doc/opencv-doc/examples/data/") + n);
    videos.push_back(hacer("pasada_dos_ritmos.mkv",
                           {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                            "testsrc2=size=160x120:rate=60:duration=1", "-filter_complex",
                            "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-fps_mode", "vfr", "-c:v", "libx264",
                            "-preset", "ultrafast", "-threads", "1", "-y", "{salida}"}));
    videos.push_back(hacer("pasada_crudo.h264",
                           {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=160x120:rate=30:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                            "-threads", "1", "-f", "h264", "-y", "{salida}"}));
    int leidos = 0;
    for (const std::string& video : videos) {
        const std::string nombre = fs::path(video).filename().string();
        std::unique_ptr<LecturaChica> l;
        try {
            l = std::make_unique<LecturaChica>(video, 25.0, 0);
        } catch (const std::exception&) {
            continue;  // no picture to read (a sound-only fixture)
        }
        cv::VideoCapture cap(video, cv::CAP_FFMPEG);
        ASSERT_TRUE(cap.isOpened()) << nombre;
        const auto& c = l->como_captura();
        ASSERT_TRUE(c) << nombre;
        EXPECT_EQ(c->fps, cap.get(cv::CAP_PROP_FPS)) << nombre;
        EXPECT_EQ(static_cast<double>(c->cuadros), cap.get(cv::CAP_PROP_FRAME_COUNT)) << nombre;
        EXPECT_EQ(c->orientacion, cap.get(cv::CAP_PROP_ORIENTATION_META)) << nombre;
        ++leidos;
    }
    EXPECT_GE(leidos, 8);
}

TEST(Pasada, FramesByNumberAreTheCapturesOwn) {
    // The frame the engine's OpenCV read gives after a seek to the same number: upright by the display matrix, in
    // BGR, every column of a width that is not a multiple of 8 too.
    for (const std::string& video : {ruta("testsrc2_640x360_2997_mudo.mp4"), ruta("rotado_90.mp4"),
                                      ruta("vtest_extracto.mp4"), clip(854, 480)}) {
        const std::string nombre = fs::path(video).filename().string();
        cv::VideoCapture cap(video, cv::CAP_FFMPEG);
        cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 1);
        const auto total = static_cast<std::int64_t>(cap.get(cv::CAP_PROP_FRAME_COUNT));
        Saltos s(video);
        for (double frac : {0.75, 0.25, 0.5}) {
            const auto i = static_cast<std::int64_t>(frac * static_cast<double>(total));
            cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
            cv::Mat esperado, f = s.en(i);
            ASSERT_TRUE(vion::config::leer(cap, esperado));
            ASSERT_EQ(f.size(), esperado.size()) << nombre << " " << i;
            EXPECT_EQ(cv::norm(f, esperado, cv::NORM_INF), 0.0) << nombre << " " << i;
        }
        EXPECT_TRUE(s.en(total + 10).empty()) << nombre;
    }
    EXPECT_THROW(Saltos("/no/existe.mp4"), std::runtime_error);
}

// A picture whose display matrix turns it (a quarter either way, a half) stands as ffmpeg, and every player, shows
// it: in frames by number, in the frames a read hands over, and in the engine's OpenCV read. The white block of the
// picture's top-left corner stays there.
TEST(Pasada, FramesStandAsPlayersShowThem) {
    const std::string base = hacer("pasada_esquina.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                          "color=c=black:s=320x180:r=25:d=1,drawbox=x=0:y=0:w=60:"
                                                          "h=30:color=white:t=fill",
                                                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "{salida}"});
    // The pixels stored turned the other way, so that the matrix stands them up again.
    for (const auto& [filtro, matriz] : {std::pair{"transpose=2", "-90"}, std::pair{"transpose=1", "90"},
                                         std::pair{"hflip,vflip", "180"}}) {
        const std::string pixeles =
            hacer(std::string("pasada_esquina_pixeles") + matriz + ".mp4",
                  {"ffmpeg", "-v", "error", "-y", "-i", "file:" + base, "-vf", filtro, "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", "{salida}"});
        const std::string girado =
            hacer(std::string("pasada_esquina_") + matriz + ".mp4",
                  {"ffmpeg", "-v", "error", "-y", "-i", "file:" + pixeles, "-c", "copy", "-metadata:s:v:0",
                   std::string("rotate=") + matriz, "{salida}"});
        SCOPED_TRACE(girado);
        auto esquina = [](const cv::Mat& imagen) {
            cv::Mat g = imagen;
            if (imagen.channels() == 3) cv::cvtColor(imagen, g, cv::COLOR_BGR2GRAY);
            const cv::Moments m = cv::moments(g > 200, true);
            EXPECT_GT(m.m00, 0.0);
            return std::pair{m.m10 / m.m00 < g.cols / 2.0, m.m01 / m.m00 < g.rows / 2.0};
        };
        const std::pair arriba_izquierda{true, true};
        Saltos s(girado);
        const cv::Mat f = s.en(5);
        EXPECT_EQ(f.size(), cv::Size(320, 180));
        EXPECT_EQ(esquina(f), arriba_izquierda);
        auto c = std::make_shared<Capturas>(std::vector<std::int64_t>{5});
        {
            LecturaChica l(girado, 25.0, 25, 0, Hw::elegir,
                           vion::fixtures::carpeta_temporal("pasada_esquina") + "/copia.mp4", std::nullopt, c);
            while (!l.read().empty()) {
            }
        }
        ASSERT_TRUE(c->en(5));
        EXPECT_EQ(esquina(*c->en(5)), arriba_izquierda);
        cv::VideoCapture cap = vion::config::abrir_video(girado);
        cv::Mat o;
        ASSERT_TRUE(vion::config::leer(cap, o));
        EXPECT_EQ(esquina(o), arriba_izquierda);
        // The player's own picture, for the record.
        auto r = vion::plataforma::ejecutar({"ffmpeg", "-v", "error", "-i", "file:" + girado, "-frames:v", "1", "-f",
                                            "rawvideo", "-pix_fmt", "gray", "-"},
                                           60.0);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.salida.size(), 320u * 180u);
        EXPECT_EQ(esquina(cv::Mat(180, 320, CV_8UC1, r.salida.data())), arriba_izquierda);
    }
}

TEST(Pasada, ReadsHandOverTheFramesASeekGives) {
    // The frames a read hands over whole are those of a seek to the same numbers; a read that does not decode
    // every picture, or stops before a frame, hands over nothing for it (the taker seeks then).
    const std::string proxy = vion::fixtures::carpeta_temporal("pasada_capturas") + "/copia.mp4";
    for (const char* nombre : {"testsrc2_640x360_2997_mudo.mp4", "rotado_90.mp4", "vtest_extracto.mp4"}) {
        const std::string video = ruta(nombre);
        const std::int64_t total = cuadros(video);
        const std::vector<std::int64_t> numeros{total / 4, total / 2, total * 3 / 4};
        Saltos s(video);
        auto c = std::make_shared<Capturas>(numeros);
        {
            LecturaChica l(video, 25.0, total, 0, Hw::elegir, proxy, std::nullopt, c);
            while (!l.read().empty()) {
            }
        }
        for (std::int64_t i : numeros) {
            const auto f = c->en(i);
            ASSERT_TRUE(f) << nombre << " " << i;
            const cv::Mat esperado = s.en(i);
            ASSERT_EQ(f->size(), esperado.size()) << nombre << " " << i;
            EXPECT_EQ(cv::norm(*f, esperado, cv::NORM_INF), 0.0) << nombre << " " << i;
        }
        EXPECT_FALSE(c->en(1)) << "not asked for";
        c->cerrar();
        EXPECT_FALSE(c->en(numeros[0]));

        // Stopped after the first quarter: what the read decoded before it stopped is the seek's frame, and a frame
        // it never reached is not handed over. How far its decode ran ahead of its caller is not fixed (as far as
        // its budget of pictures when the caller is slow), so the frame it surely never reaches is one past the end.
        auto corta = std::make_shared<Capturas>(std::vector<std::int64_t>{numeros[0], numeros[2], total + 5});
        {
            LecturaChica l(video, 25.0, total, 0, Hw::elegir, proxy, std::nullopt, corta);
            for (std::int64_t k = 0; k <= total / 4 && !l.read().empty(); ++k) {
            }
        }
        EXPECT_TRUE(corta->en(numeros[0])) << nombre;
        if (const auto f = corta->en(numeros[2])) {
            EXPECT_EQ(cv::norm(*f, s.en(numeros[2]), cv::NORM_INF), 0.0) << nombre;
        }
        EXPECT_FALSE(corta->en(total + 5)) << nombre;
    }
    // Fast mode without a viewer copy skips pictures: nothing is handed over.
    auto sin = std::make_shared<Capturas>(std::vector<std::int64_t>{10});
    {
        LecturaChica l(ruta("testsrc2_640x360_25_mudo.mp4"), 25.0, 100, 0, Hw::elegir, std::nullopt, std::nullopt, sin);
        ASSERT_TRUE(l.noref());
        while (!l.read().empty()) {
        }
    }
    EXPECT_FALSE(sin->en(10));
    // A reader that cannot open its file ends the wait too.
    auto nada = std::make_shared<Capturas>(std::vector<std::int64_t>{10});
    EXPECT_THROW(LecturaChica("/no/existe.mp4", 25.0, 100, 0, Hw::elegir, std::nullopt, std::nullopt, nada),
                 std::runtime_error);
    EXPECT_FALSE(nada->en(10));
}
