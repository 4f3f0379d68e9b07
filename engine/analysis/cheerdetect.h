// cheerdetect: audience reactions heard in a video's sound.
//
// Least form: the reaction score at an instant, which the highlight search adds to a frame's score.
#pragma once

#include "core/config.h"
#include "core/herramientas.h"

namespace vion::cheerdetect {

using herramientas::Valor;

// The strongest reaction covering `t` (seconds of file time), 0.0 to 1.0: each event {start, end, strength}
// covers [start - preroll, end]; before `start` its strength ramps from 0.6x to 1.0x. `events` null, not a list
// or empty: 0.0.
double reaction_score_at(const Valor* events, double t, const config::Audio& cfg = config::AUDIO);
double reaction_score_at(const Valor& events, double t, const config::Audio& cfg = config::AUDIO);

}  // namespace vion::cheerdetect
