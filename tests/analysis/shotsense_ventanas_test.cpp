// Window choice and clean spans on hand-made profiles, and the framing bands.
#include <gtest/gtest.h>

#include <limits>

#include "analysis/shotsense.h"

namespace ss = vion::shotsense;
using ss::Tramo;
using vion::herramientas::Valor;

namespace {

Valor perfil(double paso, std::vector<double> motion, std::vector<double> zoom = {}, std::vector<double> shake = {}) {
  Valor p = Valor::mapa({{"sample_step", paso}, {"motion", Valor::lista_de(motion)}});
  if (!zoom.empty()) p["zoom"] = Valor::lista_de(zoom);
  if (!shake.empty()) p["shake_curve"] = Valor::lista_de(shake);
  return p;
}

Valor clip(double s, double e) { return Valor::mapa({{"start", s}, {"end", e}}); }

std::optional<Tramo> T(double a, double b) { return Tramo{a, b}; }

}  // namespace

TEST(ShotsenseVentanas, ElegirVentana) {
  const Valor vacio = Valor::mapa();
  struct Caso {
    const char* que;
    Valor clip, perfil;
    double dur;
    bool sucia;
    std::optional<Tramo> sale;
  };
  const std::vector<double> quieto(10, 0.0);
  const std::vector<double> pico = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};  // at 4.5 s
  const Caso casos[] = {
      {"a clip 0.0000005 s short still fits", clip(0, 2 - 5e-7), vacio, 2.0, false, T(0.0, 2.0)},
      {"one 0.00001 s short does not", clip(0, 2 - 1e-5), vacio, 2.0, true, std::nullopt},
      {"no curves: centred on the clip", clip(10, 20), vacio, 4.0, false, T(13.0, 17.0)},
      {"no curves: a peak near the end ends at the end", clip(10, 20), Valor::mapa({{"motion_peak_t", 19.5}}), 4.0,
       false, T(16.0, 20.0)},
      {"no curves: a peak of 0 counts as absent", clip(10, 20), Valor::mapa({{"motion_peak_t", 0}}), 4.0, false,
       T(13.0, 17.0)},
      {"one value of motion has no curves", clip(0, 10), perfil(1.0, {0.5}, {}, {50.0}), 4.0, false, T(3.0, 7.0)},
      {"the peak lands near 65 %", clip(0, 10), perfil(1.0, pico), 5.0, false, T(1.0, 6.0)},
      {"equal scores: the earlier window", clip(0, 10), perfil(1.0, quieto), 2.0, false, T(0.0, 2.0)},
      {"exactly as long, clean", clip(0, 4), perfil(1.0, {0, 0, 0, 0}), 4.0, false, T(0.0, 4.0)},
      {"exactly as long, dirty", clip(0, 4), perfil(1.0, {0, 0, 0, 0}, {}, {0, 9, 0, 0}), 4.0, false, std::nullopt},
      {"exactly as long, dirty, allowed", clip(0, 4), perfil(1.0, {0, 0, 0, 0}, {}, {0, 9, 0, 0}), 4.0, true,
       T(0.0, 4.0)},
      {"all dirty: nothing", clip(0, 4), perfil(1.0, {0, 0, 0, 0}, {}, {7, 7, 7, 7}), 2.0, false, std::nullopt},
      {"all dirty, allowed: the least dirty, earliest among equals", clip(0, 4),
       perfil(1.0, {0, 0, 0, 0}, {}, {9, 7, 7, 9}), 1.0, true, T(1.0, 2.0)},
      {"a clean window beats less dirty ones", clip(0, 6), perfil(1.0, {0, 0, 0, 0, 0, 0}, {}, {30, 7, 7, 7, 1, 1}),
       2.0, true, T(4.0, 6.0)},
      {"dirt exactly 1.0 is clean", clip(0, 2), perfil(1.0, {0, 0}, {0.04, 0.0}, {0.0, 6.0}), 2.0, false, T(0.0, 2.0)},
      {"a window between samples is judged by the nearest one", clip(0, 6), perfil(2.0, {0, 0, 0}, {}, {0, 10, 0}),
       0.5, false, T(1.0, 1.5)},
      {"...and that one may be dirty", clip(2, 2.5), perfil(2.0, {0, 0}, {}, {10, 0}), 0.5, false, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ss::pick_window(c.clip, c.perfil, c.dur, c.sucia), c.sale) << c.que;

  // The last clip's window holds no sample centre: window_dirt calls it clean.
  EXPECT_EQ(ss::window_dirt(perfil(2.0, {0, 0}, {}, {10, 0}), 2.0, 2.0, 0.5), 0.0);
  // A clip record without its bounds, or with a text for one, fails.
  EXPECT_THROW(ss::pick_window(Valor::mapa({{"start", 0.0}}), vacio, 1.0), std::exception);
  EXPECT_THROW(ss::pick_window(Valor::mapa({{"start", 0.0}, {"end", "9"}}), vacio, 1.0), std::exception);
}

