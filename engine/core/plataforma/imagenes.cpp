// Images and cascades through OpenCV by path: every path can go through its file-name calls here.
#include "core/plataforma.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

namespace vion::plataforma {

cv::CascadeClassifier cascada(const std::filesystem::path& ruta) { return cv::CascadeClassifier(ruta.string()); }

bool escribir_imagen(const std::filesystem::path& ruta, const cv::Mat& img, const std::vector<int>& opciones) {
    return cv::imwrite(ruta.string(), img, opciones);
}

cv::Mat leer_imagen(const std::filesystem::path& ruta) { return cv::imread(ruta.string(), cv::IMREAD_COLOR); }

}  // namespace vion::plataforma
