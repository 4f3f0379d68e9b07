// OpenCV's video-capture and image-file modules are opened on first use: the quick queries never load them, and
// the engine's own calls reach the library with their arguments and results intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
namespace plataforma = vion::plataforma;

namespace {

TEST(OpencvDiferido, CuadrosEImagenesPorLasLlamadasDelMotor) {
    cv::Mat primero;
    {
        cv::VideoCapture cap = vion::config::abrir_video(vion::fixtures::ruta("corte_duro.mp4"));
        ASSERT_TRUE(cap.isOpened());
        EXPECT_EQ(cap.get(cv::CAP_PROP_FRAME_COUNT), 100.0);
        EXPECT_EQ(cap.get(cv::CAP_PROP_FPS), 25.0);
        EXPECT_TRUE(cap.set(cv::CAP_PROP_POS_FRAMES, 0.0));
        ASSERT_TRUE(cap.read(primero));
        EXPECT_EQ(primero.size(), cv::Size(640, 360));
        cap.release();
        EXPECT_FALSE(cap.isOpened());
        cv::Mat nada;
        EXPECT_FALSE(cap.read(nada));
    }
    cv::VideoCapture vacia;
    EXPECT_FALSE(vacia.isOpened());

    const fs::path d = vion::fixtures::carpeta_temporal("opencv_diferido.imagenes");
    ASSERT_TRUE(plataforma::escribir_imagen(d / "cuadro.png", primero));
    const cv::Mat leida = plataforma::leer_imagen(d / "cuadro.png");
    ASSERT_EQ(leida.size(), primero.size());
    EXPECT_EQ(cv::norm(leida, primero, cv::NORM_INF), 0.0);
    EXPECT_TRUE(plataforma::leer_imagen(d / "ninguna.png").empty());
    // An extension no encoder knows is OpenCV's own refusal, passed through as a failure.
    EXPECT_ANY_THROW(plataforma::escribir_imagen(d / "cuadro.xyz", primero));
}

TEST(OpencvDiferido, LasConsultasNoCarganLasBibliotecasDeVideoEImagen) {
    const fs::path d = vion::fixtures::carpeta_temporal("opencv_diferido.consultas");
    fs::create_directories(d / "cam");
    vion::proyecto::crear(d / "p", "P", {{"A", (d / "cam").string()}});
    const std::string vion = VION_BUILD_DIR "/vion";
    for (const std::vector<std::string>& orden :
         {std::vector<std::string>{vion, "version"}, {vion, "estado", "--proyecto", (d / "p").string()},
          {vion, "mesa", "--proyecto", (d / "p").string()}}) {
        plataforma::Orden o;
        o.argumentos = orden;
        o.limite_s = 60;
        o.entorno = {{"LD_DEBUG", "files"}};
        const plataforma::Resultado r = plataforma::ejecutar(o);
        EXPECT_EQ(r.codigo, 0) << orden[1] << ": " << r.salida;
        // The loader's trace names every library it opens: OpenCV's core among them, the other two not.
        EXPECT_NE(r.errores.find("libopencv_core"), std::string::npos) << orden[1];
        EXPECT_EQ(r.errores.find("libopencv_videoio"), std::string::npos) << orden[1];
        EXPECT_EQ(r.errores.find("libopencv_imgcodecs"), std::string::npos) << orden[1];
    }
}

}  // namespace