TEST(ShotsenseVentanas, SuciedadYTramosLimpios) {
  const Valor p = perfil(0.5, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.08, 0, 0, 0, 0}, {12, 9, 0, 0, 0, 0, 1, 7});
  EXPECT_EQ(ss::window_dirt(Valor::mapa(), 0, 0, 4), 0.0);
  EXPECT_EQ(ss::window_dirt(p, 10.0, 10.0, 4.0), 2.0);    // the first sample, 12 / 6
  EXPECT_EQ(ss::window_dirt(p, 10.0, 11.0, 1.0), 2.0);    // the zoom sample at 11.75: 0.08 / 0.04
  EXPECT_EQ(ss::window_dirt(p, 10.0, 12.5, 1.0), 1.0 / 6);  // samples at 12.75 and 13.25 hold 0 and 1
  EXPECT_EQ(ss::window_dirt(p, 10.0, 20.0, 1.0), 0.0);    // past the samples

  // The first two and the last sample are dirty; the dirty one in the middle stays.
  EXPECT_EQ(ss::clean_span(p, 10.0, 14.0), (Tramo{11.0, 13.5}));
  EXPECT_EQ(ss::clean_span(p, 10.0, 13.2), (Tramo{11.0, 13.2}));  // never past the end
  EXPECT_EQ(ss::clean_span(perfil(0.5, {0, 0}, {}, {9, 9}), 10.0, 11.0), (Tramo{10.0, 11.0}));
  EXPECT_EQ(ss::clean_span(Valor::mapa(), 3.3333, 4.0), (Tramo{3.3333, 4.0}));  // handed back unchanged
  EXPECT_EQ(ss::clean_span(perfil(1.0 / 3, {0, 0, 0}, {}, {9, 0, 0}), 0.0, 1.0), (Tramo{0.333, 1.0}));
}

TEST(ShotsenseVentanas, TramosEntreSacudidas) {
  std::vector<double> quieta(20, 0.0);
  auto con = [&](std::size_t i, double shake, double zoom = 0.0) {
    std::vector<double> s = quieta, z = quieta;
    s[i] = shake;
    z[i] = zoom;
    return perfil(0.5, quieta, z, s);
  };
  // One jolt in the middle: two runs, the jolt sample in neither.
  EXPECT_EQ(ss::clean_runs(con(10, 25.0), 0.0, 10.0, 2.0), (std::vector<Tramo>{{0.0, 5.0}, {5.5, 10.0}}));
  // Exactly at a threshold does not cut.
  EXPECT_EQ(ss::clean_runs(con(10, 20.0), 0.0, 10.0, 2.0), (std::vector<Tramo>{{0.0, 10.0}}));
  EXPECT_EQ(ss::clean_runs(con(10, 0.0, 0.7), 0.0, 10.0, 2.0), (std::vector<Tramo>{{0.0, 10.0}}));
  EXPECT_EQ(ss::clean_runs(con(10, 0.0, 0.71), 0.0, 10.0, 2.0).size(), 2u);
  // A run shorter than min_dur is dropped; when none is long enough, the span itself.
  EXPECT_EQ(ss::clean_runs(con(2, 25.0), 0.0, 10.0, 2.0), (std::vector<Tramo>{{1.5, 10.0}}));
  EXPECT_EQ(ss::clean_runs(con(10, 25.0), 0.0, 10.0, 6.0), (std::vector<Tramo>{{0.0, 10.0}}));
  EXPECT_EQ(ss::clean_runs(perfil(0.5, {0, 0}, {}, {30, 30}), 1.0, 2.0, 0.5), (std::vector<Tramo>{{1.0, 2.0}}));
  EXPECT_EQ(ss::clean_runs(Valor::mapa(), 1.0, 2.0, 0.5), (std::vector<Tramo>{{1.0, 2.0}}));
  // The jerk split's form: zoom never cuts, its own shake threshold does.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ss::clean_runs(con(10, 5.0, 9.0), 0.0, 10.0, 2.0, inf, 4.0).size(), 2u);
  EXPECT_EQ(ss::clean_runs(con(10, 3.0, 9.0), 0.0, 10.0, 2.0, inf, 4.0).size(), 1u);
  // The last run ends at the span's end, not past it.
  EXPECT_EQ(ss::clean_runs(con(4, 25.0), 0.0, 9.2, 2.0), (std::vector<Tramo>{{0.0, 2.0}, {2.5, 9.2}}));
}

TEST(ShotsenseVentanas, BandasDeEncuadre) {
  struct Caso {
    ss::Cajas cajas;
    std::array<std::int64_t, 2> forma;
    const char* sale;
  };
  const Caso casos[] = {
      {{}, {360, 640}, "detail"},
      {{}, {1, 1}, "detail"},
      {{{0, 0, 799, 10}}, {100, 1000}, "wide"},                  // 0.0799
      {{{0, 0, 80, 10}}, {100, 100}, "medium"},                  // exactly 0.08
      {{{0.1, 0.1, 0.5, 0.35}}, {1, 1}, "medium"},               // 10 %, in fractions
      {{{0, 0, 10, 10}, {0, 0, 50, 50}}, {100, 100}, "close"},   // the largest, exactly 0.25
  };
  for (const auto& c : casos) EXPECT_EQ(ss::_encuadre({c.cajas, c.forma}), c.sale);
}
