// The run of one build: the working collections that pass from step to step, and the steps themselves in their
// order. Tests and the benchmark run a prefix of the steps over one `Corrida`.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

struct Corrida {
    Corrida(Valor& fa, Valor tr, const Valor& style, std::filesystem::path salida_plan, Opciones o)
        : footage_analysis(fa), transcripts(std::move(tr)), style_prefs(style),
          output_path(std::move(salida_plan)), op(std::move(o)) {}

    // The inputs. The footage analysis is the caller's record, changed in place; the transcripts are replaced by
    // the splicer's prepared version early in the run.
    Valor& footage_analysis;
    Valor transcripts;
    const Valor& style_prefs;
    std::filesystem::path output_path;
    Opciones op;

    // The project folder of the build: the folder holding the plan file.
    std::filesystem::path carpeta() const { return output_path.parent_path(); }

    // The working collections.
    Textos demoted, confirmed;
    // What the user denied (every file when speech is switched off): the gate's own b-roll files may still inherit
    // a speech of their session, since the scene rule is what misses a far camera's angle of it.
    Textos negados;
    Valor skill = Valor::mapa();
    bool transcription_ran = false;
    PorTexto<double> file_voice;
    double min_dur = 0.0, max_dur = 0.0;
    Textos narrative_ex;
    Valor music_info = Valor::mapa();
    PoolEscenas scenes_pool, expanded_pool;
    // The run's score and motion bars (the thresholds step sets them; scoring reads them).
    double min_score = 0.0, min_score_habla = 0.0, motion_reject = 0.0, speech_reject = 0.0, mr_base = 0.0;
    Valor cam_grupo = Valor::mapa(), motion_reject_grupo = Valor::mapa(), motion_reject_base = Valor::mapa();
    std::map<std::int64_t, double> mov;  // context id -> motion percentile of its neighbourhood
    std::set<std::string> sg;            // camera groups where nobody in frame is normal
    // The style's own build parameters, before the review controls.
    Valor skill_base = Valor::mapa();
    // Candidate counts by cause, and the section targets' scale.
    std::int64_t expansions = 0, discarded_quality = 0, discarded_shaky = 0, discarded_short = 0;
    double total_duration_pref = 0.0, scale_factor = 0.0;
    Valor all_selected = Valor::lista();
    Valor all_discards = Valor::lista();
    Valor q_discards = Valor::lista();
    Valor sections = Valor::lista();
    std::vector<Fila> filas_timeline;
    // Counts, totals and limits of the earlier steps that the plan records, and the state of the last steps.
    std::int64_t video_count = 0, photo_count = 0, usable = 0, discarded = 0, total_clips = 0, n_run = 1;
    double total_duration = 0.0;
    std::vector<std::string> narrative_order;
    Valor adjusted_targets = Valor::mapa(), controles = Valor::mapa();
    Valor stale_files = Valor::lista(), manuales = Valor::lista(), sin_cobertura = Valor::lista();
    std::string scan_status, scan_advice;
    std::optional<Valor> dm;  // the hand-marked speeches' report, when records were applied
    Valor edit_plan = Valor::mapa();

    // Set by a step that ends the run early (a probe, the warm-up) or by the last step: what `cutlist` returns.
    std::optional<Valor> resultado;
};

// The steps, in run order; a step that ends the run sets `resultado`.
// Settings, speech gate, scene pool, expansion and thresholds.
void paso_ajustes(Corrida& c);    // steps 1 to 9
void paso_puerta(Corrida& c);     // steps 10 to 12
void paso_pool(Corrida& c);       // steps 13 to 15
void paso_expandir(Corrida& c);   // steps 16 and 17
void paso_metas(Corrida& c);      // steps 18 and 19
// Scoring, measuring, trimming and joining.
void paso_puntuar(Corrida& c);      // steps 20 and 21
void paso_precalentar(Corrida& c);  // step 22
void paso_medir(Corrida& c);        // steps 23 and 24
void paso_recortar(Corrida& c);     // steps 25 to 28
void paso_sonda(Corrida& c);        // step 29
void paso_proteger(Corrida& c);     // step 30
// Sections, clean-up, timeline rows, corrections and the plan.
void paso_secciones(Corrida& c);     // steps 31 and 32
void paso_filas(Corrida& c);         // step 33
void paso_correcciones(Corrida& c);  // steps 34 to 36
void paso_plan(Corrida& c);          // step 37
void paso_escribir(Corrida& c);      // step 38

using Paso = void (*)(Corrida&);
inline constexpr Paso PASOS[] = {paso_ajustes,     paso_puerta,   paso_pool,      paso_expandir,
                                 paso_metas,       paso_puntuar,  paso_precalentar, paso_medir,
                                 paso_recortar,    paso_sonda,    paso_proteger,  paso_secciones,
                                 paso_filas,       paso_correcciones, paso_plan,  paso_escribir};

// Runs an optional step: a stop signal (an exit request, a stopped pool or measure) goes on up; any other failure
// goes to `al_fallar` and the build goes on.
template <class F, class G>
void guardado(F&& paso, G&& al_fallar) {
    try {
        paso();
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        al_fallar(e);
    }
}

// The run's small rules handed to other operations.
// Whether a short take may go whole: a measured window that passes every gate and is clean from end to end.
bool toma_entera_ok(const std::string& video_file, double start, double end);
// What the person caches know of a span, with the run's prominence bar.
std::optional<bool> _sonda_persona(const std::string& video_file, double start, double end);
// The sort key of the per-camera source lines.
std::string _clave_camara(const std::pair<std::string, std::string>& grupo_fuente);

// Runs the steps from `desde` up to (not including) `hasta`, stopping early when one sets `resultado`.
void correr_pasos(Corrida& c, std::size_t desde = 0, std::size_t hasta = std::size(PASOS));

}  // namespace vion::cutlist
