// Measuring a clip: the time grid, the accumulator of measures, the zoom estimate and the batches.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/curvas/curva.h"

namespace vion::curvas {

// ---------------------------------------------------------------------------------------------------------------
// Grid, accumulator and zoom

// Frame index of grid point k: (k x paso) x fps rounded to the nearest integer, ties to even.
std::int64_t indice_rejilla(std::int64_t k, double paso, double fps);
// The grid of a clip of `total` frames.
Indices rejilla(double paso, double fps, std::int64_t total);

// The per-sample measure accumulator of one measured stretch.
class Medidas {
public:
    using Listas = std::array<std::vector<double>, MEDIDAS.size()>;

    explicit Medidas(const std::vector<cv::Mat>& cola = {});

    // Adds the thumbnail of the next grid point.
    void agregar(const cv::Mat& g);

    // What `agregar` adds for a thumbnail, from the thumbnails one and LAG grid points before it (null where there
    // are none yet): a pure measure, so that the samples of one clip can be measured side by side and added in order.
    struct Fila {
        std::array<double, MEDIDAS.size()> v{};
        bool con_1 = false, con_lag = false;  // whether the measures between grid points are in
    };
    static Fila medir(const cv::Mat& g, const cv::Mat* previo, const cv::Mat* lag);
    // Adds the measures of the next grid point (its thumbnail is not kept: `cola` and `n` stay as they are).
    void poner(const Fila& f);

    Listas m;                // one list per name of MEDIDAS
    std::vector<cv::Mat> cola;  // the last thumbnails, at most LAG, oldest first
    std::int64_t n = 0;      // thumbnails seen, the carried tail included
};

// Position of a measure name in MEDIDAS; std::out_of_range for another name.
std::size_t medida(std::string_view nombre);

// Signed log scale from a to b (8-bit grey images of one size); 0.0 when there is nothing to track.
double zoomlog(const cv::Mat& a, const cv::Mat& b);
// The record with "zoomlog4" = |zoom4| added after its fields; unchanged when it has no "zoom4".
Curva con_zoomlog(const Curva& c);


// ---------------------------------------------------------------------------------------------------------------
// Measuring a clip in batches

// The measures of one span [desde, hasta) of a clip's grid.
struct Parte {
    Medidas::Listas m;
    std::int64_t hechos = 0;
    bool cortado = false;
    std::vector<cv::Mat> entrada;
    std::vector<cv::Mat> salida;
    std::optional<bool> vt;  // the file's hardware-decoder state after the span (spans only)
};

// Grid indices of a clip and the frame rate used; (empty, 30.0) when the file does not open.
std::pair<Indices, double> _indices(const std::string& video_file, double paso);
std::pair<Indices, double> _indices(const std::string& video_file, double paso, double* orientacion);
// The grid of a file whose capture reports `fps` and `cuadros` (as _indices takes them from one).
std::pair<Indices, double> _indices_de(double paso, double fps, double cuadros);
Parte _medir_tandas(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                    std::int64_t hasta);
Parte _medir_tandas_con(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                        std::int64_t hasta, cv::VideoCapture& cap);
CurvaO _curva(const std::string& video_file, double paso, double fps, const Indices& idx,
              const std::vector<Parte>& partes);
CurvaO medir_curva(const std::string& video_file, double paso = PASO);
// medir_curva with every error but a stop reported by _avisar_error and turned into none.
CurvaO _medir_seguro(const std::string& video_file, double paso = PASO);
void _avisar_error(const std::string& video_file, const std::exception& e);
double _duracion_s(const std::string& video_file);
// (every batch read without the hardware decoder, the state a whole read would end with).
std::pair<bool, std::optional<bool>> _vt_como_la_curva(const std::string& video_file, const Indices& idx,
                                                       double fps);

// A measure asked to stop (the driver's pool closing after a time-out or an error): raised at the next batch.
using Parado = pool::Parado;
// While set for the calling thread, every batch first checks the flag and raises Parado when it is on.
using pool::parar_con;

}  // namespace vion::curvas
