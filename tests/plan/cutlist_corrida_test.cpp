// The run counter, the user's corrections over the rows, the invisible cuts line and the coverage report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace vion::cutlist {
namespace {

namespace fs = std::filesystem;
using herramientas::json_leer;
using herramientas::json_texto;

// Binary mode keeps the bytes as written, so the comparisons are exact. A file that cannot be
// opened gives an empty text, and the comparison then fails without an exception.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The name is matched by its prefix because the test does not know the rest. `directory_iterator`
// gives no fixed order, so callers check that there is one entry before reading the first.
std::vector<std::string> apartados(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().starts_with("run_number.json.ilegible-")) out.push_back(e.path().string());
    return out;
}

TEST(Corrida, RunCounter) {
    struct Caso {
        const char* nombre;
        std::optional<std::string> antes;  // nothing: no file
        std::int64_t n;
        std::string despues;
        // When true, exactly one set-aside copy must exist and hold the old text unchanged.
        bool apartado;
    };
    // An object whose `n` is a whole number of zero or more is counted on from, so 7.0 gives 8,
    // and a missing `n` gives 1. The other contents are kept aside and the count restarts at 1.
    // The largest 64-bit integer is among them, because adding 1 would overflow. Other keys, such
    // as `otra`, are not carried over.
    const std::vector<Caso> casos = {
        {"no file", std::nullopt, 1, R"({"n": 1})", false},
        {"n 7", R"({"n": 7})", 8, R"({"n": 8})", false},
        {"n 7.0 counts as 7", R"({"n": 7.0, "otra": 1})", 8, R"({"n": 8})", false},
        {"n 0", R"({"n": 0})", 1, R"({"n": 1})", false},
        {"an object without n", R"({"m": 3})", 1, R"({"n": 1})", false},
        {"a list", "[7]", 1, R"({"n": 1})", true},
        {"not JSON", "siete", 1, R"({"n": 1})", true},
        {"n 3.5", R"({"n": 3.5})", 1, R"({"n": 1})", true},
        {"n -4", R"({"n": -4})", 1, R"({"n": 1})", true},
        {"n a text", R"({"n": "7"})", 1, R"({"n": 1})", true},
        {"n true", R"({"n": true})", 1, R"({"n": 1})", true},
        {"n at the top of the integers", R"({"n": 9223372036854775807})", 1, R"({"n": 1})", true},
    };
    int i = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // Each case gets its own folder, so a copy set aside by one case is not counted in the
        // next.
        const fs::path d = fixtures::carpeta_temporal("Corrida.RunCounter." + std::to_string(i++));
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the counter reads it.
        if (k.antes) std::ofstream(d / "run_number.json") << *k.antes;
        EXPECT_EQ(_avanzar_corrida(d), k.n);
        EXPECT_EQ(leer(d / "run_number.json"), k.despues);
        const auto a = apartados(d);
        ASSERT_EQ(a.size(), k.apartado ? 1u : 0u);
        if (k.apartado) {
            EXPECT_EQ(leer(a[0]), *k.antes);
        }
    }
    // A counter that cannot be written never stops the build: the number reached is used.
    const fs::path d = fixtures::carpeta_temporal("Corrida.RunCounter.folder");
    EXPECT_EQ(_avanzar_corrida(d / "no" / "existe"), 1);
    // A folder in the counter's place is its damage: kept aside whole, the counter starts again.
    fs::create_directories(d / "run_number.json" / "dentro");
    EXPECT_EQ(_avanzar_corrida(d), 1);
    EXPECT_EQ(leer(d / "run_number.json"), R"({"n": 1})");
    const auto a = apartados(d);
    ASSERT_EQ(a.size(), 1u);
    // Finding `dentro` in the set-aside entry shows that the folder was moved with its content and
    // not replaced by an empty one.
    EXPECT_TRUE(fs::is_directory(fs::path(a[0]) / "dentro"));
}

// The number is padded to two digits and may grow past them: 1 gives 01, 123 stays 123.
TEST(Corrida, RunLine) {
    EXPECT_EQ(_linea_corrida(1), "\n  [Corrida] Seleccionados 01 / Rechazados 01");
    EXPECT_EQ(_linea_corrida(123), "\n  [Corrida] Seleccionados 123 / Rechazados 123");
}

