// Window profiles measured on generated clips, and the curves' formula on grey frames.
#include <gtest/gtest.h>

#include "analysis/curvas.h"
#include "analysis/curvas_prueba.h"
#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace cv_ = vion::curvas;
using vion::fixtures::hacer;
using vion::herramientas::Valor;

namespace {

// foto.jpg (1280x720) seen through a 640x360 crop whose x follows `x`, 5 s at 25 fps.
std::string encuadre(const std::string& nombre, const std::string& x) {
  return hacer(nombre, {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-framerate",
                        "25", "-i", vion::fixtures::ruta("foto.jpg"), "-t", "5", "-vf",
                        "crop=640:360:x='" + x + "':y=180", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1",
                        "-fflags", "+bitexact", "{salida}"});
}

std::vector<double> numeros(const Valor& v) { return v.como_reales(); }

class Perfil : public ::testing::Test {
 protected:
  void SetUp() override {
    ss::_wp_cache.vaciar();
    ss::usar_curvas(std::nullopt);
    ss::armado_desde_curvas(std::nullopt);
  }
};

}  // namespace

TEST_F(Perfil, CuadrosPorVentana) {
  struct Caso {
    double ini, fin;
    int n;
  };
  // Halves to even: 2.5, 4.5 and 7.5 go down, 5.5 up; 0.6 / 0.4 is held just below 1.5.
  for (const Caso& c : {Caso{0, 0.2, 2}, Caso{0, 1.0, 3}, Caso{0, 1.8, 5}, Caso{0, 2.2, 7}, Caso{0, 3.0, 9},
                        Caso{0, 0.6, 2}, Caso{0, 30, 60}, Caso{0, 100, 60}, Caso{5, 5, 2}})
    EXPECT_EQ(ss::_muestras_ventana(c.ini, c.fin), c.n) << c.ini << " " << c.fin;

  const std::string clip = curvas_prueba::clip40();
  struct Medido {
    double fin;
    std::size_t muestras;
    double paso;
  };
  for (const Medido& m : {Medido{0.2, 2, 0.2}, Medido{1.0, 3, 0.5}, Medido{30.0, 60, 0.508}}) {
    Valor p = ss::window_profile(clip, 0.0, m.fin);
    EXPECT_EQ(p["sharp_curve"].tamano(), m.muestras) << m.fin;
    for (const char* par : {"motion", "zoom", "shake_curve"}) EXPECT_EQ(p[par].tamano(), m.muestras - 1) << par;
    EXPECT_EQ(p["sample_step"], Valor(m.paso)) << m.fin;
  }
  // Two samples: the one pair stands half a step after the start.
  EXPECT_EQ(ss::window_profile(clip, 3.0, 3.2)["motion_peak_t"], Valor(3.1));

  // The record's 15 keys in order, every number a double.
  Valor p = ss::window_profile(clip, 0.0, 1.0);
  EXPECT_EQ(p.claves(), (std::vector<std::string>{"motion", "motion_peak_t", "zoom", "shake_curve", "sample_step",
                                                   "rectitud", "sharpness", "sharp_curve", "exposure_bad", "quemado",
                                                   "aplastado", "shake", "zoom_max", "bright_std", "motion_med"}));
  for (const auto& [k, v] : p.entradas()) {
    if (v.es_lista())
      for (const auto& x : v.elementos()) EXPECT_TRUE(x.es_real()) << k;
    else
      EXPECT_TRUE(v.es_real()) << k;
  }
  // Past the end of the file: fewer than two frames, an empty record.
  EXPECT_TRUE(ss::window_profile(clip, 60.0, 62.0).vacio());
}

TEST_F(Perfil, PanoramicaSostenida) {
  const std::string pan = encuadre("ss_perfil_pan.mp4", "t*40");
  Valor p = ss::window_profile(pan, 0.5, 4.5);
  ASSERT_EQ(p["sharp_curve"].tamano(), 11u);
  EXPECT_GT(p["rectitud"].como_real(), 0.95);
  for (double s : numeros(p["shake_curve"])) EXPECT_NEAR(s, 3.9, 0.5);  // 40 px/s x 0.39 s, a quarter in the grey
  EXPECT_LE(ss::window_dirt(p, 0.5, 0.5, 4.0), 1.0);
  EXPECT_EQ(ss::clean_span(p, 0.5, 4.5), (ss::Tramo{0.5, 4.5}));
  EXPECT_EQ(ss::clean_runs(p, 0.5, 4.5, 1.0), (std::vector<ss::Tramo>{{0.5, 4.5}}));
}

