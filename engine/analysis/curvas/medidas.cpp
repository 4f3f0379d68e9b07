// The time grid, the sample accumulator and the signed log zoom.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/video/tracking.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"

namespace vion::curvas {

// Measures grey frames one by one and holds the named series of a curve. Frame indices come from a
// rounded time grid; Medidas compares each new frame with the queued one just before it and the
// one LAG samples back, then appends the figures to per-measure series. Frames must arrive in grid
// order, because pairs are formed from their position in the queue. A pair's zoom is kept as a
// signed logarithm, from which con_zoomlog derives an unsigned series.
std::array<std::uint8_t, 256> lut_rango() {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        double x = (v - 16) * 255.0 / 219.0 + 0.5;
        // Clamping comes before the cast, since converting an out-of-range double to a byte is
        // undefined: 235 gives 255.5 and must become 255.
        x = std::clamp(x, 0.0, 255.0);
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(x);
    }
    return t;
}

std::optional<Vista>& VISTA() {
    thread_local std::optional<Vista> v;
    return v;
}

// --- Curva -----------------------------------------------------------------------------------------------------

const npz::Arreglo* Curva::buscar(std::string_view nombre) const {
    // Linear search; the pointer refers into campos_, so a later poner or quitar may invalidate
    // it.
    for (const auto& [k, a] : campos_)
        if (k == nombre) return &a;
    return nullptr;
}

const npz::Arreglo& Curva::operator[](std::string_view nombre) const {
    if (const auto* a = buscar(nombre)) return *a;
    throw std::out_of_range("curva sin el campo " + std::string(nombre));
}

// Replacing a value keeps the field's position and a new name goes last, so names stay unique.
void Curva::poner(std::string_view nombre, npz::Arreglo a) {
    for (auto& [k, x] : campos_)
        if (k == nombre) {
            x = std::move(a);
            return;
        }
    campos_.emplace_back(std::string(nombre), std::move(a));
}

bool Curva::quitar(std::string_view nombre) {
    for (auto it = campos_.begin(); it != campos_.end(); ++it)
        if (it->first == nombre) {
            campos_.erase(it);
            return true;
        }
    return false;
}

// --- grid ------------------------------------------------------------------------------------------------------

std::int64_t indice_rejilla(std::int64_t k, double paso, double fps) {
    double t = static_cast<double>(k) * paso;  // the product k x paso first, as the grid is defined
    // In the default rounding mode halves go to the even index: k = 1, paso = 0.5, fps = 25 gives
    // 12.5 and so frame 12.
    return static_cast<std::int64_t>(std::nearbyint(t * fps));
}

// Both paso and fps must be positive, as the loop ends only when an index reaches total. With 0.5,
// 25 and 40 the result is 0, 12, 25, 38.
Indices rejilla(double paso, double fps, std::int64_t total) {
    Indices idx;
    for (std::int64_t k = 0;; ++k) {
        std::int64_t i = indice_rejilla(k, paso, fps);
        if (i >= total) break;
        idx.push_back(i);
    }
    return idx;
}

std::size_t medida(std::string_view nombre) {
    for (std::size_t i = 0; i < MEDIDAS.size(); ++i)
        if (MEDIDAS[i] == nombre) return i;
    throw std::out_of_range("medida desconocida " + std::string(nombre));
}

// --- accumulator -----------------------------------------------------------------------------------------------

namespace {
constexpr std::size_t SHARP = 0, QUEMADO = 1, APLASTADO = 2, EXPOSURE = 3, BRIGHT = 4, DX1 = 5, DY1 = 6, DX4 = 7,
                      DY4 = 8, MOTION4 = 9, ZOOM4 = 10;

cv::Mat flotante(const cv::Mat& g) {
    cv::Mat f;
    g.convertTo(f, CV_32F);
    return f;
}
}  // namespace

Medidas::Medidas(const std::vector<cv::Mat>& c) {
    // The size test keeps the unsigned subtraction from wrapping when fewer than LAG frames are
    // given.
    std::size_t desde = c.size() > static_cast<std::size_t>(LAG) ? c.size() - LAG : 0;
    cola.assign(c.begin() + static_cast<std::ptrdiff_t>(desde), c.end());
    n = static_cast<std::int64_t>(cola.size());
}

