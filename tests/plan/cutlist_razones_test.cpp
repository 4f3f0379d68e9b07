// Control ratios, the profile of a stretch without video over the real caches and curve files, and the review keys
// of a finished plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "analysis/curva_sintetica.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace ss = vion::shotsense;
namespace cv_ = vion::curvas;
namespace fs = std::filesystem;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;
using vion::npz::Arreglo;

namespace {

cv_::Curva curva(const std::string& video, int n = 130) { return vion::pruebas::curva_sintetica(video, 2, n); }

// Gives each test its own folder, named after the test, and empty process-wide caches. A curve
// file or profile left by one test could otherwise answer a lookup in another.
class Razones : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        dir = vion::fixtures::carpeta_temporal(std::string("CutlistRazones.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        limpiar();
    }
    void TearDown() override {
        limpiar();
        cl::estado() = cl::Estado{};
    }
    // _perfil_sin_video tries several sources in turn, so a leftover in any of them would hide the
    // one under test. Both curve modes go off, the window caches are emptied, and loaded curves
    // are forgotten so that the next lookup reads the disk again.
    static void limpiar() {
        ss::usar_curvas(std::nullopt);
        ss::armado_desde_curvas(std::nullopt);
        ss::_wp_cache.vaciar();
        ss::_wp_fina.vaciar();
        ss::_wp_curva_cache.vaciar();
        cv_::_olvidar_cache();
    }
    // Only a path: no test here creates the video itself, so a profile can come only from a cache
    // or a curve file.
    std::string video(const std::string& nombre) const { return dir + "/" + nombre; }
    std::string dir;
};

// The arguments are Valor, not double, so that a case can expect exi as the integer 9 or as a
// real.
Valor r(Valor mov, Valor foc, Valor luz, Valor exi) {
    return Valor::mapa({{"mov", mov}, {"foc", foc}, {"luz", luz}, {"exi", exi}});
}

}  // namespace

TEST_F(Razones, RatiosOfAWindow) {
    // The base for exi, which is this figure over the score: 25 / 50 = 0.5 in the first case. A
    // missing, zero or negative score gives 9 instead.
    cl::estado().min_score_base = 25;
    // Each ratio reads "how far past the limit", with 1 at the limit. For mov, shake is divided by
    // 12 (2.0 gives 0.167) and scene motion by 30 (12 gives 0.4). For foc the limit is on top, as
    // low sharpness is the bad side: 380 / 190 = 2.0. A still camera is held to 700 (700 / 350 =
    // 2.0), but only below shake 0.5; at exactly 0.5 it is 380 / 350 = 1.086. Sharpness 0 gives 9
    // instead of a division by zero.
    struct Caso {
        const char* nombre;
        Valor prof;
        std::optional<double> motion, score, lim;
        Valor esperado;
    } casos[] = {
        {"no profile, scene motion only", Valor(), 12.0, 50.0, std::nullopt, r(0.4, 0.0, 0.0, 0.5)},
        {"sharpness 190", Valor::mapa({{"sharpness", 190.0}, {"shake", 2.0}}), {}, {}, {}, r(0.167, 2.0, 0.0, 9)},
        {"still camera 350", Valor::mapa({{"sharpness", 350.0}, {"shake", 0.3}}), {}, {}, {}, r(0.025, 2.0, 0.0, 9)},
        {"shake exactly 0.5", Valor::mapa({{"sharpness", 350.0}, {"shake", 0.5}}), {}, {}, {},
         r(0.042, 1.086, 0.0, 9)},
        {"sharpness 0", Valor::mapa({{"sharpness", 0.0}, {"shake", 1.2}}), {}, {}, {}, r(0.1, 9.0, 0.0, 9)},
        {"people focus only", Valor::mapa({{"shake", 0.0}, {"foco_persona", 0.055}}), {}, {}, {},
         r(0.0, 2.0, 0.0, 9)},
        {"exposure_bad when quemado absent", Valor::mapa({{"sharpness", 800.0}, {"shake", 0.0}, {"exposure_bad", 0.25}}),
         {}, {}, {}, r(0.0, 0.875, 0.5, 9)},
        {"quemado null", Valor::mapa({{"sharpness", 800.0}, {"shake", 1.0}, {"quemado", Valor()},
                                      {"exposure_bad", 0.25}}),
         {}, {}, {}, r(0.083, 0.475, 0.0, 9)},
        {"light terms", Valor::mapa({{"sharpness", 800.0}, {"shake", 1.0}, {"aplastado", 0.3}, {"bright_std", 90.0}}),
         {}, {}, {}, r(0.083, 0.475, 2.0, 9)},
        {"motion terms", Valor::mapa({{"sharpness", 800.0}, {"shake", 24.0}, {"zoom_max", 0.35},
                                      {"motion_med", 0.83}}),
         {}, {}, {}, r(2.0, 0.475, 0.0, 9)},
        {"scene limit 0 is none", Valor(), 12.0, 0.0, 0.0, r(0.4, 0.0, 0.0, 9)},
        {"scene limit 45", Valor(), 60.0, -1.0, 45.0, r(1.333, 0.0, 0.0, 9)},
    };
    // Two cases turn on absence. exposure_bad counts only when the quemado key is missing (0.25
    // gives luz 0.5); a null quemado is present, so luz stays 0. A scene limit of 0 means the
    // usual 30, so 12 gives 0.4, while a limit of 45 turns 60 into 1.333.
    for (const auto& c : casos) {
        const Valor x = cl::_razones(c.prof, "a.mp4", c.motion, c.score, c.lim);
        EXPECT_EQ(x, c.esperado) << c.nombre << ": " << json_texto(x);
        // The key order is checked apart from the values because it is the order in which the JSON
        // is written.
        EXPECT_EQ(x.claves(), (std::vector<std::string>{"mov", "foc", "luz", "exi"}));
    }
    // Without a positive score exi is the integer 9, as JSON writes it.
    EXPECT_EQ(json_texto(cl::_razones(Valor(), "a.mp4")), R"({"mov": 0.0, "foc": 0.0, "luz": 0.0, "exi": 9})");
    EXPECT_TRUE(cl::_razones(Valor(), "a.mp4", std::nullopt, 50.0)["exi"].es_real());
}

