// Scoring and delimiting one candidate scene: the motion bar, dark speech, the pre-filter, the score gate and the
// five delimiting rules, then the clip record. Runs on the scoring pool's threads: it only reads the run's values
// and the module tables, and builds new records.
#include <algorithm>
#include <optional>
#include <string>

#include "analysis/highlight.h"
#include "analysis/scoring.h"
#include "analysis/trimming.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// The default d stands in when the key gives no number, so an incomplete scene record does not
// stop the scoring.
double num_o(const Valor& m, std::string_view k, double d) { return m.obtener(k).numero_o(d); }

// The first `n` code points of a UTF-8 text.
std::string primeros(const std::string& s, std::size_t n) {
    // Steps over whole characters by their lead byte, so the cut cannot fall inside one: "año"
    // with n = 2 takes 1 + 2 bytes and returns "añ".
    std::size_t i = 0, cuenta = 0;
    while (i < s.size() && cuenta < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // 0xC3 >> 5 is 0x6, hence 2 bytes. A byte that fits no lead pattern counts as 1, which
        // keeps the loop moving on malformed text.
        std::size_t largo = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // The min holds the index inside the string when the last sequence is cut short.
        i = std::min(s.size(), i + largo);
        ++cuenta;
    }
    return s.substr(0, i);
}

// The ends are rounded to 3 decimals here, so code that reads them back from the piece gets the
// rounded values. The score starts as null.
Valor pieza(double a, double b, std::string_view reason) {
    return Valor::mapa({{"start", redondear(a, 3)}, {"end", redondear(b, 3)}, {"score", Valor()}, {"reason", reason}});
}

// The group entry of a per-group table for the file, when the file has a group and the group an entry.
std::optional<double> de_grupo(const Valor& cam_grupo, const Valor& tabla, const std::string& vf) {
    // A file without a group, a group that is not text and an entry that is not a number all give
    // nullopt, so callers choose their fallback with value_or.
    const Valor* g = cam_grupo.buscar(vf);
    if (!g) return std::nullopt;
    const Valor* v = g->es_texto() ? tabla.buscar(g->como_texto()) : nullptr;
    if (!v || !v->es_numero()) return std::nullopt;
    return v->como_real();
}

}  // namespace

// Narrative sections of a file that is not demoted take speech_reject and skip the tables.
// Otherwise the group's bar applies, or the run's when the group has none. For files in the speech
// set the base bar is a floor: a group bar of 40 with a base of 55 gives 55, while 60 stays 60.
double _barra_movimiento(const ValoresCandidato& v, const std::string& vf, const std::string& section) {
    const bool narrativo = v.narrative_ex.contains(section) && !v.demoted.contains(vf);
    if (narrativo) return v.speech_reject;
    double barra = de_grupo(v.cam_grupo, v.motion_reject_grupo, vf).value_or(v.motion_reject);
    if (estado().habla.contains(vf))
        barra = std::max(barra, de_grupo(v.cam_grupo, v.motion_reject_base, vf).value_or(v.mr_base));
    return barra;
}

// Shares the narrative case with _barra_movimiento, but otherwise goes straight to the base bar:
// neither motion_reject nor the speech set plays a part.
double ValoresCandidato::lim_escena(const std::string& vf, const std::string& tipo) const {
    if (narrative_ex.contains(tipo) && !demoted.contains(vf)) return speech_reject;
    return de_grupo(cam_grupo, motion_reject_base, vf).value_or(mr_base);
}

