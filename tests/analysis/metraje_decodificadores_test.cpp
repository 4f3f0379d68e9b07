// The decoders that run after the probe open footage as the probe does: the clip's name opened once, refused
// unless it is a regular file, and the decoder (in this process or a child program) handed the open file. A clip
// swapped for a FIFO after the probe is refused at once and nothing is read; a real clip still decodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <opencv2/videoio.hpp>

#include "analysis/cheerdetect/interno.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/calidad.h"
#include "analysis/rushscan/transcripcion.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/metraje.h"
#include "fixtures/fixtures.h"
#include "layers/reconocedor.h"
#include "plan/cutlist/discursos.h"
#include "review/cuadros.h"

namespace fs = std::filesystem;
namespace pl = vion::plataforma;

namespace {

// Each decoder: whether it got anything out of the clip at `ruta` (its outputs go to `carpeta`).
struct Decodificador {
    const char* que;
    std::function<bool(const std::string& ruta, const fs::path& carpeta)> saca;
};

const Decodificador DECODIFICADORES[] = {
    {"captura de OpenCV",
     [](const std::string& r, const fs::path&) {
         cv::VideoCapture cap = vion::config::abrir_video(r);
         cv::Mat m;
         return cap.isOpened() && cap.read(m) && !m.empty();
     }},
    {"saltos",
     [](const std::string& r, const fs::path&) {
         try {
             return !vion::pasada::Saltos(r).en(10).empty();
         } catch (const std::runtime_error&) {
             return false;
         }
     }},
    {"audio del reconocedor",
     [](const std::string& r, const fs::path&) {
         std::size_t n = 0;
         try {
             vion::reconocedor::decodificar_bloques(r, [&](const float*, std::size_t k) { n += k; });
         } catch (const std::exception&) {
             return false;
         }
         return n > 0;
     }},
    {"cuadro medio", [](const std::string& r, const fs::path&) { return !vion::rushscan::_cuadro_medio(r).empty(); }},
    {"escena", [](const std::string& r, const fs::path&) {
         vion::rushscan::LectorEscena l(r, 0.0, 1.0, 5.0);
         return !l.siguiente().empty();
     }},
    {"reacciones", [](const std::string& r, const fs::path&) { return !vion::cheerdetect::_decode_mono(r, 8000).empty(); }},
    {"sonido del micrófono", [](const std::string& r, const fs::path&) { return vion::soundbench::pcm(r).has_value(); }},
    {"tira de cuadros",
     [](const std::string& r, const fs::path& c) { return vion::cuadros::_tramo(r, 0.0, 1.0, 5.0, 0, c / "tira.mjpeg") > 0; }},
    {"miniatura del discurso",
     [](const std::string& r, const fs::path& c) { return vion::cutlist::_extract_thumb(r, 1.0, c / "thumbs").has_value(); }},
    {"audio del discurso",
     [](const std::string& r, const fs::path& c) {
         return vion::cutlist::_extract_audio(r, 1.0, c / "audio", 1.0).has_value();
     }},
};

// Runs `f`; a call still waiting after a while is a decoder held by the FIFO: it is reported and then let go (a
// writer opened and closed, so the reader meets the end).
bool sin_esperar(const fs::path& fifo, const std::function<bool()>& f, bool& espero) {
    auto fut = std::async(std::launch::async, f);
    espero = fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) ::close(w);
    }
    return fut.get();
}

}  // namespace

TEST(MetrajeDecodificadores, UnaFifoEnLugarDelClipNoSeLeeYUnClipSeDecodifica) {
    const fs::path d = vion::fixtures::carpeta_temporal("metraje_decodificadores");
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    for (const Decodificador& x : DECODIFICADORES) {
        const fs::path carpeta = d / x.que;
        fs::create_directories(carpeta);
        EXPECT_TRUE(x.saca(clip, carpeta)) << x.que << ": el clip no se decodificó";

        const fs::path fifo = carpeta / "x.mp4";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        bool espero = false;
        const bool saco = sin_esperar(fifo, [&] { return x.saca(fifo.string(), carpeta); }, espero);
        EXPECT_FALSE(espero) << x.que << ": esperó a la FIFO";
        EXPECT_FALSE(saco) << x.que;
    }
}

TEST(MetrajeDecodificadores, ElArchivoAbiertoNoSuNombre) {
    // The open file is what a decoder reaches, by either of its names, after the name went to something else.
    const fs::path d = vion::fixtures::carpeta_temporal("metraje_decodificadores.nombre");
    const fs::path clip = d / "a.mp4";
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), clip);
    const pl::Metraje m(clip);
    ASSERT_TRUE(m);
    fs::remove(clip);
    ASSERT_EQ(::mkfifo(clip.c_str(), 0644), 0);
    EXPECT_EQ(m.url(), "file:" + m.nombre());
    cv::VideoCapture cap(m.nombre(), cv::CAP_FFMPEG);
    EXPECT_TRUE(cap.isOpened());
    EXPECT_EQ(m.url_hijo().rfind("file:/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << m.url_hijo();

    ASSERT_EQ(::mkfifo((d / "x.mp4").c_str(), 0644), 0);
    for (const fs::path& no : {d / "x.mp4", fs::path("/proc/self/status")}) EXPECT_FALSE(pl::Metraje(no)) << no;
}
