// Invisible cuts: joining the pieces of one take per file, and covering what is left with another camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plan/cutlist.h"
#include "plan/cutlist_perfiles.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using vion::pruebas::limpio;
using vion::pruebas::movido;

namespace {

// Passed as the cap, it leaves the length of a fused shot without limit. In the cases below it
// also lets a long gap be joined when the gap measures clean.
constexpr double SIN_TOPE = std::numeric_limits<double>::infinity();

// Profiles by rule: a window touching a "bad" stretch shakes far beyond the limit (twice the file's included),
// one touching an "unmeasurable" stretch has no profile, any other is clean.
class Cortes : public ::testing::Test {
protected:
    // The source captures the fixture and reads `malos` and `sin_medida` at each call, so a test
    // may change them later. Touching is strict: a window that ends where a stretch begins is
    // still clean. A bad stretch wins over an unmeasurable one because it is looked for first.
    void SetUp() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({[this](const std::string&, double a, double b) {
                              for (const auto& [x, y] : malos)
                                  if (a < y && b > x) return limpio({{"shake", 30.0}});
                              for (const auto& [x, y] : sin_medida)
                                  if (a < y && b > x) return Valor::mapa();
                              return limpio();
                          },
                          nullptr});
    }
    // The source holds a pointer to this fixture, so it must go before the fixture is destroyed.
    void TearDown() override { cl::poner_fuente({}); }

    // One clip of the file holding the segments; a row per segment.
    std::vector<cl::Fila> filas(std::initializer_list<Valor> segs) {
        // Replaces the clip of an earlier call. The rows and the clip share their segments, so
        // what the joining does to a row can be read back through `quedan`.
        clip = Valor::mapa({{"video_file", "a.mp4"}, {"segments", Valor::lista(segs)}});
        std::vector<cl::Fila> r;
        for (const auto& s : clip["segments"].elementos()) r.emplace_back(clip, s);
        return r;
    }
    // The gate passes a window whose profile is not bad. The 2.0 is the shortest piece that may
    // remain after an edge moves.
    cl::Cortes unir(std::vector<cl::Fila>& f, double tope = 25.0) {
        const cl::VentanaOk ok = [](const std::string& vf, double a, double b) {
            return !cl::_bad_window(cl::_perfil(vf, a, b), false, vf);
        };
        return cl::_un_archivo(f, 2.0, tope, ok);
    }
    std::vector<std::pair<double, double>> quedan() const {
        std::vector<std::pair<double, double>> r;
        for (const auto& s : clip["segments"].elementos()) r.emplace_back(s["start"].como_real(), s["end"].como_real());
        return r;
    }

    std::vector<std::pair<double, double>> malos, sin_medida;
    Valor clip;
};

Valor seg(double a, double b, std::initializer_list<const char*> marcas = {}) {
    Valor s = Valor::mapa({{"start", a}, {"end", b}});
    for (const char* m : marcas) s.poner(m, true);
    return s;
}

using P = std::vector<std::pair<double, double>>;

}  // namespace

