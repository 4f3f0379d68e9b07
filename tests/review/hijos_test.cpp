// The children of the thumbnails and strips: an ffmpeg that outlasts its limit is killed, a thumbnail then goes on
// to its next attempt and a strip yields no frames and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/cuadros.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// An ffmpeg that hangs on its first run (or on every run) and is the real one otherwise.
fs::path ffmpeg_lento(const fs::path& d, bool siempre) {
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    const std::string real = vion::herramientas::binario("ffmpeg").value_or("ffmpeg");
    const std::string una = vion::fixtures::sh((d / "una").string());
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                  << (siempre ? "" : "if [ -e " + una + " ]; then exec " + vion::fixtures::sh(real) + " \"$@\"; fi\n")
                                  << "touch " << una << "\nwhile :; do sleep 1; done\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    return bin;
}

}  // namespace

TEST(Hijos, MiniaturaQueSeColgoPasaAlSiguienteIntento) {
    const fs::path d = vion::fixtures::carpeta_temporal("Hijos.miniatura");
    const fs::path bin = ffmpeg_lento(d, false);
    vion::fixtures::Entorno ffmpeg("VION_FFMPEG_DIR", bin.c_str());
    vion::hoja::_limite_intento(1.0);
    const Valor item = Valor::mapa({{"clave", std::string(16, '7')},
                                    {"ruta", vion::fixtures::ruta("testsrc2_640x360_25.mp4")},
                                    {"inicio", 1.0},
                                    {"fin", 2.0},
                                    {"giro", 0}});
    const auto jpeg = vion::hoja::_sacar(item);
    vion::hoja::_limite_intento(60.0);
    EXPECT_TRUE(fs::exists(d / "una"));  // the first attempt ran and was cut short
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(cv::imdecode(std::vector<uchar>(jpeg->begin(), jpeg->end()), cv::IMREAD_COLOR).size(), cv::Size(640, 360));
}

TEST(Hijos, TiraQueSeColgoNoDejaNada) {
    const fs::path d = vion::fixtures::carpeta_temporal("Hijos.tira");
    const fs::path bin = ffmpeg_lento(d, true);
    vion::fixtures::Entorno ffmpeg("VION_FFMPEG_DIR", bin.c_str());
    vion::cuadros::_limite_tramo(1.0);
    const fs::path destino = d / "tramo-0.mjpeg";
    const auto n = vion::cuadros::_tramo(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), 0.0, 1.0, 24.0, 0, destino);
    vion::cuadros::_limite_tramo(60.0);
    EXPECT_TRUE(fs::exists(d / "una"));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(fs::exists(destino));
    // No partial output beside it either.
    for (const auto& e : fs::directory_iterator(d))
        EXPECT_TRUE(e.path().filename() == "bin" || e.path().filename() == "una") << e.path();
}
