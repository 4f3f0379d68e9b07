// Recording sessions over hand-made footage records: the fusion of one clip's evidence, the global gap split, each
// camera's own pauses and file numbers, the user's split file, the assignment from a days manifest or by detection,
// and the session report.
#include "analysis/datesplit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/datesplit/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

using namespace vion;
using herramientas::Valor;
namespace ds = vion::datesplit;
namespace fs = std::filesystem;

namespace {

constexpr double H = 3600.0;
constexpr double T8 = 1714550400.0;  // 2024-05-01T08:00:00Z

// A video entry; a null `start` or `dur` leaves that field out.
Valor video(const char* cam, std::optional<double> start, std::optional<double> dur = 0.0,
            const char* fuente = "creation_time_utc") {
    Valor e = Valor::mapa({{"type", "video"}});
    if (cam) e.poner("camera_id", cam);
    if (fuente) e.poner("time_source", fuente);
    if (start) e.poner("recording_start_time", *start);
    if (dur) e.poner("metadata", Valor::mapa({{"duration_seconds", *dur}}));
    return e;
}

std::vector<std::string> textos(const Valor& lista) {
    std::vector<std::string> r;
    for (const Valor& x : lista.elementos()) r.push_back(x.como_texto());
    return r;
}

void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream f(p, std::ios::binary);
    f << texto;
}

// Standard output and standard error of `f`.
std::pair<std::string, std::string> salidas(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        throw;
    }
    std::fflush(stdout);
    std::string o = testing::internal::GetCapturedStdout();
    return {o, testing::internal::GetCapturedStderr()};
}

// The session index of each path, in the given order.
std::vector<std::int64_t> indices(const Valor& mapa, const std::vector<std::string>& paths) {
    std::vector<std::int64_t> r;
    for (const auto& p : paths) r.push_back(mapa[p]["session_index"].como_entero());
    return r;
}

// ---- Fusion of one clip --------------------------------------------------------------------------------------

TEST(DatesplitFusion, EvidenciaDeUnClip) {
    const Valor ts1 = Valor::mapa({{"session_index", 0}, {"ts_confidence", 1.0}});
    struct Caso {
        const char* fuente;  // nullptr: no time_source
        Valor inicial, cam, seq;
        double confidence;
        bool uncertain;
        std::vector<std::string> signals;
    } casos[] = {
        {"creation_time_utc", ts1, {}, {}, 0.5, false, {"ts(src=creation_time_utc,conf=1.00)"}},
        // Exactly the threshold is not below it.
        {"mtime", ts1, {}, {}, 0.15, false, {"ts(src=mtime,conf=1.00)"}},
        {nullptr, ts1, {}, {}, 0.15, false, {"ts(src=mtime,conf=1.00)"}},
        // Any conflict makes a clip uncertain; the file-number conflict leaves the score alone.
        {"creation_time_utc", ts1, 0, 1, 0.8, true, {"ts(src=creation_time_utc,conf=1.00)", "cam_gap_agree", "seq_conflict(→1)"}},
        {"creation_time_utc", ts1, 0, 0, 0.9, false, {"ts(src=creation_time_utc,conf=1.00)", "cam_gap_agree", "seq_agree"}},
        // Evidence −0.1 gives its absolute value.
        {"creation_time_utc", Valor::mapa({{"session_index", 0}, {"ts_confidence", 0.0}}), 1, {}, 0.1, true,
         {"cam_gap_conflict(→1)"}},
        // No initial record: session 0 without a timestamp.
        {"creation_time_utc", Valor(), {}, {}, 0.0, true, {}},
        // Rounded to three places, shown with two; the uncertainty test on the raw value.
        {"creation_time_naive_local", Valor::mapa({{"session_index", 2}, {"ts_confidence", 0.3333}}), {}, {}, 0.167,
         false, {"ts(src=creation_time_naive_local,conf=0.33)"}},
    };
    for (const auto& c : casos) {
        const Valor r = ds::_fuse_clip(video("cam_a", T8, 0.0, c.fuente), c.inicial, c.cam, c.seq);
        EXPECT_EQ(r.claves(), (std::vector<std::string>{"session_index", "confidence", "signals", "uncertain"}));
        EXPECT_EQ(r["session_index"], c.inicial.obtener("session_index", 0));
        EXPECT_DOUBLE_EQ(r["confidence"].como_real(), c.confidence) << herramientas::json_texto(r);
        EXPECT_EQ(r["uncertain"], Valor(c.uncertain)) << herramientas::json_texto(r);
        EXPECT_EQ(textos(r["signals"]), c.signals);
    }
}

// ---- Global time gaps ----------------------------------------------------------------------------------------

