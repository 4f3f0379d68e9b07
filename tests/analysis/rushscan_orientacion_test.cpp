// The person detector (HOG back end, creation failures, one instance per process) and clip orientation on turned
// excerpts of OpenCV's vtest clip.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "fixtures/fixtures.h"

namespace rs = vion::rushscan;
namespace fx = vion::fixtures;
namespace det = vion::detector;

namespace {

const char* VTEST = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

cv::Mat rgb_en(const std::string& video, int frame) {
    cv::VideoCapture cap(video);
    cap.set(cv::CAP_PROP_POS_FRAMES, frame);
    cv::Mat bgr, rgb;
    if (!cap.read(bgr)) return {};
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

std::string girado(const std::string& nombre, const std::string& filtro) {
    return fx::hacer(nombre, {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", "{fixture:vtest_extracto.mp4}", "-vf",
                              filtro, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
}

}  // namespace

TEST(RushscanDetector, HogEncuentraPersonas) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    auto d = det::crear(std::nullopt);
    EXPECT_EQ(d->nombre(), "hog");
    for (int f : {200, 400, 600}) {
        const cv::Mat img = rgb_en(VTEST, f);
        ASSERT_FALSE(img.empty());
        const auto r = d->predict(img, 0.3);
        int de_pie = 0;
        for (const auto& x : r) {
            EXPECT_EQ(x.class_id, det::PERSON_CLASS_ID);
            EXPECT_GT(x.confidence, 0.3f);
            EXPECT_LE(x.confidence, 1.0f);
            if (x.y2 - x.y1 > x.x2 - x.x1) ++de_pie;
        }
        EXPECT_GE(de_pie, 2) << f;
        EXPECT_LE(de_pie, 4) << f;
    }
    const cv::Mat prueba = rgb_en(fx::ruta("testsrc2_640x360_25_mudo.mp4"), 50);
    EXPECT_TRUE(d->predict(prueba, 0.3).empty());
}

TEST(RushscanDetector, FallosDeCreacion) {
    const std::filesystem::path dir = fx::carpeta_temporal("rushscan.detector");
    EXPECT_THROW(det::crear(std::string("/no/existe/rf-detr-base.onnx")), det::ErrorDetector);
    std::ofstream(dir / "rf-detr-base.pth") << "PK\x03\x04 not onnx";
    EXPECT_THROW(det::crear((dir / "rf-detr-base.pth").string()), det::ErrorDetector);
    std::ofstream(dir / "roto.onnx") << "no es un modelo";
    EXPECT_THROW(det::crear((dir / "roto.onnx").string()), det::ErrorDetector);
    EXPECT_THROW(det::crear(std::nullopt, "cuda"), det::ErrorDetector);
    EXPECT_EQ(det::crear(std::string("hog"))->nombre(), "hog");
    EXPECT_EQ(det::crear(std::string(""))->nombre(), "hog");
}

TEST(RushscanDetector, UnaInstanciaPorProceso) {
    det::Detector* a = nullptr;
    det::Detector* b = nullptr;
    std::thread t1([&] { a = &rs::_get_detr_model(); });
    std::thread t2([&] { b = &rs::_get_detr_model(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(rs::_detr_cargado());
    EXPECT_EQ(&rs::_get_detr_model(), a);
}

TEST(RushscanOrientacion, ExtractosGirados) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    const std::vector<std::pair<std::string, int>> casos{
        {fx::ruta("vtest_extracto.mp4"), 0},
        {girado("rushscan_vtest_t2.mp4", "transpose=2"), 90},
        {girado("rushscan_vtest_t1.mp4", "transpose=1"), -90},
        {girado("rushscan_vtest_180.mp4", "hflip,vflip"), 180},
    };
    for (const auto& [video, esperado] : casos) {
        const auto [rot, scores] = rs::detect_clip_orientation(video, 50);
        EXPECT_EQ(rot, esperado) << video;
        EXPECT_EQ(scores.claves(), (std::vector<std::string>{"0", "90", "-90", "180"}));
        EXPECT_EQ(rs::rotacion_contenedor(video), 0);
        // The same vote from the frames a read of the clip hands over while it runs.
        auto c = std::make_shared<vion::pasada::Capturas>(rs::cuadros_del_voto(50));
        std::pair<int, vion::herramientas::Valor> de_la_lectura;
        std::thread voto([&] { de_la_lectura = rs::detect_clip_orientation(video, 50, c); });
        {
            vion::pasada::LecturaChica l(video, 25.0, 50, 0, vion::pasada::Hw::elegir,
                                          fx::carpeta_temporal("orientacion_capturas") + "/copia.mp4",
                                          std::nullopt, c);
            while (!l.read().empty()) {
            }
        }
        voto.join();
        EXPECT_EQ(de_la_lectura.first, esperado) << video;
        EXPECT_EQ(vion::herramientas::json_texto(de_la_lectura.second), vion::herramientas::json_texto(scores)) << video;
    }
    // The turned clip with a container flag: the capture shows it upright, and the flag is confirmed.
    const std::string marcado = fx::hacer(
        "rushscan_vtest_t2_rot90.mp4", {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i",
                                        girado("rushscan_vtest_t2.mp4", "transpose=2"), "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", "{salida}"});
    EXPECT_EQ(rs::rotacion_contenedor(marcado), 90);
    EXPECT_EQ(rs::detect_clip_orientation(marcado, 50).first, 0);
    const auto [rot, scores] = rs::detect_clip_orientation("/no/existe.mp4", 300);
    EXPECT_EQ(rot, 0);
    EXPECT_TRUE(scores.vacio());
}
