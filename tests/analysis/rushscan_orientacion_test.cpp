// The person detector (HOG back end, creation failures, one instance per process) and clip orientation on turned
// excerpts of OpenCV's vtest clip.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>
#include <tuple>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace rs = vion::rushscan;
namespace fx = vion::fixtures;
namespace det = vion::detector;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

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

// The detector the analysis uses: people upright in the walkers' frames, nobody in a test pattern.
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
        EXPECT_GE(de_pie, 3) << f;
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
        std::thread voto([&, &video = video] { de_la_lectura = rs::detect_clip_orientation(video, 50, c); });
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
    // A phone's clips: the pixels lie turned and the display matrix stands the walkers up, as every player shows
    // them (ffprobe's rotation turns anticlockwise: -90 for pixels turned a quarter anticlockwise). The vote sees the
    // picture as shown (from seeks, and from a read's frames), and keeps it; the matrix turned the wrong way
    // shows the walkers upside down, and the vote says so.
    struct Marcado {
        std::string pixeles, filtro, matriz;
        int flag, esperado;
    };
    const std::vector<Marcado> marcados{{"t2", "transpose=2", "-90", -90, 0},
                                        {"t1", "transpose=1", "90", 90, 0},
                                        {"180", "hflip,vflip", "180", -180, 0},
                                        {"t2", "transpose=2", "90", 90, 180}};
    for (const auto& [pixeles, filtro, matriz, flag, esperado] : marcados) {
        const std::string nombre = "rushscan_vtest_" + pixeles + "_matriz" + matriz + ".mp4";
        const std::string marcado =
            fx::hacer(nombre, {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i",
                               girado("rushscan_vtest_" + pixeles + ".mp4", filtro), "-map", "0", "-c", "copy",
                               "-metadata:s:v:0", "rotate=" + matriz, "{salida}"});
        SCOPED_TRACE(nombre);
        EXPECT_EQ(rs::rotacion_contenedor(marcado), flag);
        EXPECT_EQ(rs::detect_clip_orientation(marcado, 50).first, esperado);
        if (matriz != "-90" || esperado != 0) continue;  // the read's frames are turned the same way: once is enough
        auto c = std::make_shared<vion::pasada::Capturas>(rs::cuadros_del_voto(50));
        std::pair<int, vion::herramientas::Valor> de_la_lectura;
        std::thread voto([&, m = marcado] { de_la_lectura = rs::detect_clip_orientation(m, 50, c); });
        {
            vion::pasada::LecturaChica l(marcado, 25.0, 50, 0, vion::pasada::Hw::elegir,
                                          fx::carpeta_temporal("orientacion_capturas") + "/copia.mp4", std::nullopt, c);
            while (!l.read().empty()) {
            }
        }
        voto.join();
        EXPECT_EQ(de_la_lectura.first, esperado);
    }
    const auto [rot, scores] = rs::detect_clip_orientation("/no/existe.mp4", 300);
    EXPECT_EQ(rot, 0);
    EXPECT_TRUE(scores.vacio());
}