TEST(DatesplitGlobal, CortesEnLosSilenciosDeTodos) {
    struct Clip {
        const char* cam;
        std::optional<double> start, dur;
    };
    struct Caso {
        const char* nombre;
        std::vector<Clip> clips;  // already in start order
        std::vector<double> boundaries;
        std::vector<std::int64_t> sessions;
    } casos[] = {
        {"una hora desde las 8 y un clip a las 14: corte a las 11:30",
         {{"a", T8, H}, {"a", T8 + 6 * H, 60.0}}, {T8 + 3.5 * H}, {0, 1}},
        {"diez horas de una cámara unen un clip de otra a las 17:30",
         {{"a", T8, 10 * H}, {"b", T8 + 9.5 * H, 60.0}}, {}, {0, 0}},
        {"sin duración un clip es un instante", {{"a", T8, std::nullopt}, {"a", T8 + 4.5 * H, 0.0}}, {T8 + 2.25 * H}, {0, 1}},
        {"una pausa de 14400 s no corta", {{"a", T8, 0.0}, {"a", T8 + 14400.0, 0.0}}, {}, {0, 0}},
        {"una de 14401 s sí", {{"a", T8, 0.0}, {"a", T8 + 14401.0, 0.0}}, {T8 + 7200.5}, {0, 1}},
        {"los clips sin hora forman la sesión 0",
         {{"a", std::nullopt, 5.0}, {"b", 0.0, 2.0}, {"a", T8, 0.0}}, {(T8 + 5.0) / 2.0}, {0, 0, 1}},
        {"sin ninguna hora todo es la sesión 0", {{"a", std::nullopt, 5.0}, {"b", std::nullopt, 0.0}}, {}, {0, 0}},
    };
    for (const auto& c : casos) {
        ds::Clips clips;
        for (std::size_t i = 0; i < c.clips.size(); ++i)
            clips.emplace_back("/f/" + std::to_string(i) + ".mp4", video(c.clips[i].cam, c.clips[i].start, c.clips[i].dur));
        const auto b = ds::_find_global_boundaries(clips, 4 * H);
        EXPECT_EQ(b, c.boundaries) << c.nombre;
        const Valor a = ds::_assign_by_boundaries(clips, b, 4 * H);
        ASSERT_EQ(a.tamano(), clips.size()) << c.nombre;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            EXPECT_EQ(a[clips[i].first]["session_index"], Valor(c.sessions[i])) << c.nombre << " " << i;
            // Every start lies more than half the gap from every cut.
            EXPECT_EQ(a[clips[i].first]["ts_confidence"], Valor(1.0)) << c.nombre << " " << i;
        }
    }
    EXPECT_TRUE(ds::_find_global_boundaries({}, 4 * H).empty());
    // A start an hour from a cut is half-way to certainty (half the gap is two hours).
    ds::Clips cerca = {{"/f/a.mp4", video("a", T8)}, {"/f/b.mp4", video("a", T8 + 6 * H)}};
    EXPECT_DOUBLE_EQ(ds::_assign_by_boundaries(cerca, {T8 + H}, 4 * H)["/f/a.mp4"]["ts_confidence"].como_real(), 0.5);
}

// ---- Each camera on its own ----------------------------------------------------------------------------------

TEST(DatesplitCamaras, PausasPropias) {
    struct Caso {
        const char* nombre;
        Valor clips;
        std::vector<Valor> esperado;  // in the order of `clips`
    };
    const Valor nulo;
    const std::vector<Caso> casos = {
        {"silencio de 14401 s", Valor::mapa({{"/a/1.mp4", video("a", T8, 100.0)}, {"/a/2.mp4", video("a", T8 + 100 + 14401)}}),
         {0, 1}},
        {"silencio de 14400 s", Valor::mapa({{"/a/1.mp4", video("a", T8, 100.0)}, {"/a/2.mp4", video("a", T8 + 100 + 14400)}}),
         {nulo, nulo}},
        {"un clip solo", Valor::mapa({{"/a/1.mp4", video("a", T8)}}), {nulo}},
        {"todos sin hora", Valor::mapa({{"/a/1.mp4", video("a", std::nullopt)}, {"/a/2.mp4", video("a", std::nullopt)}}),
         {nulo, nulo}},
        // The undated clips sort first, the dated ones after a cut; input order does not matter.
        {"algunos sin hora", Valor::mapa({{"/a/1.mp4", video("a", T8)}, {"/a/2.mp4", video("a", std::nullopt)}}), {1, 0}},
        // No camera_id is "cam_0", together with the text "cam_0"; camera b counts its own pauses only.
        {"sin cámara es cam_0",
         Valor::mapa({{"/x/1.mp4", video(nullptr, T8)}, {"/x/2.mp4", video("cam_0", T8 + 5 * H)},
                      {"/b/1.mp4", video("b", T8 + 5 * H)}, {"/b/2.mp4", video("b", T8 + 10 * H)}}),
         {0, 1, 0, 1}},
        // A long clip bridges the later ones: the gap counts from the latest end.
        {"un clip largo une", Valor::mapa({{"/a/1.mp4", video("a", T8, 10 * H)}, {"/a/2.mp4", video("a", T8 + H)},
                                           {"/a/3.mp4", video("a", T8 + 9 * H)}}),
         {nulo, nulo, nulo}},
    };
    for (const auto& c : casos) {
        const Valor r = ds::_cam_gap_signals(c.clips, 4 * H);
        ASSERT_EQ(r.tamano(), c.clips.tamano()) << c.nombre;
        std::size_t i = 0;
        for (const auto& [p, e] : c.clips.entradas()) EXPECT_EQ(r[p], c.esperado[i++]) << c.nombre << " " << p;
    }
    EXPECT_TRUE(ds::_cam_gap_signals(Valor::mapa(), 4 * H).vacio());
    EXPECT_TRUE(ds::_sequence_signals(Valor::mapa()).vacio());
}