// Seconds filmed are rounded half to even, so 95.5 prints 96 and 94.5 prints 94; the stretch keeps
// one decimal, 12.04 to 18.46 becoming 12.0-18.5. A null stretch and an empty one read the same,
// and the path is cut to the file name. The second call, with an empty list, gives the last line.
TEST(Corrida, CoverageLines) {
    const Valor sin = json_leer(R"([
        {"video_file": "/x/cam/A.mp4", "duracion_filmada": 95.5, "descartes": 2, "motivo": "movimiento brusco",
         "mejor_tramo": [12.04, 18.46]},
        {"video_file": "B.mp4", "duracion_filmada": 94.5, "descartes": 0, "motivo": "sin candidatos",
         "mejor_tramo": null},
        {"video_file": "C.mp4", "duracion_filmada": 3.0, "descartes": 0, "motivo": "sin candidatos",
         "mejor_tramo": []}])");
    testing::internal::CaptureStderr();
    _log_cobertura(sin);
    _log_cobertura(Valor::lista());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n  [Cobertura] 3 toma(s) NO aportaron ningún plano — revisalas:\n"
              "      A.mp4  (96s filmados)  motivo: movimiento brusco  ·  mejor tramo: 12.0-18.5s\n"
              "      B.mp4  (94s filmados)  motivo: sin candidatos  ·  mejor tramo: sin candidatos\n"
              "      C.mp4  (3s filmados)  motivo: sin candidatos  ·  mejor tramo: sin candidatos\n"
              "\n  [Cobertura] todas las tomas aportaron al menos un plano\n");
}

// The corrections step on a project with the user's rescues: rows re-sorted after them, the run number taken,
// coverage reported, and the discards accounting for every analysed stretch.
TEST(Corrida, CorrectionsOverTheRows) {
    const fs::path d = fixtures::carpeta_temporal("Corrida.CorrectionsOverTheRows");
    const std::string a = (d / "A_001.mp4").string(), b = (d / "B_002.mp4").string();
    Valor fa = Valor::mapa({
        {a, json_leer(R"({"duration_seconds": 20.0, "scenes": [{"scene_index": 0, "start_time": 0.0,
                          "end_time": 20.0, "scene_type": "x"}]})")},
        {b, json_leer(R"({"duration_seconds": 10.0, "scenes": [{"scene_index": 0, "start_time": 0.0,
                          "end_time": 10.0, "scene_type": "x"}]})")},
    });
    Corrida c(fa, Valor::mapa(), Valor::mapa(), d / "edit_plan.json", {});
    auto clip = [](const std::string& vf, double s, double e) {
        return Valor::mapa({{"video_file", vf}, {"scene_type", "x"}, {"scene_index", 0}, {"in_point", s},
                            {"out_point", e}, {"estimated_duration", e - s},
                            {"segments", Valor::lista({Valor::mapa({{"start", s}, {"end", e}, {"score", 50}})})}});
    };
    c.all_selected = Valor::lista({clip(a, 2.0, 6.0), clip(a, 10.0, 14.0)});
    // Each row pairs a clip with its first segment. The `clip` helper builds one segment per clip,
    // so no piece is left without a row.
    for (const Valor& k : c.all_selected.elementos()) c.filas_timeline.emplace_back(k, k["segments"][0]);
    // The user takes the second shot out; nothing is forced in.
    std::ofstream(d / "rescates.json")
        << R"([{"video_file": ")" << a << R"(", "start": 10.0, "end": 14.0, "estado": "fuera", "ts": 1}])";
    // The counter starts at 41, so taking a number must give 42 in `n_run`, in the file and in the
    // printed line.
    std::ofstream(d / "run_number.json") << R"({"n": 41})";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    paso_correcciones(c);
    // Joining both streams lets each search ignore which one a line was printed on; the order
    // between the two is lost.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    // The user's entry has the limits of the second shot, 10.0 to 14.0, so that row goes and the
    // one from 2.0 remains.
    ASSERT_EQ(c.filas_timeline.size(), 1u);
    EXPECT_EQ(c.filas_timeline[0].second["start"], Valor(2.0));
    EXPECT_EQ(c.n_run, 42);
    EXPECT_EQ(leer(d / "run_number.json"), R"({"n": 42})");
    EXPECT_FALSE(c.dm.has_value());
    EXPECT_NE(out.find("  [Plan] Armando el orden del timeline…\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  [Corrida] Seleccionados 42 / Rechazados 42\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Corte invisible"), std::string::npos) << out;  // one camera: nothing to cover
    // B gave nothing: it is the one take in the report.
    ASSERT_EQ(c.sin_cobertura.tamano(), 1u);
    EXPECT_EQ(c.sin_cobertura[0]["video_file"], Valor(b));
    EXPECT_NE(out.find("[Cobertura] 1 toma(s) NO aportaron"), std::string::npos) << out;
    // The removed shot and the unused stretches must both be accounted for. Their reasons are
    // searched for and not counted, so other entries in the list do no harm.
    std::vector<std::string> motivos;
    for (const Valor& x : c.all_discards.elementos()) motivos.push_back(x["reason"].como_texto());
    EXPECT_NE(std::find(motivos.begin(), motivos.end(), "quitado_usuario"), motivos.end()) << json_texto(c.all_discards);
    EXPECT_NE(std::find(motivos.begin(), motivos.end(), "fuera_de_tramo"), motivos.end()) << json_texto(c.all_discards);
}

