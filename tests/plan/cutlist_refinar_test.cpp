// Refining a shot window over window profiles stored for a generated clip: rescue, the picker, growing,
// trimming and splitting.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plan/cutlist.h"
#include "plan/cutlist_perfiles.h"

namespace cl = vion::cutlist;
namespace tr = vion::trimming;
using vion::herramientas::Valor;
using vion::pruebas::limpio;
using vion::pruebas::movido;
using vion::pruebas::Perfiles;
using V = std::vector<cl::Ventana>;

namespace {

using Refinar = vion::pruebas::EstadoLimpio;
using vion::pruebas::seg;

// A profile with curves: n samples of `paso` seconds, sharpness and shake per sample, no zoom unless given.
Valor curvas(double paso, std::vector<double> sharp, std::vector<double> shake, std::vector<double> zoom = {}) {
    if (zoom.empty()) zoom.assign(shake.size(), 0.0);
    Valor p = limpio();
    p.poner("sample_step", paso);
    p.poner("motion", Valor::lista_de(std::vector<double>(shake.size(), 0.5)));
    p.poner("sharp_curve", Valor::lista_de(sharp));
    p.poner("shake_curve", Valor::lista_de(shake));
    p.poner("zoom", Valor::lista_de(zoom));
    return p;
}

std::vector<double> n_de(std::size_t n, double x) { return std::vector<double>(n, x); }

std::vector<double> con(std::vector<double> xs, std::initializer_list<std::pair<std::size_t, double>> cambios) {
    for (const auto& [i, x] : cambios) xs[i] = x;
    return xs;
}

}  // namespace

TEST_F(Refinar, TrimmingDirtyEdges) {
    Perfiles pf("CutlistRecortar");
    const auto nitido = n_de(12, 800.0), quieto = n_de(12, 2.0);
    // [0, 6] at 0.5 s: four blurred samples at the head (the cap stops at 3), two whips at the tail (the cap
    // stops at 1).
    pf.poner(0, 6, curvas(0.5, con(nitido, {{0, 100}, {1, 100}, {2, 100}, {3, 100}}), con(quieto, {{10, 40}, {11, 40}})));
    // [10, 16]: a tail above three times the median but under the file's limit of 12 stays.
    pf.poner(10, 16, curvas(0.5, nitido, con(quieto, {{11, 10}})));
    // [20, 26]: no shake at all (median 0): only the blur at the head goes.
    pf.poner(20, 26, curvas(0.5, con(nitido, {{0, 100}}), con(n_de(12, 0.0), {{11, 40}})));
    pf.poner(30, 31.5, curvas(0.5, n_de(3, 800.0), n_de(3, 2.0)));  // three samples
    pf.cargar();

    EXPECT_EQ(cl::_trim_edges(pf.clip, seg(0, 6), 4), (cl::Ventana{1.5, 5.5}));
    EXPECT_EQ(cl::_trim_edges(pf.clip, seg(0, 6), 6), std::nullopt);  // the shot is at its minimum
    EXPECT_EQ(cl::_trim_edges(pf.clip, seg(10, 16), 2), std::nullopt);
    EXPECT_EQ(cl::_trim_edges(pf.clip, seg(20, 26), 2), (cl::Ventana{20.5, 26}));
    EXPECT_EQ(cl::_trim_edges(pf.clip, seg(30, 31.5), 0.5), std::nullopt);
}

TEST_F(Refinar, SplittingAtJerks) {
    Perfiles pf("CutlistSacudidas");
    const auto quieto = n_de(20, 2.0), nitido = n_de(20, 800.0);
    pf.poner(0, 10, curvas(0.5, nitido, con(quieto, {{10, 40}})));          // a jerk at 5 s
    pf.poner(20, 30, curvas(0.5, nitido, con(quieto, {{19, 40}})));         // only at the end
    pf.poner(40, 50, curvas(0.5, nitido, con(quieto, {{10, 10}})));         // over 3x the median, under 12
    pf.poner(60, 70, curvas(0.5, nitido, quieto, con(n_de(20, 0.0), {{10, 9.0}})));  // a zoom burst
    pf.poner(80, 85.4, curvas(0.5, n_de(10, 800.0), con(n_de(10, 2.0), {{5, 40}})));
    pf.poner(90, 100, curvas(0.5, nitido, con(quieto, {{6, 40}})));         // runs [90, 93] and [93.5, 100]
    pf.cargar();

    // The second run [5.5, 10] starts VISIBLE_CUT_GAP after the first ends.
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(0, 10), 2), (V{{0, 5}, {6.5, 10}}));
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(20, 30), 2), std::nullopt);
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(40, 50), 2), std::nullopt);
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(60, 70), 2), std::nullopt);
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(80, 85.4), 2), std::nullopt);  // under 2 x 2 + 1.5 s
    // Moved to 94.5, the second piece is still 5.5 s long; with min_dur 6 only one run is long enough.
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(90, 100), 2.5), (V{{90, 93}, {94.5, 100}}));
    EXPECT_EQ(cl::_split_jerks(pf.clip, seg(90, 100), 6), std::nullopt);
}

