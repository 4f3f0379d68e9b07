// contexto: thresholds adapted to the moment and to camera groups.
//
// An event has calm stretches and wild ones, so limits calibrated for one fail in the other. The context of a
// moment comes from the material itself: camera groups (the camera model plus how the camera folder moves), the
// neighbours of every file in event time, and from them the percentiles that loosen the limits there. The context
// may loosen a limit, never tighten it, and every adapted limit has a hard cap. Pure computations over the footage
// analysis: nothing here reads a file or changes its inputs, except the `fuente` map a caller hands in to be filled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/herramientas.h"

namespace vion::contexto {

using herramientas::Valor;

// Neighbours on each side of a file in event time.
inline constexpr int VECINOS = 3;
// How far over the stillest folder of a camera group a folder's median motion may reach and still join it.
inline constexpr double PROPORCION_MONTAJE = 1.25;
// Encoders that name software, not a camera (lower-case prefixes).
inline constexpr std::array<std::string_view, 8> _ENCODER_GENERICO = {"lavf",  "lavc",  "avc coding", "x264",
                                                                       "x265",  "h.264", "h.265",      "hevc"};
// Whether `min_dur` may shorten shots: VION_PLANOS_CORTOS exactly "1" when the engine loads.
extern const bool MIN_DUR_ADAPTATIVO;
// 75th percentile of scene motion above which a moment is a party moment, and where the shortening ends.
inline constexpr double MOVIDO_DESDE = 11.0;
inline constexpr double MOVIDO_HASTA = 20.0;
// Hard caps of the thresholds `thresholds` adapts; its keys are exactly those thresholds.
inline constexpr config::Tabla<double, 1> TOPES{{{{"level1_max_shake", 25.0}}}};
// Hard cap of the variable-light limit.
inline constexpr double TOPE_LUZ = 67.5;
// A camera group whose share of scenes with people is below this is one without people (a drone).
inline constexpr double SIN_GENTE_HASTA = 0.25;
// Share of a camera group's scenes the person detector must have measured before its verdicts count there.
inline constexpr double COBERTURA_RFDETR = 0.8;

// Camera groups and neighbourhoods

// The camera model a tag map names ("Apple iPhone 13", "GoPro HERO9", "Sony XAVC", an encoder's own name), or the
// empty text. `tags` null counts as empty.
std::string modelo_camara(const Valor& tags);
// The median; 0.0 for no values.
double _mediana(std::vector<double> vals);
// {path: camera group} ("<model>#<n>") for every entry of the footage analysis: videos first, then the photos,
// each put in the group of the video nearest in recording time.
Valor grupos_camara(const Valor& footage_analysis);
// {path: context id}: consecutive ids in event time within a camera group, a jump of 2 × VECINOS + 1 between
// groups so that no neighbourhood reaches into another group.
Valor group_files(const Valor& footage_analysis);
// The context ids within VECINOS of `g` that some file of `grupos` ({path: context id}) holds, ascending.
std::vector<std::int64_t> vecindario(const Valor& grupos, std::int64_t g);

// Thresholds of a moment

// The element at q × (n − 1) (truncated) of the sorted values, no interpolation; 0.0 for no values.
double pct(std::vector<double> vals, double q);
// {context id: 75th percentile of the scene motion of its neighbourhood}; `grupos` is {path: context id}.
std::map<std::int64_t, double> group_motion(const Valor& footage_analysis, const Valor& grupos);
// The minimum shot duration of a moment: `base`, shortened toward 1.0 s in a party moment when
// MIN_DUR_ADAPTATIVO is on; 2 decimals.
double min_dur(double base, double motion_p75);
// {key of TOPES: limit}: the measured 75th percentile within the factory value of `clipint` (the CLIPINT table)
// and the cap.
Valor thresholds(double shake_p75, const Valor& clipint);
// The variable-light limit of a moment: raised in a party moment toward the measured percentile, up to TOPE_LUZ,
// unless the light criterion is off.
double luz(double bright_p75, double motion_p75, double base);
// {camera group: scene-motion pre-filter threshold} from each group's own median; `grupos` is {path: camera group}.
Valor umbral_movimiento(const Valor& footage_analysis, const Valor& grupos, double motion_reject, double rel);

// What the person detector already knows of a stretch of a file: true when it saw a prominent person there,
// false when it measured and saw none, no value when it has no measure.
using PersonaMedida = std::function<std::optional<bool>(const std::string& file, double start, double end)>;
// The camera groups where nobody in frame is normal. The detector's verdicts count for a group only when they
// cover COBERTURA_RFDETR of its scenes; `fuente`, when given, gets {camera group: "rfdetr" or "haar"}.
std::set<std::string> grupos_sin_gente(const Valor& footage_analysis, const Valor& grupos,
                                       const PersonaMedida& persona = {}, Valor* fuente = nullptr);

}  // namespace vion::contexto