Medidas::Fila Medidas::medir(const cv::Mat& g, const cv::Mat* previo, const cv::Mat* lag) {
    Fila f;
    f.v[SHARP] = shotsense::sharpness(g);
    f.v[QUEMADO] = shotsense::quemado(g);
    f.v[APLASTADO] = shotsense::aplastado(g);
    f.v[EXPOSURE] = shotsense::exposure_bad(g);
    f.v[BRIGHT] = cv::mean(g)[0];
    cv::Mat fb = flotante(g);
    if (previo) {
        cv::Point2d d = cv::phaseCorrelate(flotante(*previo), fb);
        f.v[DX1] = d.x;
        f.v[DY1] = d.y;
        f.con_1 = true;
    }
    if (lag) {
        cv::Mat fa = flotante(*lag);
        cv::Point2d d = cv::phaseCorrelate(fa, fb);
        f.v[DX4] = d.x;
        f.v[DY4] = d.y;
        cv::Mat dif;
        cv::absdiff(fa, fb, dif);
        // The mean grey difference saturates at 40: a mean of 10 gives 0.25, and 40 or more gives
        // 1.
        f.v[MOTION4] = std::min(1.0, cv::mean(dif)[0] / 40.0);
        // Takes the unconverted images, because the optical flow in zoomlog needs 8-bit input.
        f.v[ZOOM4] = zoomlog(*lag, g);
        f.con_lag = true;
    }
    return f;
}

// Pair series get no entry for frames lacking a partner, so when starting without earlier frames
// entry j of a lag series joins samples j and j + LAG.
void Medidas::poner(const Fila& f) {
    for (std::size_t j = SHARP; j <= BRIGHT; ++j) m[j].push_back(f.v[j]);
    if (f.con_1)
        for (std::size_t j : {DX1, DY1}) m[j].push_back(f.v[j]);
    if (f.con_lag)
        for (std::size_t j : {DX4, DY4, MOTION4, ZOOM4}) m[j].push_back(f.v[j]);
}

void Medidas::agregar(const cv::Mat& g) {
    // Measured before g is queued, so back() is still the previous frame.
    poner(medir(g, n >= 1 ? &cola.back() : nullptr, n >= LAG ? &cola[cola.size() - LAG] : nullptr));
    // The queued Mat shares its pixels with g, so the caller must not reuse that buffer for the
    // next frame.
    cola.push_back(g);
    if (cola.size() > static_cast<std::size_t>(LAG)) cola.erase(cola.begin());
    ++n;
}

// Tracks corners from a to b and fits rotation, shift and one scale. Growth of 5 % gives
// log(1.05), about 0.049, and shrinking gives a negative value; 0 also stands for too few points
// or no fit.
double zoomlog(const cv::Mat& a, const cv::Mat& b) {
    std::vector<cv::Point2f> p0;
    cv::goodFeaturesToTrack(a, p0, 200, 0.01, 8);
    if (p0.size() < 12) return 0.0;
    std::vector<cv::Point2f> p1;
    std::vector<unsigned char> estado;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(a, b, p0, p1, estado, err);
    std::vector<cv::Point2f> a_ok, b_ok;
    for (std::size_t i = 0; i < p0.size(); ++i)
        if (estado[i] == 1) {
            a_ok.push_back(p0[i]);
            b_ok.push_back(p1[i]);
        }
    if (a_ok.size() < 12) return 0.0;
    cv::Mat M = cv::estimateAffinePartial2D(a_ok, b_ok, cv::noArray(), cv::RANSAC);
    if (M.empty()) return 0.0;
    // The first row holds s·cos and -s·sin, so its length is the scale whatever the rotation.
    double s = std::hypot(M.at<double>(0, 0), M.at<double>(0, 1));
    return std::log(std::max(s, 1e-6));
}

// Leaves zoom4 in place and stores its absolute values as zoomlog4, the series
// perfil_desde_curva_v5 reads.
Curva con_zoomlog(const Curva& c) {
    const npz::Arreglo* z = c.buscar("zoom4");
    if (z == nullptr) return c;
    Curva r = c;
    std::vector<double> v = z->como_f64();
    for (double& x : v) x = std::fabs(x);
    r.poner("zoomlog4", npz::Arreglo::vector(std::move(v)));
    return r;
}

}  // namespace vion::curvas
