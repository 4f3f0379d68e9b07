// Curves measured on the single read pass of the analysis.
#pragma once

#include "analysis/curvas/medicion.h"
#include "analysis/pasada.h"

namespace vion::curvas {

// ---------------------------------------------------------------------------------------------------------------
// Curves from the single read pass

class EnLaPasada {
public:
    // `captura`: the rate, frame count and turn a capture of the file reports, when the caller has them (the
    // single read works them out from its own open), instead of opening one here.
    EnLaPasada(const std::string& video_file, double paso, int rotacion, bool confiar = false,
               const std::optional<std::string>& personas = std::nullopt,
               const std::optional<pasada::ComoCaptura>& captura = std::nullopt);
    ~EnLaPasada();
    EnLaPasada(const EnLaPasada&) = delete;
    EnLaPasada& operator=(const EnLaPasada&) = delete;

    // The next decoded frame in decode order, its position in ms, and (single read) its upright grey
    // thumbnail and its 640-px view; empty Mats stand for none. The grid frames' measures are taken on the read
    // pass's shared workers, side by side, and so are their people views, so that the read
    // does not wait for them.
    void cuadro(const cv::Mat& frame, double pos_msec, const cv::Mat& gris = cv::Mat(),
                const cv::Mat& vista = cv::Mat());
    // The same with the view made later, off the calling thread, and only when it is used: `vista` may be empty,
    // and it is called once at most, on another thread.
    void cuadro(const cv::Mat& frame, double pos_msec, const cv::Mat& gris, std::function<cv::Mat()> vista);
    // Whether the next frame's view would be used (a grid second's people view): the caller need not make it
    // otherwise.
    bool quiere_vista() const;
    // Waits until every grid frame handed over is measured and its view written (volcado and curva wait too).
    void esperar() const;
    // The read reached the end of the file after `cuadros` frames: the grid points past them are none the file
    // holds (its container counted more frames than it has), so the curve is whole without them.
    void fin_de_archivo(std::int64_t cuadros);
    // The read is over: waits for what it handed over, then lets go of what only the read needs (the last
    // thumbnails the next samples are measured against, the view test). The curve is kept for the later
    // stages, once per clip: a big event keeps thousands of them.
    void terminar();
    npz::Entradas volcado() const;
    // None when the dump belongs to another curve version; std::out_of_range for a missing entry.
    static std::unique_ptr<EnLaPasada> de_volcado(const std::string& video_file, const npz::Entradas& z);
    CurvaO curva() const;

    std::string v;
    double paso = PASO;
    int rot = 0;
    // The clip's view folder for the people stage; views are written by that stage's module.
    std::optional<std::string> personas;
    int cada = 1;
    Indices idx;
    double fps = 30.0;
    Medidas med;
    std::int64_t sig = 0;
    std::int64_t n = 0;
    bool confiar = false;
    std::optional<std::vector<double>> voz;
    // Whether the people stage will surely measure the view of sample k: such a view is measured as soon as it is
    // written (`_adelantar_vista`). Unset: none is.
    std::function<bool(std::int64_t)> adelantar;
    bool ok = false;
    std::optional<bool> vt;

private:
    EnLaPasada() = default;
    struct Cola;
    std::shared_ptr<Cola> cola_;
    bool fallida_ = false;  // a measure failed, kept when the read's queue goes (terminar)
};

}  // namespace vion::curvas
