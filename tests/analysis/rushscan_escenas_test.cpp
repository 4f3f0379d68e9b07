// Scene labels and faces measured on generated clips, the series route against the per-scene reader, photos, and
// face counting switched off at load (a child run of this program with VION_CARAS=0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>

#include <filesystem>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace rs = vion::rushscan;
namespace fx = vion::fixtures;

namespace {

std::string clip_lavfi(const std::string& nombre, const std::string& fuente) {
    return fx::hacer(nombre, {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", fuente, "-c:v", "libx264",
                              "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
}

std::string borroso5() {
    return fx::hacer("rushscan_gblur5.mp4", {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i",
                                             "{fixture:testsrc2_1280x720_25_mudo.mp4}", "-vf", "gblur=sigma=5", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
}

// A held close-up of a face (the trailer's frame 200): both face cascades agree on it.
std::string cara_foto() {
    return fx::hacer("rushscan_cara.png", {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i",
                                           "/usr/share/doc/opencv-doc/examples/data/Megamind.avi", "-vf",
                                           "select=eq(n\\,200)", "-frames:v", "1", "{salida}"});
}

std::string cara() {
    return fx::hacer("rushscan_cara.mp4",
                     {"ffmpeg", "-nostdin", "-y", "-v", "error", "-loop", "1", "-i", cara_foto(), "-t", "3", "-r", "25",
                      "-vf", "scale=640:360,format=yuv420p", "-c:v", "libx264", "-threads", "1", "{salida}"});
}

bool caras_apagadas() {
    const char* v = std::getenv("VION_CARAS");
    return v != nullptr && std::string(v) == "0";
}

}  // namespace

TEST(RushscanEtiquetas, PorElLectorDeEscena) {
    if (caras_apagadas()) GTEST_SKIP();
    struct Caso {
        std::string ruta, etiqueta;
        double blur_min, blur_max;
    };
    const std::vector<Caso> casos{
        {fx::ruta("testsrc2_1280x720_25_mudo.mp4"), "good", 300, 450},
        {borroso5(), "slightly_blurry", 20, 40},
        {fx::ruta("borroso.mp4"), "blurry", 0, 20},
        {clip_lavfi("rushscan_negro_rejilla.mp4", "color=black:s=640x360:r=25:d=4,drawgrid=w=120:h=120:t=2:c=white"),
         "too_dark", 1000, 1e9},
        {clip_lavfi("rushscan_blanco_rejilla.mp4", "color=white:s=640x360:r=25:d=4,drawgrid=w=120:h=120:t=2:c=black"),
         "overexposed", 1000, 1e9},
        {clip_lavfi("rushscan_negro.mp4", "color=black:s=640x360:r=25:d=4"), "blurry", 0, 1},
    };
    for (const Caso& c : casos) {
        const rs::ResultadoEscena r = rs::analyze_scene_frames(c.ruta, 0.0, 3.5);
        EXPECT_EQ(r.quality, c.etiqueta) << c.ruta;
        EXPECT_GE(r.blur_score, c.blur_min) << c.ruta;
        EXPECT_LE(r.blur_score, c.blur_max) << c.ruta;
    }
    const rs::ResultadoEscena buena = rs::analyze_scene_frames(fx::ruta("testsrc2_1280x720_25_mudo.mp4"), 0.0, 3.5);
    EXPECT_EQ(buena.face_count, 0);
    EXPECT_GT(buena.motion_score, 0.0);
    EXPECT_FALSE(buena.highlight_regions.es_nulo());
    // 3.5 s is too short for stable segments; a 1.9 s scene gets no highlight regions either.
    EXPECT_TRUE(buena.stable_segments.vacio());
    EXPECT_TRUE(rs::analyze_scene_frames(fx::ruta("testsrc2_640x360_25_mudo.mp4"), 0.0, 1.9).highlight_regions.vacio());
    // A file that is not a video: no frames.
    EXPECT_EQ(rs::analyze_scene_frames("/no/existe.mp4", 0.0, 3.0).quality, "no_frames");
}

TEST(RushscanEtiquetas, Caras) {
    const rs::ResultadoEscena r = rs::analyze_scene_frames(cara(), 0.0, 3.0);
    EXPECT_EQ(r.face_count, caras_apagadas() ? 0 : 1);
    const rs::CalidadImagen foto = rs::analyze_image_quality(cara_foto());
    EXPECT_EQ(foto.face_count, caras_apagadas() ? 0 : 1);
    EXPECT_EQ(foto.quality, "good");
    EXPECT_EQ(rs::analyze_image_quality("/no/existe.jpg").quality, "error");
}

TEST(RushscanEtiquetas, SerieContraLector) {
    if (caras_apagadas()) GTEST_SKIP();
    const std::string video = fx::ruta("corte_duro.mp4");
    vion::pasada::LecturaChica lector(video, 25.0, 100);
    rs::SerieCalidad serie(25.0);
    while (!lector.read().empty()) serie.cuadro(lector.calidad);
    ASSERT_EQ(serie.size(), 100u);
    // The last two scenes are shorter than 4/3 s (4 samples faster than 3 a second): the series serves them too.
    for (auto [a, b] : {std::pair{0.0, 1.9}, {2.0, 3.9}, {0.0, 3.9}, {2.0, 3.0}, {1.2, 1.9}}) {
        const rs::ResultadoEscena por_serie = rs::analyze_scene_frames(video, a, b, 4, {}, {}, nullptr, &serie);
        const rs::ResultadoEscena por_lector = rs::analyze_scene_frames(video, a, b);
        EXPECT_EQ(por_serie.quality, por_lector.quality) << a;
        EXPECT_NEAR(por_serie.blur_score, por_lector.blur_score, 0.05 * por_lector.blur_score + 1) << a;
        EXPECT_NEAR(por_serie.motion_score, por_lector.motion_score, 0.1 * por_lector.motion_score + 1) << a;
        EXPECT_EQ(por_serie.face_count, por_lector.face_count) << a;
    }
    // Through the worker, with the series registered under the clip's path.
    {
        std::lock_guard<std::mutex> l(rs::_cuadros_pasada_lock());
        rs::_CUADROS_PASADA()[video] = std::make_shared<rs::SerieCalidad>(serie);
    }
    const auto t = rs::analyze_one_scene(
        {video, vion::herramientas::Valor::mapa({{"start_sec", 0.0}, {"end_sec", 1.9}, {"duration", 1.9}, {"scene_index", 0}}),
         vion::herramientas::Valor()});
    EXPECT_NE(t.calidad["quality"], vion::herramientas::Valor("error"));
}

TEST(RushscanEtiquetas, CarasApagadasAlCargar) {
    if (caras_apagadas()) GTEST_SKIP();
    // The switch is read when the engine loads: a run of this same program with it set.
    const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = vion::plataforma::ejecutar(
        {"/usr/bin/env", "VION_CARAS=0", yo, "--gtest_filter=RushscanEtiquetas.Caras"}, 120.0);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    EXPECT_NE(r.salida.find("[  PASSED  ] 1 test"), std::string::npos) << r.salida;
}

TEST(RushscanEtiquetas, VistaDeLaUltimaEscena) {
    if (caras_apagadas()) GTEST_SKIP();
    const std::string video = cara();
    // Inactive channel: a scene leaves no record.
    rs::analyze_scene_frames(video, 0.0, 3.0);
    EXPECT_EQ(rs::ULTIMA_VISTA(), nullptr);
    vion::eventos::activar(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    rs::analyze_scene_frames(video, 0.0, 3.0);
    const auto v = rs::ULTIMA_VISTA();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->imagen.rows, 180);
    EXPECT_EQ(v->imagen.cols, 320);
    EXPECT_EQ(v->archivo, "rushscan_cara.mp4");
    EXPECT_EQ(v->calidad, "good");
    EXPECT_DOUBLE_EQ(v->t, 1.5);  // frame 4 of 9 over 3 s
    ASSERT_EQ(v->caras.size(), 1u);
    for (double x : v->caras[0]) {
        EXPECT_GT(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    // A scene measured from a series does not replace it.
    rs::SerieCalidad serie(25.0);
    for (int i = 0; i < 75; ++i) serie.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(100)));
    rs::analyze_scene_frames("/otro.mp4", 0.0, 3.0, 4, {}, {}, nullptr, &serie);
    EXPECT_EQ(rs::ULTIMA_VISTA(), v);
}