TEST(DatesplitCamaras, NumerosDeArchivo) {
    const std::map<std::string, double> numeros = {
        {"/m/C0009.MP4", 9},
        {"/m/C0010.MP4", 10},
        {"/m/DSC_2024_0007.JPG", 7},
        {"/m/clip_\u0661\u0662.mp4", 12},  // Arabic-Indic digits
        {"/m/v\u0969\u0966x.mov", 30},     // Devanagari, the last run before a letter
        {"C:\\card\\MVI_0042.MOV", 42},
        {"/m/sin_cifras.mp4", 0},
        {"/m/2024.05.01", 5},              // the final extension is ".01"
        {"/m/123456789012345678901234.mp4", 123456789012345678901234.0},
    };
    for (const auto& [p, n] : numeros) EXPECT_EQ(ds::numero_de_archivo(p), n) << p;

    auto camara = [](const std::vector<std::string>& nombres) {
        Valor m = Valor::mapa();
        for (const auto& n : nombres) m.poner(n, video("a", T8));
        return m;
    };
    const Valor nulo;
    struct Caso {
        const char* nombre;
        std::vector<std::string> archivos;
        std::vector<Valor> esperado;
    } casos[] = {
        // avg step 99/6 = 16.5, threshold 82.5, the jump of 94 is cut at 53.0.
        {"1 a 6 y 100", {"/a/C0100.MP4", "/a/C0001.MP4", "/a/C0002.MP4", "/a/C0003.MP4", "/a/C0004.MP4", "/a/C0005.MP4",
                         "/a/C0006.MP4"},
         {1, 0, 0, 0, 0, 0, 0}},
        {"una numeración que vuelve a empezar",
         {"/d1/C0001.MP4", "/d1/C0002.MP4", "/d1/C0003.MP4", "/d1/C0004.MP4", "/d2/C0001.MP4", "/d2/C0002.MP4",
          "/d2/C0003.MP4", "/d2/C0004.MP4"},
         {nulo, nulo, nulo, nulo, nulo, nulo, nulo, nulo}},
        {"seis clips nunca se cortan", {"/a/1.MP4", "/a/2.MP4", "/a/3.MP4", "/a/4.MP4", "/a/5.MP4", "/a/1000.MP4"},
         {nulo, nulo, nulo, nulo, nulo, nulo}},
        {"un clip", {"/a/C0001.MP4"}, {nulo}},
    };
    for (const auto& c : casos) {
        const Valor m = camara(c.archivos);
        const Valor r = ds::_sequence_signals(m);
        ASSERT_EQ(r.tamano(), c.archivos.size()) << c.nombre;
        for (std::size_t i = 0; i < c.archivos.size(); ++i)
            EXPECT_EQ(r[c.archivos[i]], c.esperado[i]) << c.nombre << " " << c.archivos[i];
    }
    // Two cameras each count their own numbers.
    Valor dos = camara({"/a/1.MP4", "/a/2.MP4", "/a/3.MP4", "/a/4.MP4", "/a/5.MP4", "/a/6.MP4", "/a/100.MP4"});
    dos.poner("/b/7.MP4", video("b", T8));
    const Valor r = ds::_sequence_signals(dos);
    EXPECT_EQ(r["/a/100.MP4"], Valor(1));
    EXPECT_EQ(r["/b/7.MP4"], Valor());
}

