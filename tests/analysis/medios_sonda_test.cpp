// The one probe per file: the record ffprobe would print for it, what an OpenCV capture reports of it, the
// technical record made from it, and a file that does not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/videoio.hpp>

#include "analysis/medios.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Every field the probe wrote holds what ffprobe printed for it (fields ffprobe leaves out, the probe leaves out
// too, for the engine reads what is there).
void igual_a_ffprobe(const Valor& propio, const Valor& ffprobe, const std::string& donde) {
    if (propio.es_mapa()) {
        ASSERT_TRUE(ffprobe.es_mapa()) << donde;
        for (const auto& [k, v] : propio.entradas()) {
            ASSERT_TRUE(ffprobe.contiene(k)) << donde << "/" << k;
            igual_a_ffprobe(v, ffprobe[k], donde + "/" + k);
        }
    } else if (propio.es_lista()) {
        ASSERT_TRUE(ffprobe.es_lista()) << donde;
        ASSERT_EQ(propio.tamano(), ffprobe.tamano()) << donde;
        for (std::size_t i = 0; i < propio.tamano(); ++i)
            igual_a_ffprobe(propio[i], ffprobe[i], donde + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(vion::herramientas::json_texto(propio), vion::herramientas::json_texto(ffprobe)) << donde;
    }
}

}  // namespace

TEST(MediosSonda, LoQueFfprobeYOpenCVDirian) {
    std::vector<std::string> videos = {vion::fixtures::ruta("testsrc2_640x360_25.mp4"),
                                       vion::fixtures::ruta("testsrc2_640x360_2997_mudo.mp4"),
                                       vion::fixtures::ruta("rotado_90.mp4"), vion::fixtures::ruta("vtest_extracto.mp4")};
    for (const char* n : {"vtest.avi", "Megamind.avi", "tree.avi"}) {
        const std::string p = std::string("/usr/share/doc/opencv-doc/examples/data/") + n;
        if (fs::exists(p)) videos.push_back(p);
    }
    for (const auto& v : videos) {
        SCOPED_TRACE(v);
        const auto s = vion::medios::sondear(v);
        ASSERT_TRUE(s->abierta);
        auto r = vion::plataforma::ejecutar(
            {"ffprobe", "-v", "quiet", "-print_format", "json", "-show_streams", "-show_format", v}, 30.0);
        igual_a_ffprobe(s->doc, vion::herramientas::json_leer(r.salida), "");
        EXPECT_TRUE(s->video);
        cv::VideoCapture cap(v, cv::CAP_FFMPEG);
        ASSERT_TRUE(cap.isOpened());
        EXPECT_EQ(s->cv_fps, cap.get(cv::CAP_PROP_FPS));
        EXPECT_EQ(static_cast<double>(s->cv_cuadros), cap.get(cv::CAP_PROP_FRAME_COUNT));
        EXPECT_EQ(s->cv_ancho, cap.get(cv::CAP_PROP_FRAME_WIDTH));
        EXPECT_EQ(s->cv_alto, cap.get(cv::CAP_PROP_FRAME_HEIGHT));
        // Asked again while the file stays the same, the same probe.
        EXPECT_EQ(vion::medios::sondear(v).get(), s.get());
    }
    // The rotation flag as ffprobe prints it; the decoded size stays as decoded.
    const auto girado = vion::medios::sondear(vion::fixtures::ruta("rotado_90.mp4"));
    EXPECT_EQ(girado->rotacion_lado, std::optional<std::int64_t>(90));
    EXPECT_EQ(std::make_pair(girado->ancho, girado->alto), std::make_pair(640, 360));
    EXPECT_EQ(std::make_pair(girado->cv_ancho, girado->cv_alto), std::make_pair(360, 640));
    const auto t = vion::medios::tec(vion::fixtures::ruta("rotado_90.mp4"));
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["w"].como_entero(), 360);
    EXPECT_EQ((*t)["rot"].como_entero(), 90);
    EXPECT_EQ((*t)["codec"].como_texto(), "H.264");
    EXPECT_EQ((*t)["audio"].como_texto(), "AAC \u00b7 48 kHz \u00b7 2 can.");
}

TEST(MediosSonda, SinVideoOIlegible) {
    const auto audio = vion::medios::sondear(vion::fixtures::ruta("habla_en.wav"));
    ASSERT_TRUE(audio->abierta);
    EXPECT_FALSE(audio->video);
    EXPECT_TRUE(audio->audio);
    EXPECT_FALSE(vion::medios::tec(vion::fixtures::ruta("habla_en.wav")));
    const fs::path d = vion::fixtures::carpeta_temporal("medios.sonda");
    std::ofstream(d / "nada.mp4") << "esto no es un video";
    EXPECT_FALSE(vion::medios::sondear((d / "nada.mp4").string())->abierta);
    EXPECT_FALSE(vion::medios::sondear((d / "no_existe.mp4").string())->abierta);
}
