// Camera groups, context ids and neighbourhoods over footage records, and the thresholds of a moment; the switches
// fixed at load are checked in a child run of this program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/contexto.h"
#include "core/config.h"
#include "core/plataforma.h"

namespace cx = vion::contexto;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// A video entry: camera model (empty: no vote), one scene per motion value, recording time (null: none).
Valor video(const char* modelo, std::vector<double> motions, Valor t = Valor(), const char* camara = "") {
    Valor escenas = Valor::lista();
    for (double m : motions) escenas.agregar(Valor::mapa({{"motion_score", m}}));
    Valor e = Valor::mapa({{"type", "video"}, {"camera_id", camara}, {"recording_start_time", t}, {"scenes", escenas}});
    if (*modelo) e.poner("metadata", Valor::mapa({{"modelo_camara", modelo}}));
    return e;
}

Valor foto(Valor t = Valor()) { return Valor::mapa({{"type", "photo"}, {"recording_start_time", t}}); }

bool en_hijo() { return std::getenv("VION_PLANOS_CORTOS") != nullptr; }

}  // namespace

TEST(ContextoGrupos, MedianaYMovimientoDeCarpetas) {
    EXPECT_DOUBLE_EQ(cx::_mediana({3, 1, 2}), 2.0);
    EXPECT_DOUBLE_EQ(cx::_mediana({4, 1, 3, 2}), 2.5);
    EXPECT_DOUBLE_EQ(cx::_mediana({}), 0.0);
    struct Caso {
        std::vector<double> medianas;
        const char* esperado;
    };
    // 5.0 is exactly 1.25 × 4.0 and joins; 5.1 opens a group and becomes its base, and 6.0 joins it.
    const std::vector<Caso> casos{{{4.0, 5.0, 6.0}, R"({"c/1.mp4": "Cam#1", "a/1.mp4": "Cam#0", "b/1.mp4": "Cam#0"})"},
                                  {{4.0, 5.1, 6.0}, R"({"c/1.mp4": "Cam#1", "a/1.mp4": "Cam#0", "b/1.mp4": "Cam#1"})"}};
    for (const auto& c : casos) {
        // Folders listed out of motion order: the stillest is the base whatever the order.
        const Valor fa = Valor::mapa({{"c/1.mp4", video("Cam", {c.medianas[2] - 1, c.medianas[2], c.medianas[2] + 1})},
                                      {"a/1.mp4", video("Cam", {c.medianas[0]})},
                                      {"b/1.mp4", video("Cam", {c.medianas[1]})}});
        EXPECT_EQ(json_texto(cx::grupos_camara(fa)), c.esperado);
    }
}

TEST(ContextoGrupos, ModelosCarpetasYFotos) {
    // Votes: two for each model give the smaller text; an unread file does not vote; a folder without votes is
    // grouped by its motion alone; camera ids name folders apart from the path. An entry that is no record is a
    // video without scenes: median 0.0, the base of the model-less groups, so the folders of 2 and 9 open two more.
    const Valor fa = Valor::mapa({
        {"x/1.mp4", video("Sony", {5})},
        {"x/2.mp4", video("Canon", {5})},
        {"x/3.mp4", video("Sony", {5})},
        {"x/4.mp4", video("Canon", {5})},
        {"x/5.mp4", video("", {5})},
        {"y/1.mp4", video("", {2}, Valor(), "cam-a")},
        {"y/2.mp4", video("", {9}, Valor(), "cam-b")},
        {"z/f.jpg", foto()},
        {"z/g.jpg", foto(Valor(100.0))},
        {"raro", Valor("no es un registro")},
    });
    EXPECT_EQ(json_texto(cx::grupos_camara(fa)),
              R"({"x/1.mp4": "Canon#0", "x/2.mp4": "Canon#0", "x/3.mp4": "Canon#0", "x/4.mp4": "Canon#0", )"
              R"("x/5.mp4": "Canon#0", "y/1.mp4": "#1", "y/2.mp4": "#2", "raro": "#0", "z/f.jpg": "Canon#0", )"
              R"("z/g.jpg": "Canon#0"})");
    // A photo without time is matched to the video nearest 0.0; a timed one to the nearest time.
    const Valor fb = Valor::mapa({{"a/1.mp4", video("A", {1}, Valor(50.0))},
                                  {"b/1.mp4", video("B", {1}, Valor(3.0))},
                                  {"f.jpg", foto()},
                                  {"g.jpg", foto(Valor(40.0))}});
    EXPECT_EQ(json_texto(cx::grupos_camara(fb)),
              R"({"a/1.mp4": "A#0", "b/1.mp4": "B#0", "f.jpg": "B#0", "g.jpg": "A#0"})");
    EXPECT_EQ(json_texto(cx::grupos_camara(Valor::mapa({{"f.jpg", foto()}}))), R"({"f.jpg": "#0"})");
    EXPECT_EQ(json_texto(cx::grupos_camara(Valor::mapa())), "{}");
}

TEST(ContextoGrupos, IdsEnTiempoDelEventoYVecindario) {
    // Group A ("A#0") sorts before B ("B#0"); the analysis's own order never matters.
    const Valor fa = Valor::mapa({{"b/2.mp4", video("B", {1}, Valor(5.0))},
                                  {"a/3.mp4", video("A", {1}, Valor(30.0))},
                                  {"a/1.mp4", video("A", {1}, Valor(10))},
                                  {"b/1.mp4", video("B", {1}, Valor(1.0))},
                                  {"a/2.mp4", video("A", {1}, Valor(20.0))}});
    const Valor ids = cx::group_files(fa);
    EXPECT_EQ(json_texto(ids), R"({"a/1.mp4": 0, "a/2.mp4": 1, "a/3.mp4": 2, "b/1.mp4": 10, "b/2.mp4": 11})");
    // An untimed file of A comes after A's timed ones; equal times go by path.
    Valor fb = fa.profunda();
    fb.poner("a/0.mp4", video("A", {1}));
    fb.poner("a/9.mp4", video("A", {1}, Valor(20.0)));
    EXPECT_EQ(json_texto(cx::group_files(fb)),
              R"({"a/1.mp4": 0, "a/2.mp4": 1, "a/9.mp4": 2, "a/3.mp4": 3, "a/0.mp4": 4, "b/1.mp4": 12, "b/2.mp4": 13})");
    EXPECT_EQ(json_texto(cx::group_files(Valor::mapa())), "{}");

    using V = std::vector<std::int64_t>;
    EXPECT_EQ(cx::vecindario(ids, 2), (V{0, 1, 2}));
    EXPECT_EQ(cx::vecindario(ids, 10), (V{10, 11}));
    EXPECT_EQ(cx::vecindario(ids, 5), (V{2}));
    EXPECT_EQ(cx::vecindario(ids, 7), (V{10}));
    EXPECT_EQ(cx::vecindario(ids, 50), V{});
}

TEST(ContextoUmbrales, PercentilYMovimientoDelGrupo) {
    EXPECT_DOUBLE_EQ(cx::pct({1, 2}, 0.75), 1.0);
    EXPECT_DOUBLE_EQ(cx::pct({4, 3, 2, 1}, 0.75), 3.0);
    EXPECT_DOUBLE_EQ(cx::pct({5}, 0.75), 5.0);
    EXPECT_DOUBLE_EQ(cx::pct({5, 1, 4, 2, 3}, 0.75), 4.0);
    EXPECT_DOUBLE_EQ(cx::pct({}, 0.75), 0.0);
    EXPECT_DOUBLE_EQ(cx::pct({1, 2, 3}, 1.0), 3.0);
    // Each context id pools its neighbourhood; a file without scenes still has its id.
    const Valor fa = Valor::mapa({{"a/1.mp4", video("A", {2, 4}, Valor(1.0))},
                                  {"a/2.mp4", video("A", {6}, Valor(2.0))},
                                  {"a/3.mp4", video("A", {}, Valor(3.0))},
                                  {"b/1.mp4", video("B", {30, 40}, Valor(1.0))}});
    const auto p = cx::group_motion(fa, cx::group_files(fa));
    EXPECT_EQ(p, (std::map<std::int64_t, double>{{0, 4.0}, {1, 4.0}, {2, 4.0}, {10, 30.0}}));
}

TEST(ContextoUmbrales, LimitesDelMomento) {
    if (en_hijo()) GTEST_SKIP();
    const Valor clipint = vion::config::tabla("CLIPINT");
    for (auto [p75, limite] : std::vector<std::pair<double, double>>{{5, 12}, {8, 12}, {18, 18}, {30, 25}, {40, 25}})
        EXPECT_EQ(json_texto(cx::thresholds(p75, clipint)),
                  json_texto(Valor::mapa({{"level1_max_shake", limite}})))
            << p75;
    // The light limit rises only above 11.0, toward the measure, within 67.5 and never below the base.
    EXPECT_DOUBLE_EQ(cx::luz(80, 11.0, 45.0), 45.0);
    EXPECT_DOUBLE_EQ(cx::luz(80, 12.0, 45.0), 67.5);
    EXPECT_DOUBLE_EQ(cx::luz(50, 12.0, 45.0), 50.0);
    EXPECT_DOUBLE_EQ(cx::luz(30, 12.0, 45.0), 45.0);
    EXPECT_DOUBLE_EQ(cx::luz(80, 12.0, 70.0), 70.0);
}

TEST(ContextoUmbrales, FiltroDeMovimientoPorGrupo) {
    const Valor fa = Valor::mapa({{"a/1.mp4", video("A", {4, 8})},
                                  {"a/2.mp4", video("A", {30, 10})},
                                  {"b/1.mp4", video("B", {20, 30})},
                                  {"c/1.mp4", video("C", {})}});
    EXPECT_EQ(json_texto(cx::umbral_movimiento(fa, cx::grupos_camara(fa), 30, 1.25)),
              R"({"A#0": 30.0, "B#0": 37.5, "C#0": 30.0})");
}

TEST(ContextoUmbrales, GruposSinGente) {
    // `n` scenes of which the first `caras` have a face; `extra` scenes "too_short" with faces.
    auto camara = [](int n, int caras, int extra = 0) {
        Valor escenas = Valor::lista();
        for (int i = 0; i < n; ++i)
            escenas.agregar(Valor::mapa({{"face_count", i < caras ? 1 : 0}, {"start_time", i}, {"end_time", i + 1}}));
        for (int i = 0; i < extra; ++i) escenas.agregar(Valor::mapa({{"face_count", 3}, {"quality", "too_short"}}));
        return Valor::mapa({{"metadata", Valor::mapa({{"modelo_camara", "M"}})}, {"scenes", escenas}});
    };
    const Valor fa = Valor::mapa({{"d20/1.mp4", camara(10, 2, 5)},
                                  {"d30/1.mp4", video("N", {})},
                                  {"d25/1.mp4", camara(4, 1)},
                                  {"corto/1.mp4", camara(0, 0, 3)}});
    // Distinct camera groups by model: re-key the models so that each file is its own group.
    Valor grupos = Valor::mapa({{"d20/1.mp4", "g20"}, {"d30/1.mp4", "g30"}, {"d25/1.mp4", "g25"}, {"corto/1.mp4", "gc"}});
    Valor fuente = Valor::mapa();
    EXPECT_EQ(cx::grupos_sin_gente(fa, grupos, {}, &fuente), (std::set<std::string>{"g20"}));
    EXPECT_EQ(json_texto(fuente), R"({"g20": "haar", "g30": "haar", "g25": "haar", "gc": "haar"})");
    Valor fb = Valor::mapa({{"d30/1.mp4", camara(10, 3)}});
    EXPECT_TRUE(cx::grupos_sin_gente(fb, Valor::mapa({{"d30/1.mp4", "g"}})).empty());

    // The detector's verdicts: 8 of 10 measured are used, 7 of 10 ignored.
    const Valor fc = Valor::mapa({{"v8/1.mp4", camara(10, 0)}, {"v7/1.mp4", camara(10, 0)}});
    grupos = Valor::mapa({{"v8/1.mp4", "g8"}, {"v7/1.mp4", "g7"}});
    std::vector<std::tuple<std::string, double, double>> pedidos;
    const cx::PersonaMedida persona = [&](const std::string& f, double a, double b) -> std::optional<bool> {
        pedidos.emplace_back(f, a, b);
        const int i = static_cast<int>(a);
        if (i >= (f == "v8/1.mp4" ? 8 : 7)) return std::nullopt;
        return i < 3;  // people seen in the first three scenes
    };
    fuente = Valor::mapa();
    EXPECT_EQ(cx::grupos_sin_gente(fc, grupos, persona, &fuente), (std::set<std::string>{"g7"}));
    EXPECT_EQ(json_texto(fuente), R"({"g8": "rfdetr", "g7": "haar"})");
    ASSERT_EQ(pedidos.size(), 20u);
    EXPECT_EQ(pedidos[3], std::make_tuple(std::string("v8/1.mp4"), 3.0, 4.0));
}

TEST(ContextoAlCargar, Interruptores) {
    if (en_hijo()) GTEST_SKIP();
    const std::string yo = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = vion::plataforma::ejecutar(
        {"/usr/bin/env", "VION_PLANOS_CORTOS=1", "VION_CRITERIO_LUZ=0", yo, "--gtest_filter=ContextoInterruptores.*"},
        120.0);
    EXPECT_EQ(r.codigo, 0) << r.salida;
    EXPECT_NE(r.salida.find("[  PASSED  ] 1 test"), std::string::npos) << r.salida;
}

// The switches as this process found them at load: off here, on in the child run of ContextoAlCargar.
TEST(ContextoInterruptores, SegunElArranque) {
    if (!en_hijo()) {
        EXPECT_FALSE(cx::MIN_DUR_ADAPTATIVO);
        EXPECT_DOUBLE_EQ(cx::min_dur(2.0, 15.5), 2.0);
        EXPECT_DOUBLE_EQ(cx::min_dur(2.0, 30.0), 2.0);
        EXPECT_TRUE(vion::config::CRITERIO.luz);
        EXPECT_DOUBLE_EQ(cx::luz(80, 15.0, 45.0), 67.5);
        return;
    }
    EXPECT_TRUE(cx::MIN_DUR_ADAPTATIVO);
    struct Caso {
        double base, p75, esperado;
    };
    for (const auto& c : std::vector<Caso>{{2.0, 15.5, 1.5}, {2.0, 20.0, 1.0}, {2.0, 35.0, 1.0}, {2.5, 12.0, 2.33},
                                           {3.0, 13.25, 2.5}, {2.0, 11.0, 2.0}, {0.8, 15.5, 1.0}, {0.8, 5.0, 0.8}})
        EXPECT_DOUBLE_EQ(cx::min_dur(c.base, c.p75), c.esperado) << c.base << " " << c.p75;
    // The light criterion off: the base in a party moment too.
    EXPECT_FALSE(vion::config::CRITERIO.luz);
    EXPECT_DOUBLE_EQ(cx::luz(80, 15.0, 45.0), 45.0);
}