// ---- Detection --------------------------------------------------------------------------------------------------

TEST(DatesplitDeteccion, SinVideosYConSesionesPuestas) {
    Valor solo_fotos = Valor::mapa({{"/f/a.jpg", Valor::mapa({{"type", "photo"}})}});
    const auto [o, e] = salidas([&] {
        EXPECT_TRUE(ds::detect_sessions(Valor::mapa()).vacio());
        EXPECT_TRUE(ds::detect_sessions(solo_fotos).vacio());
    });
    EXPECT_EQ(e, "");

    // Every video placed already: those values, even with a split file present; a null confidence stays null.
    const fs::path d = fixtures::carpeta_temporal("datesplit.puestas");
    escribir(d / "session_split.json", R"({"a": {"session_boundary_at_file": "1.mp4"}})");
    Valor fa = Valor::mapa({{"/a/1.mp4", video("a", T8)}, {"/a/2.mp4", video("a", T8 + 10 * H)},
                            {"/f/x.jpg", Valor::mapa({{"type", "photo"}})}});
    fa["/a/1.mp4"].poner("session_index", 3);
    fa["/a/2.mp4"].poner("session_index", 1);
    fa["/a/2.mp4"].poner("session_confidence", Valor());
    const Valor r = ds::detect_sessions(fa, 4.0, d / "session_split.json");
    EXPECT_EQ(herramientas::json_texto(r),
              R"({"/a/1.mp4": {"session_index": 3, "confidence": 1.0, "signals": ["manifest"], "uncertain": false}, )"
              R"("/a/2.mp4": {"session_index": 1, "confidence": null, "signals": ["manifest"], "uncertain": false}})");
    // Only some placed: detection runs (and the split file is used).
    fa["/a/1.mp4"].borrar("session_index");
    EXPECT_EQ(textos(ds::detect_sessions(fa, 4.0, d / "session_split.json")["/a/2.mp4"]["signals"]),
              std::vector<std::string>{"manual_override"});
    // A split file named but missing is ignored.
    EXPECT_EQ(ds::detect_sessions(fa, 4.0, d / "no_existe.json")["/a/2.mp4"]["session_index"], Valor(1));
}

// A scripted audio module: it counts its calls and finds nothing alike.
sync::Modulo sordo(int& llamadas) {
    sync::Modulo m;
    m._extract_audio = [&llamadas](const std::string&, double) {
        ++llamadas;
        return std::vector<float>(16000, 0.1f);
    };
    m._rms_correlate = [](const std::vector<float>&, const std::vector<float>&, int) {
        return std::pair<double, double>{0.0, 0.0};
    };
    return m;
}

TEST(DatesplitDeteccion, UnaCamaraQueFaltoUnaSesion) {
    // Camera b missed the first session and has a pause of its own: it numbers lower and conflicts.
    Valor fa = Valor::mapa({{"/a/A1.MP4", video("a", T8, 600.0)},
                            {"/a/A2.MP4", video("a", T8 + 10 * H, 600.0)},
                            {"/b/B1.MP4", video("b", T8 + 10 * H, 600.0)},
                            {"/b/B2.MP4", video("b", T8 + 20 * H, 600.0)},
                            {"/f/x.jpg", Valor::mapa({{"type", "photo"}})}});
    const Valor antes = fa.profunda();
    int llamadas = 0;
    Valor r;
    const auto [o, e] = salidas([&] { r = ds::detect_sessions(fa, 4.0, std::nullopt, sordo(llamadas)); });
    EXPECT_EQ(fa, antes);  // read only
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"/a/A1.MP4", "/a/A2.MP4", "/b/B1.MP4", "/b/B2.MP4"}));
    EXPECT_EQ(indices(r, r.claves()), (std::vector<std::int64_t>{0, 1, 1, 2}));
    EXPECT_EQ(textos(r["/b/B1.MP4"]["signals"]),
              (std::vector<std::string>{"ts(src=creation_time_utc,conf=1.00)", "cam_gap_conflict(→0)"}));
    EXPECT_EQ(r["/b/B1.MP4"]["confidence"], Valor(0.4));
    EXPECT_EQ(r["/b/B1.MP4"]["uncertain"], Valor(true));
    EXPECT_EQ(r["/a/A2.MP4"]["confidence"], Valor(0.8));
    // The anchors of sessions 0 and 1 were heard (session 2 has no sure clip), then both doubtful clips, nothing
    // alike; both are warned about.
    EXPECT_EQ(llamadas, 2 + 2);
    EXPECT_EQ(e,
              "WARNING datesplit: [session] Low-confidence assignment: B1.MP4 → session_1 (0.40). Use session_split.json "
              "to override.\n"
              "WARNING datesplit: [session] Low-confidence assignment: B2.MP4 → session_2 (0.40). Use session_split.json "
              "to override.\n");

    // Every clip in session 0: no audio even with doubtful clips, each still warned about.
    // (camera b's long clip bridges camera a's own pause, which conflicts).
    Valor cero = Valor::mapa({{"/a/1.MP4", video("a", T8)}, {"/a/2.MP4", video("a", T8 + 5 * H)},
                              {"/b/L.MP4", video("b", T8, 6 * H)}});
    llamadas = 0;
    const auto [o2, e2] = salidas([&] { r = ds::detect_sessions(cero, 4.0, std::nullopt, sordo(llamadas)); });
    EXPECT_EQ(llamadas, 0);
    EXPECT_EQ(e2, "WARNING datesplit: [session] Low-confidence assignment: 2.MP4 → session_0 (0.40). Use "
                  "session_split.json to override.\n");
}