TEST_F(Razones, ProfileWithoutVideoInAssemblyMode) {
    const std::string a = video("a.mp4");
    const cv_::Curva c = curva(a);
    cv_::guardar_curva(dir, c);
    ss::armado_desde_curvas(dir);
    // Without a usable curve the comparisons below would say nothing about the curve path, so the
    // test stops here.
    ASSERT_TRUE(ss::_curva_v2(a));

    const Valor de_curva = cv_::perfil_desde_curva(c, 2.0, 5.0);
    // Keeps the next check from passing merely because both sides are empty.
    ASSERT_FALSE(de_curva.vacio());
    EXPECT_EQ(cl::_perfil_sin_video(a, 2.0, 5.0), de_curva);
    EXPECT_EQ(ss::_wp_curva_cache.size(), 0u);  // computed, never stored
    EXPECT_EQ(ss::_wp_cache.size(), 0u);

    // The build's own curve profile answers first; a window the fine pass measured exactly wins over the curve.
    const Valor propio = Valor::mapa({{"sharpness", 1.0}, {"shake", 1.0}});
    // Stored under start 2.0 and asked for at 2.004 below: the key doesn't tell such close times
    // apart, so the lookup still finds it.
    ss::_wp_curva_cache.poner(ss::_wp_clave(a, 2.0, 5.0), propio);
    EXPECT_EQ(cl::_perfil_sin_video(a, 2.004, 5.0), propio);
    const Valor exacto = Valor::mapa({{"sharpness", 999.0}, {"shake", 0.1}});
    // The curve profile stored above stays in its cache, so getting exacto back proves precedence.
    // In this mode the test also marks the window in _wp_fina; the next test, outside the mode,
    // needs only the _wp_cache entry.
    ss::_wp_cache.poner(ss::_wp_clave(a, 2.0, 5.0), exacto);
    ss::_wp_fina.poner(ss::_wp_clave(a, 2.0, 5.0));
    EXPECT_EQ(cl::_perfil_sin_video(a, 2.0, 5.0), exacto);
}

