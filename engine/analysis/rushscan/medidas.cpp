// Frame measures shared by the scene measurement and the quality series, and the face detector.
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <regex>

#include "analysis/rushscan/cascada_caras.h"
#include "analysis/rushscan/interno.h"
#include "core/herramientas.h"

namespace vion::rushscan {

namespace {

bool caras_al_cargar() {
    const char* v = std::getenv("VION_CARAS");
    return !(v != nullptr && std::string_view(v) == "0");
}

// OpenCV's install prefix, as its build information records it.
Ruta prefijo_opencv() {
    static const Ruta prefijo = [] {
        const std::string info = cv::getBuildInformation();
        std::smatch m;
        static const std::regex re(R"(Install to:\s*(\S+))");
        if (std::regex_search(info, m, re)) return Ruta(m[1].str());
        return Ruta("/usr");
    }();
    return prefijo;
}

}  // namespace

const bool _CARAS = caras_al_cargar();
const bool _FFMPEG_AVAILABLE = herramientas::binario("ffmpeg").has_value();

Ruta ruta_cascada_caras() {
    const char* nombre = "haarcascade_frontalface_default.xml";
    const Ruta candidatas[] = {prefijo_opencv() / "share/opencv4/haarcascades" / nombre,
                               prefijo_opencv() / "share/opencv/haarcascades" / nombre,
                               Ruta("/usr/share/opencv4/haarcascades") / nombre};
    for (const Ruta& c : candidatas) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c;
    }
    return candidatas[0];
}

cv::CascadeClassifier cargar_cascada_caras() {
    const Ruta r = ruta_cascada_caras();
    cv::CascadeClassifier c = plataforma::cascada(r);
    if (c.empty()) throw std::runtime_error("no se pudo cargar el detector de caras " + r.string());
    return c;
}

cv::CascadeClassifier& _cascada_del_hilo() {
    // One classifier per thread: a classifier is never shared between threads, and reloading its XML per scene
    // would cost more than measuring the scene. A failed load is not kept, so the next call tries again.
    thread_local std::optional<cv::CascadeClassifier> c;
    if (!c) c = cargar_cascada_caras();
    return *c;
}

namespace {

// Our own search gives OpenCV's boxes in less time; it runs the same file the classifiers are loaded from, when
// that file is a cascade it knows how to run. Read once for the process: then no thread parses OpenCV's XML
// into a classifier of its own (tens of milliseconds each) only to leave it unused.
const std::optional<CascadaCaras>& cascada_propia() {
    static const std::optional<CascadaCaras> propia = CascadaCaras::leer(ruta_cascada_caras());
    return propia;
}

}  // namespace

void preparar_caras() {
    if (!cascada_propia()) _cascada_del_hilo();
}

std::vector<cv::Rect> detectar_caras(const cv::Mat& gris) {
    const auto& propia = cascada_propia();
    if (propia && gris.type() == CV_8UC1) return propia->buscar(gris, 1.1, 3, cv::Size(15, 15));
    std::vector<cv::Rect> cajas;
    _cascada_del_hilo().detectMultiScale(gris, cajas, 1.1, 3, 0, cv::Size(15, 15));
    return cajas;
}

double nitidez(const cv::Mat& gris) {
    if (gris.empty()) return 0.0;
    cv::Mat lap;
    // The 3 x 3 Laplacian of 8-bit values is a whole number within +-1020: 16 bits hold it exactly.
    cv::Laplacian(gris, lap, CV_16S);
    __int128 s1 = 0, s2 = 0;
    for (int r = 0; r < lap.rows; ++r) {
        const std::int16_t* p = lap.ptr<std::int16_t>(r);
        std::int64_t a1 = 0, a2 = 0;
        for (int c = 0; c < lap.cols; ++c) {
            a1 += p[c];
            a2 += static_cast<std::int64_t>(p[c]) * p[c];
        }
        s1 += a1;
        s2 += a2;
    }
    const auto n = static_cast<__int128>(lap.total());
    // Population variance from exact sums: (n * sum(x^2) - sum(x)^2) / n^2.
    const __int128 num = n * s2 - s1 * s1;
    return static_cast<double>(static_cast<long double>(num) / (static_cast<long double>(n) * static_cast<long double>(n)));
}

double brillo(const cv::Mat& gris) {
    if (gris.empty()) return 0.0;
    return cv::sum(gris)[0] / static_cast<double>(gris.total());
}

double movimiento(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    return cv::sum(d)[0] / static_cast<double>(d.total()) / 255.0 * 100.0;
}

}  // namespace vion::rushscan