TEST_F(Refinar, GrowingACleanShot) {
    Perfiles pf("CutlistCrecer");
    // Around [10, 14]: clean 1.5 s pieces out to 7 and 15.5, jolts beyond.
    pf.poner(14, 15.5, limpio()).poner(15.5, 17, movido()).poner(8.5, 10, limpio()).poner(7, 8.5, limpio());
    pf.poner(5.5, 7, movido());
    // A moment [30, 32] with clean material all round, and a shot [40, 42] boxed in by jolts.
    pf.poner(32, 33.5, limpio()).poner(28.5, 30, limpio()).poner(33.5, 35, limpio()).poner(27, 28.5, limpio());
    pf.poner(42, 43.5, movido()).poner(38.5, 40, movido()).poner(42, 42.2, limpio());
    pf.cargar();

    EXPECT_EQ(cl::_extend_useful(pf.clip, seg(10, 14), 0, 100), (cl::Ventana{7, 15.5}));
    Valor momento = seg(30, 32);
    momento.poner("momento", true);
    EXPECT_EQ(cl::_extend_useful(pf.clip, momento, 0, 100), (cl::Ventana{28.5, 32.5}));  // 5 s grown, cut to 4
    EXPECT_EQ(cl::_extend_useful(pf.clip, seg(40, 42), 0, 100), std::nullopt);
    EXPECT_EQ(cl::_extend_useful(pf.clip, seg(40, 42), 40, 42.2), std::nullopt);  // 0.2 s left: no piece
    // The cap (here the continuity cap of 3 s) is tested before each piece, not enforced after it.
    cl::estado().continuidad = true;
    cl::estado().tope_cont = 3.0;
    EXPECT_EQ(cl::_extend_useful(pf.clip, seg(30, 32), 0, 100), (cl::Ventana{30, 33.5}));
}

TEST_F(Refinar, RescueTriesTheLengthsInOrder) {
    std::vector<double> largos;
    // Every window fails the shake gate; [lo, hi] has curves so that a window is always found.
    cl::poner_fuente({[&](const std::string&, double a, double b) {
                          largos.push_back(vion::herramientas::redondear(b - a, 3));
                          return b - a > 10 ? curvas(0.5, n_de(60, 800), n_de(60, 2)) : movido();
                      },
                      [](const std::string&, const Valor&) { return 0.0; }});
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(10, 16), 2, 0, 30), std::nullopt);
    EXPECT_EQ(largos, (std::vector<double>{30, 6, 30, 4.5, 3.6, 2}));
    largos.clear();
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(10, 12), 2, 0, 30), std::nullopt);  // at min_dur: only moving
    EXPECT_EQ(largos, (std::vector<double>{30, 2, 30}));
    largos.clear();
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(10, 16), 2, 10, 16.2), std::nullopt);  // no room to move
    EXPECT_EQ(largos, (std::vector<double>{6.2, 4.5, 3.6, 2}));
    largos.clear();
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(10, 16), 2, 10, 12), std::nullopt);  // no room for anything
    EXPECT_TRUE(largos.empty());
}

