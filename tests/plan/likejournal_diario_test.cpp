// The edit-feedback log: the events of a saved sequence against the plan, the build's cycle of logging each save
// once, a damaged state, and appends from several processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "fixtures/en_json.h"
#include "fixtures/fixtures.h"
#include "plan/likejournal.h"
#include "plan/premiere_prueba.h"

namespace fs = std::filesystem;
namespace lj = vion::likejournal;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// Modification times in these tests are offsets from this whole number of seconds, so whether a
// project counts as newer than its plan never depends on the clock. The state file repeats it: a
// save at T0 + 1.5 is expected there as 1700000001.
constexpr double T0 = 1700000000.0;

// The bounds are `Valor`, not `double`, so an integer given here stays an integer: 1 and 3 come
// back in the log as `"plan": [1, 3]`, while a clip's 0 and 2 come back as `[0.0, 2.0]`.
Valor toma(const char* vf, Valor s, Valor e) { return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}}); }

// "accion video_file usuario" of each event, for comparing briefly.
std::string resumen(const Valor& eventos) {
    std::string out;
    for (const Valor& e : eventos.elementos()) {
        if (!out.empty()) out += " | ";
        out += e["accion"].como_texto() + " " + e["video_file"].como_texto();
        // A null `usuario`, as in `rechazado` and `borrado` events, adds nothing, so those entries
        // end at the file name.
        if (!e["usuario"].es_nulo()) out += " " + json_texto(e["usuario"]);
    }
    return out;
}

// An unterminated tail is kept as an entry with a marker added, so a journal cut off in mid-line
// still counts in size() but no longer equals the expected text.
std::vector<std::string> lineas(const fs::path& f) {
    std::vector<std::string> out;
    std::string t = prueba::leer(f), l;
    for (char c : t) {
        if (c == '\n') {
            out.push_back(l);
            l.clear();
        } else {
            l += c;
        }
    }
    if (!l.empty()) out.push_back(l + "(sin fin de línea)");
    return out;
}

// The folders of one wedding: `datos` is what the journal calls receive, and the project lies in a
// sibling folder, so the code under test has to find it from `datos`. The label keeps the folders
// of different tests apart.
struct Proyecto {
    fs::path boda, datos, prproj;
    explicit Proyecto(const std::string& etiqueta) {
        const fs::path base = vion::fixtures::carpeta_temporal("likejournal.diario." + etiqueta);
        boda = base / "Disco" / "Boda";
        datos = boda / "Vionworks";
        prproj = boda / "Premiere" / "Boda.prproj";
        // Only the data folder is made here. `Premiere` appears with the first guardar(), because
        // prueba::escribir creates parent folders.
        fs::create_directories(datos);
    }
    void plan(const Valor& timeline, double t) const {
        prueba::escribir(datos / "edit_plan.json", json_texto(Valor::mapa({{"run", 1}, {"timeline", timeline}})));
        // This must follow the write, which would otherwise leave the current time on the file and
        // spoil the comparison with the project's time.
        prueba::fijar_mtime(datos / "edit_plan.json", t);
    }
    void guardar(const std::vector<std::vector<prueba::Clip>>& pistas, double t) const {
        // Written as two gzip members, so each test that saves this way also needs the reader to
        // go on past the end of the first one. The name "Boda" in the media path matches the event
        // folder's name.
        prueba::escribir_gz(prproj, prueba::proyecto(pistas, "Boda"), true);
        prueba::fijar_mtime(prproj, t);
    }
};

}  // namespace

