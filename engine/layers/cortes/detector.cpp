/*
 * Cuts a stream of frames into scenes and formats times as text. detectar pulls frames one by one
 * and numbers them from 0; procesar prepares each, scores it against the one kept from the call
 * before and records the cuts. The scenes are built only after the read ends, from the cuts held
 * in the detector, so each read needs a fresh detector.
 */
#include "layers/cortes.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vion::cortes {

std::string codigo_tiempo(double segundos) {
    if (!std::isfinite(segundos)) throw std::invalid_argument("tiempo no finito");
    // Flooring makes a negative time borrow from the hours: -1 gives hour -1, minute 59, second
    // 59.
    const double horas = std::floor(segundos / 3600.0);
    const double resto = std::fmod(segundos, 3600.0);
    const double minutos = std::floor((resto < 0 ? resto + 3600.0 : resto) / 60.0);
    double s = std::fmod(segundos, 60.0);
    if (s < 0) s += 60.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%06.3f", static_cast<long long>(horas),
                  static_cast<long long>(minutos), s);
    // The text is that of the C locale whatever locale the process runs in.
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    return buf;
}

cv::Mat preparar(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.type() != CV_8UC3) throw std::invalid_argument("cuadro del detector: se espera BGR de 8 bits");
    cv::Mat chico;
    if (bgr.cols == ANCHO) {
        chico = bgr;
    } else {
        // 1920x1080 becomes 256x144; the floor of 1 keeps a very flat frame from rounding to
        // height 0.
        const int alto = std::max(1, static_cast<int>(std::lround(bgr.rows * static_cast<double>(ANCHO) / bgr.cols)));
        cv::resize(bgr, chico, cv::Size(ANCHO, alto), 0, 0, cv::INTER_AREA);
    }
    cv::Mat hsv;
    cv::cvtColor(chico, hsv, cv::COLOR_BGR2HSV);
    return hsv;
}

double valor(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    const cv::Scalar m = cv::mean(d);
    return (m[0] + m[1] + m[2]) / 3.0;
}

DetectorContenido::DetectorContenido(double umbral, int min_escena) : umbral_(umbral), min_escena_(min_escena) {
    if (!std::isfinite(umbral)) throw std::invalid_argument("umbral de escenas no finito");
}

bool DetectorContenido::procesar(const cv::Mat& bgr, std::int64_t n) {
    cv::Mat hsv = preparar(bgr);
    if (!referencia_) referencia_ = n;
    bool corte = false;
    // After a change of frame size nothing is compared, and ultimo_ keeps its earlier value.
    if (!previo_.empty() && previo_.size() == hsv.size()) {
        ultimo_ = valor(hsv, previo_);
        // With a minimum of 15 and first frame 0, a high value at 14 is dropped, not postponed; 15
        // can cut.
        if (*ultimo_ >= umbral_ && n - *referencia_ >= min_escena_) {
            corte = true;
            referencia_ = n;
            cortes_.push_back(n);
        }
    }
    previo_ = std::move(hsv);
    return corte;
}

std::vector<Escena> detectar(const Fuente& fuente, double fps, DetectorContenido& detector, const AlCortar& al_cortar) {
    // Written negated so that NaN also falls back to 25.
    if (!(fps > 0)) fps = 25.0;
    std::int64_t n = 0;
    for (;;) {
        Leido l = fuente();
        if (l.estado != Estado::cuadro || l.imagen.empty()) break;
        if (detector.procesar(l.imagen, n) && al_cortar) al_cortar(l.imagen, n);
        ++n;
    }
    std::vector<Escena> escenas;
    const auto& c = detector.cortes();
    if (c.empty()) return escenas;
    std::int64_t desde = 0;
    for (std::int64_t corte : c) {
        escenas.push_back({{desde, fps}, {corte, fps}});
        desde = corte;
    }
    // n is now the count of frames read: cuts 40 and 100 in 150 frames give 0-40, 40-100, 100-150.
    escenas.push_back({{desde, fps}, {n, fps}});
    return escenas;
}

}  // namespace vion::cortes