// ---- The user's split file ----------------------------------------------------------------------------------

TEST(DatesplitDivision, CadaCamaraCortadaEnSuArchivo) {
    const fs::path d = fixtures::carpeta_temporal("datesplit.division");
    const std::vector<std::string> orden = {"/x/a/C0001.MP4", "/x/a/C0002.MP4", "/x/a/C0003.MP4", "/x/b/C0001.MP4",
                                            "/x/b/C0002.MP4"};
    // Record order differs from recording order: a's C0003 comes first in the record.
    const Valor fa = Valor::mapa({{"/x/a/C0003.MP4", video("cam_a", T8 + 2 * H)},
                                  {"/x/a/C0001.MP4", video("cam_a", T8)},
                                  {"/x/a/C0002.MP4", video("cam_a", T8 + H)},
                                  {"/x/b/C0001.MP4", video("cam_b", T8)},
                                  {"/x/b/C0002.MP4", video("cam_b", T8 + 9 * H)}});
    struct Caso {
        const char* texto;
        std::vector<std::int64_t> sesiones;  // in `orden`
    } casos[] = {
        {"{}", {0, 0, 0, 0, 0}},
        {R"({"cam_a": {"session_boundary_at_file": "C0001.MP4"}})", {1, 1, 1, 0, 0}},
        {R"({"cam_a": {"session_boundary_at_file": "C0002.MP4", "note": 1}, "cam_z": {}})", {0, 1, 1, 0, 0}},
        // The same name on two cameras: each camera seeks its own.
        {R"({"cam_b": {"session_boundary_at_file": "C0002.MP4"}})", {0, 0, 0, 0, 1}},
        {R"({"cam_a": {"session_boundary_at_file": true}, "cam_b": {"session_boundary_at_file": ["C0002.MP4"]}})",
         {0, 0, 0, 0, 0}},
        {R"({"cam_a": {"session_boundary_at_file": "c0002.mp4"}, "cam_b": {"session_boundary_at_file": ""}})",
         {0, 0, 0, 0, 0}},
    };
    for (const auto& c : casos) {
        escribir(d / "session_split.json", c.texto);
        Valor r;
        const auto [o, e] = salidas([&] { r = ds::detect_sessions(fa, 4.0, d / "session_split.json"); });
        EXPECT_EQ(e, "") << c.texto;
        EXPECT_EQ(r.claves(), fa.claves());
        EXPECT_EQ(indices(r, orden), c.sesiones) << c.texto;
        for (const auto& [p, x] : r.entradas()) {
            EXPECT_EQ(x["confidence"], Valor(1.0));
            EXPECT_EQ(textos(x["signals"]), std::vector<std::string>{"manual_override"});
            EXPECT_EQ(x["uncertain"], Valor(false));
        }
    }
    // An entry without camera_id looks up cam_0's boundary but is not among cam_0's clips.
    const Valor sin = Valor::mapa({{"/c/C0001.MP4", video("cam_0", T8)}, {"/c/C0002.MP4", video(nullptr, T8 + H)}});
    escribir(d / "session_split.json", R"({"cam_0": {"session_boundary_at_file": "C0001.MP4"}})");
    EXPECT_EQ(indices(ds::detect_sessions(sin, 4.0, d / "session_split.json"), {"/c/C0001.MP4", "/c/C0002.MP4"}),
              (std::vector<std::int64_t>{1, 0}));
}

