// A process of its own for the golden edit plan (the learned-suggestion switch is read once, when the engine
// loads): builds a run by hand, with sections, rows and discards to clean, and runs the last steps of the build,
// which write CARPETA/edit_plan.json and CARPETA/run_number.json.
// Usage: plan_dorado CARPETA
#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/herramientas.h"
#include "mando/mando.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

using namespace vion;
using herramientas::json_leer;
using herramientas::Valor;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    mando::conectar();
    const std::filesystem::path d = argv[1];
    const std::string a = "/proyecto/cámaras/Brindis ñandú.MP4", b = "/proyecto/cam_b/B_0002.mp4",
                      f = "/proyecto/cam_b/C_0003.mp4";
    Valor fa = Valor::mapa({
        {a, json_leer(R"({"camera_id": "cam_2", "session_index": 0, "recording_start_time": 1000.0,
                          "time_source": "metadata", "analyzed_at": "2026-03-01T10:00:00", "file_mtime": 5.0,
                          "duration_seconds": 60.0, "metadata": {"fps": 25.0, "frame_count": 1500},
                          "scenes": [{"scene_index": 0, "start_time": 0.0, "end_time": 60.0,
                                      "scene_type": "speech", "motion_score": 3.0}]})")},
        {b, json_leer(R"({"duration_seconds": 20.0, "metadata": {},
                          "scenes": [{"scene_index": 0, "start_time": 0.0, "end_time": 20.0,
                                      "scene_type": "detail", "motion_score": 12.0}]})")},
        {f, json_leer(R"({"camera_id": "cam_3", "duration_seconds": 8.0,
                          "scenes": [{"scene_index": 0, "start_time": 0.0, "end_time": 8.0,
                                      "scene_type": "detail"}]})")},
    });
    const Valor style = json_leer(R"({"color_grade": "cálido", "total_duration_minutes": 3})");
    cutlist::Corrida c(fa, Valor::mapa(), style, d / "edit_plan.json", {});
    c.skill = json_leer(R"({"min_clip_duration": 2.0, "max_clip_duration": 12.0, "narrative_max_duration": 300,
                            "motion_reject_threshold": 50.0, "min_score": 40, "narrative_types": ["speech",
                            "ceremony"], "expand_stable_segments": true, "pacing": "pausado"})");
    c.min_dur = 2.0;
    c.max_dur = 12.0;
    c.narrative_ex = {"speech", "ceremony"};
    c.confirmed = {a};
    c.music_info = json_leer(R"({"file": null, "note": "sin música", "sync_strategy": "yes"})");
    c.controles = json_leer(R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 0})");
    c.narrative_order = {"speech", "detail"};
    c.adjusted_targets = json_leer(R"({"speech": 40.0})");
    c.video_count = 3;
    c.usable = 3;
    c.discarded = 1;
    c.motion_reject = 50.0;
    c.speech_reject = 80.0;
    c.mr_base = 50.0;
    c.all_selected = Valor::lista({
        Valor::mapa({{"video_file", a}, {"scene_index", 0}, {"scene_type", "speech"}, {"in_point", 0.0},
                     {"out_point", 45.5}, {"estimated_duration", 45.5}, {"reason", "discurso, voz clara"},
                     {"score", 88.25}, {"is_speech", true},
                     {"segments", json_leer(R"([{"start": 0.0, "end": 30.0, "score": null,
                                               "reason": "full_speech_enforced"},
                                              {"start": 30.0, "end": 45.5, "score": 70.0, "reason": "cierre",
                                               "momento": true, "pieza": true, "puntaje": 0, "r_ventana": 0}])")}}),
        Valor::mapa({{"video_file", b}, {"scene_index", 0}, {"scene_type", "detail"}, {"in_point", 2.0},
                     {"out_point", 6.0}, {"estimated_duration", 4.0}, {"reason", ""}, {"score", 0},
                     {"video_rotation", 90}, {"clip_width", 1080}, {"clip_height", 1920},
                     {"segments", json_leer(R"([{"start": 2.0, "end": 6.0, "score": 12.5, "reason": "parte útil",
                                               "pieza": true, "rescatado": true, "drone": true,
                                               "discurso_usuario": "",
                                               "r_ventana": {"mov": 0.25, "foc": 0.5, "luz": 0.125}}])")}}),
        // The same shot chosen twice: the second goes.
        Valor::mapa({{"video_file", b}, {"scene_index", 0}, {"scene_type", "couple"}, {"in_point", 2.0},
                     {"out_point", 6.0}, {"estimated_duration", 4.0}, {"reason", "repetido"}, {"score", 1},
                     {"segments", Valor::lista()}}),
    });
    c.all_discards = json_leer(R"([{"video_file": ")" + f + R"(", "scene_index": 0, "section": "detail",
        "reason": "ventana_mala", "detail": "movimiento brusco", "exceso": {"medida": "movimiento", "valor": 31.5,
        "limite": 20.0, "sentido": "mayor"}, "start": 1.0, "end": 7.0, "score": 35.0, "duration": 6.0}])");
    c.total_clips = 0;
    c.total_duration = 0.0;
    cutlist::estado().min_dur_base = 2.0;
    try {
        cutlist::correr_pasos(c, 11);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return c.resultado ? 0 : 3;
}
