// Window profiles made from a curve, and completing the curves of projects analysed earlier.
#pragma once

#include "analysis/curvas/driver.h"

namespace vion::curvas {

// ---------------------------------------------------------------------------------------------------------------
// Window profiles from a curve

struct MuestrasVentana {
    // Carries the data between choosing a window's samples and building its profile. The positions
    // from puntos_v6 select one value per sample for MuestrasVentana and one per neighbouring pair
    // for ParesVentana, so the latter is one entry shorter; perfil_v6 joins both, and
    // perfil_desde_curva runs the whole path.
    std::vector<double> sharp, exposure, quemado, aplastado, bright;
};
struct ParesVentana {
    // Entry i joins samples i and i + 1. The lists must have equal length, and zoom may be signed.
    std::vector<double> dx, dy, motion, zoom;
};

std::vector<std::int64_t> puntos_v6(const std::vector<double>& idx, double fps, double start, double end);
Valor perfil_v6(double t0, double paso_par, const MuestrasVentana& muestras, const ParesVentana& pares);
Valor perfil_desde_curva(const Curva& c, double start, double end);
struct MuestrasDrone {
    // Each row is the scaled dx, dy and zoom of one pair. Row i starts at t0 + i·paso; without
    // enough samples there are no rows and t0 is the window start.
    std::vector<std::array<double, 3>> muestras;
    double t0 = 0.0;
    double paso = 0.0;
};
MuestrasDrone muestras_drone(const Curva& c, double start, double end);
Valor perfil_desde_curva_v5(const Curva& c, double start, double end);
std::optional<double> foco_persona(const Curva& c, double start, double end);


// ---------------------------------------------------------------------------------------------------------------
// Completing the curves of projects analysed earlier

bool _sin_personas(const CurvaO& c);
std::pair<std::vector<std::string>, std::vector<std::string>> _pendientes_v2(const std::string& data_folder,
                                                                             const std::vector<std::string>& videos,
                                                                             double paso, bool personas);
int faltan_v2(const std::string& data_folder, const Valor& footage_analysis, bool personas = true);
int ensure_v2(const std::string& data_folder, const std::vector<std::string>& videos, double paso,
              bool personas = true, const AlFaltar& al_faltar = {}, const std::function<void()>& al_personas = {},
              const std::function<void(std::int64_t, std::int64_t)>& progreso = {});

}  // namespace vion::curvas
