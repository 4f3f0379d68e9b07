// The gate's run state and limits, and the window verdict: every gate, its wording and the first that fires.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// Every case starts from the load defaults.
class Gate : public ::testing::Test {
protected:
    // The limits, factors and file tables live in one shared object behind cl::estado(), so a case
    // that changes them would alter the cases run after it. Resetting on both sides keeps a case
    // free of what ran before and leaves the defaults behind even when an assertion ends it early.
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override { cl::estado() = cl::Estado{}; }
};

// A clean window: passes every gate with the factory limits.
Valor limpio(std::initializer_list<std::pair<std::string, Valor>> cambios = {}) {
    // The values sit well inside the limits used below: sharpness 800 clears both 380 and the 700
    // asked of a resting camera, shake 2.0 lies between the resting mark of 0.5 and the limit of
    // 12, and motion 0.2 is under 0.83.
    Valor p = Valor::mapa({{"quemado", 0.1}, {"aplastado", 0.1}, {"sharpness", 800.0}, {"zoom_max", 0.1},
                           {"shake", 2.0}, {"motion_med", 0.2}, {"bright_std", 5.0}, {"rectitud", 0.2}});
    // Changes overwrite single keys and leave the rest clean, so the gate that fires is the one
    // the case is about. A key changed to a null value stays in the profile as null, which is not
    // the same as leaving it out.
    for (const auto& [k, v] : cambios) p.poner(k, v);
    return p;
}

// Builds the expected record of a fired gate: what was measured, its value, the limit it crossed
// and the side it crossed on. Keep the keys in this order, because the gate table compares the key
// lists too.
Valor ex(const char* medida, double valor, double limite, const char* sentido) {
    return Valor::mapa({{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}});
}

}  // namespace

TEST_F(Gate, LoadDefaultsGiveFactoryLimits) {
    EXPECT_DOUBLE_EQ(cl::_shake_max("a.mp4"), 12.0);
    EXPECT_DOUBLE_EQ(cl::_ctx_umbral("a.mp4", "level1_max_bright_std"), 45.0);
    EXPECT_EQ(cl::_tope_largo("level1_extend_max_dur"), 25.0);
    EXPECT_DOUBLE_EQ(cl::_min_dur_de("a.mp4", 2.0), 2.0);
    EXPECT_DOUBLE_EQ(cl::estado().min_score_base, 25.0);
    // An unknown threshold name throws; it does not fall back to a number, so a mistyped key shows
    // up at once.
    EXPECT_THROW(cl::_ctx_umbral("a.mp4", "no_such_key"), std::out_of_range);
}

// For a file listed in habla a factor acts as the larger of itself and 1: 0.5 becomes 1.0 while
// 2.0 stays 2.0. Other files, and the empty name, take the factor as set.
TEST_F(Gate, SpeechFilesNeverGetAFactorBelowOne) {
    auto& e = cl::estado();
    e.habla = {"habla.mp4"};
    struct Caso {
        double f;
        const char* vf;
        double esperado;
    } casos[] = {{0.5, "habla.mp4", 1.0}, {2.0, "habla.mp4", 2.0}, {0.5, "otro.mp4", 0.5},
                 {2.0, "otro.mp4", 2.0},  {0.5, "", 0.5}};
    for (const auto& c : casos) {
        // All four factors get the same number, so one expected value serves the four functions
        // and a factor left out of the rule would show.
        e.fac_foc = e.fac_mov = e.fac_luz = e.shake_factor = c.f;
        EXPECT_DOUBLE_EQ(cl::_fac_foc(c.vf), c.esperado) << c.vf << " " << c.f;
        EXPECT_DOUBLE_EQ(cl::_fac_mov(c.vf), c.esperado);
        EXPECT_DOUBLE_EQ(cl::_fac_luz(c.vf), c.esperado);
        EXPECT_DOUBLE_EQ(cl::_factor_temblor(c.vf), c.esperado);
    }
}

