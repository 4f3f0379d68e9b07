// The gate's settings: the run state that carries the review controls and the context of each file into the
// thresholds, the user factors of a file and the Recommended limits (the limits without any factor).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/trimming.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// Settings, user factors and per-run context
// ---------------------------------------------------------------------------------------------------------------

// The reason texts of the three movement gates, in gate order.
inline constexpr std::array<std::string_view, 3> MOVEMENT_VERDICTS = {
    "movimiento brusco", "plano de transición (la cámara viaja)", "cámara en movimiento"};
// Discard control group -> the review control that governs it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> _GRUPO_R = {{
    {"movido", "mov"}, {"desenfocado", "foc"}, {"luz", "luz"}, {"menos_interesante", "exi"}}};
// The ratio key of a control group, or nothing for a group no control brings back.
std::optional<std::string_view> grupo_r(std::string_view grupo);
// Floor of the minimum shot length of a file shorter than its moment's minimum.
inline constexpr double MIN_DUR_PISO = 0.8;


// The run state. The pipeline thread writes it between its stages and the pools it starts afterwards only read it
// (handing a task to a pool orders the writes before the reads), so no lock. Outside a build it holds the last
// build's values, or these load defaults.
struct Estado {
    // Per-build values, from the build skill and the review controls.
    double shake_factor = 1.0;
    double fac_mov = 1.0;
    double fac_foc = 1.0;
    double fac_luz = 1.0;
    double fac_exi = 1.0;
    double min_dur_base = 0.0;
    double min_score_base = trimming::MIN_SCORE;
    bool continuidad = false;
    std::optional<double> tope_cont;
    double max_clip = 0.0;  // the clip limit of a b-roll shot (max_clip_duration)

    // Per-run caches.
    PorTexto<double> file_dur;          // duration_seconds of each file
    PorTexto<std::string> con_mic;      // the text of a take's own microphone
    Textos de_grabacion;                // files whose words recordings placed to the frame heard
    Textos aplausos;                    // files with applause
    Textos habla;                       // the speech files
    PorTexto<std::int64_t> ctx_grupo;   // file -> context id
    std::map<std::int64_t, double> ctx_mindur;  // context id -> minimum shot length
    Textos sin_gente;                   // files where nobody in frame is normal
    std::map<std::int64_t, PorTexto<double>> ctx_umbral;  // context id -> CLIPINT key -> threshold
    PorTexto<double> file_motion;       // typical camera motion of a file

    // The microphone the speech rule hears a file by: its take's own microphone's text; an empty text for a file
    // whose words recordings placed to the frame heard (they are its transcript: its voice is measured there, not
    // guessed from a camera's); none otherwise.
    std::optional<std::string> microfono(const std::string& vf) const {
        if (auto it = con_mic.find(vf); it != con_mic.end()) return it->second;
        if (de_grabacion.count(vf)) return std::string();
        return std::nullopt;
    }
};
// The process's run state.
Estado& estado();

// The factory value of a CLIPINT key this module reads by name; std::out_of_range for any other name.
double clipint(std::string_view clave);

// User factors of a file (an empty `video_file` is a file no cache knows): a speech file never gets one below 1.0.
double _factor_temblor(std::string_view video_file = {});
double _fac_mov(std::string_view video_file = {});
double _fac_foc(std::string_view video_file = {});
double _fac_luz(std::string_view video_file = {});
// level1_max_shake x the shake factor of the file.
double _shake_max(std::string_view video_file = {});
// The moment's threshold of a CLIPINT key for the file, else the factory value; level1_max_shake comes scaled by the
// shake factor, every other key unscaled.
double _ctx_umbral(std::string_view video_file, std::string_view clave);
// The length cap of a growing shot ("level1_extend_max_dur") or of fused pieces ("level1_max_fusion"); nothing
// is no cap.
std::optional<double> _tope_largo(std::string_view clave);
// Whether the file is a long take: longer than level1_toma_larga.
bool _toma_larga(std::string_view video_file);
// The clip limit when the file is a long take, else nothing.
std::optional<double> _tope_toma_larga(std::string_view video_file);
// The length cap of a growing or fused shot of the file: `_tope_largo`, and where that is no cap, the clip limit for
// a long take (a tripod left running for an hour would otherwise go into the cut whole).
std::optional<double> _tope_largo_de(std::string_view video_file, std::string_view clave);
double _min_dur_de(std::string_view video_file, double m);
double _ctx_min_dur(std::string_view video_file, double base);
// a / b when b > 0, else 9.0 (only a manual choice brings the piece back).
double _div(double a, double b);

// Recommended limits: the limits without any user factor.
double _shake_rec(std::string_view video_file);
double _mov_rec(std::string_view video_file);
double _lim_temblor(std::string_view video_file, const Valor& prof);
// The scene's motion-score limit of a file and a scene type (or section); nothing, or 0, is no limit.
using LimEscena = std::function<std::optional<double>(const std::string& video_file, const std::string& tipo)>;
// The Recommended limit of the measure in the discard `x`'s exceso record.
double _limite_rec(const Valor& x, std::string_view video_file, const Valor& prof, const LimEscena& lim_escena);

}  // namespace vion::cutlist
