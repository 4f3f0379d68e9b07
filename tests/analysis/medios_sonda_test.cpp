// The one probe per file: the record ffprobe would print for it, what an OpenCV capture reports of it, the
// technical record made from it, and a file that does not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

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
        // Asked again while the file stays the same, the same probe (kept as its record's text: read back whole).
        const auto otra = vion::medios::sondear(v);
        EXPECT_EQ(otra->doc, s->doc);
        EXPECT_EQ(vion::herramientas::json_texto(otra->doc), vion::herramientas::json_texto(s->doc));
        EXPECT_EQ(std::make_tuple(otra->abierta, otra->video, otra->decodificable, otra->ancho, otra->alto, otra->enorme,
                                  otra->codec, otra->pix_fmt, otra->audio, otra->rotacion_lado, otra->cv_fps,
                                  otra->cv_cuadros, otra->cv_ancho, otra->cv_alto, otra->contenido_s, otra->cortada),
                  std::make_tuple(s->abierta, s->video, s->decodificable, s->ancho, s->alto, s->enorme, s->codec,
                                  s->pix_fmt, s->audio, s->rotacion_lado, s->cv_fps, s->cv_cuadros, s->cv_ancho,
                                  s->cv_alto, s->contenido_s, s->cortada));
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

// A copy cut at half its bytes in each container the catalogue takes is seen for what it holds: the probe says it
// was cut (from its index, its last frame, its RIFF size, its Matroska sizes, a transport packet cut through or, in an
// MP4 or MOV whose index went with the cut, its boxes) and counts the frames it holds; the whole file is never taken
// for a cut one.
TEST(MediosSonda, CopiaCortadaEnCadaContenedor) {
    enum Visto { con_lo_que_tiene, sin_abrir, sin_largo_en_cabecera };
    struct Caso {
        std::string ext, formato;
        std::vector<std::string> codecs;
        Visto cortada;
        // Made as an MP4 first and then remuxed (as converters do), with the encoder's own keyframe spacing.
        bool remux = false;
        // Bytes kept short of the half: a cut through a transport packet.
        int antes = 0;
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac"};
    std::vector<std::string> delante = h264;
    delante.insert(delante.end(), {"-movflags", "+faststart"});
    const std::vector<Caso> casos = {
        {"mkv", "matroska", h264, con_lo_que_tiene},
        // One keyframe in 8 s: one Matroska cluster, which no byte seek near the end reaches.
        {"mkv", "matroska", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, con_lo_que_tiene, true},
        {"mp4", "mp4", delante, con_lo_que_tiene},
        {"avi", "avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, con_lo_que_tiene},
        {"flv", "flv", {"-c:v", "flv", "-c:a", "mp3"}, con_lo_que_tiene},
        {"mxf", "mxf", {"-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-ar", "48000"}, con_lo_que_tiene},
        // The index last, as cameras write it.
        {"mov", "mov", h264, sin_abrir},
        {"m4v", "mp4", h264, sin_abrir},
        // No length in their headers: theirs is what they hold, without a word of a cut.
        {"mts", "mpegts", h264, sin_largo_en_cabecera},
        {"mts", "mpegts", h264, con_lo_que_tiene, false, 100},
        {"m2ts", "mpegts", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-mpegts_m2ts_mode", "1"},
         con_lo_que_tiene, false, 100},
        {"wmv", "asf", {"-c:v", "wmv2", "-c:a", "wmav2"}, sin_largo_en_cabecera},
    };
    const fs::path d = vion::fixtures::carpeta_temporal("medios.sonda.cortada");
    for (const Caso& c : casos) {
        const std::string nombre = c.ext + (c.remux ? "_remux" : "") + (c.antes ? "_paquete" : "");
        SCOPED_TRACE(nombre);
        std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "8", "-i",
                                      "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-t", "8", "-i", "sine=f=440",
                                      "-threads", "1"};
        a.insert(a.end(), c.codecs.begin(), c.codecs.end());
        a.insert(a.end(), {"-shortest", "-f", c.remux ? "mp4" : c.formato, "{salida}"});
        std::string entero = vion::fixtures::hacer("cortada_" + nombre + (c.remux ? ".mp4" : "." + c.ext), a);
        if (c.remux)
            entero = vion::fixtures::hacer("cortada_" + nombre + "." + c.ext,
                                           {"ffmpeg", "-v", "error", "-y", "-i", "file:" + entero, "-c", "copy", "-f",
                                            c.formato, "{salida}"});
        const auto s = vion::medios::sondear(entero);
        ASSERT_TRUE(s->abierta);
        EXPECT_FALSE(s->cortada);
        EXPECT_FALSE(s->contenido_s);
        EXPECT_NEAR(static_cast<double>(s->cv_cuadros), 200.0, 2.0);

        std::ifstream in(entero, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path mitad = d / ("mitad_" + nombre + "." + c.ext);
        std::ofstream(mitad, std::ios::binary) << b.substr(0, b.size() / 2 - static_cast<std::size_t>(c.antes));
        const auto m = vion::medios::sondear(mitad.string());
        if (c.cortada == sin_abrir) {
            EXPECT_FALSE(m->abierta);
            EXPECT_TRUE(m->cortada);
            continue;
        }
        ASSERT_TRUE(m->abierta);
        EXPECT_GT(m->cv_cuadros, 60);
        EXPECT_LT(m->cv_cuadros, 140);
        if (c.cortada == sin_largo_en_cabecera) {
            EXPECT_FALSE(m->cortada);
            continue;
        }
        EXPECT_TRUE(m->cortada);
        ASSERT_TRUE(m->contenido_s);
        EXPECT_DOUBLE_EQ(*m->contenido_s, static_cast<double>(m->cv_cuadros) / m->cv_fps);
    }
}
