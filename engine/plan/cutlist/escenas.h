// The scene pool: joining narrative and short scenes, invisible cuts between near shots of one file, short takes
// kept whole and the last chance of a take that gave no shot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plan/cutlist/tipos.h"
#include "plan/cutlist/umbrales.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// Scene merging and take coverage
// ---------------------------------------------------------------------------------------------------------------

// A scene pool entry: (video path, scene map, the file's transcript record or an empty map).
using EntradaPool = std::tuple<std::string, Valor, Valor>;
using PoolEscenas = std::vector<EntradaPool>;
// Runs of narrative scenes of one file within max_gap of each other become one scene; the pool comes back grouped
// by file, each file in start order (a demoted file's entries as they were).
PoolEscenas _merge_narrative_scenes(const PoolEscenas& scenes_pool, const Textos& narrative_types,
                                    double max_gap = 0.5, const Textos& demoted = {});
// Contiguous scenes of one file joined from a short one until their durations reach the file's minimum.
PoolEscenas _merge_short_scenes(const PoolEscenas& scenes_pool, double min_dur, double max_gap = 0.5);
// The joined scene of consecutive scenes of one file (at least one), a new map.
Valor _escena_unida(const std::vector<Valor>& scenes);
// Invisible cuts. The rows of each file, files in the pipeline's order (each file's list is re-ordered in place).
using FilasPorArchivo = std::vector<std::pair<std::string, std::vector<Fila>>>;
// Whether a window (video file, start, end) passes the quality gate.
using VentanaOk = std::function<bool(const std::string& video_file, double start, double end)>;
struct Cortes {
    std::int64_t fundidos = 0, separados = 0, recortados = 0, no_pudo = 0;
};
// Whether the gap between two shots is bad by a wide margin (judged alone, with widened limits).
bool _medio_inaceptable(const std::string& video_file, double desde, double hasta);
// Whether every stretch of at most `paso` seconds of the gap passes the gate.
bool _hueco_limpio(const std::string& video_file, double desde, double hasta, double paso = 2.0);
// One file's pairs of near shots fused, pulled apart by the second's start or the first's tail, or left.
Cortes _un_archivo(std::vector<Fila>& items, double min_dur, double max_fusion, const VentanaOk& ventana_ok = {});
// Every file on the pool, one task each: {fundidos, separados, recortados, no_pudo}. `max_fusion` infinite: no cap.
Valor _cortes_invisibles(FilasPorArchivo& por_archivo, double min_dur, double max_fusion,
                         const VentanaOk& ventana_ok = {});
// A shot of another camera put between two rows of one file that make an invisible cut, within max_desvio_s of
// real time and the 12 rows after the pair: the rows to use from now on and how many cuts were covered.
std::pair<std::vector<Fila>, std::int64_t> _tapar_cortes_invisibles(const std::vector<Fila>& filas,
                                                                    const Valor& footage_analysis,
                                                                    double max_desvio_s = 15.0);
// Whether a take is clean from end to end: its worst sharpness sample near its median, its worst shake within the
// file's limit.
bool _toma_limpia(const Valor& prof, const std::string& video_file);
// The window check of a short take: a profile that passes the whole gate and is clean from end to end.
bool _ventana_toma(const std::string& video_file, double start, double end);
// A take (file) longer than its minimum and at most max_dur s, of usable contiguous scenes, whose whole span passes
// `ventana_ok` becomes one scene marked `_toma_entera`; the checks run on the pool, any failure raised after all.
PoolEscenas _tomas_cortas_enteras(const PoolEscenas& scenes_pool, double min_dur, double max_dur,
                                  const VentanaOk& ventana_ok, double max_gap = 0.5);
// The takes that gave not one shot, each with its best stretch of at most max_b s when it is sharp and steady
// enough and at least the file's minimum shot (`_ctx_min_dur` of min_dur) long: the rescued clip records, in footage
// order (nothing is changed).
Valor _ultima_oportunidad(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards,
                          double max_b, double min_dur = MIN_DUR_PISO);

}  // namespace vion::cutlist
