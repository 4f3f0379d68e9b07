// The edit plan record and the finishing steps that write it: the timeline entry of a row, the golden plan, the
// guards around the optional improvements, and a build that stops leaving the previous plan whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace vion::cutlist {
namespace {

namespace fs = std::filesystem;
using herramientas::json_leer;
using herramientas::json_texto;

// Binary mode keeps the bytes as written for the exact comparisons. A file that can't be opened
// reads as an empty string.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(PlanFila, OptionalKeysByTruthOrPresence) {
    // The first entry has every field a row takes from the footage, with whole-number times; the
    // second has an empty metadata and a null recording start, which must count as 0 when the
    // absolute start is worked out.
    const Valor fa = json_leer(R"({"f.mp4": {"camera_id": "cam_4", "session_index": 2, "recording_start_time": 100,
                                             "metadata": {"fps": 29.97, "frame_count": 90}},
                                   "vacio.mp4": {"metadata": {}, "recording_start_time": null}})");
    struct Caso {
        const char* nombre;
        const char* clip;
        const char* segmento;
        const char* esperado;
    };
    // The second case tells the two rules apart: a `puntaje` of 0 is written because the key is
    // present, while an `r_ventana` of 0, an empty `discurso_usuario` and a false `drone` are left
    // out because they aren't true. In the last case the duration of 0.0001 s is rounded to 0.0
    // while the end keeps its decimals.
    const std::vector<Caso> casos = {
        {"momento after the clip's reason", R"({"video_file": "f.mp4", "scene_type": "x", "reason": "T"})",
         R"({"start": 1, "end": 2.5, "momento": true})",
         R"({"order": 3, "section": "x", "video_file": "f.mp4", "start": 1, "end": 2.5, "duration": 1.5, )"
         R"("reason": "T, momento", "momento": true, "rescatado": false, "score": 0, "is_speech": false, )"
         R"("camera_id": "cam_4", "session_index": 2, "absolute_start": 101, "video_rotation": 0, )"
         R"("clip_width": 1920, "clip_height": 1080, "fps": 29.97, "frame_count": 90})"},
        {"momento and pieza: only momento is appended; an empty reason loses the comma",
         R"({"video_file": "f.mp4", "scene_type": "x", "reason": "", "score": 7.5, "is_speech": true})",
         R"({"start": 1.0, "end": 2.0, "momento": 1, "pieza": true, "rescatado": true, "puntaje": 0, "r_ventana": 0,
             "discurso_usuario": "", "drone": false, "reason": "full_speech_enforced"})",
         R"({"order": 3, "section": "x", "video_file": "f.mp4", "start": 1.0, "end": 2.0, "duration": 1.0, )"
         R"("reason": "momento", "momento": true, "pieza": true, "rescatado": true, "full_speech": true, )"
         R"("puntaje": 0, "score": 7.5, "is_speech": true, "camera_id": "cam_4", "session_index": 2, )"
         R"("absolute_start": 101.0, "video_rotation": 0, "clip_width": 1920, "clip_height": 1080, "fps": 29.97, )"
         R"("frame_count": 90})"},
        {"pieza alone, the user's flags, an empty metadata and no clip reason",
         R"({"video_file": "vacio.mp4", "scene_type": "y", "video_rotation": 90, "clip_width": 720,
             "clip_height": 1280})",
         R"({"start": 0.0, "end": 3.0, "pieza": true, "rescatado_usuario": true, "discurso_usuario": "d1",
             "drone": true, "r_ventana": {"mov": 0.5}, "reason": "full_speech"})",
         R"({"order": 3, "section": "y", "video_file": "vacio.mp4", "start": 0.0, "end": 3.0, "duration": 3.0, )"
         R"("reason": "pieza", "pieza": true, "rescatado": false, "rescatado_usuario": true, )"
         R"("discurso_usuario": "d1", "drone": true, "r_ventana": {"mov": 0.5}, "full_speech": true, "score": 0, )"
         R"("is_speech": false, "camera_id": "cam_1", "session_index": 0, "absolute_start": 0.0, )"
         R"("video_rotation": 90, "clip_width": 720, "clip_height": 1280, "fps": null, "frame_count": null})"},
        {"a file without a footage entry gets the defaults",
         R"({"video_file": "otro.mp4", "scene_type": "z", "reason": "a, b"})", R"({"start": 2.0, "end": 2.0001})",
         R"({"order": 3, "section": "z", "video_file": "otro.mp4", "start": 2.0, "end": 2.0001, "duration": 0.0, )"
         R"("reason": "a, b", "rescatado": false, "score": 0, "is_speech": false, "camera_id": "cam_1", )"
         R"("session_index": 0, "absolute_start": 2.0, "video_rotation": 0, "clip_width": 1920, )"
         R"("clip_height": 1080, "fps": null, "frame_count": null})"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // Comparing text instead of values also pins the key order and the number types: a
        // recording start of 100 plus a start of 1 must print as 101, and with a start of 1.0 as
        // 101.0.
        EXPECT_EQ(json_texto(_fila_plan({json_leer(k.clip), json_leer(k.segmento)}, 3, fa)), k.esperado);
    }
    // A clip without its section or file, or a segment without its times, stops the build.
    EXPECT_THROW(_fila_plan({json_leer(R"({"video_file": "f.mp4"})"), json_leer(R"({"start": 0, "end": 1})")}, 1, fa),
                 std::out_of_range);
    EXPECT_THROW(_fila_plan({json_leer(R"({"scene_type": "x"})"), json_leer(R"({"start": 0, "end": 1})")}, 1, fa),
                 std::out_of_range);
    // The row must not fall back to a default start: a segment with only its end throws like a
    // missing section does.
    EXPECT_THROW(_fila_plan({json_leer(R"({"video_file": "f.mp4", "scene_type": "x"})"), json_leer(R"({"end": 1})")},
                            1, fa),
                 std::out_of_range);
}