TEST_F(Cortes, JoiningPiecesOfOneTake) {
    struct Caso {
        const char* que;
        std::vector<Valor> segs;
        double tope;
        P malos_aqui, sin_medida_aqui;
        P esperado;
        // The four counts are fused, second moved, first cut and impossible. For 0-2.5 and 3-4.5,
        // a start moved to 4.0 would leave 0.5 s and an end moved to 1.5 would leave 1.5 s, both
        // under 2.0, so the last count rises. Empty braces mean four zeros: the pair was left as
        // it was.
        cl::Cortes cuenta;
    } casos[] = {
        {"0.5 s apart: fused", {seg(0, 5), seg(5.5, 10)}, 25, {}, {}, {{0, 10}}, {1, 0, 0, 0}},
        {"three in a row", {seg(6.5, 9), seg(0, 3), seg(3.5, 6)}, 25, {}, {}, {{0, 9}}, {2, 0, 0, 0}},
        {"over the cap: the second starts later", {seg(0, 15), seg(16, 31)}, 25, {}, {}, {{0, 15}, {16.5, 31}},
         {0, 1, 0, 0}},
        {"a bad middle: the first's tail goes", {seg(0, 10), seg(10.5, 11.5)}, 25, {{10.1, 10.4}}, {}, {{0, 9}, {10.5, 11.5}},
         {0, 0, 1, 0}},
        {"no room either way", {seg(0, 2.5), seg(3, 4.5)}, 25, {{2.6, 2.9}}, {}, {{0, 2.5}, {3, 4.5}}, {0, 0, 0, 1}},
        {"1.8 s apart, bad middle: visible", {seg(0, 5), seg(6.8, 10)}, 25, {{5.5, 6}}, {}, {{0, 5}, {6.8, 10}}, {}},
        {"1.5 s apart, not fused: visible", {seg(0, 5), seg(6.5, 10)}, 25, {{5.5, 6}}, {}, {{0, 5}, {6.5, 10}}, {}},
        {"a fused window the gate rejects", {seg(0, 5), seg(5.5, 10)}, 25, {{8, 9}}, {}, {{0, 5}, {6.5, 10}},
         {0, 1, 0, 0}},
        {"an unmeasurable gap does not stop route A", {seg(0, 5), seg(5.5, 10)}, 25, {}, {{5.1, 5.4}}, {{0, 10}},
         {1, 0, 0, 0}},
        {"two pieces with a cap", {seg(0, 3, {"pieza"}), seg(3.5, 7, {"pieza"})}, 25, {}, {}, {{0, 3}, {4.5, 7}},
         {0, 1, 0, 0}},
        {"a moment within 4 s", {seg(0, 1.5, {"momento"}), seg(2, 3.5)}, 25, {}, {}, {{0, 3.5}}, {1, 0, 0, 0}},
        {"a moment over 4 s", {seg(0, 2, {"momento"}), seg(2.5, 4.5)}, 25, {}, {}, {{0, 2}, {2.5, 4.5}}, {0, 0, 0, 1}},
        {"no cap: a clean 6 s gap", {seg(0, 5), seg(11, 15)}, SIN_TOPE, {}, {}, {{0, 15}}, {1, 0, 0, 0}},
        {"no cap: a drone never crosses a gap", {seg(0, 5, {"drone"}), seg(11, 15)}, SIN_TOPE, {}, {}, {{0, 5}, {11, 15}},
         {}},
        {"no cap: an unmeasurable gap", {seg(0, 5), seg(11, 15)}, SIN_TOPE, {}, {{8, 8.5}}, {{0, 5}, {11, 15}}, {}},
        {"overlapping", {seg(0, 5), seg(4, 8)}, 25, {}, {}, {{0, 8}}, {1, 0, 0, 0}},
        {"one inside the other keeps the longer end", {seg(0, 10), seg(2, 5)}, 25, {}, {}, {{0, 10}}, {1, 0, 0, 0}},
    };
    for (auto& k : casos) {
        malos = k.malos_aqui;
        sin_medida = k.sin_medida_aqui;
        auto f = filas({});
        // Each segment goes both into the clip's list and into a row, in the order the case gives
        // it. That order may not be the order in time, as in "three in a row", which is why the
        // result is sorted before comparing.
        for (const auto& s : k.segs) {
            clip["segments"].agregar(s);
            f.emplace_back(clip, s);
        }
        const cl::Cortes c = unir(f, k.tope);
        EXPECT_EQ(quedan().size(), k.esperado.size()) << k.que;
        auto q = quedan();
        std::sort(q.begin(), q.end());
        EXPECT_EQ(q, k.esperado) << k.que;
        EXPECT_EQ(std::vector<std::int64_t>({c.fundidos, c.separados, c.recortados, c.no_pudo}),
                  std::vector<std::int64_t>({k.cuenta.fundidos, k.cuenta.separados, k.cuenta.recortados,
                                             k.cuenta.no_pudo}))
            << k.que;
    }
}

TEST_F(Cortes, TheMiddleAndTheGap) {
    malos = {{5.1, 5.2}};
    EXPECT_FALSE(cl::_medio_inaceptable("a.mp4", 5, 5.3));  // under 0.35 s: never
    EXPECT_TRUE(cl::_medio_inaceptable("a.mp4", 5, 5.4));
    malos.clear();
    // The two checks treat a missing profile in opposite ways: an unmeasurable middle is not
    // called unacceptable, but an unmeasurable gap is not called clean either.
    sin_medida = {{5, 6}};
    EXPECT_FALSE(cl::_medio_inaceptable("a.mp4", 5, 6));
    EXPECT_FALSE(cl::_hueco_limpio("a.mp4", 5, 6));
    EXPECT_TRUE(cl::_hueco_limpio("a.mp4", 6, 5));  // no gap
    // Sharpness and zoom bad by a wide margin, each alone.
    cl::poner_fuente({[](const std::string&, double a, double) {
                          return a < 1 ? limpio({{"sharpness", 379.0}}) : limpio({{"zoom_max", 1.06}});
                      },
                      nullptr});
    EXPECT_TRUE(cl::_medio_inaceptable("a.mp4", 0, 0.5));
    EXPECT_TRUE(cl::_medio_inaceptable("a.mp4", 2, 2.5));
}