TEST(DatesplitDivision, UnArchivoMalFormadoDetieneTodo) {
    const fs::path d = fixtures::carpeta_temporal("datesplit.division_mala");
    const Valor fa = Valor::mapa({{"/x/a/C0001.MP4", video("cam_a", T8)}});
    struct Caso {
        std::string texto;
        std::string dice;
    } casos[] = {
        {"{\"cam_a\": ", "(byte 10)"},
        {"[]", "the top level is list"},
        {R"({"cam_b": {}, "cam_a": 3})", "camera \"cam_a\" is int"},
        {"{\"cam_a\": \"\xFF\"}", "UTF-8"},
    };
    for (const auto& c : casos) {
        escribir(d / "session_split.json", c.texto);
        try {
            ds::detect_sessions(fa, 4.0, d / "session_split.json");
            ADD_FAILURE() << c.texto;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("session_split.json (" + (d / "session_split.json").string() + ")"), std::string::npos) << m;
            EXPECT_NE(m.find(c.dice), std::string::npos) << m;
        }
    }
}

// ---- Assignment from a days manifest ------------------------------------------------------------------------

struct Casa {
    std::optional<std::string> antes;
    explicit Casa(const fs::path& home) {
        if (const char* h = std::getenv("HOME")) antes = h;
        setenv("HOME", home.c_str(), 1);
    }
    ~Casa() { antes ? setenv("HOME", antes->c_str(), 1) : unsetenv("HOME"); }
};

TEST(DatesplitManifiesto, CarpetasDeCadaDia) {
    const fs::path d = fs::canonical(fixtures::carpeta_temporal("datesplit.manifiesto"));
    for (const char* c : {"dia1/sub", "real", "casa/fotos", "otra"}) fs::create_directories(d / c);
    fs::create_directory_symlink(d / "real", d / "enlace");
    const Casa casa(d / "casa");
    const std::vector<std::string> claves = {(d / "dia1" / "a.mp4").string(), (d / "dia1" / "sub" / "b.mp4").string(),
                                             (d / "real" / "c.mp4").string(), (d / "casa" / "fotos" / "e.jpg").string(),
                                             (d / "otra" / "f.mp4").string()};
    Valor fa = Valor::mapa();
    for (const auto& k : claves)
        fa.poner(k, k.ends_with(".jpg") ? Valor::mapa({{"type", "photo"}}) : video("cam_a", T8));
    const Valor manifest = herramientas::json_leer(R"({"days": [
        {"label": "Sábado", "folders": ["~/fotos", ")" + (d / "dia1").string() + R"("], "session_index": 2},
        {"label": "Domingo", "folders": [")" + (d / "enlace").string() + R"(/", ")" + (d / "dia1").string() + R"("],
         "session_index": 1},
        {"label": "Lunes"}], "other": 1})");
    const auto [o, e] = salidas([&] { ds::asignar_sesiones(fa, d, manifest); });
    // Two days list dia1: the later wins; a sub-folder is no day's; the link and "~" are resolved.
    EXPECT_EQ(indices(fa, claves), (std::vector<std::int64_t>{1, 0, 1, 2, 0}));
    for (const auto& k : claves) EXPECT_EQ(fa[k]["session_confidence"], Valor(1.0)) << k;
    EXPECT_EQ(o, "\n  [manifest] 3 day(s): Sábado, Domingo, Lunes\n"
                 "  [session] Report → session_report.json (5 clips, 3 session(s))\n");
    const Valor informe = *herramientas::leer_json(d / "session_report.json");
    // In path order: casa (2), dia1 (1), dia1/sub (0), otra (0), real (1).
    EXPECT_EQ(informe["sessions"].claves(), (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(informe["uncertain_clips"], Valor::lista());
    EXPECT_EQ(herramientas::json_texto(informe["sessions"]["0"][0]),
              R"({"file": "b.mp4", "confidence": 1.0, "signals": ["manifest"], "uncertain": false})");

    // One day: no summary line.
    const Valor uno = herramientas::json_leer(R"({"days": [{"folders": [")" + (d / "otra").string() + R"("], "session_index": 4}]})");
    const auto [o1, e1] = salidas([&] { ds::asignar_sesiones(fa, d, uno); });
    EXPECT_EQ(fa[claves[4]]["session_index"], Valor(4));
    EXPECT_EQ(o1.find("[manifest]"), std::string::npos);
}

TEST(DatesplitManifiesto, FallosAntesYDespuesDeCambiar) {
    const fs::path d = fixtures::carpeta_temporal("datesplit.manifiesto_mal");
    const std::string k = (d / "dia1" / "a.mp4").string();
    const std::string dia1 = (d / "dia1").string();
    struct Caso {
        std::string manifest;
        bool cambia;  // the entry was updated before the failure
        std::string dice;
    } casos[] = {
        {R"({"dias": []})", false, "no \"days\""},
        {R"({"days": [{"folders": [")" + dia1 + R"("]}]})", false, "day 1 of the days manifest lists folders but has no \"session_index\""},
        {R"({"days": [{"label": "A", "folders": [")" + dia1 + R"("], "session_index": 1}, {"folders": []}]})", true,
         "day 2 of the days manifest has no \"label\""},
        {R"({"days": [{"label": "A", "session_index": 1}, {"label": 7}]})", true, "\"label\" is int"},
    };
    for (const auto& c : casos) {
        Valor fa = Valor::mapa({{k, video("cam_a", T8)}});
        fs::remove(d / "session_report.json");
        try {
            salidas([&] { ds::asignar_sesiones(fa, d, herramientas::json_leer(c.manifest)); });
            ADD_FAILURE() << c.manifest;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.dice), std::string::npos) << e.what();
        }
        EXPECT_EQ(fa[k].contiene("session_index"), c.cambia) << c.manifest;
        EXPECT_FALSE(fs::exists(d / "session_report.json"));
    }
}

