// The measuring driver: the curves of many clips on processes or a pool, long clips in spans.
#pragma once

#include "analysis/curvas/en_pasada.h"

namespace vion::curvas {

// ---------------------------------------------------------------------------------------------------------------
// Measuring driver and long clips in spans

using AlMedir = std::function<void(const std::string& video, const Curva& curva)>;
using AlFaltar = std::function<void(int faltan)>;
// Single-read measurers by video path, in the caller's order.
using Ya = std::vector<std::pair<std::string, const EnLaPasada*>>;

struct OpcionesCurvas {
    std::optional<int> workers;  // none or 0: config::trabajadores_video()
    double paso = PASO;
    AlMedir al_medir;
    AlFaltar al_faltar;
    Ya ya;
    bool v2 = false;
    std::optional<std::string> vista;
};

// Makes sure every video has a stored curve for the step; returns the curves delivered by this call.
int ensure_curvas(const std::string& data_folder, const std::vector<std::string>& video_files,
                  const OpcionesCurvas& opciones = {});
bool _falta(const CurvaO& c, bool v2);
double limite_curvas(const std::vector<std::string>& video_files, int workers);
// Worker initialiser of the curve pool (and of the focus pool): the profile workers' one, then the decoder share
// and the people-view setting.
void _iniciar_proceso(const std::vector<std::pair<std::string, int>>& rotaciones, int lecturas,
                      const std::optional<Vista>& vista = std::nullopt);
bool _largo(const std::string& video_file, double paso);
// Where the missing curves are measured: the calling thread, one pool task per clip, or spans on the pool.
enum class Estrategia { proceso, pool, tramos };
Estrategia _estrategia(int n, const std::vector<std::string>& faltan, double paso);
// Grid points per span after the first: about three spans per worker over `tandas` batches, at least 8 batches.
std::int64_t _largo_tramo(std::int64_t tandas, int n);

// The thumbnails a span read again before its start differ from the end of the span before it.
class Distinto : public std::runtime_error {
public:
    Distinto() : std::runtime_error("las miniaturas del borde no coinciden") {}
};
// A wait for a pool result ran out of time; the pool's workers could not run (their initialiser failed).
using TiempoAgotado = pool::TiempoAgotado;
using PoolRoto = pool::PoolRoto;

Parte _tramo(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
             std::int64_t hasta, std::optional<bool> vt);

namespace detail {
using Cola = pool::Cola;
}
// The spans of the videos measured on the pool; pairs come out one per video, in order.
class Repartidas {
public:
    Repartidas(detail::Cola& ex, std::vector<std::string> videos, double paso, int n, double limite,
               std::optional<bool> solo = std::nullopt);
    ~Repartidas();
    // The next pair; none when every video was given.
    std::optional<std::pair<std::string, CurvaO>> siguiente();
    // The span bounds chosen for each video (after the first pair was asked), for checks.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> cortes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vion::curvas
