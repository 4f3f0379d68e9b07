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
    // in memory and written here, where every write and the close are checked; into a temporary renamed into
    // place, so that a failed write leaves the earlier image (or none), never a cut one. Not forced to the disk:
    // live views and thumbnails are made again at will, and a sync per frame would slow the analysis.
    std::vector<uchar> datos;
    if (!cv::imencode(ruta.extension().string(), img, datos, opciones)) return false;
    // Made new under a name no one can guess: an image beside a planted name never goes through it.
    std::filesystem::path tmp;
    int fd = -1;
    try {
        auto n = crear_nuevo(
            [&](const std::string& sello) { return ruta.parent_path() / (ruta.filename().string() + "." + sello + ".tmp"); },
            O_WRONLY);
        fd = n.fd;
        tmp = std::move(n.ruta);
    } catch (const EnlaceEnProyecto&) {
        throw;
    } catch (const std::system_error&) {
        return false;
    }
    bool bien = escribir_todo(fd, std::string_view(reinterpret_cast<const char*>(datos.data()), datos.size()));
    if (::close(fd) != 0) bien = false;
    try {
        if (bien) reemplazar(tmp, ruta);
    } catch (const EnlaceEnProyecto&) {
        quitar_archivo(tmp);
        throw;
    } catch (const std::system_error&) {
        bien = false;
    }
    if (!bien) quitar_archivo(tmp);
    return bien;
}

cv::Mat leer_imagen(const std::filesystem::path& ruta) { return cv::imread(ruta.string(), cv::IMREAD_COLOR); }

}  // namespace vion::plataforma
