// cortes: our scene-cut detector of the content-difference kind. Each frame is scaled to 256 pixels wide by area
// averaging (a frame already 256 wide, as the single read delivers it, is taken as it is), turned into HSV, and
// compared with the previous frame: the mean absolute difference of hue, saturation and value, averaged over the
// three. A cut is placed at a frame whose value reaches the threshold once at least `min_escena` frames have
// passed since the previous cut (or since the first frame).
//
// Positions are frame numbers turned into seconds at the reader's frame rate; k cuts give k + 1 scenes from
// frame 0 to the end of the read, no cut gives an empty list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vion::cortes {

// Width the detector compares frames at.
inline constexpr int ANCHO = 256;
// Least frames between two cuts (and between the first frame and the first cut).
inline constexpr int MIN_ESCENA = 15;

// "HH:MM:SS.mmm" of a time in seconds: whole hours, whole minutes of the rest, and the seconds left with three
// decimals zero-padded to six characters, written in the C locale (3725.25 gives "01:02:05.250").
std::string codigo_tiempo(double segundos);

// A position of the read: a frame number at a frame rate.
struct Posicion {
    std::int64_t cuadro = 0;
    double fps = 25.0;
    double segundos() const { return fps > 0 ? static_cast<double>(cuadro) / fps : 0.0; }
    std::string texto() const { return codigo_tiempo(segundos()); }
    bool operator==(const Posicion&) const = default;
};
struct Escena {
    Posicion inicio;
    Posicion fin;
    bool operator==(const Escena&) const = default;
};

// What one read gives: a frame, the end of the file, or a frame that did not decode.
enum class Estado { cuadro, fin, fallo };
struct Leido {
    Estado estado = Estado::fin;
    cv::Mat imagen;  // 8-bit BGR when estado is cuadro
};
// A reader: frames strictly in order, no seeking.
using Fuente = std::function<Leido()>;
// Called at every cut with the frame where the new scene starts and its number (from 0).
using AlCortar = std::function<void(const cv::Mat& cuadro, std::int64_t n)>;

// The frame as the detector compares it: 256 pixels wide (area averaging), HSV.
cv::Mat preparar(const cv::Mat& bgr);
// The content value of two prepared frames of one size: the mean of the three channel means of |a - b|.
double valor(const cv::Mat& hsv_a, const cv::Mat& hsv_b);

class DetectorContenido {
public:
    explicit DetectorContenido(double umbral, int min_escena = MIN_ESCENA);

    // Takes frame `n` (numbers must grow by one from 0); true when a cut is placed at it.
    bool procesar(const cv::Mat& bgr, std::int64_t n);
    // The cuts placed so far, in order.
    const std::vector<std::int64_t>& cortes() const { return cortes_; }
    // The value of the last frame compared (none before the second frame).
    std::optional<double> ultimo_valor() const { return ultimo_; }
    double umbral() const { return umbral_; }

private:
    double umbral_;
    int min_escena_;
    cv::Mat previo_;
    std::optional<std::int64_t> referencia_;  // the previous cut, or the first frame
    std::optional<double> ultimo_;
    std::vector<std::int64_t> cortes_;
};

// Runs the detector over every frame of `fuente` until the end (a frame that did not decode also ends the read);
// the scenes between the cuts at `fps` (25 when not positive). `al_cortar` may be empty.
std::vector<Escena> detectar(const Fuente& fuente, double fps, DetectorContenido& detector,
                             const AlCortar& al_cortar = {});

}  // namespace vion::cortes