TEST(LikejournalDiario, Diff) {
    // How a found shot is classed, from the second case with shots at 10-12: D is off by 0.14 at
    // both edges and is accepted, although it grew by 0.28. A is off by 0.2 at both and keeps its
    // length, so it moved. B grew by 0.5 and C shrank by 0.4, so they are extended and shortened.
    // E grew by just 0.25, which counts as moved.
    struct Caso {
        const char* nombre;
        Valor plan;
        // A shot is looked up in `v2` before `v1`: in the first case the exact copy on V1 does not
        // save it from `rechazado`, and that copy, claimed by no shot, is then reported as
        // `agregado`. A V2 clip that no shot claims produces no event.
        lj::Pista v1, v2;
        const char* esperado;
    };
    // Among clips of the same name the longest shared time wins: for a shot at 10-20, clips 8-12,
    // 12-19 and 15-19.5 share 2, 7 and 4.5 seconds, so the second is taken and the others are
    // additions. Sharing 0 seconds, as 20-25 does, is no match. One clip may serve two shots:
    // 10-14 extends both 10-12 and 11-14 and is not listed as added.
    const Caso casos[] = {
        {"v2_primero_y_copia_agregada",
         Valor::lista({toma("/c/A001.MP4", 1, 3)}),
         {{"A001 [cam_1]", 1, 3}},
         {{"A001 [descartado]", 1.5, 2}},
         "rechazado /c/A001.MP4 | agregado A001 [cam_1] [1.0, 3.0]"},
        {"movido_extendido_acortado_aceptado",
         Valor::lista({toma("/c/A.MP4", 10, 12), toma("/c/B.MP4", 10, 12), toma("/c/C.MP4", 10, 12),
                       toma("/c/D.MP4", 10, 12), toma("/c/E.MP4", 10, 12)}),
         {{"A", 10.2, 12.2}, {"B", 9.5, 12}, {"C", 10.4, 12}, {"D", 9.86, 12.14}, {"E", 10, 12.25}},
         {},
         "movido /c/A.MP4 [10.2, 12.2] | extendido /c/B.MP4 [9.5, 12.0] | acortado /c/C.MP4 [10.4, 12.0] | "
         "aceptado /c/D.MP4 [9.86, 12.14] | movido /c/E.MP4 [10.0, 12.25]"},
        {"el_que_mas_comparte",
         Valor::lista({toma("/c/A.MP4", 10, 20)}),
         {{"A [x]", 8, 12}, {"A [y]", 12, 19}, {"A [z]", 15, 19.5}},
         {},
         "acortado /c/A.MP4 [12.0, 19.0] | agregado A [x] [8.0, 12.0] | agregado A [z] [15.0, 19.5]"},
        {"solo_toca_es_borrado",
         Valor::lista({toma("/c/A.MP4", 10, 20)}),
         {{"A", 20, 25}, {"B", 10, 20}},
         {{"A", 5, 10}},
         "borrado /c/A.MP4 | agregado A [20.0, 25.0] | agregado B [10.0, 20.0]"},
        {"dos_tomas_un_clip",
         Valor::lista({toma("/c/A.MP4", 10, 12), toma("/c/A.MP4", 11, 14)}),
         {{"A [cam_1]", 10, 14}},
         {},
         "extendido /c/A.MP4 [10.0, 14.0] | extendido /c/A.MP4 [10.0, 14.0]"},
        {"v2_sin_reclamar_nada",
         Valor::lista({toma("/c/A.MP4", 10, 12)}),
         {{"A", 10, 12}},
         {{"Z", 1, 2}},
         "aceptado /c/A.MP4 [10.0, 12.0]"},
        {"sin_plan", Valor::lista(), {{"C0007 [cam_2]", 0.12345, 1.98765}}, {},
         "agregado C0007 [cam_2] [0.123, 1.988]"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The comparison covers order too: events for the plan's shots come first, in plan order,
        // then the additions in V1 order.
        EXPECT_EQ(resumen(lj::diff(c.plan, c.v1, c.v2)), c.esperado);
    }
    // Members and values: the plan's own numbers, the user's to thousandths, the deltas only for found shots.
    const Valor ev = lj::diff(json_leer(R"([{"video_file": "/c/A.MP4", "start": 10, "end": 12.5},
                                            {"video_file": "/c/B.MP4", "start": 1.0, "end": 2.0}])"),
                              {{"A [cam_1]", 10.00049, 12.1}}, {});
    // The start 10.00049 is logged as 10.0 with a delta of 0.0, and the end gives 12.1 - 12.5 =
    // -0.4. The deleted shot has a null `usuario` and no delta members at all.
    EXPECT_EQ(json_texto(ev),
              R"([{"accion": "acortado", "video_file": "/c/A.MP4", "plan": [10, 12.5], "usuario": [10.0, 12.1], )"
              R"("delta_inicio": 0.0, "delta_fin": -0.4}, )"
              R"({"accion": "borrado", "video_file": "/c/B.MP4", "plan": [1.0, 2.0], "usuario": null}])");
    // A shot without `end` is an error even when both tracks are empty; it is not skipped or
    // reported as deleted.
    EXPECT_THROW(lj::diff(json_leer(R"([{"video_file": "/c/A.MP4", "start": 1}])"), {}, {}), std::out_of_range);
}