TEST_F(Cortes, MarksAndFallingClips) {
    // The moved edges are marked; without a cap a fused shot is neither a moment nor a piece.
    auto f = filas({seg(0, 15), seg(16, 31)});
    unir(f);
    // `separado` names the edge that moved: "start" on a second piece that begins later, "end" on
    // a first piece whose tail is cut.
    EXPECT_EQ(clip["segments"][1]["separado"], Valor::lista({"start"}));
    f = filas({seg(0, 10), seg(10.5, 11.5)});
    malos = {{10.1, 10.4}};
    unir(f);
    EXPECT_EQ(clip["segments"][0]["separado"], Valor::lista({"end"}));
    malos.clear();
    f = filas({seg(0, 3, {"pieza", "momento"}), seg(3.5, 6, {"pieza"})});
    unir(f, SIN_TOPE);
    // The whole map is compared, so no `pieza`, `momento` or `separado` field may remain.
    EXPECT_EQ(clip["segments"][0], seg(0, 6));

    // A falling clip is left alone and the shot before it stays the anchor for the one after it.
    Valor cae = Valor::mapa({{"video_file", "a.mp4"}, {"_cae", true}, {"segments", Valor::lista({seg(5.2, 5.8)})}});
    f = filas({seg(0, 5), seg(6, 9)});
    // The falling piece lies between the two good ones in time, though its row comes last. The
    // joined 0-9 shows that 6-9 was paired with 0-5 and not with it.
    f.emplace_back(cae, cae["segments"][0]);
    unir(f);
    EXPECT_EQ(quedan(), (P{{0, 9}}));
    EXPECT_EQ(cae["segments"][0], seg(5.2, 5.8));
}

