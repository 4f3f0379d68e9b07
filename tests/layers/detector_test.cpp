// The built-in people detector on a frame smaller than its window, and the same answer under contention.
#include "layers/detector.h"

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "fixtures/fixtures.h"

using namespace vion;

TEST(Detector, CuadroMasChicoQueLaVentana) {
    const auto d = detector::crear(std::nullopt);
    EXPECT_TRUE(d->predict(cv::Mat(90, 160, CV_8UC3, cv::Scalar(120, 80, 40)), std::nullopt).empty());
    EXPECT_TRUE(d->predict(cv::Mat(200, 40, CV_8UC3, cv::Scalar(0, 0, 0)), std::nullopt).empty());
}

// Frames of the walkers' clip searched by three threads at once, each search spread over OpenCV's threads, give
// the boxes and confidences of a search alone on one thread. (OpenCV's own multi-scale search could pair a box
// with another scale's margin when two scales finished together; that is rare, 1 search in a few hundred, so this
// shows the answer does not depend on the threads rather than catching that every time.)
TEST(Detector, LoMismoConHilosQueCompiten) {
    cv::VideoCapture cap(fixtures::ruta("vtest_extracto.mp4"));
    ASSERT_TRUE(cap.isOpened());
    std::vector<cv::Mat> cuadros;
    int k = 0;
    for (cv::Mat m; cap.read(m); ++k) {
        if (k % 2) continue;
        cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
        cuadros.push_back(m.clone());
    }
    ASSERT_GE(cuadros.size(), 20u);
    auto d = detector::crear(std::nullopt);
    using Clave = std::vector<std::tuple<float, float, float, float, float>>;
    auto clave = [](const detector::Detecciones& ds) {
        Clave v;
        for (const auto& x : ds) v.emplace_back(x.x1, x.y1, x.x2, x.y2, x.confidence);
        return v;
    };
    detector::fijar_hilos(1);
    std::vector<Clave> solo;
    std::size_t gente = 0;
    for (const auto& c : cuadros) {
        solo.push_back(clave(d->predict(c, std::nullopt)));
        gente += solo.back().size();
    }
    EXPECT_GT(gente, cuadros.size());
    detector::fijar_hilos(std::max(4, static_cast<int>(std::thread::hardware_concurrency())));
    std::vector<Clave> juntos(cuadros.size());
    std::vector<std::thread> hilos;
    for (std::size_t h = 0; h < 3; ++h) {
        hilos.emplace_back([&, h] {
            for (std::size_t i = h; i < cuadros.size(); i += 3) juntos[i] = clave(d->predict(cuadros[i], std::nullopt));
        });
    }
    for (auto& t : hilos) t.join();
    for (std::size_t i = 0; i < cuadros.size(); ++i) EXPECT_EQ(juntos[i], solo[i]) << "cuadro " << i;
}
