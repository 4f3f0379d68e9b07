// Clips whose edit list shows less than their packets hold, as trim tools write them without re-encoding: the probe
// counts the frames a player shows and the single read pass hands out exactly those, the source's own pictures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

using vion::fixtures::hacer;
using vion::pasada::LecturaChica;

namespace {

// 20 s of testsrc2 at 25 fps with keyframes 10 s apart (a trim's copy keeps the packets from the one before its cut).
std::string fuente() {
    return hacer("recortes_fuente.mp4",
                 {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "250", "-threads", "1", "-pix_fmt", "yuv420p",
                  "-fflags", "+bitexact", "-flags:v", "+bitexact", "{salida}"});
}

std::vector<cv::Mat> miniaturas(const std::string& video, std::int64_t cuadros) {
    LecturaChica l(video, 25.0, cuadros);
    std::vector<cv::Mat> out;
    while (!l.read().empty()) out.push_back(l.miniatura.clone());
    EXPECT_FALSE(l.incompleta) << video;
    return out;
}

}  // namespace

TEST(PasadaRecortes, SeLeeLoQueLaListaDeEdicionMuestra) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> antes;  // ffmpeg's options before the source
        int primero, cuadros;            // the source's frame the clip shows first, and how many it shows
    };
    const std::vector<Caso> casos = {
        {"recortes_ss7.mp4", {"-ss", "7"}, 175, 325},               // a trim from 7 s
        {"recortes_negativo.mp4", {"-itsoffset", "-5"}, 125, 375},  // a negative start
    };
    const std::string src = fuente();
    const std::vector<cv::Mat> todas = miniaturas(src, 500);
    ASSERT_EQ(todas.size(), 500u);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        orden.insert(orden.end(), c.antes.begin(), c.antes.end());
        orden.insert(orden.end(), {"-i", src, "-c", "copy", "{salida}"});
        const std::string clip = hacer(c.nombre, orden);
        const auto sonda = vion::medios::sondear(clip);
        EXPECT_EQ(sonda->cv_cuadros, c.cuadros);
        const std::vector<cv::Mat> vistas = miniaturas(clip, sonda->cv_cuadros);
        ASSERT_EQ(vistas.size(), static_cast<std::size_t>(c.cuadros));
        for (std::size_t k = 0; k < vistas.size(); k += 25)
            EXPECT_EQ(cv::norm(vistas[k], todas[c.primero + k], cv::NORM_INF), 0.0) << "frame " << k;
    }
}
