// Images and cascades through OpenCV by path.
#include "core/plataforma.h"

#include <cerrno>
#include <fcntl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>
#include <unistd.h>

namespace vion::plataforma {

cv::CascadeClassifier cascada(const std::filesystem::path& ruta) { return cv::CascadeClassifier(ruta.string()); }

bool escribir_imagen(const std::filesystem::path& ruta, const cv::Mat& img, const std::vector<int>& opciones) {
    // OpenCV's imwrite reports success on a full disk (its write errors go unchecked), so the bytes are encoded
    // in memory and written here, where every write and the close are checked.
    std::vector<uchar> datos;
    if (!cv::imencode(ruta.extension().string(), img, datos, opciones)) return false;
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t hecho = 0;
    bool bien = true;
    while (hecho < datos.size()) {
        ssize_t k = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            bien = false;
            break;
        }
        hecho += static_cast<std::size_t>(k);
    }
    if (::close(fd) != 0) bien = false;
    return bien;
}

cv::Mat leer_imagen(const std::filesystem::path& ruta) { return cv::imread(ruta.string(), cv::IMREAD_COLOR); }

}  // namespace vion::plataforma