// A threshold is found in two steps, file to moment in ctx_grupo and then moment to value in
// ctx_umbral. The gate's own limit is scaled by the shake factor, 20 x 1.5 = 30, while the
// recommended one stays at 20.
TEST_F(Gate, MomentThresholdsAndRecommendedLimits) {
    auto& e = cl::estado();
    e.ctx_grupo = {{"a.mp4", 3}};
    e.ctx_umbral[3]["level1_max_shake"] = 20.0;
    e.shake_factor = 1.5;
    EXPECT_DOUBLE_EQ(cl::_ctx_umbral("a.mp4", "level1_max_shake"), 30.0);
    EXPECT_DOUBLE_EQ(cl::_shake_rec("a.mp4"), 20.0);
    // A key the moment lacks, and a file without a moment: the factory value (the shake one scaled).
    EXPECT_DOUBLE_EQ(cl::_ctx_umbral("a.mp4", "level1_max_bright_std"), 45.0);
    // With no moment the factory 12 is scaled instead: 12 x 1.5 = 18. The recommended limit below
    // stays at 12.
    EXPECT_DOUBLE_EQ(cl::_ctx_umbral("b.mp4", "level1_max_shake"), 18.0);
    EXPECT_DOUBLE_EQ(cl::_shake_rec("b.mp4"), 12.0);

    // A file with its own motion level is judged against it, here 1.0 giving a limit of 1.25. A
    // file with no entry gets the fixed 0.83.
    e.file_motion = {{"a.mp4", 1.0}};
    EXPECT_DOUBLE_EQ(cl::_mov_rec("a.mp4"), 1.25);
    EXPECT_DOUBLE_EQ(cl::_mov_rec("b.mp4"), 0.83);
    // A straight movement may shake three times as much: 3 x 12 = 36. The shake factor is still
    // 1.5 here and does not enter, and an empty profile gets no such allowance.
    EXPECT_DOUBLE_EQ(cl::_lim_temblor("b.mp4", Valor::mapa({{"rectitud", 0.9}})), 36.0);
    EXPECT_DOUBLE_EQ(cl::_lim_temblor("b.mp4", Valor()), 12.0);
}

TEST_F(Gate, LengthCapsAndMinimumShots) {
    auto& e = cl::estado();
    e.continuidad = true;
    // With continuity on, the 25 s default no longer applies. A continuity cap left at its
    // default, or set to 0, means no cap, which comes back as nullopt and not as a length of zero.
    // A positive cap replaces both limits.
    EXPECT_EQ(cl::_tope_largo("level1_extend_max_dur"), std::nullopt);
    e.tope_cont = 0.0;
    EXPECT_EQ(cl::_tope_largo("level1_max_fusion"), std::nullopt);
    e.tope_cont = 10.0;
    EXPECT_EQ(cl::_tope_largo("level1_extend_max_dur"), 10.0);
    EXPECT_EQ(cl::_tope_largo("level1_max_fusion"), 10.0);

    e.habla = {"habla.mp4"};
    e.min_dur_base = 2.0;
    // A speech file takes the smaller of the base minimum and the one passed in: 2.0 against 3.0
    // gives 2.0, and 2.0 against 1.5 gives 1.5. Other files keep the value passed.
    EXPECT_DOUBLE_EQ(cl::_min_dur_de("habla.mp4", 3.0), 2.0);
    EXPECT_DOUBLE_EQ(cl::_min_dur_de("habla.mp4", 1.5), 1.5);
    EXPECT_DOUBLE_EQ(cl::_min_dur_de("otro.mp4", 3.0), 3.0);
    // A base of 0 counts as not set. Taken as a number it would bring the minimum for speech down
    // to nothing.
    e.min_dur_base = 0.0;
    EXPECT_DOUBLE_EQ(cl::_min_dur_de("habla.mp4", 3.0), 3.0);

    e.ctx_grupo = {{"corto.mp4", 1}, {"largo.mp4", 1}, {"rapido.mp4", 2}, {"breve.mp4", 2}};
    e.ctx_mindur = {{1, 2.0}, {2, 1.2}};
    e.file_dur = {{"corto.mp4", 0.6}, {"largo.mp4", 30.0}, {"rapido.mp4", 30.0}, {"breve.mp4", 1.5}};
    // A whole file shorter than the minimum keeps it (it gives no shot); a fast moment lowers it for a longer file
    // only, never below what the filters name for a file that short.
    EXPECT_DOUBLE_EQ(cl::_ctx_min_dur("corto.mp4", 1.0), 2.0);
    // The moment's minimum can raise the one passed in, 1.0 to 2.0 here, as well as lower it, 2.0
    // to 1.2 in the next line. The 1.5 s file keeps 2.0 although its moment says 1.2.
    EXPECT_DOUBLE_EQ(cl::_ctx_min_dur("largo.mp4", 1.0), 2.0);
    EXPECT_DOUBLE_EQ(cl::_ctx_min_dur("rapido.mp4", 2.0), 1.2);
    EXPECT_DOUBLE_EQ(cl::_ctx_min_dur("breve.mp4", 2.0), 2.0);
    EXPECT_DOUBLE_EQ(cl::_ctx_min_dur("sin_moment.mp4", 1.5), 1.5);
}