TEST_F(Razones, ProfileWithoutVideoFromTheProjectsCurvesFile) {
    const std::string a = video("a.mp4");
    const cv_::Curva c = curva(a);
    const std::string archivo = cv_::guardar_curva(dir, c);
    // The curve file is already on disk. The result is null because, with no mode on and no folder
    // passed, the function has nowhere to look.
    EXPECT_TRUE(cl::_perfil_sin_video(a, 1.0, 4.0).es_nulo());  // no mode, no folder
    EXPECT_EQ(cl::_perfil_sin_video(a, 1.0, 4.0, dir), cv_::perfil_desde_curva(c, 1.0, 4.0));
    EXPECT_TRUE(cl::_perfil_sin_video(video("otro.mp4"), 1.0, 4.0, dir).es_nulo());
    // The exact cache answers before any curve file is read.
    const Valor exacto = Valor::mapa({{"sharpness", 999.0}, {"shake", 0.1}});
    ss::_wp_cache.poner(ss::_wp_clave(a, 1.0, 4.0), exacto);
    EXPECT_EQ(cl::_perfil_sin_video(a, 1.0, 4.0, dir), exacto);
    // The exact profile would otherwise answer below, and the damaged file would never be opened.
    ss::_wp_cache.vaciar();

    // A curves file cut short gives no profile and no error.
    cv_::_olvidar_cache();
    // The curve was loaded by the lookups above and has just been forgotten, so the next call must
    // read the shortened file and can't answer from the good copy in memory.
    const auto tam = fs::file_size(archivo);
    fs::resize_file(archivo, tam / 2);
    EXPECT_TRUE(cl::_perfil_sin_video(a, 1.0, 4.0, dir).es_nulo());
}

// ---------------------------------------------------------------------------------------------------------------
// Review keys of a finished plan
// ---------------------------------------------------------------------------------------------------------------

namespace {

// video_file, start and end come first and the extras follow in the order given. The tests that
// compare claves() depend on this.
Valor pieza(const std::string& vf, double s, double e, std::initializer_list<std::pair<std::string, Valor>> mas) {
    Valor x = Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
    for (const auto& [k, v] : mas) x.poner(k, v);
    return x;
}

// Has no exi, as in a stored r_ventana: that ratio depends on the score, so _agregar_razones works
// it out itself.
Valor rv(double mov, double foc, double luz) { return Valor::mapa({{"mov", mov}, {"foc", foc}, {"luz", luz}}); }

}  // namespace

