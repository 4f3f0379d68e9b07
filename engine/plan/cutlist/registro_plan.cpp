// The edit plan record: metadata, skill, the user's controls, fixed legends and rules, sections, timeline rows,
// the labelled discard log and the coverage list.
#include <chrono>
#include <string>

#include "analysis/rushscan.h"
#include "core/config.h"
#include "plan/cutlist.h"
#include "plan/cutlist/aritmetica.h"
#include "plan/cutlist/corrida.h"
#include "plan/cutlist/ultimos.h"
#include "plan/rechazos.h"
#include "plan/sugerencias.h"

namespace vion::cutlist {

namespace {

using detail::req;

Valor o(const Valor& registro, std::string_view clave, Valor defecto) { return registro.obtener(clave, defecto); }

// Strips any mix of leading commas and spaces, not one separator: ", pieza" becomes "pieza". A
// text made only of those characters gives an empty string, since there is no position to cut
// from.
std::string sin_comas_delante(const std::string& s) {
    const auto i = s.find_first_not_of(", ");
    return i == std::string::npos ? std::string() : s.substr(i);
}

}  // namespace

// The count handed over is in microseconds, hence the explicit cast from the clock's own tick,
// whose length depends on the platform.
std::string _ahora_local() {
    const auto ahora = std::chrono::system_clock::now().time_since_epoch();
    return rushscan::iso_local(std::chrono::duration_cast<std::chrono::microseconds>(ahora).count());
}

// Joins three sources into one timeline row: the clip (first of the pair) gives section, score and
// picture size, the segment (second) gives the window and its flags, and the file's analysis entry
// gives camera, session, clock and frame data. Several rows may come from one clip, so clip values
// repeat across them.
Valor _fila_plan(const Fila& fila, std::int64_t orden, const Valor& footage_analysis) {
    const Valor& c = fila.first;
    const Valor& sg = fila.second;
    const Valor& vf = req(c, "video_file");
    const Valor& start = req(sg, "start");
    const Valor& end = req(sg, "end");
    // A file name that is not text, or a file absent from the analysis, yields an empty map, so
    // the row still gets built with the defaults below: camera "cam_1" and session 0.
    const Valor entry = vf.es_texto() ? footage_analysis.obtener(vf.como_texto(), Valor::mapa()) : Valor::mapa();
    const Valor meta = entry.obtener("metadata");
    // Both tests guard the later reads of fps and frame_count; when either fails those two keys
    // are still written, as null.
    const bool con_meta = meta.verdad() && meta.es_mapa();

    Valor reason = o(c, "reason", "");
    const bool momento = sg.obtener("momento").verdad(), pieza = sg.obtener("pieza").verdad();
    // The mark is appended with its comma and the front is then cleaned, so an empty reason gives
    // "momento" and "baile" gives "baile, momento". With both flags set only "momento" reaches the
    // text, though both keys are written below.
    if (momento || pieza)
        reason = sin_comas_delante(reason.como_texto() + (momento ? ", momento" : ", pieza"));

    Valor r = Valor::mapa({{"order", orden},
                           {"section", req(c, "scene_type")},
                           {"video_file", vf},
                           {"start", start},
                           {"end", end},
                           {"duration", detail::redondear(detail::restar(end, start), 3)},
                           {"reason", reason}});
    // Most flags are written only when true, so a reader must take an absent key as false;
    // "rescatado" is the exception and is present in every row.
    if (momento) r.poner("momento", true);
    if (pieza) r.poner("pieza", true);
    r.poner("rescatado", o(sg, "rescatado", false));
    if (sg.obtener("rescatado_usuario").verdad()) r.poner("rescatado_usuario", true);
    // Stores the segment's own value rather than a plain true, so whatever it holds reaches the
    // plan.
    if (const Valor du = sg.obtener("discurso_usuario"); du.verdad()) r.poner("discurso_usuario", du);
    if (sg.obtener("drone").verdad()) r.poner("drone", true);
    // Needed later by _agregar_razones: its medir takes this key out of the row and uses the
    // ratios inside it instead of measuring the window's profile.
    if (const Valor rv = sg.obtener("r_ventana"); rv.verdad()) r.poner("r_ventana", rv);
    // Looks at the segment's reason, not the clip's, and only at its beginning, so a longer reason
    // that starts the same way also counts. The flag later makes the row protected in
    // _agregar_razones, unless the user rescued it.
    if (sg.obtener("reason").texto_o("").starts_with("full_speech")) r.poner("full_speech", true);
    // Copied on presence, not on truth, so a score of zero is kept.
    if (const Valor* p = sg.buscar("puntaje")) r.poner("puntaje", *p);
    r.poner("score", o(c, "score", std::int64_t{0}));
    r.poner("is_speech", o(c, "is_speech", false));
    r.poner("camera_id", o(entry, "camera_id", "cam_1"));
    r.poner("session_index", o(entry, "session_index", std::int64_t{0}));
    // A null clock reads as none, as the chronological key reads it.
    const Valor rst = entry.obtener("recording_start_time");
    // Places the shot on the recording clock: a file started at 1000.0 with a shot at 12.5 gives
    // 1012.5. Without a clock the result is just the start within the file.
    r.poner("absolute_start", detail::sumar(rst.es_nulo() ? Valor(0.0) : rst, start));
    r.poner("video_rotation", o(c, "video_rotation", std::int64_t{0}));
    r.poner("clip_width", o(c, "clip_width", std::int64_t{1920}));
    r.poner("clip_height", o(c, "clip_height", std::int64_t{1080}));
    r.poner("fps", con_meta ? meta.obtener("fps") : Valor());
    r.poner("frame_count", con_meta ? meta.obtener("frame_count") : Valor());
    return r;
}

// Assembles the plan from a run whose selection is already finished; it reads the run and does not
// change it. The creation time arrives as an argument, so this function never reads the clock
// itself.
Valor _armar_plan(const Corrida& d, const std::string& created_at) {
    const Valor& skill = d.skill;
    // print_summary indexes several of these keys directly, among them scoring_model,
    // total_selected_clips and both duration forms, so a rename here has to be made there too.
    Valor metadata = Valor::mapa({
        {"created_at", created_at},
        {"scoring_model", "vionworks_4factor_v2"},
        {"total_source_files", static_cast<std::int64_t>(d.footage_analysis.tamano())},
        {"total_source_videos", d.video_count},
        {"total_source_photos", d.photo_count},
        {"total_source_scenes", static_cast<std::int64_t>(d.scenes_pool.size())},
        {"total_clip_candidates", static_cast<std::int64_t>(d.expanded_pool.size())},
        {"total_usable_candidates", d.usable},
        {"total_pre_filtered", d.discarded},
        {"total_selected_clips", d.total_clips},
        {"estimated_total_duration_seconds", herramientas::redondear(d.total_duration, 2)},
        {"estimated_total_duration_formatted", format_duration(d.total_duration)},
        {"style_preferences_applied", d.style_prefs.verdad()},
        {"scan_status", d.scan_status},
        {"scan_advice", d.scan_advice},
        {"stale_files", d.stale_files},
    });
    // Both print_summary and por_que_vacio take the minimum duration from this map, while
    // cut_rules below records d.min_dur. The skill's narrative_types is stored under a longer key.
    Valor skill_plan = Valor::mapa({
        {"min_clip_duration", req(skill, "min_clip_duration")},
        {"max_clip_duration", req(skill, "max_clip_duration")},
        {"narrative_max_duration", req(skill, "narrative_max_duration")},
        {"motion_reject_threshold", req(skill, "motion_reject_threshold")},
        {"min_score", req(skill, "min_score")},
        {"narrative_types_exempt_from_max_duration", req(skill, "narrative_types")},
        {"expand_stable_segments", req(skill, "expand_stable_segments")},
    });

    Valor plan = Valor::mapa({{"metadata", metadata}, {"skill", skill_plan}, {"controles", d.controles}});
    // The switch is read once, at load: a run with another value is another process.
    if (config::CRITERIO.duracion_aprendida) plan.poner("sugerencias", sugerencias::calcular(d.min_dur));
    plan.poner("scoring_legend",
               Valor::mapa({
                   {"hook", "Does the clip start with something compelling? (faces, action, key moment) 0-25"},
                   {"flow", "Optimal duration and clean narrative arc 0-25"},
                   {"value", "Emotional resonance, scene type priority, event key moments 0-35"},
                   {"engagement", "Visual dynamism from motion score 0-15"},
                   {"highlight_bonus", "Up to +5 for clips with high-score highlight regions"},
                   {"total", "0-100 composite score"},
               }));
    // Pacing comes from the skill; the other entries come from the user's style preferences, each
    // with its own default.
    const Valor& sp = d.style_prefs;
    plan.poner("style", Valor::mapa({
                            {"color_grade", o(sp, "color_grade", "warm, cinematic")},
                            {"music_genre", o(sp, "music_genre", "instrumental, emotional")},
                            {"cut_style", o(sp, "cut_style", "rhythmic, music-driven")},
                            {"transitions", o(sp, "transitions", "cross-dissolve, dip to white")},
                            {"pacing", o(skill, "pacing", "event-cinematic")},
                            {"beatlock", o(sp, "beatlock", "yes")},
                        }));
    plan.poner("music", d.music_info);
    plan.poner("narrative_order", Valor::lista_de(d.narrative_order));
    plan.poner("sections", d.sections);

    Valor timeline = Valor::lista();
    std::int64_t orden = 0;
    // The counter is raised before the call, so order starts at 1 and follows the sequence of
    // filas_timeline.
    for (const Fila& f : d.filas_timeline) timeline.agregar(_fila_plan(f, ++orden, d.footage_analysis));
    plan.poner("timeline", std::move(timeline));

    Valor discard_log = Valor::lista();
    for (const Valor& x : d.all_discards.elementos()) {
        // The label is computed from the original record and merged into a copy, so the run's own
        // discard list stays as it was.
        Valor e = x.copia();
        e.actualizar(rechazos::rotulo(x));
        discard_log.agregar(std::move(e));
    }
    plan.poner("discard_log", std::move(discard_log));
    plan.poner("sin_cobertura", d.sin_cobertura);
    plan.poner("run", d.n_run);
    // Only the two duration limits come from the run; the remaining entries are literals that
    // describe the rules, and editing them here changes the record, not the cut.
    plan.poner("cut_rules", Valor::mapa({
                                {"min_clip_duration_seconds", d.min_dur},
                                {"max_clip_duration_seconds", req(skill, "max_clip_duration")},
                                {"phrase_boundary_respected", true},
                                {"gesture_boundary_respected", true},
                                {"highlight_region_priority", "highest scored region used for in/out"},
                                {"transcript_lead_in_buffer", "0.5s before first spoken word"},
                                {"phrase_end_buffer", "0.3s after last spoken word"},
                                {"merge_gap_seconds", 0.4},
                            }));
    // Here max_clip_duration is a sentence, not a number as in the skill map: limits of 5 and 12
    // read "5s (speech/ceremony up to 12s)". The highlight weights add up to 1. print_summary
    // reads motion_score_reject from this map for its filter line.
    plan.poner("prioritization_rules",
               Valor::mapa({
                   {"scoring_model", "Hook + Flow + Value + Engagement + Highlight Bonus"},
                   {"top_priority_scene_types", Valor::lista({"ceremony", "couple", "speech"})},
                   {"highlight_weights", Valor::mapa({{"faces", 0.35},
                                                      {"smooth_motion", 0.3},
                                                      {"focus", 0.15},
                                                      {"action", 0.1},
                                                      {"no_shake", 0.1}})},
                   {"face_presence_boosts_hook", true},
                   {"motion_ideal_range", "5-30 (controlled cinematic movement)"},
                   {"stable_segment_expansion", "scenes with multiple stable windows split into sub-clips"},
                   {"max_clip_duration", herramientas::str(req(skill, "max_clip_duration")) +
                                             "s (speech/ceremony up to " +
                                             herramientas::str(req(skill, "narrative_max_duration")) + "s)"},
                   {"motion_score_reject", d.motion_reject},
               }));
    // A run without this data leaves the key out altogether, so readers must test for it; only
    // sin_angulo is carried over.
    if (d.dm) plan.poner("speechpins", Valor::mapa({{"sin_angulo", req(*d.dm, "sin_angulo")}}));
    return plan;
}

}  // namespace vion::cutlist