TEST_F(Gate, DivAndRecommendedLimitOfAnExceso) {
    // A divisor of zero or below gives 9.0 in place of a division, so callers get a finite ratio.
    EXPECT_DOUBLE_EQ(cl::_div(3, 0), 9.0);
    EXPECT_DOUBLE_EQ(cl::_div(3, -1), 9.0);
    EXPECT_DOUBLE_EQ(cl::_div(0, 2), 0.0);

    // Builds a discard whose recorded limit is 77, a number that none of the rules tested here
    // produces. A result of 77 therefore shows that the recorded limit was handed back, and any
    // other result that the limit was worked out again.
    auto d = [](const char* medida, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
        Valor x = Valor::mapa({{"exceso", ex(medida, 1.0, 77.0, "mayor")}});
        for (const auto& [k, v] : mas) x.poner(k, v);
        return x;
    };
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("nitidez", {{"detail", "cámara apoyada y desenfocada, no muestra nada"}}),
                                     "a.mp4", Valor(), nullptr),
                     700.0);
    // Sharpness has two limits, and the discard's detail text tells which gate fired: the resting
    // camera wording gives 700, plain blur gives 380. Changing that wording in the gate would
    // break this lookup.
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("nitidez", {{"detail", "desenfocado"}}), "a.mp4", Valor(), nullptr), 380.0);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("quemado"), "a.mp4", Valor(), nullptr), 0.5);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("aplastado"), "a.mp4", Valor(), nullptr), 0.6);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("zoom"), "a.mp4", Valor(), nullptr), 0.7);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("luz_variable"), "a.mp4", Valor(), nullptr), 45.0);
    // The shake limit depends on the window's profile, not on the discard: rectitud 0.95 gives the
    // tripled 36.
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("temblor"), "a.mp4", Valor::mapa({{"rectitud", 0.95}}), nullptr), 36.0);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("foco_persona"), "a.mp4", Valor(), nullptr), 0.11);
    // For a length discard the recorded limit is returned as it is.
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("duracion"), "a.mp4", Valor(), nullptr), 77.0);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(d("movimiento", {{"reason", "ventana_mala"}}), "a.mp4", Valor(), nullptr),
                     0.83);
    // A scene-motion discard: the scene's limit for its section, else the limit it recorded.
    cl::LimEscena lim = [](const std::string& vf, const std::string& s) -> std::optional<double> {
        // The scene's limit is looked up by file and section. Both ways of having none, a null
        // function and an empty answer, end at the recorded 77.
        if (vf == "a.mp4" && s == "dance") return 45.0;
        return std::nullopt;
    };
    Valor qm = d("movimiento", {{"reason", "quality_or_motion"}, {"section", "dance"}});
    EXPECT_DOUBLE_EQ(cl::_limite_rec(qm, "a.mp4", Valor(), lim), 45.0);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(qm, "a.mp4", Valor(), nullptr), 77.0);
    EXPECT_DOUBLE_EQ(cl::_limite_rec(qm, "b.mp4", Valor(), lim), 77.0);
}

// A null profile and an empty map are treated alike, but the two functions answer differently:
// _bad_window_medida finds no fault, while _gate_medida refuses the window because it could not be
// measured. Code that must not let an unmeasured window through needs the second.
TEST_F(Gate, EmptyProfiles) {
    for (const Valor& p : {Valor(), Valor::mapa()}) {
        const auto v = cl::_bad_window_medida(p);
        EXPECT_FALSE(v.motivo);
        EXPECT_TRUE(v.exceso.es_nulo());
        EXPECT_FALSE(cl::_bad_window(p));
        const auto g = cl::_gate_medida(p);
        EXPECT_EQ(g.motivo, "no se pudo medir el tramo");
        EXPECT_TRUE(g.exceso.es_nulo());
    }
    EXPECT_FALSE(cl::_gate_medida(limpio()).motivo);
}