TEST_F(Razones, TimelineClipsGetCappedRatiosProtectionAndPerSecondRatios) {
    const std::string a = video("a.mp4"), h = video("h.mp4"), e = video("e.mp4"), d = video("d.mp4");
    const cv_::Curva ca = curva(a);
    // Only a.mp4 gets a curve. The other three files have no profile, so their measured ratios
    // read 0.
    cv_::guardar_curva(dir, ca);
    auto& st = cl::estado();
    st.habla = {h};

    // One scene covers both longer a.mp4 pieces. Its motion gives 18 / 30 = 0.6, which beats the
    // 0.3 in the r_ventana of piece 1.
    Valor fa = Valor::mapa({{a, Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"start_time", 0.0},
                                                                                   {"end_time", 20.0},
                                                                                   {"motion_score", 18.0}})})}})}});
    Valor plan = Valor::mapa({{"timeline", Valor::lista({
        pieza(h, 0, 2, {{"score", 50.0}, {"r_ventana", rv(1.7, 1.2, 0.4)}}),                    // 0 speech file
        pieza(a, 1, 3.5, {{"score", 25.0}, {"r_ventana", rv(0.3, 1.2, 0.4)}}),                  // 1 window ratios
        pieza(h, 0, 1, {{"rescatado_usuario", true}, {"is_speech", true}}),                      // 2 rescued
        pieza(e, 0, 1, {}),                                                                       // 3 confirmed speech
        pieza(d, 0, 1, {{"drone", true}}),                                                        // 4 drone
        pieza(a, 0, 0.4, {}),                                                                     // 5 short
        pieza(a, 2, 5.5, {}),                                                                     // 6
    })}});
    // The third argument holds the files with confirmed speech, here only e.mp4; h.mp4 is known as
    // speech through the state alone. The folder lets the per-second ratios find the stored curve.
    cl::_agregar_razones(plan, fa, {e}, nullptr, dir);
    const Valor& tl = plan["timeline"];

    // In a speech file the cap on mov and foc is lower: 1.7 and 1.2 both come down to 0.5, while
    // the same foc of 1.2 in a.mp4 comes down to 1.0.
    EXPECT_EQ(tl[0]["r"], r(0.5, 0.5, 0.4, 0.5));
    // r_ventana is used up and removed, and the new keys are added at the end in this order.
    EXPECT_EQ(tl[0].claves(), (std::vector<std::string>{"video_file", "start", "end", "score", "r", "prot", "rs"}));
    // The window's own ratios, with the scene motion (18 / 30) taking over mov; foc capped at 1.
    EXPECT_EQ(tl[1]["r"], r(0.6, 1.0, 0.4, 1.0));
    EXPECT_FALSE(tl[1].contiene("r_ventana"));
    // A piece the user rescued stays unprotected even with is_speech set and in a speech file, so
    // it still gets its per-second ratios.
    EXPECT_FALSE(tl[2]["prot"].como_bool());
    EXPECT_TRUE(tl[2].contiene("rs"));
    // Protected pieces, through confirmed speech or the drone flag, carry prot but no rs.
    for (int i : {3, 4}) {
        EXPECT_TRUE(tl[i]["prot"].como_bool()) << i;
        EXPECT_FALSE(tl[i].contiene("rs")) << i;
    }
    // Slices: 0.4 s gives one, 2.5 s two of 1.25 s, 3.5 s four of 0.875 s; each from the stored curve, no scene
    // motion and no cap.
    EXPECT_EQ(tl[5]["rs"].tamano(), 1u);
    EXPECT_EQ(tl[1]["rs"].tamano(), 2u);
    EXPECT_EQ(tl[6]["rs"].tamano(), 4u);
    // The second of four slices of 2-5.5: 2 + 0.875 = 2.875 up to 3.75.
    const Valor esperado = cl::_razones(cv_::perfil_desde_curva(ca, 2.875, 3.75), a);
    // Each slice is a bare list in the order mov, foc, luz, with no keys and no exi.
    EXPECT_EQ(tl[6]["rs"][1], Valor::lista({esperado["mov"], esperado["foc"], esperado["luz"]}));
    // Makes sure the sample can show a cap: with foc at 1 or below, a capped slice would look the
    // same.
    EXPECT_GT(esperado["foc"].como_real(), 1.0);  // the uncapped figure
    // No profile at all reads as zeros.
    EXPECT_EQ(tl[3].obtener("r"), r(0.0, 0.0, 0.0, 1.0));
}

TEST_F(Razones, CapsAreTruncatedNotRounded) {
    auto& st = cl::estado();
    // 97/128, which a double holds exactly, so no representation error blurs the result. The ratio
    // 0.9 exceeds it and is cut to the cap, written as 0.757; rounding would give 0.758, above the
    // cap itself.
    st.fac_mov = 0.7578125;
    Valor plan = Valor::mapa({{"timeline", Valor::lista({pieza("a.mp4", 0, 1, {{"r_ventana", rv(0.9, 0.1, 0.1)}})})}});
    cl::_agregar_razones(plan, Valor::mapa(), {});
    EXPECT_DOUBLE_EQ(plan["timeline"][0]["r"]["mov"].como_real(), 0.757);
}

