// The last steps of a build (sections and their clean-up, rows and duration controls, corrections, run number,
// coverage, the plan record, stacking, reasons, the written plan) on a made-up event of 100 and 1,000 clips in three
// cameras and two sessions, over the bare JSON floor: reading the footage analysis and the transcripts and writing
// the plan's bytes with the same writer. Then the time per clip at 1,000 clips over that at 100 (linear: about 1).
#include <cstdio>
#include <filesystem>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace fs = std::filesystem;
namespace cl = vion::cutlist;
namespace h = vion::herramientas;
using h::Valor;

namespace {

// Names one generated event: its folder and its clip count. Both records are written there once,
// and each measured run reads them back from disk.
struct Evento {
    fs::path d;
    int n = 0;
};

Evento evento(int n) {
    Evento e{vion::fixtures::carpeta_temporal("bench.cutlist_plan." + std::to_string(n)), n};
    Valor fa = Valor::mapa(), tr = Valor::mapa();
    for (int i = 0; i < n; ++i) {
        const std::string vf = (e.d / ("cam" + std::to_string(i % 3)) / ("C" + std::to_string(10000 + i) + ".MP4")).string();
        // Clips rotate through three cameras, while the session splits by position: with n = 100,
        // clips 0 to 49 are session 0 and clips 50 to 99 are session 1. Every seventh clip is
        // speech, 15 of the 100.
        Valor entrada = Valor::mapa({{"camera_id", "cam_" + std::to_string(i % 3 + 1)},
                                     {"session_index", i < n / 2 ? 0 : 1},
                                     {"duration_seconds", 30.0},
                                     {"analyzed_at", "2026-01-01T00:00:00"},
                                     {"file_mtime", 1.0},
                                     {"metadata", Valor::mapa({{"fps", 25.0}, {"frame_count", 750}})},
                                     {"scenes", Valor::lista({Valor::mapa({{"scene_index", 0},
                                                                           {"start_time", 0.0},
                                                                           {"end_time", 30.0},
                                                                           {"scene_type", i % 7 ? "detail" : "speech"},
                                                                           {"motion_score", 8.0}})})}});
        // Only even clips get a clock, so the build has to place timed and untimed files together.
        // Timed neighbours start 80 s apart (clip 0 at 1.7e9, clip 2 at 1.7e9 + 80) and last 30 s,
        // so their recordings don't overlap.
        if (i % 2 == 0) {
            entrada.poner("recording_start_time", 1.7e9 + i * 40.0);
            entrada.poner("time_source", "exif");
        }
        // The same path string keys both records; a transcript under another spelling would not
        // match its clip.
        fa.poner(vf, entrada);
        tr.poner(vf, Valor::mapa({{"segments", Valor::lista({Valor::mapa(
                                                   {{"start", 1.0}, {"end", 4.0}, {"text", "hola a todos"}})})},
                                  {"language", "es"}}));
    }
    h::escribir_json(e.d / "footage_analysis.json", fa);
    h::escribir_json(e.d / "transcripts.json", tr);
    return e;
}

// One run of the last steps from the records on disk: (its seconds, the floor's seconds).
std::pair<double, double> medir(const Evento& e) {
    // Declared outside the timed block because the floor below writes this very plan, so the build
    // has to run first.
    Valor plan;
    const double t = vion::banco::segundos([&] {
        // The records are parsed again on each run, so whatever a build does to them in memory
        // can't reach the next one. This read is part of the measured time, as it is of the floor.
        Valor fa = *h::leer_json(e.d / "footage_analysis.json");
        const Valor tr = *h::leer_json(e.d / "transcripts.json");
        const Valor style = Valor::mapa();
        cl::Corrida c(fa, tr, style, e.d / "edit_plan.json", {});
        c.skill = h::json_leer(R"({"min_clip_duration": 2.0, "max_clip_duration": 12.0,
            "narrative_max_duration": 300, "motion_reject_threshold": 50.0, "min_score": 40,
            "narrative_types": ["speech", "ceremony"], "expand_stable_segments": true})");
        // These two repeat values from the settings above (2.0 and the two narrative types) and
        // must be changed together with them.
        c.min_dur = 2.0;
        c.narrative_ex = {"speech", "ceremony"};
        for (const auto& [vf, entrada] : fa.entradas()) {
            const std::string tipo = entrada["scenes"][0]["scene_type"].como_texto();
            // Each clip gives one selection and one discard that don't overlap: 2 to 20 s is kept,
            // 22 to 26 s is dropped, all within the 30 s scene. The two segments cover 14 of the
            // 18 s, leaving a hole from 8 to 12 s.
            c.all_selected.agregar(Valor::mapa(
                {{"video_file", vf}, {"scene_index", 0}, {"scene_type", tipo}, {"in_point", 2.0}, {"out_point", 20.0},
                 {"estimated_duration", 18.0}, {"reason", "score=60"}, {"score", 60.0}, {"is_speech", false},
                 {"segments", h::json_leer(R"([{"start": 2.0, "end": 8.0, "score": 60.0},
                                              {"start": 12.0, "end": 20.0, "score": 55.0}])")}}));
            c.all_discards.agregar(Valor::mapa({{"video_file", vf}, {"scene_index", 0}, {"section", tipo},
                                                {"reason", "low_score"}, {"score", 30.0}, {"start", 22.0},
                                                {"end", 26.0}, {"duration", 4.0}}));
        }
        // These settings live outside the run object, so they are set again before every build.
        cl::estado().min_dur_base = 2.0;
        cl::estado().continuidad = false;
        cl::correr_pasos(c, 11);
        // The run object ends with this block, so the plan has to be taken out here.
        plan = *c.resultado;
    });
    h::OpcionesJson como;
    como.indent = 2;
    // Writes to its own file, leaving the two records as they were for the next run.
    const double piso = vion::banco::segundos([&] {
        const Valor fa = *h::leer_json(e.d / "footage_analysis.json");
        const Valor tr = *h::leer_json(e.d / "transcripts.json");
        h::escribir_json(e.d / "piso.json", plan, como);
    });
    return {t, piso};
}

}  // namespace

int main() {
    vion::mando::conectar();
    const Evento e100 = evento(100), e1000 = evento(1000);
    // The result is dropped on purpose. Each size is then timed once, with no median, so noise
    // goes straight into the printed ratios.
    medir(e100);  // warm caches and the allocator
    const auto [t100, p100] = medir(e100);
    const auto [t1000, p1000] = medir(e1000);
    std::printf("last steps, 100 clips: %.4f s over a floor of %.4f s: ratio %.2f\n", t100, p100, t100 / p100);
    std::printf("last steps, 1000 clips: %.4f s over a floor of %.4f s: ratio %.2f\n", t1000, p1000, t1000 / p1000);
    // With 0.05 s at 100 clips, 0.5 s at 1000 gives 1.00 and 1.0 s gives 2.00.
    std::printf("time per clip at 1000 over at 100: %.2f (linear: about 1)\n", (t1000 / 1000) / (t100 / 100));
    return 0;
}