TEST_F(Cortes, EveryFileOnThePool) {
    Valor b_clip = Valor::mapa({{"video_file", "b.mp4"}, {"segments", Valor::lista({seg(0, 5), seg(5.5, 9)})}});
    // `a.mp4` gets its second piece moved, `b.mp4` has its two pieces fused and `c.mp4` has no
    // rows. The counts of the files are added up, hence one fused and one separated.
    auto fa = filas({seg(0, 15), seg(16, 31)});
    cl::FilasPorArchivo por = {{"a.mp4", fa}, {"b.mp4", {{b_clip, b_clip["segments"][0]}, {b_clip, b_clip["segments"][1]}}},
                               {"c.mp4", {}}};
    ::setenv("VION_DEBUG_CORTES", "0", 1);
    testing::internal::CaptureStdout();
    const Valor n = cl::_cortes_invisibles(por, 2.0, 25.0);
    const std::string log = testing::internal::GetCapturedStdout();
    ::unsetenv("VION_DEBUG_CORTES");
    EXPECT_EQ(n, Valor::mapa({{"fundidos", 1}, {"separados", 1}, {"recortados", 0}, {"no_pudo", 0}}));
    // The pair is listed with VION_DEBUG_CORTES set to "0", so that value does not silence the
    // line.
    EXPECT_NE(log.find("    [fundido] b 0.00-5.00 + 5.50-9.00\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  [Plan] Corte invisible: 1 par(es) fundidos en uno, 1 separados por el arranque, 0 por la "
                       "cola, 0 sin margen\n"),
              std::string::npos)
        << log;
    cl::FilasPorArchivo nada;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cl::_cortes_invisibles(nada, 2.0, 25.0)["fundidos"], Valor(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A malformed row ends the step with its error.
    Valor roto = Valor::mapa({{"video_file", "d.mp4"}, {"segments", Valor::lista({seg(0, 1), Valor::mapa({{"end", 3}})})}});
    // The second segment has no `start`, and the failed lookup must reach the caller from the
    // file's own work.
    cl::FilasPorArchivo mal = {{"d.mp4", {{roto, roto["segments"][0]}, {roto, roto["segments"][1]}}}};
    EXPECT_THROW(cl::_cortes_invisibles(mal, 2.0, 25.0), std::out_of_range);
}

TEST(CutlistTapar, AnotherCameraCoversTheCut) {
    const Valor fa = Valor::mapa({{"a.mp4", Valor::mapa({{"camera_id", "cam_1"}, {"recording_start_time", 1000}})},
                                  {"a2.mp4", Valor::mapa({{"camera_id", "cam_1"}, {"recording_start_time", 1000}})},
                                  {"b.mp4", Valor::mapa({{"camera_id", "cam_2"}, {"recording_start_time", 1000}})}});
    auto fila = [](const char* vf, double a, double b) {
        return cl::Fila{Valor::mapa({{"video_file", vf}}), seg(a, b)};
    };
    // Finds a row by the identity of its segment, which the result shares with the input, and
    // gives -1 when it is absent.
    const auto donde = [](const std::vector<cl::Fila>& fs, const cl::Fila& f) {
        for (std::size_t i = 0; i < fs.size(); ++i)
            if (fs[i].second.mismo(f.second)) return static_cast<int>(i);
        return -1;
    };
    // The pair a [0, 5] + [5.4, 8] ends at 1005 on the event clock; fillers of one camera in between.
    auto lista = [&](double inicio_b, std::size_t relleno, const char* vf_b = "b.mp4") {
        // The fillers come from the pair's own camera, so they cannot cover the cut; they push the
        // candidate down to index 2 + `relleno`. With 11 it sits 13 positions after the pair's
        // first row and is still taken; with 12 it is too far.
        std::vector<cl::Fila> fs = {fila("a.mp4", 0, 5), fila("a.mp4", 5.4, 8)};
        for (std::size_t k = 0; k < relleno; ++k) fs.push_back(fila("a2.mp4", 100.0 + 10 * k, 105.0 + 10 * k));
        fs.push_back(fila(vf_b, inicio_b, inicio_b + 4));
        return fs;
    };
    // Time counts from 1005, the end of the first piece: a candidate starting at 20 is at 1020,
    // 15.0 s later and still accepted, while 20.1 is past the limit.
    struct Caso {
        const char* que;
        std::vector<cl::Fila> filas;
        std::int64_t tapados;
    } casos[] = {
        {"5 s later, three rows on", lista(10, 2), 1},
        {"15.0 s later", lista(20, 2), 1},
        {"15.1 s later", lista(20.1, 2), 0},
        {"13 positions after the pair's first", lista(10, 11), 1},
        {"14 positions after it", lista(10, 12), 0},
        {"the same camera, another file", lista(10, 2, "a2.mp4"), 0},
    };
    for (const auto& k : casos) {
        const auto [r, n] = cl::_tapar_cortes_invisibles(k.filas, fa);
        EXPECT_EQ(n, k.tapados) << k.que;
        // The covering shot moves in between the two pieces, so the second piece goes from index 1
        // to 2. It is moved and not copied, which keeps the number of rows equal.
        if (n == 1) {
            EXPECT_EQ(donde(r, k.filas.back()), 1) << k.que;
            EXPECT_EQ(donde(r, k.filas[1]), 2) << k.que;
        } else {
            EXPECT_EQ(donde(r, k.filas.back()), static_cast<int>(k.filas.size()) - 1) << k.que;
        }
        EXPECT_EQ(k.filas.size(), r.size());
    }
    // Not invisible cuts: exactly 1.5 s apart, or two files of one camera.
    std::vector<cl::Fila> fs = {fila("a.mp4", 0, 5), fila("a.mp4", 6.5, 8), fila("b.mp4", 10, 12)};
    EXPECT_EQ(cl::_tapar_cortes_invisibles(fs, fa).second, 0);
    fs = {fila("a.mp4", 0, 5), fila("a2.mp4", 5.2, 8), fila("b.mp4", 10, 12)};
    EXPECT_EQ(cl::_tapar_cortes_invisibles(fs, fa).second, 0);
    // One camera only (a file without an entry is "cam_1"): the same rows, untouched.
    fs = {fila("a.mp4", 0, 5), fila("a.mp4", 5.4, 8), fila("x.mp4", 10, 12)};
    const auto [mismas, cero] = cl::_tapar_cortes_invisibles(fs, fa);
    EXPECT_EQ(cero, 0);
    EXPECT_TRUE(mismas[2].second.mismo(fs[2].second));
}