TEST_F(Razones, ListedDiscards) {
    // No curve for these files: the profile measures read 0 and mov comes from each discard's own motion.
    const std::string a = "a.mp4", b = "b.mp4";
    // Lies at 10-12, clear of the kept piece 0-5 that correr puts in the timeline. A discard
    // inside a kept piece gets no ratios, as entries 6 and 7 show.
    auto ventana = [&](double motion, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
        Valor x = pieza(a, 10, 12, {{"reason", "ventana_mala"}, {"detail", "cámara en movimiento"}, {"motion", motion}});
        for (const auto& [k, v] : mas) x.poner(k, v);
        return x;
    };
    // The measure that broke its limit. The direction decides which figure goes on top, so that
    // the ratio passes 1 either way: "mayor" gives 18 / 12 = 1.5 and "menor" gives 380 / 190 =
    // 2.0.
    auto exceso = [](const char* medida, double valor, double limite, const char* sentido) {
        return Valor::mapa({{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}});
    };
    // Starts from a fresh state on each call, so fac_mov is the only setting that differs between
    // runs.
    auto correr = [&](double fac_mov, const Valor& log) {
        cl::estado() = cl::Estado{};
        cl::estado().fac_mov = fac_mov;
        Valor plan = Valor::mapa({{"timeline", Valor::lista({pieza(a, 0, 5, {})})}, {"discard_log", log}});
        cl::_agregar_razones(plan, Valor::mapa(), {});
        return plan["discard_log"];
    };

    // Motion 9 gives only 9 / 30 = 0.3, yet the window was dropped for camera movement, so mov is
    // raised to just past the cap. The figures fit fac_mov x 1.001 at three decimals: 2.0 gives
    // 2.002, and 0.5 gives 0.5005, written 0.501.
    for (const auto& [f, mov] : {std::pair{1.0, 1.001}, {0.5, 0.501}, {2.0, 2.002}})
        EXPECT_DOUBLE_EQ(correr(f, Valor::lista({ventana(9.0)}))[0]["r"]["mov"].como_real(), mov) << f;

    const Valor log = correr(1.0, Valor::lista({
        ventana(42.0),                                                                      // 0 measured 1.4
        ventana(9.0, {{"exceso", exceso("temblor", 18.0, 12.0, "mayor")}}),                // 1
        pieza(a, 10, 12, {{"reason", "ventana_mala"}, {"detail", "desenfocado"},           // 2
                          {"exceso", exceso("nitidez", 190.0, 380.0, "menor")}}),
        pieza(a, 10, 12, {{"reason", "quality_or_motion"}, {"quality", "blurry"}, {"motion", 9.0}}),  // 3
        pieza(a, 10, 12, {{"reason", "quality_or_motion"}, {"quality", "good"}, {"motion", 9.0},      // 4
                          {"r_ventana", rv(5, 5, 5)}}),
        pieza(a, 10, 12, {{"reason", "limite_por_clip"}, {"r_ventana", rv(1.7, 0.2, 0.3)}}),          // 5
        pieza(a, 1, 4, {{"reason", "limite_por_clip"}, {"r_ventana", rv(1.7, 0.2, 0.3)}}),            // 6 inside
        pieza(a, 1, 4, {{"reason", "ventana_mala"}, {"r_ventana", rv(1.7, 0.2, 0.3)}}),               // 7 inside
        pieza(a, 10, 12, {{"reason", "low_score"}, {"score", 50.0}}),                                 // 8
        pieza(b, 1, 4, {{"reason", "ventana_mala"}, {"detail", "quemado"}, {"drone", true}, {"score", 50.0}}),  // 9
    }));
    // 42 / 30 = 1.4 is already past the cap, so the measured value stands and nothing is raised.
    EXPECT_DOUBLE_EQ(log[0]["r"]["mov"].como_real(), 1.4);
    EXPECT_DOUBLE_EQ(log[1]["r"]["mov"].como_real(), 1.5);
    EXPECT_DOUBLE_EQ(log[2]["r"]["foc"].como_real(), 2.0);
    // The blurry label alone doesn't raise foc: with no profile it stays 0. Unlike in the
    // timeline, exi isn't capped here, so a missing score shows as 9.
    EXPECT_EQ(log[3]["r"], r(0.3, 0.0, 0.0, 9));
    EXPECT_EQ(json_texto(log[3]["r"]), R"({"mov": 0.3, "foc": 0.0, "luz": 0.0, "exi": 9})");
    // The r_ventana of 5, 5, 5 is ignored and removed; mov comes from the discard's own motion, 9
    // / 30. With quality good and motion under its limit, the entry is marked corto.
    EXPECT_EQ(log[4]["r"], r(0.3, 0.0, 0.0, 9));
    EXPECT_TRUE(log[4]["corto"].como_bool());
    EXPECT_EQ(log[4].claves(), (std::vector<std::string>{"video_file", "start", "end", "reason", "quality", "motion",
                                                         "corto", "r", "prot"}));
    // A piece dropped only by the per-clip limit is capped like a timeline clip: mov 1.7 becomes
    // 1.0, and so does the 9 of a missing score.
    EXPECT_EQ(log[5]["r"], r(1.0, 0.2, 0.3, 1.0));
    EXPECT_FALSE(log[5].contiene("r_ventana"));
    EXPECT_FALSE(log[5]["prot"].como_bool());
    // Both lie at 1-4, inside the kept 0-5 of the same file, so they get none of the new keys.
    // What happens to r_ventana depends on the reason: limite_por_clip keeps it and ventana_mala
    // loses it.
    for (int i : {6, 7}) {
        EXPECT_FALSE(log[i].contiene("r")) << i;
        EXPECT_FALSE(log[i].contiene("prot")) << i;
        EXPECT_FALSE(log[i].contiene("corto")) << i;
    }
    EXPECT_TRUE(log[6].contiene("r_ventana"));
    EXPECT_FALSE(log[7].contiene("r_ventana"));
    // low_score does for exi what camera movement does for mov: it is lifted to just past 1.
    EXPECT_DOUBLE_EQ(log[8]["r"]["exi"].como_real(), 1.001);
    // This drone entry has a score of 50 and still reads the integer 9. Its 1-4 stretch does get
    // ratios, because the kept 0-5 belongs to another file.
    EXPECT_EQ(log[9]["r"]["exi"], Valor(9));
    EXPECT_TRUE(log[9]["r"]["exi"].es_entero());
}