// ---- Assignment by detection and the report -----------------------------------------------------------------

TEST(DatesplitAsignacion, FotosYSesionesViejas) {
    const fs::path d = fixtures::carpeta_temporal("datesplit.deteccion");
    Valor fa = Valor::mapa({{"/p/a/1.MP4", video("a", T8, 60.0)},
                            {"/p/a/2.MP4", video("a", T8 + 6 * H, 60.0)},
                            {"/p/f/vieja.jpg", Valor::mapa({{"type", "photo"}, {"session_index", 2}, {"session_confidence", 0.7}})},
                            {"/p/f/nueva.jpg", Valor::mapa({{"type", "photo"}})}});
    // A video's session from an earlier run is not kept.
    fa["/p/a/1.MP4"].poner("session_index", 5);
    fa["/p/a/1.MP4"].poner("session_confidence", 0.2);
    const auto [o, e] = salidas([&] { ds::asignar_sesiones(fa, d, Valor::mapa()); });
    EXPECT_EQ(o, "\n  [session] Detected 2 recording session(s)\n"
                 "  [session] Report → session_report.json (2 clips, 2 session(s))\n");
    EXPECT_EQ(fa["/p/a/1.MP4"]["session_index"], Valor(0));
    EXPECT_EQ(fa["/p/a/1.MP4"]["session_confidence"], Valor(0.8));
    EXPECT_EQ(fa["/p/a/2.MP4"]["session_index"], Valor(1));
    EXPECT_EQ(fa["/p/f/vieja.jpg"]["session_index"], Valor(2));
    EXPECT_EQ(fa["/p/f/vieja.jpg"]["session_confidence"], Valor(0.7));
    EXPECT_EQ(fa["/p/f/nueva.jpg"]["session_index"], Valor(0));
    EXPECT_EQ(fa["/p/f/nueva.jpg"]["session_confidence"], Valor(1.0));
    // New keys go after the existing ones.
    EXPECT_EQ(fa["/p/a/2.MP4"].claves().back(), "session_confidence");

    // Everything in one session: no "Detected" line.
    Valor uno = Valor::mapa({{"/p/a/1.MP4", video("a", T8, 60.0)}});
    const auto [o1, e1] = salidas([&] { ds::asignar_sesiones(uno, d); });
    EXPECT_EQ(o1, "  [session] Report → session_report.json (1 clips, 1 session(s))\n");
    // A folder that does not exist: the report fails after the entries were set.
    Valor otro = Valor::mapa({{"/p/a/1.MP4", video("a", T8, 60.0)}});
    EXPECT_ANY_THROW(salidas([&] { ds::asignar_sesiones(otro, d / "no_existe"); }));
    EXPECT_EQ(otro["/p/a/1.MP4"]["session_index"], Valor(0));
}