TEST_F(Perfil, SacudidaUnica) {
  const std::string salto = encuadre("ss_perfil_salto.mp4", "if(gte(t,2),160,0)");
  Valor p = ss::window_profile(salto, 0.0, 4.0);
  // 11 frames 0.39 s apart; the jump lies between the frames at 1.95 and 2.34 s: pair 5.
  std::vector<double> sacudida = numeros(p["shake_curve"]);
  ASSERT_EQ(sacudida.size(), 10u);
  for (std::size_t k = 0; k < sacudida.size(); ++k) {
    if (k == 5)
      EXPECT_NEAR(sacudida[k], 40.0, 1.0);
    else
      EXPECT_LT(sacudida[k], 0.5) << k;
  }
  EXPECT_GT(ss::window_dirt(p, 0.0, 2.0, 0.4), 1.0);
  EXPECT_LE(ss::window_dirt(p, 0.0, 0.0, 2.0), 1.0);
  EXPECT_LE(ss::window_dirt(p, 0.0, 2.4, 1.6), 1.0);
  EXPECT_EQ(ss::clean_runs(p, 0.0, 4.0, 1.0), (std::vector<ss::Tramo>{{0.0, 2.0}, {2.4, 4.0}}));
  EXPECT_EQ(p["motion_peak_t"], Valor(2.2));  // the jolt's pair changes the picture most
}

TEST_F(Perfil, SegundoBorroso) {
  const std::string clip = hacer("ss_perfil_borroso.mp4",
                                 {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=640x360:rate=25:duration=3", "-vf",
                                  "gblur=sigma=8:enable='between(t,1,2)'", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                  "-threads", "1", "-fflags", "+bitexact", "{salida}"});
  Valor p = ss::window_profile(clip, 0.0, 3.0);
  // Nine frames 0.3625 s apart: the fourth to the sixth lie inside the blurred second.
  std::vector<double> nitidez = numeros(p["sharp_curve"]);
  ASSERT_EQ(nitidez.size(), 9u);
  const double nitido = std::min({nitidez[0], nitidez[1], nitidez[2], nitidez[6], nitidez[7], nitidez[8]});
  for (std::size_t k : {3u, 4u, 5u}) EXPECT_LT(nitidez[k], 0.2 * nitido) << k;
}

TEST_F(Perfil, GrisesComoLaCurva) {
  const std::string clip = curvas_prueba::clip50();
  cv_::CurvaO c = cv_::medir_curva(clip, 0.1);
  ASSERT_TRUE(c.has_value());
  const std::vector<double> idx = c->reales("idx");
  const double fps = c->real("fps");
  for (auto [ini, fin] : {std::pair{0.0, 1.6}, std::pair{0.3, 1.2}, std::pair{0.5, 0.8}}) {
    std::vector<std::int64_t> puntos = cv_::puntos_v6(idx, fps, ini, fin);
    ASSERT_GE(puntos.size(), 2u);
    ss::Indices cuadros;
    for (auto k : puntos) cuadros.push_back(static_cast<std::int64_t>(idx[static_cast<std::size_t>(k)]));
    std::vector<cv::Mat> grises;
    for (const auto& f : ss::frames_en_indices(clip, cuadros, fps)) grises.push_back(ss::_gray_small(f));
    EXPECT_EQ(ss::perfil_v6_desde_grises(grises, fps, cuadros, 0.1), cv_::perfil_desde_curva(*c, ini, fin))
        << ini << " " << fin;
  }
  EXPECT_TRUE(ss::perfil_v6_desde_grises({cv::Mat(90, 160, CV_8UC1, cv::Scalar(9))}, 25.0, {0}).vacio());
}
