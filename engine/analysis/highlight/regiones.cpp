// Frame score, region records and the highlight regions of one scene.
#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/cheerdetect.h"
#include "core/config.h"
#include "analysis/highlight.h"

namespace vion::highlight {

using herramientas::redondear;

namespace {

// The list must not be empty: the division would be 0/0. Callers check first or rely on the
// contract of _make_region.
double media(const std::vector<double>& xs) {
    double s = 0.0;
    for (double x : xs) s += x;
    return s / static_cast<double>(xs.size());
}

}  // namespace

// Weighs separate credits for faces, motion, focus and steadiness, subtracts a penalty for bad
// light and adds the audio bonus. One face, motion 10, sharpness 50, brightness 100 and no audio
// give 0.175 + 0.25 + 0.105 + 0.25 = 0.78. Without the face it is 0.605, under
// HIGHLIGHT_MIN_SCORE.
double _score_frame(double blur_val, double face_count, double motion_val, double prev_motion_val,
                    double brightness, double audio_score) {
    const double m = motion_val, b = blur_val, L = brightness;
    // One face gives 0.5 and two give full credit; more add nothing.
    const double face_score = std::min(face_count / 2.0, 1.0);
    double smooth_score;
    if (m >= 3.0 && m <= 30.0) {
        smooth_score = 1.0;
    } else if (m > 30.0 && m <= 50.0) {
        // Falls in a straight line from 1 at motion 30 to 0 at 50; motion 40 gives 0.5.
        smooth_score = std::max(0.0, 1.0 - (m - 30.0) / 20.0);
    } else if (m >= 1.0 && m < 3.0) {
        smooth_score = 0.6;
    } else if (m < 1.0) {
        // A nearly motionless picture keeps a little credit, whereas motion above 50 gets none.
        smooth_score = 0.3;
    } else {
        smooth_score = 0.0;
    }
    double focus_score = 0.0;
    if (b >= 2 * BLUR_THRESHOLD_WARN) {
        focus_score = 1.0;
    } else if (b >= BLUR_THRESHOLD_WARN) {
        focus_score = 0.7;
    } else if (b >= BLUR_THRESHOLD_REJECT) {
        focus_score = 0.3;
    }
    double action_score = 0.5;
    // A negative previous motion means there is none to compare, and the neutral 0.5 stays.
    // Otherwise motion 20 after 14 gives 6 / 15 = 0.4. The action weight is 0, so this term does
    // not change the score at present.
    if (prev_motion_val >= 0) {
        const double delta = std::fabs(m - prev_motion_val);
        action_score = (m >= 5.0 && m <= 45.0 && delta >= 2.0) ? std::min(delta / 15.0, 1.0) : 0.3;
    }
    double no_shake_score = 0.0;
    if (m <= STABLE_FRAME_THRESHOLD) {
        no_shake_score = 1.0;
    } else if (m <= 1.5 * STABLE_FRAME_THRESHOLD) {
        no_shake_score = 0.5;
    }
    double penalty = 0.0;
    // The extreme limits are tested first; a level of 10 also meets the milder condition and would
    // otherwise lose only 0.1.
    if (L < 20 || L > 240) {
        penalty = 0.3;
    } else if (L < 40 || L > 220) {
        penalty = 0.1;
    }
    // The weights add up to 1, so before the penalty and the bonus the sum stays between 0 and 1.
    const Pesos& w = HIGHLIGHT_WEIGHTS;
    double composite = w.faces * face_score;
    composite += w.smooth_motion * smooth_score;
    composite += w.focus * focus_score;
    composite += w.action * action_score;
    composite += w.no_shake * no_shake_score;
    composite -= penalty;
    // A reaction lifts a frame on top of its technical score; it never replaces it.
    composite += config::AUDIO.highlight_bonus * audio_score;
    // Clamped after the bonus, so a reaction cannot push a score above 1 nor a penalty take it
    // below 0.
    return redondear(std::max(std::min(composite, 1.0), 0.0), 3);
}

// Reduces the samples of a region to averages and builds the reason text from them. The thresholds
// use the rounded averages, so a mean score of 0.6996 becomes 0.7 and counts as "alta calidad".
Valor _make_region(double start, double end, const std::vector<double>& scores,
                   const std::vector<double>& face_counts, const std::vector<double>& motions,
                   const std::vector<double>* audios, std::optional<double> audio_peak_t) {
    const double avg_score = redondear(media(scores), 3);
    const double avg_faces = redondear(media(face_counts), 2);
    const double avg_motion = motions.empty() ? 0.0 : redondear(media(motions), 1);
    double max_audio = 0.0;
    std::size_t i_max = 0;
    const bool con_audio = audios != nullptr && !audios->empty();
    if (con_audio) {
        for (std::size_t i = 1; i < audios->size(); ++i) {
            // The strict comparison keeps the first of several equal peaks.
            if ((*audios)[i] > (*audios)[i_max]) i_max = i;
        }
        max_audio = redondear((*audios)[i_max], 3);
    }
    std::optional<double> pico = audio_peak_t;
    // A peak time given by the caller wins. Otherwise it is estimated from the sample's position:
    // in a region 10-20 with five samples and the maximum at index 1, it is 10 + 10 * 1 / 4 =
    // 12.5. Two samples are needed, or the divisor would be 0.
    if (max_audio > 0.0 && !pico && audios->size() > 1) {
        // The samples are taken as evenly spread over the region.
        pico = start + (end - start) * static_cast<double>(i_max) / static_cast<double>(audios->size() - 1);
    }
    std::vector<std::string> razones;
    if (max_audio >= 0.2) razones.emplace_back("reacción del público");
    if (avg_faces >= 0.5) razones.emplace_back("caras visibles");
    // Average motion above 30 adds no phrase, so a restless region is described by its other
    // qualities.
    if (avg_motion >= 3.0 && avg_motion <= 30.0) {
        razones.emplace_back("movimiento suave");
    } else if (avg_motion < 3.0) {
        razones.emplace_back("plano estático");
    }
    if (avg_score >= 0.7) {
        razones.emplace_back("alta calidad");
    } else if (avg_score >= 0.55) {
        razones.emplace_back("buena composición");
    }
    std::string razon;
    for (std::size_t i = 0; i < razones.size(); ++i) {
        if (i) razon += ", ";
        razon += razones[i];
    }
    if (razon.empty()) razon = "segmento usable";
    Valor r = Valor::mapa({{"start", redondear(std::max(0.0, start), 3)},
                           {"end", redondear(end, 3)},
                           {"score", avg_score},
                           {"avg_faces", avg_faces},
                           {"avg_motion", avg_motion},
                           {"reason", razon}});
    // Tested on the rounded value: a reaction too weak to survive three decimals leaves no audio
    // fields.
    if (max_audio > 0.0) {
        r.poner("audio_reaction", max_audio);
        if (pico) r.poner("audio_peak_t", redondear(*pico, 3));
    }
    return r;
}

// Scores every sample, turns runs of good samples into stretches, joins close ones, trims shaky
// edges and records what is still long enough. Samples must come in time order, because runs, gaps
// and trims all follow it.
Valor _compute_highlight_regions(const std::vector<FrameSample>& frame_samples, double /*start_sec*/,
                                 double end_sec, const std::vector<Zona>* dead_zones, const Valor* audio_events,
                                 Valor* serie_out) {
    Valor regiones = Valor::lista();
    if (frame_samples.empty()) return regiones;
    const bool hay_audio = audio_events != nullptr && audio_events->es_lista() && !audio_events->vacio();
    auto en_zona_muerta = [&](double t) {
        if (dead_zones == nullptr) return false;
        for (const auto& [zs, ze] : *dead_zones) {
            // Both ends belong to the zone.
            if (zs <= t && t <= ze) return true;
        }
        return false;
    };

    struct Puntuada {
        double t, score, caras, motion, audio;
    };
    std::vector<Puntuada> muestras;
    muestras.reserve(frame_samples.size());
    // Negative marks the first sample as having no predecessor, as _score_frame expects.
    double prev_motion = -1.0;
    for (const FrameSample& s : frame_samples) {
        const double audio = hay_audio ? cheerdetect::reaction_score_at(audio_events, s.t) : 0.0;
        const double score = en_zona_muerta(s.t)
                                 ? 0.0
                                 : _score_frame(s.blur, static_cast<double>(s.face_count), s.motion, prev_motion,
                                                s.brightness, audio);
        muestras.push_back({s.t, score, static_cast<double>(s.face_count), s.motion, audio});
        // The row is written for every sample, even in a dead zone or when no region results.
        if (serie_out != nullptr) {
            serie_out->agregar(Valor::lista({redondear(s.t, 2), score, s.face_count, redondear(s.blur, 1),
                                             redondear(s.motion, 1)}));
        }
        // Updated for dead-zone samples as well, so the first frame after a zone is compared with
        // its real predecessor.
        prev_motion = s.motion;
    }

    std::vector<Zona> tramos;
    std::optional<double> abierto;
    // Must be called with abierto set. A run opened at 4.0 and closed at 4.8 lasts under
    // HIGHLIGHT_MIN_SECONDS and is dropped.
    auto cerrar = [&](double fin) {
        if (fin - *abierto >= HIGHLIGHT_MIN_SECONDS) {
            tramos.emplace_back(redondear(std::max(0.0, *abierto), 3), redondear(fin, 3));
        }
        abierto.reset();
    };
    for (const Puntuada& m : muestras) {
        if (m.score >= HIGHLIGHT_MIN_SCORE) {
            if (!abierto) abierto = m.t;
        } else if (abierto) {
            // The run ends at the time of the first weak sample, not of the last good one.
            cerrar(m.t);
        }
    }
    // A run still good at the last sample extends to the end of the scene.
    if (abierto) cerrar(end_sec);
    if (tramos.empty()) return regiones;

    std::vector<Zona> unidos;
    for (const Zona& z : tramos) {
        // Short runs are already gone, so two brief ones never join into a valid stretch. 2.0-4.0
        // and 4.5-6.0 are 0.5 apart and become 2.0-6.0; weak samples in the gap then count in the
        // region's averages.
        if (!unidos.empty() && z.first - unidos.back().second <= HIGHLIGHT_MERGE_GAP) {
            unidos.back().second = z.second;
        } else {
            unidos.push_back(z);
        }
    }

    // Returns false when no sample falls in the interval, leaving the output untouched; an edge
    // without samples is therefore not trimmed.
    auto media_mov = [&](double a, double b, double* out) {
        double suma = 0.0;
        int n = 0;
        for (const Puntuada& m : muestras) {
            if (a <= m.t && m.t <= b) {
                suma += m.motion;
                ++n;
            }
        }
        if (n == 0) return false;
        *out = suma / n;
        return true;
    };
    // s and e are copies, so trimming an edge does not alter unidos.
    for (auto [s, e] : unidos) {
        double mm = 0.0;
        // A shaky edge starts or ends where the picture calms down.
        if (media_mov(s, s + MOTION_TRIM_WINDOW, &mm) && mm > MOTION_TRIM_THRESHOLD) {
            // Moves the start to the first calm sample. The search is not limited by e: if it
            // passes the end, the length check below discards the region. Without a calm sample
            // the edge stays.
            for (const Puntuada& m : muestras) {
                if (m.t >= s && m.motion <= MOTION_TRIM_THRESHOLD) {
                    s = m.t;
                    break;
                }
            }
        }
        if (media_mov(e - MOTION_TRIM_WINDOW, e, &mm) && mm > MOTION_TRIM_THRESHOLD) {
            // Searched backwards, to give up as little of the end as possible.
            for (auto it = muestras.rbegin(); it != muestras.rend(); ++it) {
                if (it->t <= e && it->motion <= MOTION_TRIM_THRESHOLD) {
                    e = it->t;
                    break;
                }
            }
        }
        // Checked again because trimming may have shortened the stretch: 5.0-6.5 with its start
        // moved to 5.8 leaves 0.7 s and is dropped.
        if (e - s < HIGHLIGHT_MIN_SECONDS) continue;
        std::vector<double> scores, caras, movs, audios;
        for (const Puntuada& m : muestras) {
            if (s <= m.t && m.t <= e) {
                scores.push_back(m.score);
                caras.push_back(m.caras);
                movs.push_back(m.motion);
                audios.push_back(m.audio);
            }
        }
        // _make_region divides by the number of samples, so a stretch without any must not reach
        // it.
        if (scores.empty()) continue;
        regiones.agregar(_make_region(s, e, scores, caras, movs, &audios));
    }
    return regiones;
}

}  // namespace vion::highlight
