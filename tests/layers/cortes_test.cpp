// The content-difference scene-cut detector: time codes, the minimum scene length, the cut callback, generated
// hard cuts and real trailer cuts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "fixtures/fixtures.h"
#include "layers/cortes.h"

namespace {

using namespace vion;

// The frames of a file through OpenCV.
cortes::Fuente de_opencv(cv::VideoCapture& cap) {
    // The lambda holds cap by reference, so the capture must outlive the source. Each call reads
    // into a fresh Mat, and a failed read counts as the end, whatever its cause.
    return [&cap] {
        cv::Mat f;
        if (!cap.read(f)) return cortes::Leido{cortes::Estado::fin, {}};
        return cortes::Leido{cortes::Estado::cuadro, f};
    };
}

TEST(Cortes, CodigoDeTiempo) {
    const std::vector<std::pair<double, std::string>> casos = {
        {3725.25, "01:02:05.250"}, {31.5, "00:00:31.500"}, {0.0, "00:00:00.000"},
        {4.0, "00:00:04.000"},     {59.25, "00:00:59.250"}, {7200.0, "02:00:00.000"}};
    for (const auto& [s, t] : casos) EXPECT_EQ(cortes::codigo_tiempo(s), t) << s;
    // Frame 100 at 25 frames per second is 100 / 25 = 4 s.
    EXPECT_EQ((cortes::Posicion{100, 25.0}.texto()), "00:00:04.000");
}

TEST(Cortes, EscenaMinimaYLlamada) {
    // Black and white alternate: every frame differs by 85 from the one before, but cuts keep 15 frames apart,
    // counted from the first frame.
    cv::Mat negro(144, 256, CV_8UC3, cv::Scalar::all(0)), blanco(144, 256, CV_8UC3, cv::Scalar::all(255));
    int n = 0;
    cortes::Fuente f = [&] {
        if (n == 50) return cortes::Leido{cortes::Estado::fin, {}};
        // The frame number is tested before it is incremented: frame 0 is black, frame 1 white,
        // and frame 49 the last before the end.
        return cortes::Leido{cortes::Estado::cuadro, (n++ % 2) ? blanco : negro};
    };
    cortes::DetectorContenido d(45.0);
    std::vector<std::int64_t> llamadas;
    auto escenas = cortes::detectar(f, 25.0, d, [&](const cv::Mat& c, std::int64_t k) {
        EXPECT_FALSE(c.empty());
        llamadas.push_back(k);
    });
    // Frame 1 already exceeds the threshold, but the first cut waits for frame 15. The last scene
    // has only 5 frames, 45 to 49: the minimum spaces cuts and does not drop a short tail.
    EXPECT_EQ(llamadas, (std::vector<std::int64_t>{15, 30, 45}));
    ASSERT_EQ(escenas.size(), 4u);
    EXPECT_EQ(escenas[0].inicio.cuadro, 0);
    // The end is exclusive, one past the last frame, 49.
    EXPECT_EQ(escenas[3].fin.cuadro, 50);
    EXPECT_DOUBLE_EQ(escenas[1].inicio.segundos(), 0.6);
    // Black and white differ only in V, by 255, and over three channels that averages 85. The
    // value is kept for frames that make no cut too, as frame 49 here.
    EXPECT_NEAR(*d.ultimo_valor(), 85.0, 1e-9);
}

TEST(Cortes, UnCuadroQueNoDecodificaTerminaLaLectura) {
    cv::Mat negro(144, 256, CV_8UC3, cv::Scalar::all(0)), blanco(144, 256, CV_8UC3, cv::Scalar::all(255));
    int n = 0;
    cortes::Fuente f = [&] {
        // n is incremented first, so call n delivers frame n - 1: calls 1 to 17 give black frames
        // 0 to 16, calls 18 to 20 white frames 17 to 19, and call 21 fails.
        ++n;
        if (n == 21) return cortes::Leido{cortes::Estado::fallo, {}};
        return cortes::Leido{cortes::Estado::cuadro, n <= 17 ? negro : blanco};
    };
    cortes::DetectorContenido d(45.0);
    auto escenas = cortes::detectar(f, 25.0, d);
    ASSERT_EQ(escenas.size(), 2u);
    EXPECT_EQ(escenas[0].fin.cuadro, 17);
    // The failure closes the last scene after the 20 frames read, and the cut found before it is
    // kept.
    EXPECT_EQ(escenas[1].fin.cuadro, 20);
}

TEST(Cortes, CortesDurosGenerados) {
    cv::VideoCapture cap(fixtures::tres_fuentes(), cv::CAP_FFMPEG);
    ASSERT_TRUE(cap.isOpened());
    cortes::DetectorContenido d(45.0);
    std::vector<double> valores;
    int n = 0;
    auto escenas = cortes::detectar(
        [&] {
            cv::Mat f;
            if (!cap.read(f)) return cortes::Leido{cortes::Estado::fin, {}};
            // The values of every frame, to check that nothing else comes near the threshold.
            if (n++ > 0) valores.push_back(0.0);
            return cortes::Leido{cortes::Estado::cuadro, f};
        },
        25.0, d);
    // At 25 frames per second cuts at 100 and 200 start scenes at 4 s and 8 s; the end at 12 s is
    // frame 300.
    EXPECT_EQ(d.cortes(), (std::vector<std::int64_t>{100, 200}));
    ASSERT_EQ(escenas.size(), 3u);
    EXPECT_EQ(escenas[0].inicio.texto(), "00:00:00.000");
    EXPECT_EQ(escenas[1].inicio.texto(), "00:00:04.000");
    EXPECT_EQ(escenas[2].inicio.texto(), "00:00:08.000");
    EXPECT_EQ(escenas[2].fin.texto(), "00:00:12.000");

    // The values themselves: two near 77 and 92, none other above 6.
    cv::VideoCapture cap2(fixtures::tres_fuentes(), cv::CAP_FFMPEG);
    cv::Mat f, previo;
    std::vector<std::pair<int, double>> altos;
    for (int k = 0; cap2.read(f); ++k) {
        cv::Mat hsv = cortes::preparar(f);
        // The first frame has nothing before it. k is the later frame of each pair, the numbering
        // the cuts use, so 100 compares frames 99 and 100.
        if (!previo.empty()) {
            double v = cortes::valor(hsv, previo);
            if (v > 6.0) altos.emplace_back(k, v);
        }
        previo = hsv;
    }
    ASSERT_EQ(altos.size(), 2u);
    EXPECT_EQ(altos[0].first, 100);
    EXPECT_EQ(altos[1].first, 200);
    EXPECT_NEAR(altos[0].second, 77.0, 3.0);
    EXPECT_NEAR(altos[1].second, 92.0, 3.0);
}

TEST(Cortes, SinCorteNoHayEscenas) {
    cv::VideoCapture cap(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), cv::CAP_FFMPEG);
    ASSERT_TRUE(cap.isOpened());
    cortes::DetectorContenido d(45.0);
    // Without a cut the list is empty, not one scene spanning the clip, while a single cut gives
    // two scenes.
    EXPECT_TRUE(cortes::detectar(de_opencv(cap), 25.0, d).empty());
}