// The comparisons are strict: sharpness 380 passes and 379.9 fails, shake 12.0 passes, and a shake
// of exactly 0.5 is not a resting camera. An old profile with only exposure_bad is judged by the
// burnt limit of 0.5 but worded as black.
TEST_F(Gate, EveryGateWithItsWordingAndComparison) {
    auto& e = cl::estado();
    // Gives one file a motion level, so the table can show the same measure against 1.25 for that
    // file and 0.83 for a file without an entry.
    e.file_motion = {{"viaja.mp4", 1.0}};
    struct Caso {
        const char* nombre;
        Valor prof;
        const char* vf;
        // When set, the zoom, motion and shake gates are skipped: the case with 2.0, 5.0 and 100.0
        // for those three passes.
        bool physical_only;
        std::optional<std::string> motivo;
        // For directed shake the record holds the plain limit of 12, although the window was let
        // through up to 36: a shake of 30 passes, and 40 fires with limit 12.
        Valor exceso;
    } casos[] = {
        {"sharp 380 passes", limpio({{"sharpness", 380.0}, {"shake", 2.0}}), "", false, std::nullopt, Valor()},
        {"sharp 379.9", limpio({{"sharpness", 379.9}}), "", false, "desenfocado",
         ex("nitidez", 379.9, 380.0, "menor")},
        {"burnt", limpio({{"quemado", 0.6}, {"aplastado", 0.1}}), "", false, "quemado",
         ex("quemado", 0.6, 0.5, "mayor")},
        {"crushed", limpio({{"quemado", 0.2}, {"aplastado", 0.7}}), "", false, "todo negro",
         ex("aplastado", 0.7, 0.6, "mayor")},
        {"both exposure faults", limpio({{"quemado", 0.6}, {"aplastado", 0.7}}), "", false, "quemado",
         ex("quemado", 0.6, 0.5, "mayor")},
        {"old profile without quemado",
         Valor::mapa({{"exposure_bad", 0.6}, {"sharpness", 800.0}, {"shake", 2.0}}), "", false, "todo negro",
         ex("quemado", 0.6, 0.5, "mayor")},
        {"foco_persona null", limpio({{"foco_persona", Valor()}}), "", false, std::nullopt, Valor()},
        {"foco_persona low", limpio({{"foco_persona", 0.05}}), "", false, "desenfocado",
         ex("foco_persona", 0.05, 0.11, "menor")},
        {"zoom burst", limpio({{"zoom_max", 0.8}}), "", false, "movimiento brusco", ex("zoom", 0.8, 0.7, "mayor")},
        {"resting camera", limpio({{"shake", 0.4}, {"sharpness", 600.0}}), "", false,
         "cámara apoyada y desenfocada, no muestra nada", ex("nitidez", 600.0, 700.0, "menor")},
        {"resting at exactly 0.5 shake", limpio({{"shake", 0.5}, {"sharpness", 600.0}}), "", false, std::nullopt,
         Valor()},
        {"physical only", limpio({{"zoom_max", 2.0}, {"motion_med", 5.0}, {"shake", 100.0}}), "", true,
         std::nullopt, Valor()},
        {"motion 1.0 within its file", limpio({{"motion_med", 1.0}}), "viaja.mp4", false, std::nullopt, Valor()},
        {"motion 1.3 above its file", limpio({{"motion_med", 1.3}}), "viaja.mp4", false,
         "plano de transición (la cámara viaja)", ex("movimiento", 1.3, 1.25, "mayor")},
        {"motion 0.9, no file entry", limpio({{"motion_med", 0.9}}), "otro.mp4", false,
         "plano de transición (la cámara viaja)", ex("movimiento", 0.9, 0.83, "mayor")},
        {"variable light", limpio({{"bright_std", 50.0}}), "", false, "la luz cambia demasiado",
         ex("luz_variable", 50.0, 45.0, "mayor")},
        {"shake at the limit", limpio({{"shake", 12.0}}), "", false, std::nullopt, Valor()},
        {"directed shake 30", limpio({{"shake", 30.0}, {"rectitud", 0.95}}), "", false, std::nullopt, Valor()},
        {"directed shake 40", limpio({{"shake", 40.0}, {"rectitud", 0.95}}), "", false, "cámara en movimiento",
         ex("temblor", 40.0, 12.0, "mayor")},
        {"crooked shake 30", limpio({{"shake", 30.0}, {"rectitud", 0.5}}), "", false, "cámara en movimiento",
         ex("temblor", 30.0, 12.0, "mayor")},
        {"first gate wins", limpio({{"quemado", 0.9}, {"shake", 50.0}, {"sharpness", 10.0}}), "", false, "quemado",
         ex("quemado", 0.9, 0.5, "mayor")},
    };
    for (const auto& c : casos) {
        const auto v = cl::_bad_window_medida(c.prof, c.physical_only, c.vf);
        EXPECT_EQ(v.motivo, c.motivo) << c.nombre;
        EXPECT_EQ(v.exceso, c.exceso) << c.nombre;
        // A window that passes has a null record with no keys to list. For the others the key
        // order is held as well as the values.
        if (c.exceso.es_mapa()) {
            EXPECT_EQ(v.exceso.claves(), c.exceso.claves()) << c.nombre;
        }
    }
}