TEST_F(Razones, NoTimelineOrDiscardsIsNothingToDo) {
    Valor plan = Valor::mapa({{"otro", 1}});
    // Neither list may be created when the plan lacks it; the comparison below would show an added
    // empty one.
    cl::_agregar_razones(plan, Valor::mapa(), {});
    EXPECT_EQ(plan, Valor::mapa({{"otro", 1}}));
}

// ---------------------------------------------------------------------------------------------------------------
// Instants at which people are looked for, with the person switch as this process found it at load
// ---------------------------------------------------------------------------------------------------------------

namespace {
// Tells the relaunched copy from the first process by the presence of the variable, whatever its
// value.
bool en_hijo() { return std::getenv("VION_CRITERIO_PERSONAS") != nullptr; }
}  // namespace

TEST(CutlistPersonasAlCargar, SinPersonas) {
    // Keeps a relaunched copy from launching another one.
    if (en_hijo()) GTEST_SKIP();
    const std::string yo = fs::read_symlink("/proc/self/exe").string();
    // The switch is read when the program loads, so setting the variable in this process would
    // come too late. The same binary is started again with it set, running only the CutlistTiempos
    // test.
    const auto res = vion::plataforma::ejecutar(
        {"/usr/bin/env", "VION_CRITERIO_PERSONAS=0", yo, "--gtest_filter=CutlistTiempos.*"}, 120.0);
    EXPECT_EQ(res.codigo, 0) << res.salida;
    // Exit code 0 isn't enough, as GoogleTest also returns it when a filter matches nothing. The
    // count is part of the text, so a second CutlistTiempos test would change this line.
    EXPECT_NE(res.salida.find("[  PASSED  ] 1 test"), std::string::npos) << res.salida;
}

TEST(CutlistTiempos, SegunElInterruptor) {
    const Valor largo = Valor::mapa({{"start", 10.0}, {"end", 14.0}});
    const Valor corto = Valor::mapa({{"start", 10.0}, {"end", 10.1}});
    // The ends are start + 0.2 and end - 0.3: 10.2 and 13.7. Between them come the quarter points
    // 11, 12 and 13 with the switch on, or only the middle, 12, with it off.
    const auto t = cl::_tiempos_persona(largo), c = cl::_tiempos_persona(corto);
    if (!en_hijo()) {
        ASSERT_TRUE(vion::config::CRITERIO.personas);
        ASSERT_EQ(t.size(), 5u);
        const double esperado[] = {10.2, 11.0, 12.0, 13.0, 13.7};
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(t[i], esperado[i]) << i;
    } else {
        ASSERT_FALSE(vion::config::CRITERIO.personas);
        ASSERT_EQ(t.size(), 3u);
        const double esperado[] = {10.2, 12.0, 13.7};
        for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(t[i], esperado[i]) << i;
    }
    // Not clamped: the first instant lies after the end, the last falls back to the start.
    EXPECT_DOUBLE_EQ(c.front(), 10.2);
    // 10.1 - 0.3 = 9.8 lies before the start, so 10.0 is used. For so short a stretch the instants
    // don't ascend: the first, 10.2, is later than the last.
    EXPECT_DOUBLE_EQ(c.back(), 10.0);
}