TEST_F(Refinar, RescueMovesThenShortensThenTheLaxRule) {
    // A jolt at 3-4 s of the take: a window over it fails the shake gate (physical faults pass), any other
    // passes; the free span itself comes with curves of 0.5 s samples.
    double prominencia = 0.0;
    Valor fallo = movido();
    cl::poner_fuente({[&](const std::string&, double a, double b) {
                          if (b - a > 6.1) {
                              std::vector<double> shk;
                              for (double t = a + 0.25; t < b; t += 0.5) shk.push_back(3 < t && t < 4 ? 40 : 2);
                              return curvas(0.5, n_de(shk.size(), 800), shk);
                          }
                          return a < 4 && b > 3 ? fallo : limpio();
                      },
                      [&](const std::string&, const Valor&) { return prominencia; }});
    const auto largo = [](const auto& w) { return vion::herramientas::redondear(w->first.second - w->first.first, 3); };

    auto w = cl::_rewindow("x.mp4", seg(2, 8), 2, 0, 20);  // moved clear at the same length
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->second);
    EXPECT_EQ(largo(w), 6.0);
    EXPECT_TRUE(w->first.first >= 4 || w->first.second <= 3);

    w = cl::_rewindow("x.mp4", seg(0, 6), 2, 0, 7);  // no clean 6, 4.5 or 3.6 s in [0, 7]: the 2 s one
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->second);
    EXPECT_EQ(largo(w), 2.0);

    // Only jolted windows: the lax rule at 0.75 x dur, from a prominence of 0.35 on.
    cl::poner_fuente({[&](const std::string&, double a, double b) {
                          return b - a > 6.1 ? curvas(0.5, n_de(40, 800), n_de(40, 40)) : fallo;
                      },
                      [&](const std::string&, const Valor&) { return prominencia; }});
    prominencia = 0.35;
    w = cl::_rewindow("x.mp4", seg(0, 6), 2, 0, 20);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->second);
    EXPECT_EQ(largo(w), 4.5);
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(0, 6), 2, 0, 20, false), std::nullopt);
    prominencia = 0.34;
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(0, 6), 2, 0, 20), std::nullopt);
    prominencia = 1.0;
    fallo = vion::pruebas::borroso();  // a physical fault: no prominence saves it
    EXPECT_EQ(cl::_rewindow("x.mp4", seg(0, 6), 2, 0, 20), std::nullopt);
}

TEST_F(Refinar, ThePicker) {
    Perfiles pf("CutlistSelector");
    const auto nitido = n_de(20, 800.0);
    pf.poner(0, 10, curvas(0.5, nitido, n_de(20, 2.0)));                           // clean start
    pf.poner(10, 20, curvas(0.5, nitido, con(n_de(20, 2.0), {{0, 6.0}})));          // dirt exactly 1.0 at the start
    pf.poner(20, 30, curvas(0.5, nitido, con(n_de(20, 2.0), {{0, 30}, {1, 30}})));  // a dirty start, clean later
    pf.poner(30, 40, curvas(0.5, nitido, n_de(20, 30.0)));                          // dirty all through
    pf.poner(40, 50, curvas(0.5, nitido, con(n_de(20, 2.0), {{8, 40}})));           // a jolt at 44 s
    pf.poner(50, 52, Valor::mapa());                                                // unprofilable
    pf.cargar();
    const auto pick = cl::_window_picker(pf.clip);
    using M = tr::ModoVentana;
    const auto nada = [](const tr::RespuestaVentana& r) { return std::holds_alternative<std::monostate>(r); };

    EXPECT_TRUE(nada(pick(0, 10, 4.0, M::window)));
    EXPECT_TRUE(nada(pick(10, 20, 4.0, M::window)));
    const auto w = pick(20, 30, 4.0, M::window);
    ASSERT_TRUE(std::holds_alternative<tr::Tramo>(w));
    EXPECT_GE(std::get<tr::Tramo>(w).first, 21.0);
    EXPECT_NEAR(std::get<tr::Tramo>(w).second - std::get<tr::Tramo>(w).first, 4.0, 1e-9);
    EXPECT_TRUE(nada(pick(30, 40, 4.0, M::window)));  // the best is as dirty as the start

    EXPECT_EQ(std::get<std::vector<tr::Tramo>>(pick(40, 50, 2.0, M::runs)), (V{{40, 44}, {44.5, 50}}));
    EXPECT_EQ(std::get<std::vector<tr::Tramo>>(pick(40, 50, 6.0, M::runs)), (V{{40, 50}}));  // nothing settles
    EXPECT_EQ(std::get<tr::Tramo>(pick(20, 30, 4.0, M::trim)), (tr::Tramo{21, 30}));
    EXPECT_EQ(std::get<tr::Tramo>(pick(20, 30, std::nullopt, M::window)), (tr::Tramo{21, 30}));
    for (const auto m : {M::window, M::runs, M::trim}) EXPECT_TRUE(nada(pick(50, 52, 1.0, m)));
}