namespace {

const char* DATOS = "/usr/share/doc/opencv-doc/examples/data/";

std::string arbol_720() {
    return fx::hacer("rushscan_arbol_720.mp4",
                     {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", std::string("file:") + DATOS + "tree.avi", "-vf",
                      "scale=1280:720", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
}

std::string imagen(const std::string& nombre, const std::string& fuente) {
    return fx::hacer(nombre, {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", fuente, "-frames:v", "1",
                              "{salida}"});
}

// The orientation score of each of the four turns of a BGR picture, as the vote computes it.
std::array<double, 4> puntajes(det::Detector& d, const cv::Mat& bgr) {
    std::array<double, 4> sc{};
    const std::array<int, 4> codigos{-1, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180};
    for (std::size_t i = 0; i < 4; ++i) {
        cv::Mat g = bgr, rgb;
        if (codigos[i] >= 0) cv::rotate(bgr, g, codigos[i]);
        cv::cvtColor(g, rgb, cv::COLOR_BGR2RGB);
        sc[i] = rs::_score_detecciones(d.predict(rgb, 0.3));
    }
    return sc;
}

}  // namespace

// The detector's confidences are probabilities: no picture without people reaches the least score of a turn in any
// of its four turns (a turned tree scored like a standing person and turned a landscape clip), while the walkers of
// vtest.avi still do, upright only.
TEST(RushscanOrientacion, TablaDeCalibracion) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    auto d = det::crear(std::nullopt);
    std::vector<std::pair<std::string, cv::Mat>> sin_gente;
    const std::string arbol = arbol_720();
    for (int f : {30, 120, 210, 222, 224, 300, 400}) sin_gente.emplace_back("tree " + std::to_string(f), [&] {
        cv::Mat m = rgb_en(arbol, f);
        cv::cvtColor(m, m, cv::COLOR_RGB2BGR);
        return m;
    }());
    const std::vector<std::pair<std::string, std::string>> sinteticas{
        {"cielo.png", "gradients=s=1280x720:c0=0x4a7fc0:c1=0xdce9f5:x0=0:y0=0:x1=0:y1=720,noise=alls=8:allf=t"},
        {"testsrc2.png", "testsrc2=s=1280x720"},
        {"barras.png", "smptehdbars=s=1280x720"},
        {"mandelbrot.png", "mandelbrot=s=1280x720"},
    };
    for (const auto& [n, fuente] : sinteticas) sin_gente.emplace_back(n, cv::imread(imagen("rushscan_" + n, fuente)));
    for (const char* foto : {"building.jpg", "board.jpg", "pca_test1.jpg", "text_defocus.jpg", "home.jpg"})
        sin_gente.emplace_back(foto, cv::imread(std::string(DATOS) + foto));
    for (const auto& [nombre, bgr] : sin_gente) {
        ASSERT_FALSE(bgr.empty()) << nombre;
        const auto sc = puntajes(*d, bgr);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_LT(sc[i], rs::MIN_SCORE_ORIENTACION) << nombre << " turned " << rs::ROTATIONS[i];
    }
    // vtest.avi turned shows its people lying down: no such turn may win either.
    int de_pie = 0;
    for (int f : {100, 200, 300, 400, 500, 600, 700}) {
        cv::Mat bgr = rgb_en(VTEST, f);
        cv::cvtColor(bgr, bgr, cv::COLOR_RGB2BGR);
        const auto sc = puntajes(*d, bgr);
        for (std::size_t i = 1; i < 4; ++i) EXPECT_LT(sc[i], rs::MIN_SCORE_ORIENTACION) << "vtest " << f;
        if (rs::_decidir({sc[0], sc[1], sc[2], sc[3]}) == 0 && sc[0] >= rs::MIN_SCORE_ORIENTACION) ++de_pie;
    }
    EXPECT_GE(de_pie, 5);
    // Whole clips: the landscape tree stays as it is, the walkers stay upright.
    EXPECT_EQ(rs::detect_clip_orientation(arbol, 449).first, 0);
    EXPECT_EQ(rs::detect_clip_orientation(VTEST, 795).first, 0);
}

// One file, two projects: a project analysed before the detector's calibration holds the landscape tree turned 90
// (its stored answer), a new one holds it upright. The stored answer is of an older version and is decided again,
// so both projects end with the new project's answer.
TEST(RushscanOrientacion, UnArchivoDosProyectos) {
    const std::string arbol = arbol_720();
    const fs::path viejo = fx::carpeta_temporal("orientacion.dos_proyectos.viejo");
    const fs::path nuevo = fx::carpeta_temporal("orientacion.dos_proyectos.nuevo");
    auto registro = [&](const Valor& meta) {
        return Valor::mapa({{arbol, Valor::mapa({{"type", "video"}, {"metadata", meta}})}});
    };
    const auto [rot, scores] = rs::detect_clip_orientation(arbol, 449);
    vion::herramientas::OpcionesJson op;
    op.indent = 2;
    vion::herramientas::escribir_json(
        nuevo / "footage_analysis.json",
        registro(Valor::mapa({{"frame_count", 449}, {"video_rotation", rot}, {"rot_scores", scores},
                              {"rot_propio", rot}, {"rot_flag", 0}, {"rotation_v", rs::ROTATION_V}})),
        op);
    vion::herramientas::escribir_json(
        viejo / "footage_analysis.json",
        registro(Valor::mapa({{"frame_count", 449}, {"video_rotation", 90},
                              {"rot_scores", vion::herramientas::json_leer(
                                                 R"({"0": 0.0, "90": 3.26, "-90": 0.0, "180": 0.0})")},
                              {"rot_propio", 90}, {"rot_flag", 0}, {"rotation_v", 5}})),
        op);
    EXPECT_EQ(rs::ensure_rotation(viejo), 1);
    EXPECT_EQ(rs::ensure_rotation(nuevo), 0);
    auto meta = [&](const fs::path& d) {
        return vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "footage_analysis.json"))[arbol]["metadata"];
    };
    for (const char* campo : {"video_rotation", "rot_scores", "rot_propio", "rotation_v"})
        EXPECT_EQ(vion::herramientas::json_texto(meta(viejo)[campo]), vion::herramientas::json_texto(meta(nuevo)[campo]))
            << campo;
    EXPECT_EQ(meta(viejo)["video_rotation"], Valor(0));
}