// The whole record, written by the last steps of a run made by hand, in a process of its own per setting of the
// learned-suggestion switch.
TEST(PlanDorado, ByteForByte) {
    const fs::path d = fixtures::carpeta_temporal("PlanDorado.ByteForByte");
    // The macro is a string literal joined to the path at compile time, so the child program is
    // found in the build tree whatever the working directory.
    const std::string hijo = VION_BUILD_DIR "/tests/plan_dorado";
    const std::string datos = (d / "datos").string();
    fs::create_directories(datos);
    const std::string esperado = leer(VION_SOURCE_DIR "/tests/plan/plan_dorado.json");
    // The creation time is the one part of the record that changes from run to run. The fraction
    // is optional in the pattern, so a stamp without microseconds matches too.
    const std::regex creado("\"created_at\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{6})?\"");
    for (const std::string valor : {"", "0"}) {
        SCOPED_TRACE("VION_CRITERIO_DURACION=" + valor);
        // Each setting writes into a folder of its own, so both runs start without a previous plan
        // and both must leave the run counter at 1.
        const fs::path p = d / (valor.empty() ? "sin" : "cero");
        fs::create_directories(p);
        std::vector<std::string> orden = {"env", "XDG_DATA_HOME=" + datos};
        // An empty `valor` means the variable is absent, not set to nothing: `-u` takes it out of
        // the inherited environment. It goes in right after "env" because env reads its options
        // before the assignments; the other setting is just one more assignment before the
        // command.
        if (valor.empty())
            orden.insert(orden.begin() + 1, {"-u", "VION_CRITERIO_DURACION"});
        else
            orden.push_back("VION_CRITERIO_DURACION=" + valor);
        orden.push_back(hijo);
        orden.push_back(p.string());
        const auto r = plataforma::ejecutar(orden, 120.0);
        ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
        const std::string texto = leer(p / "edit_plan.json");
        std::smatch m;
        // Checked on its own first because the replacement below leaves the text untouched when
        // nothing matches, and the failure would then show only as a long difference.
        ASSERT_TRUE(std::regex_search(texto, m, creado)) << texto.substr(0, 200);
        std::string sin_fecha = std::regex_replace(texto, creado, "\"created_at\": \"\"");
        std::string quiere = esperado;
        // With the switch at "0" the plan must lack the `sugerencias` line altogether. One golden
        // file serves both settings: the line is cut from the expected text, and the assertion
        // stops the test if the golden file no longer has it in this exact form.
        if (!valor.empty()) {
            const std::string linea = "  \"sugerencias\": {},\n";
            const auto i = quiere.find(linea);
            ASSERT_NE(i, std::string::npos);
            quiere.erase(i, linea.size());
        }
        EXPECT_EQ(sin_fecha, quiere);
        EXPECT_EQ(leer(p / "run_number.json"), R"({"n": 1})");
        // The log lines of the clean-up come with the run.
        EXPECT_NE(r.salida.find("  [Plan] Dedup: removed 1 duplicate clip(s) across sections"), std::string::npos)
            << r.salida;
        // Another reader takes the escaped texts back as they were.
        const auto py = plataforma::ejecutar(
            {"/usr/bin/python3", "-c",
             "import json,sys; p=json.load(open(sys.argv[1])); t=p['timeline'];"
             "sys.stdout.write('\\n'.join([t[0]['video_file'], t[1]['reason'], p['style']['color_grade'],"
             "p['discard_log'][0]['frase']]))",
             (p / "edit_plan.json").string()},
            60.0);
        ASSERT_EQ(py.codigo, 0) << py.errores;
        const Valor plan = json_leer(texto);
        // Python prints the four decoded texts joined by line breaks, so they are joined the same
        // way here. This checks the escapes with a second JSON reader rather than with the one
        // that belongs to the writer's own library.
        EXPECT_EQ(py.salida, plan["timeline"][0]["video_file"].como_texto() + "\n" +
                                 plan["timeline"][1]["reason"].como_texto() + "\n" +
                                 plan["style"]["color_grade"].como_texto() + "\n" +
                                 plan["discard_log"][0]["frase"].como_texto());
        EXPECT_EQ(plan["timeline"][0]["video_file"], Valor("/proyecto/cámaras/Brindis ñandú.MP4"));
    }
}

