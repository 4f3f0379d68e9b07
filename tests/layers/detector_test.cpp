// The built-in people detector on a frame smaller than its window.
#include "layers/detector.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

using namespace vion;

TEST(Detector, CuadroMasChicoQueLaVentana) {
    const auto d = detector::crear(std::nullopt);
    EXPECT_TRUE(d->predict(cv::Mat(90, 160, CV_8UC3, cv::Scalar(120, 80, 40)), std::nullopt).empty());
    EXPECT_TRUE(d->predict(cv::Mat(200, 40, CV_8UC3, cv::Scalar(0, 0, 0)), std::nullopt).empty());
}
