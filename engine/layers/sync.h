// sync: our own audio-alignment layer, in place of the outside module the design leaves out. It serves the camera
// clocks (event envelopes, the coarse offset between two cameras, the check of their own clocks, the fine offset
// of one window), the speech stacking and the hand-marked speeches (fine offsets of one window or of a consensus of
// windows) and the session refinement (a clip's opening audio and how alike two excerpts sound).
//
// Media problems never raise here: a missing file, a file without audio, a failed decode or silence gives
// `confianza` 0, `ok` false with a `motivo`, an empty envelope or no samples, so that one bad clip never ends the
// work of every other one.
//
// Sign of a fine offset: the sound at `t_ref` in `ref` is heard at `t_otro + offset` in `otro`; a caller that set
// `t_otro` from clocks corrects its separation by subtracting `offset`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::sync {

// Sample rate of every decoded excerpt (the in-process decoder's).
inline constexpr int SR = 16000;
// Clip envelopes: this many RMS-dB values per second, float32. Stored envelopes keep this form for good.
inline constexpr int ENVOLVENTE_HZ = 10;
// Search radius of a fine measurement, seconds.
inline constexpr double RADIO_S = 5.0;
// Start ranges closer than this count as clocks that agree (check_timestamp_reliability).
inline constexpr double MARGEN_FIABLE_S = 900.0;
// The method both fine alignments report.
inline constexpr const char* METODO_FINO = "audio_fino";

// A fine alignment: `confianza` 0 to 1 (0.5 and above accepts), `offset` in seconds (meaningful when accepted).
struct Fina {
    double confianza = 0.0;
    double offset = 0.0;
    std::string metodo = METODO_FINO;
};

// The audio envelope of one clip: ENVOLVENTE_HZ RMS-dB values per second, empty without audio.
using Envolvente = std::vector<float>;
// A source of clip envelopes by path (the envelope cache, or _envolvente_clip itself).
using FuncionClip = std::function<Envolvente(const std::string&)>;
// (clip path, start in epoch seconds on the camera's own clock), one per clip of one camera.
using Pares = std::vector<std::pair<std::string, double>>;

// One camera's clips laid on one grid of ENVOLVENTE_HZ steps at their own-clock starts: value k stands for the
// instant t0 + k / ENVOLVENTE_HZ; `mascara` is 1 where a clip was heard there. `clips` counts the clips given with
// a start time, heard or not: none means the camera had no clip to place, not that it heard nothing.
struct EnvolventeEvento {
    double t0 = 0.0;
    std::vector<float> valores;
    std::vector<std::uint8_t> mascara;
    std::size_t clips = 0;
};

// The coarse offset of two cameras: when `ok`, the seconds to add to the other camera's times to put them on the
// time camera's clock; otherwise `motivo`, a sentence for the user.
struct Desfase {
    bool ok = false;
    double offset = 0.0;
    std::string motivo;
};

struct Fiabilidad {
    bool reliable = false;
};

// The envelope of a clip's whole audio, decoded as a stream (a clip of hours costs no more memory than its
// envelope). Empty without audio or when the file cannot be read.
Envolvente _envolvente_clip(const std::string& path);

// The camera's event envelope; `clip` (default _envolvente_clip) is called once per clip, in order. A camera
// whose clips lie further apart than two days keeps the two days that hold the most audio.
EnvolventeEvento envolvente_evento(const Pares& pares, const FuncionClip& clip = {});

// The offset that makes the other camera's event envelope match the time camera's, searched over every offset
// where they share at least a stretch of sound, or only within ±desfase_max_s when given.
Desfase desfase_evento(const EnvolventeEvento& env_ref, const EnvolventeEvento& env_otro,
                       std::optional<double> desfase_max_s = std::nullopt);

// `mapa`: clip path → {type, camera_id (a label of one of the two cameras), time_source, recording_start_time}.
// Reliable when there are two cameras with start times and their start ranges overlap or lie within
// MARGEN_FIABLE_S of each other. Entries that are not maps or lack a numeric start take no part.
Fiabilidad check_timestamp_reliability(const herramientas::Valor& mapa);

// The fine offset between `dur_s` seconds of `ref` from `t_ref` and `otro` around `t_otro`, searched within
// ±radio_s, precise below one sample.
Fina sincronia_fina(const std::string& ref, double t_ref, const std::string& otro, double t_otro, double dur_s,
                    double radio_s = RADIO_S);

// The same over a common stretch of `dur` seconds (minutes of a speech): windows spread over the stretch, each
// measured finely; the confidence is the share of the stretch whose windows agree on one line of offsets, the
// offset that line's value at the stretch's start.
Fina sincronia_por_ventanas(const std::string& ref, double t_ref, const std::string& otro, double t_otro,
                            double dur);

// The first `duration_s` seconds of a clip's audio at SR; empty without audio or when it cannot be read.
std::vector<float> _extract_audio(const std::string& path, double duration_s = 60.0);

// How alike two excerpts sound by their loudness over time: (lag, similarity). `lag` is the second of `b` where
// the start of `a` is heard at the best match (negative when `a` starts later); `similarity` 0 to 1, 0 for
// silence, unrelated sound or excerpts too short to compare.
std::pair<double, double> _rms_correlate(const std::vector<float>& a, const std::vector<float>& b, int sr);

// The layer's operations as one replaceable object: callers that take "the module" take this, so that tables run
// on scripted results. `modulo()` is the layer itself.
struct Modulo {
    std::function<EnvolventeEvento(const Pares&, const FuncionClip&)> envolvente_evento;
    std::function<Desfase(const EnvolventeEvento&, const EnvolventeEvento&, std::optional<double>)> desfase_evento;
    std::function<Fiabilidad(const herramientas::Valor&)> check_timestamp_reliability;
    std::function<Fina(const std::string&, double, const std::string&, double, double, double)> sincronia_fina;
    std::function<Fina(const std::string&, double, const std::string&, double, double)> sincronia_por_ventanas;
    std::function<Envolvente(const std::string&)> _envolvente_clip;
    std::function<std::vector<float>(const std::string&, double)> _extract_audio;
    std::function<std::pair<double, double>(const std::vector<float>&, const std::vector<float>&, int)> _rms_correlate;
};
const Modulo& modulo();

}  // namespace vion::sync