TEST(LikejournalDiario, CicloDeArmados) {
    const Proyecto p("ciclo");
    // First build: no plan yet, nothing searched nor written.
    p.guardar({{{"A001 [cam_1]", 1, 3}}}, T0 - 100);
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);
    EXPECT_FALSE(fs::exists(p.datos / "likejournal.jsonl"));
    EXPECT_FALSE(fs::exists(p.datos / "likejournal_state.json"));

    // The build wrote its plan; the project was saved before it: nothing to log.
    const Valor timeline = Valor::lista({toma("/m/cam1/A001.MP4", 1, 3), toma("/m/cam2/B002.MP4", 4, 6.5),
                                         toma("/m/cam1/C003.MP4", 10, 11)});
    p.plan(timeline, T0);
    // The project is 100 seconds older than the plan, so it cannot hold edits made to that plan.
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);

    // The user edits and saves a second later: one line per shot, one for the added clip, one `ts`.
    p.guardar({{{"A001 [cam_1]", 1.05, 3.1}, {"B002 [cam_2]", 4.5, 6.5}, {"Ñandú.mov", 0, 2}},
               {{"C003 [descartado]", 10.2, 11}}},
              T0 + 1.5);
    ::testing::internal::CaptureStdout();
    // The return value is the number of lines added. C003 on the second track shares 0.8 seconds
    // with its shot at 10-11, which is enough for `rechazado`.
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  [Vazor] 4 marca(s) del usuario registradas ({'aceptado': 1, 'acortado': 1, 'rechazado': 1, "
              "'agregado': 1}) → likejournal.jsonl\n");
    const auto l = lineas(p.datos / "likejournal.jsonl");
    // ASSERT rather than EXPECT, because the checks below index l[0] to l[3].
    ASSERT_EQ(l.size(), 4u);
    // The timestamp cannot be known beforehand, so it is captured from the first line and then
    // required, unchanged, in the other three.
    const std::regex forma(R"re(^\{"accion": "aceptado", "video_file": "/m/cam1/A001.MP4", "plan": \[1, 3\], )re"
                           R"re("usuario": \[1.05, 3.1\], "delta_inicio": 0.05, "delta_fin": 0.1, )re"
                           R"re("ts": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)", "prproj": "Boda.prproj"\}$)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, forma)) << l[0];
    const std::string ts = m[1];
    EXPECT_EQ(l[1], R"({"accion": "acortado", "video_file": "/m/cam2/B002.MP4", "plan": [4, 6.5], )"
                    R"("usuario": [4.5, 6.5], "delta_inicio": 0.5, "delta_fin": 0.0, "ts": ")" +
                        ts + R"(", "prproj": "Boda.prproj"})");
    EXPECT_EQ(l[2], R"({"accion": "rechazado", "video_file": "/m/cam1/C003.MP4", "plan": [10, 11], )"
                    R"("usuario": null, "ts": ")" + ts + R"(", "prproj": "Boda.prproj"})");
    EXPECT_EQ(l[3], R"({"accion": "agregado", "video_file": "Ñandú.mov", "plan": null, "usuario": [0.0, 2.0], )"
                    R"("ts": ")" + ts + R"(", "prproj": "Boda.prproj"})");
    const std::string estado = prueba::leer(p.datos / "likejournal_state.json");
    // The key is the project's path plus its time in whole seconds, cut and not rounded: T0 + 1.5
    // gives 1700000001. The path is compared in its JSON-escaped form.
    EXPECT_EQ(estado, "{\n  \"last\": \"" + vion::fixtures::en_json(p.prproj.string()) + "@1700000001\"\n}");

    // The same save again (a build that failed before rewriting the plan): nothing.
    const std::string diario = prueba::leer(p.datos / "likejournal.jsonl");
    // The project is still newer than the plan here, so it is the key in the state file that
    // prevents a second logging.
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);
    // The build rewrote the plan: later builds find no newer save.
    p.plan(timeline, T0 + 10);
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);
    EXPECT_EQ(prueba::leer(p.datos / "likejournal.jsonl"), diario);

    // A save that matches no shot at both edges: nothing written, the state kept for the next build.
    p.guardar({{{"A001 [cam_1]", 0, 2}}}, T0 + 20);
    // The clip at 0-2 is a full second off the shot's 1-3 at both edges, so no track qualifies as
    // V1. Logging anyway would report the whole plan as deleted; recording the key would mark the
    // save as handled.
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);
    EXPECT_EQ(prueba::leer(p.datos / "likejournal.jsonl"), diario);
    EXPECT_EQ(prueba::leer(p.datos / "likejournal_state.json"), estado);

    // Saved again later: logged as a new save.
    p.guardar({{{"A001 [cam_1]", 1, 3}}}, T0 + 30);
    ::testing::internal::CaptureStdout();
    // One accepted shot and two deleted ones, B002 and C003, added to the four lines already
    // there.
    EXPECT_EQ(lj::ensure_likejournal(p.datos), 3);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lineas(p.datos / "likejournal.jsonl").size(), 7u);
    EXPECT_EQ(prueba::leer(p.datos / "likejournal_state.json"),
              "{\n  \"last\": \"" + vion::fixtures::en_json(p.prproj.string()) + "@1700000030\"\n}");
}

