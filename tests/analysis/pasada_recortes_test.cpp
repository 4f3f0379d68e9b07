// Clips whose edit list shows less than their packets hold, as trim tools write them without re-encoding: the probe
// counts the frames a player shows and the single read pass hands out exactly those, the source's own pictures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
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

// Where the sound of `video` first passes a quarter of full scale, in seconds of its own decode (8 kHz mono); -1: never.
double primer_golpe(const std::string& video) {
    const auto r = vion::plataforma::ejecutar(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"}, 120.0);
    EXPECT_TRUE(r.ok()) << r.errores;
    for (std::size_t i = 0; i + 1 < r.salida.size(); i += 2) {
        const auto m = static_cast<std::int16_t>(static_cast<unsigned char>(r.salida[i]) |
                                                 static_cast<unsigned char>(r.salida[i + 1]) << 8);
        if (std::abs(static_cast<int>(m)) > 8192) return static_cast<double>(i / 2) / 8000.0;
    }
    return -1.0;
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

// The viewer copy the read pass writes starts where the clip's picture starts as players present it: a picture an
// empty edit delays 0.5 s after its sound is the copy's second 0 (the analysis's and the timeline's), the sound
// before it dropped, so the review page shows each moment at the time the cut names.
TEST(PasadaRecortes, LaCopiaEmpiezaConLaImagen) {
    const std::string dir = vion::fixtures::carpeta_temporal("pasada_recortes_copia");
    // 8 s of picture and of silence with a loud 0.1 s tone at the sound's second 3.
    const std::string src = hacer(
        "recortes_con_sonido.mp4",
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=8",
         "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=8", "-af", "volume='6*between(t,3,3.1)':eval=frame",
         "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
         "-fflags", "+bitexact", "-flags:v", "+bitexact", "{salida}"});
    const std::string clip = hacer("recortes_imagen_tarde.mp4",
                                   {"ffmpeg", "-nostdin", "-v", "error", "-y", "-itsoffset", "0.5", "-i", src, "-i", src,
                                    "-map", "0:v", "-map", "1:a", "-c", "copy", "{salida}"});
    const auto sonda = vion::medios::sondear(clip);
    ASSERT_EQ(sonda->cv_cuadros, 200);
    const std::string copia = dir + "/copia.mp4";
    {
        LecturaChica l(clip, 25.0, sonda->cv_cuadros, 0, vion::pasada::Hw::elegir, copia);
        while (!l.read(false).empty() || l.consumido()) {
        }
        ASSERT_TRUE(l.terminar_proxy());
    }
    // Its picture from 0, as long as the clip's 200 frames; its sound from 0 too, the tone 0.5 s earlier than in
    // the sound's own file (one AAC frame of the copy's encoder either way).
    const auto r = vion::plataforma::ejecutar({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time",
                                               "-show_entries", "format=duration", "-of", "csv=p=0", copia},
                                              60.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    EXPECT_EQ(r.salida, "video,0.000000\naudio,0.000000\n8.000000\n") << r.salida;
    const std::vector<cv::Mat> de_la_copia = miniaturas(copia, 200);
    EXPECT_EQ(de_la_copia.size(), 200u);
    const std::vector<cv::Mat> del_clip = miniaturas(clip, 200);
    ASSERT_EQ(del_clip.size(), 200u);
    // The copy's first picture is the clip's first (a lossy copy: near it, far from the picture half a second on).
    ASSERT_FALSE(de_la_copia.empty());
    const double mismo = cv::norm(de_la_copia[0], del_clip[0], cv::NORM_L1) / static_cast<double>(del_clip[0].total());
    const double otro = cv::norm(de_la_copia[0], del_clip[12], cv::NORM_L1) / static_cast<double>(del_clip[0].total());
    EXPECT_LT(mismo, 3.0);
    EXPECT_GT(otro, 4 * mismo);
    EXPECT_NEAR(primer_golpe(copia), primer_golpe(src) - 0.5, 0.025);
}