TEST(Cortes, TrailerReal) {
    const std::string megamind = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    const std::string vtest = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
    if (!std::filesystem::exists(megamind) || !std::filesystem::exists(vtest)) GTEST_SKIP() << "opencv-doc";
    // One decode feeds both thresholds.
    cv::VideoCapture cap(megamind, cv::CAP_FFMPEG);
    // Each detector keeps its own cuts. They are fed frame by frame with explicit numbers, without
    // detectar, so only the cut lists are checked.
    cortes::DetectorContenido d27(27.0), d45(45.0);
    cv::Mat f;
    for (std::int64_t n = 0; cap.read(f); ++n) {
        d27.procesar(f, n);
        d45.procesar(f, n);
    }
    // Fatal on a wrong count, because the loop below indexes three cuts.
    ASSERT_EQ(d27.cortes().size(), 3u);
    const std::vector<std::int64_t> esperados = {98, 154, 200};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d27.cortes()[i], esperados[i], 1);
    // The higher threshold drops the two weaker cuts, whose values reach 27 but not 45.
    EXPECT_EQ(d45.cortes(), (std::vector<std::int64_t>{200}));
    // A fixed camera with people walking: nothing near a cut (the first 300 frames).
    cv::VideoCapture cap2(vtest, cv::CAP_FFMPEG);
    cv::Mat previo;
    double mayor = 0.0;
    for (int n = 0; n < 300 && cap2.read(f); ++n) {
        cv::Mat hsv = cortes::preparar(f);
        if (!previo.empty()) mayor = std::max(mayor, cortes::valor(hsv, previo));
        previo = hsv;
    }
    // If the clip could not be read, mayor would stay 0 and the upper bound alone would pass.
    EXPECT_GT(mayor, 0.0);
    EXPECT_LT(mayor, 15.0);
}

}  // namespace
