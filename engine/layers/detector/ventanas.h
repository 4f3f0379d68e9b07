// ventanas: the people search of one pyramid level, the windows of OpenCV's HOGDescriptor::detect to its last bits.
//
// OpenCV computes each block's histogram pixel by pixel into one small buffer, each pixel voting anew in each of
// the four blocks it lies in, and it looks each block up in a cache once per window. A block's histogram is
// separable (the block's Gaussian and the cells' interpolation are a column weight times a row weight), so here each
// gradient row is summed across once for every block column and the block rows then sum their sixteen rows, eight
// blocks side by side; the same sums in another order, so a margin may differ from OpenCV's in its last bits (under
// 1e-6 on the sample clips). The windows of a row take their blocks from a ring of block rows, sixteen windows at a
// time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "layers/detector.h"

namespace vion::detector {

// Whether `buscar_ventanas` can stand for `hog.detect` with this descriptor (block, cell and window geometry, an
// L2-Hys norm, an SVM of the descriptor's size).
bool ventanas_posibles(const cv::HOGDescriptor& hog);

// `hog.detect(img, sitios, margenes, umbral, hog.blockStride, cv::Size())`: the top-left corners of the windows
// whose SVM margin is at least `umbral`, in raster order, and their margins (to OpenCV's last bits, so a window
// within a hair of `umbral` may fall the other way). An image smaller than the window has none.
void buscar_ventanas(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Point>& sitios,
                     std::vector<double>& margenes, double umbral = 0.0);
// The same on `reducir_nivel(img, lado)`, smaller or larger than `img`, made row by row as it is searched.
void buscar_ventanas(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size lado, std::vector<cv::Point>& sitios,
                     std::vector<double>& margenes, double umbral = 0.0);

// `cv::resize(img, chica, lado, 0, 0, cv::INTER_LINEAR_EXACT)`, the same bytes (shrunk or enlarged).
void reducir_nivel(const cv::Mat& img, cv::Size lado, cv::Mat& chica);

// `hog.computeGradient(img, grad, ang, cv::Size(), cv::Size())` a row at a time: row y's magnitude pairs and bin
// pairs, the same floats and bins, column x's at a0, a1, h0, h1 [donde[x]]. `posible` says whether it can stand for it (an 8-bit colour image, nine
// unsigned bins, a machine with AVX2 and FMA, whose vector code OpenCV runs too); the image is kept, not copied.
class Gradiente {
public:
    static bool posible(const cv::HOGDescriptor& hog, const cv::Mat& img);
    static bool posible(const cv::HOGDescriptor& hog, int tipo, int ancho);
    void empezar(const cv::HOGDescriptor& hog, const cv::Mat& img);
    // The gradient of `reducir_nivel(img, lado)`, whose rows are made as they are read, never kept whole.
    void empezar(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size lado);
    void fila(int y, const int* donde, float* a0, float* a1, std::int32_t* h0, std::int32_t* h1);
    // The same with column x at [(x % 8) * qp + x / 8] (qp at least the columns / 8 rounded up).
    void fila_en_fases(int y, int qp, float* a0, float* a1, std::int32_t* h0, std::int32_t* h1);

private:
    // The border maps, table and row slots of a picture `lado` lying at `desde` in one of `entera`.
    void preparar(const cv::HOGDescriptor& hog, cv::Size entera, cv::Point desde, cv::Size lado);
    const float* plano(int y);
    cv::Mat img_;
    int ancho_ = 0, paso_ = 0;
    std::vector<int> xmap_, ymap_;
    float lut_[256] = {};
    // Input rows as three float planes (the gamma table applied, border columns in place), by row.
    std::vector<float> planos_[4];
    int de_[4] = {};
    // A level made on the way: its weights and the input rows' mix.
    bool reducida_ = false;
    std::vector<int> xs_, ys_;
    std::vector<std::uint32_t> x0_, x1_, y0_, y1_, pesos_x_;
    std::vector<std::uint16_t> t_;
    // The same eight columns at a time, where every eight output columns take their inputs within sixteen places
    // (levels from half the size to any enlargement): each group's first input place and its columns' offsets from
    // it, the input rows split into channels (the two last asked for), one channel's mix and its neighbouring pairs.
    bool en_grupos_ = false, raiz_ = false;
    int paso8_ = 0;
    std::vector<int> base_;
    std::vector<std::int32_t> desvio_;
    std::vector<std::uint8_t> canales_[2];
    int canales_de_[2] = {INT32_MIN, INT32_MIN};
    const std::uint8_t* canales(int fila, int otra);
    std::vector<std::uint16_t> mezcla_;
    std::vector<std::uint32_t> pares_;
};

// The small people's search: the smallest person sought, in pixels of the searched image (the frame, shrunk to
// LADO_HOG where larger), and the height at which the default 64x128 window holds a person (three quarters of it).
// Below that height the image is searched enlarged, in steps of PASO_AMPLIADO, up to where ALTO_MINIMO fills the
// window, each level made from the frame's own pixels; a frame shrunk for the search is enlarged no further than
// its own size (a 1080p frame searched at 1280x720: people from about 64 px of the searched image, 96 px of its own).
inline constexpr double ALTO_MINIMO = 50.0;
inline constexpr double ALTO_VENTANA = 96.0;
inline constexpr double PASO_AMPLIADO = 1.1;
// The margin of a hit on an enlarged level as a probability, fitted as the default's (bench/README.md).
inline constexpr double HOG_AMPLIADO_ESCALA = 8.47;
inline constexpr double HOG_AMPLIADO_DESPLAZAMIENTO = -11.01;
double probabilidad_hog_ampliado(double margen);

// The built-in detector's answer for `rgb` with this descriptor, over its pyramid (and its enlarged levels with
// `pequenas`): the levels searched by `buscar_ventanas`, or by OpenCV's own detect when `con_opencv` (the two give
// the same boxes, their confidences alike to the last bits; the second is kept to show it).
Detecciones predecir_hog(const cv::HOGDescriptor& hog, const cv::Mat& rgb, std::optional<double> threshold,
                         bool con_opencv, bool pequenas = false);
// The enlarged levels alone (for their calibration).
Detecciones predecir_hog_ampliado(const cv::HOGDescriptor& hog, const cv::Mat& rgb, std::optional<double> threshold,
                                  bool con_opencv);

}  // namespace vion::detector