TEST(LikejournalDiario, EstadoDanadoNoDetieneElRegistro) {
    const Proyecto p("estado");
    p.plan(Valor::lista({toma("/m/A001.MP4", 1, 3)}), T0);
    p.guardar({{{"A001", 1, 3}}}, T0 + 5);
    // Two kinds of damage: text that is not JSON, and valid JSON that is not an object.
    for (const char* danado : {"{\"last\": ", "[\"no es un objeto\"]"}) {
        SCOPED_TRACE(danado);
        // Both rounds share one project, so the journal and the copies set aside in the previous
        // round must go, or the counts of one below would fail.
        fs::remove(p.datos / "likejournal.jsonl");
        for (const auto& e : fs::directory_iterator(p.datos))
            if (e.path().filename().string().starts_with("likejournal_state.json.ilegible-")) fs::remove(e.path());
        prueba::escribir(p.datos / "likejournal_state.json", danado);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(lj::ensure_likejournal(p.datos), 1);
        const std::string log = ::testing::internal::GetCapturedStdout();
        // Only the first line of output is compared, since the summary of logged marks follows it.
        // Without a newline, npos + 1 wraps to 0 and the empty text fails the check.
        EXPECT_EQ(log.substr(0, log.find('\n') + 1),
                  "  [Vazor] likejournal_state.json ilegible: guardado aparte, se lee vacío\n");
        int apartados = 0;
        for (const auto& e : fs::directory_iterator(p.datos))
            if (e.path().filename().string().starts_with("likejournal_state.json.ilegible-")) {
                ++apartados;
                // The damaged file is kept byte for byte under its new name.
                EXPECT_EQ(prueba::leer(e.path()), danado);
            }
        EXPECT_EQ(apartados, 1);
        EXPECT_EQ(lineas(p.datos / "likejournal.jsonl").size(), 1u);
        // The second call finds the state rewritten by the first, so the save is not logged twice.
        EXPECT_EQ(lj::ensure_likejournal(p.datos), 0);
    }
}

