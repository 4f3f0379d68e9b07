// Frame measures shared by the scene measurement and the quality series, and the face detector.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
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

namespace {

Ruta ruta_cascada(const char* nombre) {
    const Ruta candidatas[] = {prefijo_opencv() / "share/opencv4/haarcascades" / nombre,
                               prefijo_opencv() / "share/opencv/haarcascades" / nombre,
                               Ruta("/usr/share/opencv4/haarcascades") / nombre};
    for (const Ruta& c : candidatas) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec)) return c;
    }
    return candidatas[0];
}

}  // namespace

Ruta ruta_cascada_caras() { return ruta_cascada("haarcascade_frontalface_default.xml"); }

Ruta ruta_cascada_confirmacion() { return ruta_cascada("haarcascade_frontalface_alt.xml"); }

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

std::vector<cv::Rect> caras_sin_confirmar(const cv::Mat& gris) {
    const auto& propia = cascada_propia();
    if (propia && gris.type() == CV_8UC1) return propia->buscar(gris, 1.1, 3, cv::Size(15, 15));
    std::vector<cv::Rect> cajas;
    _cascada_del_hilo().detectMultiScale(gris, cajas, 1.1, 3, 0, cv::Size(15, 15));
    return cajas;
}

namespace {

// The second cascade of this thread; empty when its file is missing or unreadable (then hits go unconfirmed).
cv::CascadeClassifier* cascada_confirmacion() {
    thread_local std::optional<cv::CascadeClassifier> c;
    thread_local bool intentada = false;
    if (!intentada) {
        intentada = true;
        std::error_code ec;
        const Ruta r = ruta_cascada_confirmacion();
        if (std::filesystem::is_regular_file(r, ec)) {
            cv::CascadeClassifier l = plataforma::cascada(r);
            if (!l.empty()) c = std::move(l);
        }
    }
    return c ? &*c : nullptr;
}

}  // namespace

bool cara_confirmada(const cv::Mat& gris, const cv::Rect& cara) {
    cv::CascadeClassifier* segunda = cascada_confirmacion();
    if (segunda == nullptr) return true;
    const int margen = std::max(4, cara.width / 3);
    const cv::Rect zona = cv::Rect(cara.x - margen, cara.y - margen, cara.width + 2 * margen,
                                   cara.height + 2 * margen) & cv::Rect(0, 0, gris.cols, gris.rows);
    if (zona.width <= 0 || zona.height <= 0) return false;
    // The second cascade's window is 20 px: the hit is looked at as a face of about 48 px.
    const double e = std::max(1.0, ALTO_CONFIRMACION / cara.width);
    cv::Mat chica;
    cv::resize(gris(zona), chica, cv::Size(), e, e, cv::INTER_LINEAR);
    const int lado = static_cast<int>(std::lround(cara.width * e));
    std::vector<cv::Rect> hallados;
    segunda->detectMultiScale(chica, hallados, 1.1, VECINOS_CONFIRMACION, 0,
                              cv::Size(lado * 2 / 3, lado * 2 / 3), cv::Size(lado * 3 / 2 + 1, lado * 3 / 2 + 1));
    // Its face must lie where the first found one: its centre inside the first's box.
    const cv::Rect2d en(cara.x - zona.x, cara.y - zona.y, cara.width, cara.height);
    for (const cv::Rect& h : hallados) {
        const double cx = (h.x + h.width / 2.0) / e, cy = (h.y + h.height / 2.0) / e;
        if (en.contains(cv::Point2d(cx, cy))) return true;
    }
    return false;
}

std::vector<cv::Rect> detectar_caras(const cv::Mat& gris) {
    std::vector<cv::Rect> cajas = caras_sin_confirmar(gris);
    if (cajas.empty() || gris.type() != CV_8UC1) return cajas;
    std::erase_if(cajas, [&](const cv::Rect& c) { return !cara_confirmada(gris, c); });
    return cajas;
}

detector::Detecciones personas_en(detector::Detector& det, const cv::Mat& rgb, std::optional<double> umbral) {
    detector::Detecciones ds = det.predict(rgb, umbral);
    if (!_CARAS || rgb.empty() || rgb.type() != CV_8UC3 || det.nombre() != "hog") return ds;
    if (umbral && static_cast<double>(PERSONA_DE_CARA) <= *umbral) return ds;
    cv::Mat gris;
    cv::cvtColor(rgb, gris, cv::COLOR_RGB2GRAY);
    const double e = std::min(1.0, static_cast<double>(LADO_CARAS_PERSONAS) / std::max(rgb.cols, rgb.rows));
    if (e < 1.0) cv::resize(gris, gris, cv::Size(), e, e, cv::INTER_AREA);
    const auto w = static_cast<float>(rgb.cols), h = static_cast<float>(rgb.rows);
    const std::size_t del_detector = ds.size();
    for (const cv::Rect& c : detectar_caras(gris)) {
        const float x = static_cast<float>(c.x / e), y = static_cast<float>(c.y / e);
        const float cw = static_cast<float>(c.width / e), ch = static_cast<float>(c.height / e);
        const float cx = x + cw / 2, cy = y + ch / 2;
        bool dentro = false;
        for (std::size_t i = 0; i < del_detector && !dentro; ++i)
            dentro = ds[i].class_id == detector::PERSON_CLASS_ID && cx >= ds[i].x1 && cx <= ds[i].x2 &&
                     cy >= ds[i].y1 && cy <= ds[i].y2;
        if (dentro) continue;
        ds.push_back({detector::PERSON_CLASS_ID, std::max(0.0f, cx - 1.5f * cw), std::max(0.0f, y - 0.5f * ch),
                      std::min(w, cx + 1.5f * cw), std::min(h, y + 5.0f * ch), PERSONA_DE_CARA});
    }
    return ds;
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