// The result is either one discard and no clip, or a clip and an empty discard list. The steps run
// in order and the first rejection returns, so later ones can rely on a scene that passed the
// quality and score gates.
ResultadoCandidato _candidato(const ValoresCandidato& v, const EntradaPool& item) {
    const std::string& vf = std::get<0>(item);
    const Valor& scene = std::get<1>(item);
    const Valor& transcript = std::get<2>(item);
    const auto& est = estado();

    Valor discards = Valor::lista();
    // A missing type becomes "detail" here for the rules and the records, while tipo_crudo keeps
    // it as empty text for the segment cutting calls.
    const std::string section = scene.obtener("scene_type").texto_o("detail");
    const std::string tipo_crudo = scene.obtener("scene_type").texto_o("");
    const bool demoted = v.demoted.contains(vf);
    const bool confirmed = v.confirmed.contains(vf);
    // Demotion wins over the section: a demoted file gets no narrative treatment even when its
    // scene type is in the narrative set.
    const bool narrativo = v.narrative_ex.contains(section) && !demoted;
    std::string quality = scene.obtener("quality").texto_o("good");
    const double motion = num_o(scene, "motion_score", 0.0);
    const double d = num_o(scene, "duration", 0.0);
    const bool foto = scene.obtener("is_photo").verdad();
    const double start = num_o(scene, "start_time", 0.0);
    const Valor* end_time = scene.buscar("end_time");
    // Tells a missing end from a numeric one, so that the end can be derived from the start and a
    // duration.
    const bool con_fin = end_time && end_time->es_numero();

    const double barra = _barra_movimiento(v, vf, section);

    // The speech rule, judged once per scene on the text of its range.
    const std::string texto_rango = get_transcript_for_time(transcript, start, num_o(scene, "end_time", 0.0));
    // Holds the verdict after the first call. Several conditions below ask for it behind && and
    // ||, so it is computed at most once, and not at all when earlier terms decide.
    std::optional<bool> regla_;
    auto regla = [&]() {
        if (!regla_) {
            std::optional<double> voz;
            // A file without a voice entry passes an empty optional, which keeps "not measured"
            // apart from a measured 0.
            if (auto it = v.file_voice.find(vf); it != v.file_voice.end()) voz = it->second;
            const std::optional<std::string> mic = est.microfono(vf);
            regla_ = _is_speech_scene(scene, _txt(vf, texto_rango), voz, mic);
        }
        return *regla_;
    };

    // Dark speech counts as good.
    if (quality == "too_dark" && v.discurso_oscuro && !demoted && (confirmed || regla())) quality = "good";

    // Photos are scored and described with no speech text, even if the transcript has words in
    // their range.
    const std::string texto = foto ? std::string() : texto_rango;
    const double minimo = _ctx_min_dur(vf, v.min_dur);
    // The end written in the discards uses the raw duration. With start 12 and neither end nor
    // duration it is 12, while fin_escena below becomes 17, or 16 for a photo.
    const double fin_disc = con_fin ? end_time->como_real() : start + d;

    // Pre-filter on the analysis verdicts.
    const bool sobre_barra = motion > barra;
    // The flag joins two causes, too much motion and too short a scene. The branches below
    // separate them again for the record.
    if (_descarta_calidad(quality, sobre_barra || d < minimo)) {
        Valor x = Valor::mapa({{"video_file", vf},
                               {"scene_index", scene.obtener("scene_index", 0)},
                               {"section", section},
                               {"reason", "quality_or_motion"},
                               {"start", redondear(start, 3)},
                               {"end", redondear(fin_disc, 3)},
                               {"motion", redondear(motion, 1)},
                               {"quality", quality},
                               {"duration", redondear(d, 3)}});
        // Asking again with the flag off tells whether the quality alone would drop the scene. The
        // motion excess is recorded just when it would not.
        const bool calidad_sola = _descarta_calidad(quality, false);
        if (sobre_barra && !calidad_sola) x.poner("exceso", _exceso("movimiento", motion, barra, "mayor"));
        if (quality == "blurry") {
            x.poner("falla", _exceso("nitidez", num_o(scene, "blur_score", 0.0), highlight::BLUR_THRESHOLD_REJECT,
                                     "menor"));
        } else if (!sobre_barra && quality != "too_dark" && quality != "overexposed" && quality != "error" &&
                   quality != "no_frames") {
            x.poner("falla", _exceso("duracion", d, minimo, "menor"));
        }
        // Here the motion is within the bar and the quality alone would pass, so the length is
        // what dropped the scene. Such a discard also carries its score.
        if (!sobre_barra && !calidad_sola)
            x.poner("score", scoring::score_scene_quadrix(scene, texto, section).first);
        discards.agregar(std::move(x));
        return {std::move(discards), std::nullopt};
    }

    // Score gate, with the lower bar for speech.
    auto [total, breakdown] = scoring::score_scene_quadrix(scene, texto, section);
    if (total < v.min_score) {
        // Between the two bars a scene needs a speech reason. With bars of 40 and 25, a total of
        // 30 passes if it is narrative, confirmed or accepted by the rule, and 20 fails in any
        // case. The rule stands last, so it runs when the cheaper flags have not decided.
        const bool pasa = total >= v.min_score_habla && (narrativo || confirmed || (!demoted && !foto && regla()));
        if (!pasa) {
            discards.agregar(Valor::mapa({{"video_file", vf},
                                          {"scene_index", scene.obtener("scene_index", 0)},
                                          {"section", section},
                                          {"reason", "low_score"},
                                          {"score", total},
                                          {"falla", _exceso("puntaje", static_cast<double>(total), v.min_score,
                                                            "menor")},
                                          {"start", redondear(start, 3)},
                                          {"end", redondear(fin_disc, 3)},
                                          {"motion", redondear(motion, 1)},
                                          {"quality", quality},
                                          {"duration", redondear(d, 3)}}));
            return {std::move(discards), std::nullopt};
        }
    }

    // A zero or absent duration is replaced by 4 s for a photo and 5 s for video, so that a scene
    // without an end still has a span to cut.
    const double D = d != 0.0 ? d : (foto ? 4.0 : 5.0);
    const double fin_escena = con_fin ? end_time->como_real() : start + D;
    double in = start, out = fin_escena;
    Valor segments;
    bool discurso_largo = false;

    if (foto) {
        // Photos pass no maximum piece length and no window picker, and skip the delimiting rules
        // for video below.
        segments = trimming::get_clip_segments(scene, in, out, minimo, std::nullopt, tipo_crudo);
    } else {
        const Valor tr = v.transcripts.obtener(vf, Valor::mapa());
        // A confirmed file counts by itself only when its transcript has no segments. When there
        // are segments, a scene that is not narrative must satisfy the rule on its own text.
        discurso_largo =
            narrativo || (!demoted && ((confirmed && !tr.obtener("segments").verdad()) || regla()));
        const Valor* fe = v.footage_analysis.buscar(vf);
        const bool entera = scene.obtener("_toma_entera").verdad();
        // Looks the duration up with find and gives null when absent. Indexing the map could
        // insert an entry into state that the pool's threads share.
        const double* dur_archivo = [&]() -> const double* {
            auto it = est.file_dur.find(vf);
            return it == est.file_dur.end() ? nullptr : &it->second;
        }();
        std::vector<Ventana> drone;
        if (discurso_largo) {
            // A long speech is not held to its scene: the end is taken from the latest end_time
            // among the file's scenes. A scene of 10-40 in a file whose last scene ends at 95 is
            // cut from 10 to 95.
            double fin_archivo = 0.0;
            if (fe)
                if (const Valor* sc = fe->buscar("scenes"); sc && sc->es_lista())
                    for (const auto& s : sc->elementos()) fin_archivo = std::max(fin_archivo, num_o(s, "end_time", 0.0));
            const double fin_propio = num_o(scene, "end_time", 0.0);
            out = fin_archivo > fin_propio ? fin_archivo : fin_escena;
            segments = Valor::lista();
            // The end goes first in this call. At least one stretch must come back, because the
            // first and last pieces are read right after the loop.
            for (const auto& [a, b] : _tramos_discurso(out, in)) segments.agregar(pieza(a, b, "full_speech"));
            in = segments[0]["start"].como_real();
            out = segments[-1]["end"].como_real();
        } else if (entera && dur_archivo && *dur_archivo != 0.0 &&
                   *dur_archivo <= config::CLIPINT.level1_toma_entera_max) {
            // The take was marked whole by the short-takes step; its window is checked once more here.
            const Valor prof = _perfil(vf, in, out);
            const Veredicto ver = _gate_medida(prof, false, vf);
            // A whole take that fails the gate is dropped here; it does not fall through to the
            // drone or general rules.
            if (ver.motivo) {
                discards.agregar(Valor::mapa({{"video_file", vf},
                                              {"scene_index", scene.obtener("scene_index", 0)},
                                              {"section", section},
                                              {"reason", "ventana_mala"},
                                              {"detail", *ver.motivo},
                                              {"exceso", ver.exceso},
                                              {"start", redondear(in, 3)},
                                              {"end", redondear(out, 3)},
                                              {"duration", redondear(out - in, 3)}}));
                return {std::move(discards), std::nullopt};
            }
            Valor p = pieza(in, out, "toma corta entera");
            // _calidad_clip reads this mark and leaves the edges of the take untrimmed.
            p.poner("entera", true);
            segments = Valor::lista({p});
        } else if (est.sin_gente.contains(vf) && !(drone = _tramos_drone(vf, scene)).empty()) {
            // The stretches were filled inside the condition, and just for files in sin_gente. An
            // empty result moves on to the general rule.
            segments = Valor::lista();
            for (const auto& [a, b] : drone) {
                Valor p = pieza(a, b, "movimiento del drone");
                // With this mark _calidad_clip judges the piece as drone material and neither
                // grows, trims nor splits it.
                p.poner("drone", true);
                segments.agregar(std::move(p));
            }
            in = drone.front().first;
            out = drone.back().second;
        } else {
            // The skill's own maximum applies when it is a number; otherwise the default skill
            // supplies it.
            const Valor* mx = v.skill.buscar("max_clip_duration");
            const double max_pieza = mx && mx->es_numero() ? mx->como_real()
                                                          : trimming::DEFAULT_SKILL()["max_clip_duration"].como_real();
            // Scenes of a demoted file are cut as "detail", whatever type they carry.
            const std::string tipo_corte = demoted ? "detail" : tipo_crudo;
            const Valor reacciones = fe ? fe->obtener("audio_events") : Valor();
            segments = trimming::get_clip_segments(scene, in, out, minimo, max_pieza, tipo_corte,
                                                   _window_picker(vf), reacciones);
            if (segments.es_lista() && !segments.vacio()) {
                in = segments[0]["start"].como_real();
                out = segments[-1]["end"].como_real();
            } else {
                // When the cutter finds no segments, one piece from the in and out points keeps
                // the scene in the plan, and its reason tells it apart from a chosen highlight.
                const auto [a, b] = trimming::compute_in_out_points(scene, v.transcripts.obtener(vf, Valor::mapa()),
                                                                    demoted ? "detail" : section, v.skill);
                in = a;
                out = b;
                segments = Valor::lista({pieza(a, b, "no_highlights_fallback")});
            }
        }
    }

    // Stays false for photos and demoted files. Without a transcription the scene data decide: a
    // type other than dance or detail with motion 8, one face and 60 s counts as speech, but at 30
    // s it does not. A true value makes _calidad_clip return the clip untouched.
    bool is_speech = false;
    if (!foto && !demoted) {
        if (v.transcription_ran)
            is_speech = (confirmed && discurso_largo) || regla();
        else
            is_speech = section == "speech" || (section != "dance" && section != "detail" && motion < 20 &&
                                                num_o(scene, "face_count", 0) >= 1 && d >= 45);
    }

    // scene_start and scene_end are kept beside the in and out points because _calidad_clip takes
    // them as the limits for growth. The quality written is the adjusted one, so accepted dark
    // speech reads "good".
    Valor clip = Valor::mapa({{"video_file", vf},
                              {"scene_index", scene.obtener("scene_index", 0)},
                              {"scene_start", redondear(start, 3)},
                              {"scene_end", redondear(fin_escena, 3)},
                              {"scene_type", section},
                              {"is_photo", scene.obtener("is_photo", false)},
                              {"in_point", redondear(in, 3)},
                              {"out_point", redondear(out, 3)},
                              {"estimated_duration", redondear(out - in, 3)},
                              {"segments", segments},
                              {"reason", build_clip_reason(scene, breakdown, texto)},
                              {"score", total},
                              {"score_breakdown", breakdown},
                              {"blur_score", scene.obtener("blur_score", 0)},
                              {"motion_score", redondear(motion, 1)},
                              {"face_count", scene.obtener("face_count", 0)},
                              {"quality", quality},
                              {"stable_segments", scene.obtener("stable_segments", Valor::lista())},
                              {"transcript_excerpt", primeros(texto, 120)},
                              {"video_rotation", scene.obtener("video_rotation", 0)},
                              {"clip_width", scene.obtener("clip_width", 1920)},
                              {"clip_height", scene.obtener("clip_height", 1080)},
                              {"is_speech", is_speech}});
    return {std::move(discards), std::move(clip)};
}

}  // namespace vion::cutlist
