// A person detector that answers from a function of the image, for the people tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/curvas.h"

namespace curvas_tabla {

using vion::detector::Deteccion;
using vion::detector::Detecciones;

class DetectorTabla : public vion::detector::Detector {
public:
    explicit DetectorTabla(std::function<Detecciones(const cv::Mat&)> f) : f_(std::move(f)) {}
    Detecciones predict(const cv::Mat& rgb, std::optional<double>) override { return f_(rgb); }
    std::string nombre() const override { return "tabla"; }
    std::string device() const override { return "cpu"; }

private:
    std::function<Detecciones(const cv::Mat&)> f_;
};

// Every detector thread made from now on answers with `f`.
inline void con_tabla(std::function<Detecciones(const cv::Mat&)> f) {
    vion::curvas::_fabrica_detector([f] { return std::make_unique<DetectorTabla>(f); });
}

}  // namespace curvas_tabla