TEST(DatesplitAsignacion, IndicesConHuecoPorElSonido) {
    // Three sessions by time; session 1's only clip and a clip of session 2 are doubtful (camera x numbers them 0
    // and 1); the sound puts both with session 2's anchor, which leaves the indexes 0 and 2.
    const fs::path d = fixtures::carpeta_temporal("datesplit.hueco");
    Valor fa = Valor::mapa({{"/p/y/P.MP4", video("y", T8)},
                            {"/p/x/Q.MP4", video("x", T8 + 10 * H)},
                            {"/p/z/R.MP4", video("z", T8 + 20 * H)},
                            {"/p/x/S.MP4", video("x", T8 + 20 * H)}});
    sync::Modulo m;
    std::vector<std::string> oidos;
    m._extract_audio = [&](const std::string& p, double dur) {
        EXPECT_EQ(dur, 60.0);
        oidos.push_back(ds::nombre_de(p));
        return std::vector<float>{static_cast<float>(p[3])};  // the camera's letter
    };
    m._rms_correlate = [](const std::vector<float>& a, const std::vector<float>& b, int sr) {
        EXPECT_EQ(sr, 16000);
        return std::pair<double, double>{0.0, a[0] == 'z' && b[0] == 'x' ? 0.5 : 0.05};
    };
    ds::_poner_modulo_sesiones(m);
    const auto [o, e] = salidas([&] { ds::asignar_sesiones(fa, d); });
    ds::_poner_modulo_sesiones(std::nullopt);
    EXPECT_EQ(oidos, (std::vector<std::string>{"P.MP4", "R.MP4", "Q.MP4", "S.MP4"}));
    EXPECT_EQ(indices(fa, {"/p/y/P.MP4", "/p/x/Q.MP4", "/p/z/R.MP4", "/p/x/S.MP4"}),
              (std::vector<std::int64_t>{0, 2, 2, 2}));
    EXPECT_EQ(o, "\n  [session] Detected 3 recording session(s)\n"
                 "  [session] Report → session_report.json (4 clips, 2 session(s))\n");
    EXPECT_EQ(e, "INFO datesplit: [session] Audio refined Q.MP4: session_1→session_2 (conf=0.50)\n");
    // Path order puts x's clips (session 2) before y's (session 0).
    const Valor informe = *herramientas::leer_json(d / "session_report.json");
    EXPECT_EQ(informe["sessions"].claves(), (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(textos(informe["sessions"]["2"][0]["signals"]),
              (std::vector<std::string>{"ts(src=creation_time_utc,conf=1.00)", "cam_gap_conflict(→0)", "audio(→2,conf=0.50)"}));
}

TEST(DatesplitInforme, TextoExactoYResumen) {
    const fs::path d = fixtures::carpeta_temporal("datesplit.informe");
    auto rec = [](std::int64_t s, double c, std::vector<std::string> signals, bool u) {
        return Valor::mapa({{"session_index", s}, {"confidence", c}, {"signals", Valor::lista_de(signals)}, {"uncertain", u}});
    };
    const Valor m = Valor::mapa({{"/p/b/\u00e9t\u00e9.mp4", rec(0, 0.1, {"cam_gap_conflict(→1)"}, true)},
                                 {"/p/a/x.mp4", rec(1, 0.5, {"ts(src=creation_time_utc,conf=1.00)"}, false)},
                                 {"/p/c/x.mp4", rec(1, 1.0, {}, false)}});
    const auto [o, e] = salidas([&] { ds::write_session_report(m, d); });
    EXPECT_EQ(plataforma::leer_texto(d / "session_report.json"), R"J({
  "sessions": {
    "1": [
      {
        "file": "x.mp4",
        "confidence": 0.5,
        "signals": [
          "ts(src=creation_time_utc,conf=1.00)"
        ],
        "uncertain": false
      },
      {
        "file": "x.mp4",
        "confidence": 1.0,
        "signals": [],
        "uncertain": false
      }
    ],
    "0": [
      {
        "file": "\u00e9t\u00e9.mp4",
        "confidence": 0.1,
        "signals": [
          "cam_gap_conflict(\u21921)"
        ],
        "uncertain": true
      }
    ]
  },
  "uncertain_clips": [
    "\u00e9t\u00e9.mp4"
  ]
})J");
    EXPECT_EQ(o, "  [session] Report → session_report.json (3 clips, 2 session(s))\n"
                 "  [session] ⚠ 1 clip(s) uncertain: \u00e9t\u00e9.mp4\n");

    // Seven doubtful clips: the first five in path order are named.
    Valor siete = Valor::mapa();
    for (const char* n : {"g", "c", "a", "f", "b", "e", "d"}) siete.poner(std::string("/q/") + n + ".mp4", rec(0, 0.05, {}, true));
    const auto [o7, e7] = salidas([&] { ds::write_session_report(siete, d); });
    EXPECT_EQ(o7, "  [session] Report → session_report.json (7 clips, 1 session(s))\n"
                  "  [session] ⚠ 7 clip(s) uncertain: a.mp4, b.mp4, c.mp4, d.mp4, e.mp4\n");

    // Nothing: empty containers in the indented layout.
    const auto [o0, e0] = salidas([&] { ds::write_session_report(Valor::mapa(), d); });
    EXPECT_EQ(plataforma::leer_texto(d / "session_report.json"), "{\n  \"sessions\": {},\n  \"uncertain_clips\": []\n}");
    EXPECT_EQ(o0, "  [session] Report → session_report.json (0 clips, 0 session(s))\n");
}

}  // namespace