TEST(LikejournalDiario, FallosNoEscribenNada) {
    const Proyecto p("fallos");
    // Five seconds newer than the plans below, so each call gets past the time check and has to
    // read the plan.
    p.guardar({{{"A001", 1, 3}}}, T0 + 5);
    struct Caso {
        const char* nombre;
        std::string plan;
    };
    const Caso casos[] = {
        {"plan_no_json", "{\"timeline\": ["},
        {"plan_lista", "[]"},
        {"toma_sin_end", R"({"timeline": [{"video_file": "/m/A001.MP4", "start": 1}]})"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::escribir(p.datos / "edit_plan.json", c.plan);
        prueba::fijar_mtime(p.datos / "edit_plan.json", T0);
        EXPECT_ANY_THROW(lj::ensure_likejournal(p.datos));
        EXPECT_FALSE(fs::exists(p.datos / "likejournal.jsonl"));
        // With no state written, the failed save is not marked as logged.
        EXPECT_FALSE(fs::exists(p.datos / "likejournal_state.json"));
    }
    // A project that does not parse.
    p.plan(Valor::lista({toma("/m/A001.MP4", 1, 3)}), T0);
    // The gzip layer is valid and the text holds the folder's name, so the failure comes from the
    // XML: an attribute without a value.
    prueba::escribir_gz(p.prproj, "<PremiereData Boda>");
    prueba::fijar_mtime(p.prproj, T0 + 5);
    EXPECT_THROW(lj::ensure_likejournal(p.datos), std::runtime_error);
    EXPECT_FALSE(fs::exists(p.datos / "likejournal_state.json"));
}

// Lines appended by several processes at once never mix.
TEST(LikejournalDiario, AnotarDesdeVariosProcesos) {
    const fs::path d = vion::fixtures::carpeta_temporal("likejournal.diario.anotar");
    // Together 1200 lines, each with over 3000 bytes of filler. Its length follows from `ts` and
    // its letter from the process, so a line mixed from two writers would not match its own
    // members.
    constexpr int PROCESOS = 4, LINEAS = 300;
    std::vector<pid_t> hijos;
    for (int k = 0; k < PROCESOS; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must leave through _exit on either path: returning or throwing would run
            // the rest of the test program a second time, and a normal exit could flush output
            // buffers copied from the parent.
            try {
                for (int i = 0; i < LINEAS; ++i)
                    lj::anotar(d, Valor::mapa({{"accion", "controles"},
                                               {"proceso", k},
                                               {"relleno", std::string(3000 + i, static_cast<char>('a' + k))},
                                               {"ts", i}}));
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        hijos.push_back(pid);
    }
    for (pid_t h : hijos) {
        int estado = 0;
        // Every child must have ended before the journal is read, and a failed append shows up
        // here as a nonzero exit status.
        waitpid(h, &estado, 0);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    const auto l = lineas(d / "likejournal.jsonl");
    ASSERT_EQ(l.size(), static_cast<std::size_t>(PROCESOS * LINEAS));
    std::vector<int> por_proceso(PROCESOS, 0);
    for (const std::string& x : l) {
        const Valor v = json_leer(x);
        const int k = static_cast<int>(v["proceso"].como_entero());
        EXPECT_EQ(v["relleno"].como_texto(), std::string(3000 + v["ts"].como_entero(), static_cast<char>('a' + k)));
        // Processes may interleave freely, but each one's own lines must appear in the order
        // written: 0, 1, 2 and so on, with no gap or repeat.
        EXPECT_EQ(v["ts"].como_entero(), por_proceso[k]++);
    }
    // A missing folder is reported and not created.
    EXPECT_THROW(lj::anotar(d / "no_existe", Valor::mapa({{"a", 1}})), std::system_error);
}