TEST_F(Gate, ControlsMoveTheLimitsButNotForSpeech) {
    auto& e = cl::estado();
    // A factor of 2 doubles an upper limit: zoom 0.7 becomes 1.4 and shake 12 becomes 24. The
    // record carries the moved limit, and a value equal to it still passes.
    e.fac_mov = e.shake_factor = 2.0;
    EXPECT_FALSE(cl::_bad_window(limpio({{"zoom_max", 1.4}})));
    EXPECT_EQ(cl::_bad_window_medida(limpio({{"zoom_max", 1.5}})).exceso, ex("zoom", 1.5, 1.4, "mayor"));
    EXPECT_EQ(cl::_bad_window_medida(limpio({{"shake", 25.0}})).exceso, ex("temblor", 25.0, 24.0, "mayor"));
    // sin_factores judges with the factory limits.
    EXPECT_EQ(cl::_bad_window_medida(limpio({{"zoom_max", 0.8}}), false, "", true).motivo, "movimiento brusco");

    e = cl::Estado{};
    // Sharpness is a lower limit, so the factor divides it: 380 / 0.5 = 760, and 700 now fails. In
    // a speech file the factor is held at 1, the limit stays 380 and the same window passes.
    e.fac_foc = 0.5;
    e.habla = {"habla.mp4"};
    EXPECT_EQ(cl::_bad_window_medida(limpio({{"sharpness", 700.0}})).exceso,
              ex("nitidez", 700.0, 760.0, "menor"));
    EXPECT_FALSE(cl::_bad_window(limpio({{"sharpness", 700.0}}), false, "habla.mp4"));
}

TEST_F(Gate, EveryFiredGateInOrderAndTheWalkStops) {
    const Valor p = limpio({{"quemado", 0.9}, {"zoom_max", 3.0}, {"bright_std", 90.0}, {"shake", 50.0}});
    std::vector<std::string> todos, primero;
    // The callback steers the walk: true asks for the next fired gate, false ends it. The order
    // seen here is what decides which motive _bad_window reports when a window has several faults.
    cl::_motivos_ventana(p, [&](const cl::Veredicto& v) {
        todos.push_back(*v.motivo);
        return true;
    });
    EXPECT_EQ(todos, (std::vector<std::string>{"quemado", "movimiento brusco", "la luz cambia demasiado",
                                               "cámara en movimiento"}));
    cl::_motivos_ventana(p, [&](const cl::Veredicto& v) {
        primero.push_back(*v.motivo);
        return false;
    });
    EXPECT_EQ(primero, std::vector<std::string>{"quemado"});
    // A profile that holds only an exposure fault: a walk stopped there never reads the missing sharpness.
    EXPECT_EQ(cl::_bad_window(Valor::mapa({{"quemado", 0.9}})), "quemado");
}

TEST_F(Gate, ExcesoAndQualityPrefilter) {
    // The value is rounded to three decimals. 0.0625 is exact in binary, so this is a true tie,
    // and it goes to the even digit, 0.062. With no direction given the record says the value was
    // above the limit.
    const Valor x = cl::_exceso("zoom", 0.0625, 0.7);
    EXPECT_EQ(x, ex("zoom", 0.062, 0.7, "mayor"));
    EXPECT_EQ(x.claves(), (std::vector<std::string>{"medida", "valor", "limite", "sentido"}));
    EXPECT_TRUE(x["valor"].es_real());
    // Of the labels tried only the plain "blurry" drops a clip. With the second argument true even
    // a good one is dropped.
    EXPECT_TRUE(cl::_descarta_calidad("blurry", false));
    EXPECT_FALSE(cl::_descarta_calidad("slightly_blurry", false));
    EXPECT_TRUE(cl::_descarta_calidad("good", true));
}