// Two cameras over one moment: the far camera's shot keeps what the close-up had not played yet, and what it gave
// up is listed among the stretches left out.
TEST(Corrida, AMomentTwoCamerasFilmedPlaysOnce) {
    const fs::path d = fixtures::carpeta_temporal("Corrida.AMomentTwoCamerasFilmedPlaysOnce");
    const std::string a = (d / "A_001.mp4").string(), b = (d / "B_001.mp4").string();
    // Both entries share length and scene and differ in camera, start time and sync method. The
    // start time places a file on the common clock: second 4.0 of B is 1004 + 4 = 1008.
    const auto entrada = [](const char* cam, double rst, const char* metodo) {
        Valor e = json_leer(R"({"duration_seconds": 30.0, "time_source": "creation_time_utc", "metadata": {"fps": 25},
                                "scenes": [{"scene_index": 0, "start_time": 0.0, "end_time": 30.0,
                                            "scene_type": "x"}]})");
        e.poner("camera_id", cam);
        e.poner("recording_start_time", rst);
        e.poner("sync_method", metodo);
        return e;
    };
    Valor fa = Valor::mapa({{a, entrada("cam_a", 1000.0, "referencia")}, {b, entrada("cam_b", 1004.0, "audio_evento")}});
    Corrida c(fa, Valor::mapa(), Valor::mapa(), d / "edit_plan.json", {});
    // Four of the eight seconds of B's shot survive, above this minimum, so the shot is trimmed
    // and not dropped.
    c.min_dur = 2.0;
    const auto clip = [](const std::string& vf, double s, double e) {
        return Valor::mapa({{"video_file", vf}, {"scene_type", "x"}, {"scene_index", 0}, {"in_point", s},
                            {"out_point", e}, {"estimated_duration", e - s},
                            {"segments", Valor::lista({Valor::mapa({{"start", s}, {"end", e}, {"score", 50}})})}});
    };
    // The close-up plays 1002-1012; the far camera's shot 1008-1016, then the close-up's 1020-1028.
    c.all_selected = Valor::lista({clip(a, 2.0, 12.0), clip(b, 4.0, 12.0), clip(a, 20.0, 28.0)});
    for (const Valor& k : c.all_selected.elementos()) c.filas_timeline.emplace_back(k, k["segments"][0]);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    paso_correcciones(c);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    ASSERT_EQ(c.filas_timeline.size(), 3u);
    // A plays until 1012, which is second 8.0 of B (1012 - 1004). B's shot gives up 4.0-8.0,
    // already seen from A, and keeps 8.0-12.0.
    EXPECT_EQ(c.filas_timeline[1].first["video_file"], Valor(b));
    EXPECT_EQ(c.filas_timeline[1].second["start"], Valor(8.0));
    EXPECT_EQ(c.filas_timeline[1].second["end"], Valor(12.0));
    EXPECT_NE(out.find("  [Plan] Mismo momento en otra cámara: 1 plano(s) recortados, 0 fuera\n"), std::string::npos)
        << out;
    // The entry need not match 4.0-8.0 exactly: it may be wider, since B's first four seconds were
    // not used either.
    bool listado = false;
    for (const Valor& x : c.all_discards.elementos())
        listado = listado || (x["video_file"] == Valor(b) && x["reason"] == Valor("fuera_de_tramo") &&
                              x["start"].como_real() <= 4.0 && x["end"].como_real() >= 8.0);
    EXPECT_TRUE(listado) << json_texto(c.all_discards);
}

}  // namespace
}  // namespace vion::cutlist
