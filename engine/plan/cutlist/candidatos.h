// The run's scoring, measuring, trimming and joining of candidate scenes, and the per-context thresholds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan/cutlist/escenas.h"
#include "plan/cutlist/orden.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// The run: scoring, measuring, trimming, joining
// ---------------------------------------------------------------------------------------------------------------

// The run's values that scoring reads, fixed before its pool starts (the module tables are read from `estado()`).
struct ValoresCandidato {
    const Valor& footage_analysis;
    const Valor& transcripts;
    const Valor& skill;
    const Textos& demoted;
    const Textos& confirmed;
    const Textos& narrative_ex;
    const PorTexto<double>& file_voice;
    bool transcription_ran = false;
    double min_dur = 0.0, min_score = 0.0, min_score_habla = 0.0;
    double motion_reject = 0.0, speech_reject = 0.0, mr_base = 0.0;
    const Valor& cam_grupo;            // file -> camera group key
    const Valor& motion_reject_grupo;  // group -> motion bar after the review controls
    const Valor& motion_reject_base;   // group -> motion bar of the style's own skill
    bool discurso_oscuro = true;       // a dark speech scene may count as good
    // The scene motion limit the review reasons use: the narrative bar, else the group's base bar.
    double lim_escena(const std::string& video_file, const std::string& tipo) const;
};
// The motion bar of a scene of `section` in the file.
double _barra_movimiento(const ValoresCandidato& v, const std::string& video_file, const std::string& section);
// (discards, clip): one discard and no clip, or a clip and no discard.
using ResultadoCandidato = std::pair<Valor, std::optional<Valor>>;
// Scores and delimits one candidate scene. Catches nothing; safe on several threads.
ResultadoCandidato _candidato(const ValoresCandidato& v, const EntradaPool& item);
// Trims one chosen clip (changed in place) against its windows' measured quality: (discards, falls).
std::pair<Valor, bool> _calidad_clip(Valor& clip, double min_dur);
// The joining step's window test: the window's profile passes the gate.
bool ventana_ok(const std::string& video_file, double start, double end);
// The chronological keys of a chosen clip and of a timeline row.
ClaveTimeline _clave_cronologica(const Valor& clip, const Valor& footage_analysis);
ClaveTimeline _clave_fila(const Fila& fila, const Valor& footage_analysis);
// The `[TIMELINE ORDER]` listing of the cut's pieces, one line each, in the order given.
std::vector<std::string> _lineas_orden(const Valor& all_selected, const Valor& footage_analysis);
// The per-file median of the windows' `motion_med` over the clips that are neither photos nor speeches.
PorTexto<double> _movimiento_por_archivo(const Valor& all_selected);
// `_CTX_UMBRAL` from the windows' shake and brightness per context and `mov` (context -> motion percentile),
// with the two report lines (none when nothing was loosened).
std::pair<std::map<std::int64_t, PorTexto<double>>, std::vector<std::string>>
_umbrales_contexto(const Valor& all_selected, const std::map<std::int64_t, double>& mov);
// "detail: count" joined by ", ", most frequent first, ties in order of first appearance.
std::string _recuento(const std::vector<std::string>& detalles);

}  // namespace vion::cutlist