namespace {

int cuadros_de(const std::string& video) {
    cv::VideoCapture cap(video);
    return static_cast<int>(cap.get(cv::CAP_PROP_FRAME_COUNT));
}

struct Fuente {
    std::string nombre, entrada, filtro, corte;
    bool con_gente_de_pie;
};

// A source clip's excerpt in its four turns: no upright excerpt is turned, a turned one whose people the detector
// sees standing is turned back, and no other is turned a wrong way. Prints the table.
void tabla_de(const Fuente& f) {
    const std::vector<std::pair<int, std::string>> giros = {
        {0, "null"}, {90, "transpose=2"}, {-90, "transpose=1"}, {180, "hflip,vflip"}};
    for (const auto& [esperado, giro] : giros) {
        const std::string clip = fx::hacer(
            "tabla_" + f.nombre + "_" + std::to_string(esperado) + ".mp4",
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", std::string("file:") + DATOS + f.entrada, "-t", f.corte,
             "-an", "-vf", f.filtro + giro, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
             "-threads", "1", "{salida}"});
        const auto [rot, scores] = rs::detect_clip_orientation(clip, cuadros_de(clip));
        std::printf("%s turned %d: %d %s\n", f.nombre.c_str(), esperado, rot,
                    vion::herramientas::json_texto(scores).c_str());
        if (esperado == 0) {
            EXPECT_EQ(rot, 0) << f.nombre << " upright";
        } else if (!f.con_gente_de_pie) {
            EXPECT_TRUE(rot == 0 || rot == esperado) << f.nombre << " turned " << esperado << ": " << rot;
        } else {
            EXPECT_EQ(rot, esperado) << f.nombre << " turned " << esperado;
        }
    }
}

}  // namespace

// Every clip of opencv-doc in its four turns, and the test media: no upright clip is turned, and every turned clip
// whose people the detector sees standing is turned back. The trailer's close-ups (Megamind, as a 1280x720 camera
// clip too, the one a single frame had turned) hold no whole standing figure for it and the tree no one: turned,
// they stay as they are, never turned a wrong way. Short excerpts keep it quick.
TEST(RushscanOrientacion, TablaDeClipsVtest) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"vtest", "vtest.avi", "", "20", true});
}

// As a 1080p camera: the vote searches the frames HOG shrinks without its small people's levels, and the walkers
// still stand out in the right turn only.
TEST(RushscanOrientacion, TablaDeClipsVtest1080) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"vtest1080", "vtest.avi", "scale=1920:1080,", "8", true});
}

TEST(RushscanOrientacion, TablaDeClipsMegamind) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"megamind", "Megamind.avi", "", "12", false});
}

TEST(RushscanOrientacion, TablaDeClipsMegamind720) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"megamind720", "Megamind.avi", "scale=1280:720,", "12", false});
}

TEST(RushscanOrientacion, TablaDeClipsMegamindBugy) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"megamind_bugy", "Megamind_bugy.avi", "", "12", false});
}

TEST(RushscanOrientacion, TablaDeClipsArbolYPruebas) {
    if (!std::filesystem::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    tabla_de({"tree", "tree.avi", "", "30", false});
    for (const char* nombre : {"testsrc2_640x360_25.mp4", "testsrc2_1280x720_2997.mp4", "rotado_90.mp4",
                               "borroso.mp4", "oscuro.mp4", "corte_duro.mp4", "vtest_extracto.mp4"}) {
        const std::string clip = fx::ruta(nombre);
        const int rot = rs::detect_clip_orientation(clip, cuadros_de(clip)).first;
        std::printf("%s: %d\n", nombre, rot);
        EXPECT_EQ(rot, 0) << nombre;
    }
}