// A small project for the finishing steps, in this process.
struct Proyecto {
    fs::path d;
    Valor fa;
    Valor style = Valor::mapa();
    std::unique_ptr<Corrida> c;
    // Copied while the project is being built, before `correr` changes the state; the destructor
    // puts it back even when a step throws or an assertion leaves the test early.
    const Estado antes = estado();  // the run state the steps read, given back afterwards

    ~Proyecto() { estado() = antes; }
    explicit Proyecto(const std::string& etiqueta) : d(fixtures::carpeta_temporal(etiqueta)) {
        const std::string a = (d / "A_001.mp4").string();
        fa = Valor::mapa({{a, json_leer(R"({"scenes": [{"scene_index": 0, "start_time": 0.0, "end_time": 10.0,
                                                         "scene_type": "speech"}]})")}});
        c = std::make_unique<Corrida>(fa, Valor::mapa(), style, d / "edit_plan.json", Opciones{});
        // The plan records values of this skill, so the keys are needed and not just tuning:
        // removing `expand_stable_segments` makes the run throw, as a later test checks.
        c->skill = json_leer(R"({"min_clip_duration": 2.0, "max_clip_duration": 12.0, "narrative_max_duration": 300,
                                 "motion_reject_threshold": 50.0, "min_score": 40, "narrative_types": ["speech"],
                                 "expand_stable_segments": false})");
        // A single clip with a single segment that spans its whole scene, so the timeline has
        // exactly one row and the tests can look at row 0.
        c->all_selected = Valor::lista({Valor::mapa(
            {{"video_file", a}, {"scene_type", "speech"}, {"in_point", 0.0}, {"out_point", 10.0},
             {"estimated_duration", 10.0}, {"is_speech", false}, {"reason", "r"}, {"score", 50},
             {"segments", json_leer(R"([{"start": 0.0, "end": 10.0, "score": 50}])")}})});
    }

    std::string correr() {
        // Matches the skill's `min_clip_duration`. It is set at each run because this state is
        // global to the process and not part of the project.
        estado().min_dur_base = 2.0;
        estado().continuidad = false;
        testing::internal::CaptureStdout();
        try {
            correr_pasos(*c, 11);
        } catch (...) {
            // The capture has to end before the exception goes on: googletest allows one stdout
            // capture at a time, and one left open would break the next run. The text printed so
            // far is dropped.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
};

// Declared first in a test, so the audio source is emptied on every way out, including a failed
// assertion or an exception. The installed callbacks refer to the test's locals and must not
// outlive it.
struct SinFuenteAudio {
    ~SinFuenteAudio() { poner_fuente_audio({}); }
};

TEST(PlanEscribir, EachGuardCostsOnlyItsImprovement) {
    const SinFuenteAudio restaurar;
    const Valor pieza = json_leer(R"({"archivo": "/mic/voz.wav", "inicio_en_archivo": 3.0, "duracion": 10.0})");
    struct Caso {
        const char* nombre;
        bool falla_medir, falla_leer, falla_potente;
        std::vector<std::string> lineas;  // expected, in order
        bool con_pieza;
    };
    // Each failure has its own expected log line and its own effect on the row. Only a failed read
    // of the audio results costs the row its microphone piece; failing to measure new shots does
    // not, since the placement is a separate step.
    const std::vector<Caso> casos = {
        {"nothing fails", false, false, false, {"  [Audio] el audio de micrófonos entra en 1 plano(s) de discurso"},
         true},
        {"measuring new voice shots fails: the placement still runs", true, false, false,
         {"  [Audio] no se pudieron medir planos de voz nuevos: sin micrófono",
          "  [Audio] el audio de micrófonos entra en 1 plano(s) de discurso"},
         true},
        {"reading the audio results fails", false, true, false, {"  [Audio] sin audio de micrófonos: ilegible"},
         false},
        {"the strongest moments fail", false, false, true, {"  [Potente] sin lo más potente: "}, true},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const Caso& k = casos[i];
        SCOPED_TRACE(k.nombre);
        Proyecto p("PlanEscribir.EachGuardCostsOnlyItsImprovement." + std::to_string(i));
        FuenteAudio f;
        f.completar_planos_de_voz = [&](const fs::path&, const Valor& tl, const ConVoz&) -> std::int64_t {
            if (k.falla_medir) throw std::runtime_error("sin micrófono");
            EXPECT_EQ(tl.tamano(), 1u);
            return 0;
        };
        f.leer_soundbench = [&](const fs::path&) -> Valor {
            if (k.falla_leer) throw std::runtime_error("ilegible");
            return Valor::mapa();
        };
        // The key is the row's position in the timeline, so this offers the piece to the plan's
        // only row.
        f.reemplazos_de_audio = [&](const Valor&, const Valor&, const ConVoz&) {
            return std::map<std::int64_t, Valor>{{0, pieza}};
        };
        poner_fuente_audio(f);
        // A number where the list of candidates belongs: the file is valid JSON, so the step fails
        // while using it and not while parsing it.
        if (k.falla_potente) std::ofstream(p.d / "speech_candidates.json") << R"({"candidates": 5})";
        const std::string out = p.correr();
        std::size_t desde = 0;
        for (const std::string& l : k.lineas) {
            // Each search starts where the previous line ended, so the lines must appear in the
            // given order, not merely somewhere in the output.
            const auto j = out.find(l, desde);
            ASSERT_NE(j, std::string::npos) << l << "\n" << out;
            desde = j + l.size();
        }
        // The plan is written whatever failed, and it is the very record returned.
        ASSERT_TRUE(p.c->resultado.has_value());
        // `mismo` asks for the same record rather than an equal one; the comparison of values with
        // the file on disk follows separately.
        EXPECT_TRUE(p.c->resultado->mismo(p.c->edit_plan));
        const Valor escrito = json_leer(leer(p.d / "edit_plan.json"));
        EXPECT_EQ(escrito, *p.c->resultado);
        const Valor& fila = escrito["timeline"][0];
        EXPECT_EQ(fila.contiene("soundbench"), k.con_pieza);
        if (k.con_pieza) {
            EXPECT_EQ(fila["soundbench"], pieza);
        }
        EXPECT_TRUE(fila.contiene("r"));  // the reasons ran after every guard
        EXPECT_FALSE(escrito.contiene("speechpins"));
    }
}

// The same callback that costs only a log line when it throws a runtime error must end the run
// when it throws an exit request. A guard that caught everything would swallow the stop and go on
// to write a plan.
TEST(PlanEscribir, AStopRequestPassesTheGuards) {
    const SinFuenteAudio restaurar;
    Proyecto p("PlanEscribir.AStopRequestPassesTheGuards");
    FuenteAudio f;
    f.completar_planos_de_voz = [](const fs::path&, const Valor&, const ConVoz&) -> std::int64_t {
        throw herramientas::SalidaPedida("pausa");
    };
    poner_fuente_audio(f);
    EXPECT_THROW(p.correr(), herramientas::SalidaPedida);
    EXPECT_FALSE(fs::exists(p.d / "edit_plan.json"));
}

TEST(PlanEscribir, BadInputLeavesThePreviousPlanWhole) {
    struct Caso {
        const char* nombre;
        std::function<void(Corrida&)> romper;
    };
    // Each case removes one key that the steps read without a default. The clip or the skill is
    // otherwise complete, so the exception comes from that key.
    const std::vector<Caso> casos = {
        {"a clip without its scene type", [](Corrida& c) { c.all_selected[0].borrar("scene_type"); }},
        {"a clip without its file", [](Corrida& c) { c.all_selected[0].borrar("video_file"); }},
        {"a skill without one of the keys the plan records",
         [](Corrida& c) { c.skill.borrar("expand_stable_segments"); }},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].nombre);
        Proyecto p("PlanEscribir.BadInputLeavesThePreviousPlanWhole." + std::to_string(i));
        // Contents no build would produce, so any write to either file shows up in the comparisons
        // below.
        std::ofstream(p.d / "edit_plan.json") << "{\"anterior\": true}\n";
        std::ofstream(p.d / "run_number.json") << R"({"n": 4})";
        casos[i].romper(*p.c);
        EXPECT_THROW(p.correr(), std::out_of_range);
        EXPECT_EQ(leer(p.d / "edit_plan.json"), "{\"anterior\": true}\n");
        // The counter must stay at 4 as well: a failed build uses up no run number, so the number
        // and the plan on disk still belong together.
        EXPECT_EQ(leer(p.d / "run_number.json"), R"({"n": 4})");
    }
}

}  // namespace
}  // namespace vion::cutlist
