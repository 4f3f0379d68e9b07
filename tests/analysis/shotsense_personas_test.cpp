// Person boxes of an instant on real clips with the HOG detector, the nearest-measure reuse of the
// fast mode, the presence answers from the grid and the cache, and the speaker score.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "analysis/voicevet.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace cv_ = vion::curvas;
using vion::npz::Arreglo;

namespace {

class Personas : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = vion::fixtures::carpeta_temporal(std::string("ShotsensePersonas.") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ss::_pb_cache.vaciar();
    ss::_pb_dirty = false;
    ss::set_rotations(std::vector<std::pair<std::string, int>>{});
  }
  void TearDown() override {
    ss::usar_curvas(std::nullopt);
    ss::armado_desde_curvas(std::nullopt);
    ss::set_rotations(std::vector<std::pair<std::string, int>>{});
  }
  std::string falso(const std::string& nombre) const { return dir + "/" + nombre; }
  void poner(const std::string& video, double t, ss::CajasPersona v) {
    ss::_pb_cache.poner(ss::ClavePersona{ss::_wp_file_key(video), t}, std::move(v));
  }
  std::string dir;
};

// A version 2 curve of `video` holding only people: instants and one box list per instant.
void curva_personas(const std::string& dir, const std::string& video, std::vector<double> t,
                    std::vector<std::int64_t> n, std::vector<float> cajas) {
  cv_::Curva c;
  c.poner("version", Arreglo::escalar<std::int64_t>(2));
  c.poner("clave", Arreglo::texto(ss::_wp_file_key(video)));
  c.poner("paso", Arreglo::escalar<double>(0.1));
  c.poner("fps", Arreglo::escalar<double>(50.0));
  c.poner("idx", Arreglo::vector(std::vector<std::int32_t>{0, 5, 10, 15, 20}));
  for (const char* k : {"sharp", "exposure", "quemado", "aplastado", "bright"})
    c.poner(k, Arreglo::vector(std::vector<double>(5, 0.0)));
  for (const char* k : {"dx4", "dy4", "motion4", "zoomlog4"}) c.poner(k, Arreglo::vector(std::vector<double>{0.0}));
  const std::size_t filas = cajas.size() / 4;
  c.poner("pers_t", Arreglo::vector(std::move(t)));
  c.poner("pers_n", Arreglo::vector(std::move(n)));
  c.poner("pers_cajas", Arreglo::matriz(std::move(cajas), filas, 4));
  c.poner("pers_umbral", Arreglo::escalar<float>(0.5f));
  cv_::guardar_curva(dir, c);
}

// Answers the whole image as a person, and as a class-3 object.
class Tabla : public vion::detector::Detector {
 public:
  vion::detector::Detecciones predict(const cv::Mat& rgb, std::optional<double>) override {
    const auto w = static_cast<float>(rgb.cols), h = static_cast<float>(rgb.rows);
    return {{3, 0, 0, w / 2, h / 2, 0.9f}, {1, 0, 0, w, h, 0.9f}};
  }
  std::string nombre() const override { return "tabla"; }
  std::string device() const override { return "cpu"; }
};

}  // namespace

TEST_F(Personas, MedidaConHog) {
  const std::string vt = vion::fixtures::ruta("vtest_extracto.mp4");
  ss::CajasPersona r = ss::_person_boxes_at(vt, 2.0);
  ASSERT_FALSE(r.cajas.empty());
  EXPECT_EQ(r.forma, (std::array<std::int64_t, 2>{576, 768}));
  for (const auto& b : r.cajas) {
    EXPECT_LT(b[0], b[2]);
    EXPECT_LE(b[2], 768.0);
    EXPECT_LE(b[3], 576.0);
  }
  EXPECT_EQ(ss::_pb_cache.size(), 1u);
  EXPECT_TRUE(ss::_pb_dirty.load());
  // Its largest box covers 2 to 7 % of the frame.
  EXPECT_EQ(ss::framing_label(vt, 2.0), "wide");
  EXPECT_EQ(ss::_pb_cache.size(), 1u);

  // A clip registered as turned a quarter: the detector sees the upright frame (a table back end
  // answering the whole image as a person, and one of another class, which is dropped).
  vion::rushscan::_fabrica_detector([] { return std::make_unique<Tabla>(); });
  ss::set_rotations(std::vector<std::pair<std::string, int>>{{vt, 90}});
  ss::CajasPersona g = ss::_person_boxes_at(vt, 2.0);
  vion::rushscan::_fabrica_detector({});
  EXPECT_EQ(g, (ss::CajasPersona{{{0, 0, 576, 768}}, {768, 576}}));
  EXPECT_EQ(ss::_pb_cache.size(), 2u);  // another file key
}

TEST_F(Personas, SinGenteYClavesRedondeadas) {
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  // Nobody, at the real frame size.
  EXPECT_EQ(ss::_person_boxes_at(clip, 1.004), (ss::CajasPersona{{}, {360, 640}}));
  EXPECT_EQ(ss::_person_boxes_at(clip, 1.0), (ss::CajasPersona{{}, {360, 640}}));
  EXPECT_EQ(ss::_pb_cache.size(), 1u);
  EXPECT_TRUE(ss::_pb_cache.contiene(ss::ClavePersona{ss::_wp_file_key(clip), 1.0}));
  // Past the end and a missing file: the unreadable form, stored like any measure.
  EXPECT_EQ(ss::_person_boxes_at(clip, 60.0), ss::CajasPersona{});
  EXPECT_EQ(ss::_person_boxes_at(falso("no.mp4"), 1.0), ss::CajasPersona{});
  EXPECT_EQ(ss::_pb_cache.size(), 3u);
}

TEST_F(Personas, DetectorQueNoCarga) {
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  ::setenv("VION_RFDETR", falso("no_existe.onnx").c_str(), 1);
  vion::rushscan::_fabrica_detector({});
  EXPECT_THROW(ss::_person_boxes_medir(clip, 1.0), vion::detector::ErrorDetector);
  EXPECT_THROW(ss::_person_boxes_at(clip, 1.0), vion::detector::ErrorDetector);
  EXPECT_EQ(ss::_pb_cache.size(), 0u);
  EXPECT_FALSE(ss::_pb_dirty.load());
  ::unsetenv("VION_RFDETR");
  vion::rushscan::_fabrica_detector({});
}

TEST_F(Personas, MedidaCercanaEnModoRapido) {
  const std::string v = falso("v.mp4");  // never readable: a new measure gives the unreadable form
  const ss::CajasPersona a{{{1, 2, 3, 4}}, {100, 200}}, b{{{5, 6, 7, 8}}, {100, 200}};
  poner(v, 5.0, a);
  poner(v, 7.0, b);
  const std::string k = ss::_wp_file_key(v);
  // The index: nearest within 1.0 s, the earlier on a tie.
  struct Caso {
    double t;
    std::optional<ss::CajasPersona> sale;
  };
  const Caso casos[] = {{6.0, a}, {4.0, a}, {3.99, std::nullopt}, {7.6, b}, {8.0, b}, {8.01, std::nullopt}};
  for (const auto& c : casos) EXPECT_EQ(ss::_pb_cercano({k, c.t}), c.sale) << c.t;
  EXPECT_EQ(ss::_pb_cercano({"otra", 5.0}), std::nullopt);
  EXPECT_EQ(ss::_pb_idx.load()->sello, 2);

  // Fast mode off: 0.3 s away is measured anew.
  EXPECT_EQ(ss::_person_boxes_at(v, 5.3), ss::CajasPersona{});
  EXPECT_EQ(ss::_pb_cache.size(), 3u);
  // On: reused, nothing stored under the new key; 1.01 s away is refused and measured.
  ss::usar_curvas(dir);
  EXPECT_EQ(ss::_pb_idx.load()->sello, -1);
  EXPECT_EQ(ss::_person_boxes_at(v, 8.0), b);
  EXPECT_EQ(ss::_pb_cache.size(), 3u);
  poner(falso("w.mp4"), 1.0, a);
  EXPECT_EQ(ss::_person_boxes_at(falso("w.mp4"), 2.0), a);
  EXPECT_EQ(ss::_person_boxes_at(falso("w.mp4"), 2.01), ss::CajasPersona{});
  EXPECT_EQ(ss::_pb_cache.size(), 5u);
}

TEST_F(Personas, PresenciaDesdeLaCache) {
  const std::string v = falso("v.mp4");
  // A centred box of 20 % of a 100x200 frame scores 1; a box at the edge scores 0.
  poner(v, 10.0, {{{50, 0, 150, 40}}, {100, 200}});
  poner(v, 12.0, {{{0, 0, 10, 10}}, {100, 200}});
  poner(v, 14.0, {{}, {1, 1}});
  struct Caso {
    double a, b;
    std::optional<bool> sale;
  };
  const Caso casos[] = {
      {9.0, 11.0, true}, {10.0, 10.0, true}, {11.0, 13.0, false}, {13.0, 14.0, false}, {14.5, 20.0, std::nullopt},
      {10.1, 11.9, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ss::persona_medida(v, c.a, c.b, 0.5), c.sale) << c.a << " " << c.b;
  EXPECT_EQ(ss::persona_medida(falso("otro.mp4"), 0.0, 100.0, 0.5), std::nullopt);

  // Rebuilt only for a new entry or another threshold.
  auto antes = ss::_pm_idx.load();
  ss::persona_medida(v, 9.0, 11.0, 0.5);
  EXPECT_EQ(ss::_pm_idx.load(), antes);
  EXPECT_EQ(ss::persona_medida(v, 9.0, 13.0, 1.01), false);
  EXPECT_NE(ss::_pm_idx.load(), antes);
  antes = ss::_pm_idx.load();
  poner(v, 20.0, {{}, {1, 1}});
  ss::persona_medida(v, 9.0, 11.0, 1.01);
  EXPECT_NE(ss::_pm_idx.load(), antes);
  EXPECT_EQ(ss::_pm_idx.load()->tam, 4);
}

TEST_F(Personas, PresenciaDesdeLaGrilla) {
  const std::string v = falso("g.mp4");
  // A centred box of 16 % of the frame at 10.0, nobody at 11.0.
  curva_personas(dir, v, {10.0, 11.0}, {1, 0}, {0.3f, 0.3f, 0.7f, 0.7f});
  ss::armado_desde_curvas(dir);
  struct Caso {
    double a, b;
    std::optional<bool> sale;
  };
  const Caso casos[] = {
      {10.2, 10.4, true},           // nearest 10.0 (0.2 away)
      {10.7, 10.9, false},          // nearest 11.0 (0.1 away)
      {11.5, 12.0, false},          // exactly 0.5 s after the last instant
      {11.51, 12.0, std::nullopt},  // 0.51 s after
      {9.0, 12.0, true},
      {9.4, 9.6, true},
      {9.0, 9.4, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ss::persona_medida(v, c.a, c.b, 0.5), c.sale) << c.a << " " << c.b;
  EXPECT_EQ(ss::_pb_cache.size(), 0u);
}

TEST(Voicevet, FrameSpeakerScore) {
  using B = std::vector<std::array<double, 4>>;
  struct Caso {
    B cajas;
    double w, h, sale;
  };
  const Caso casos[] = {
      {{}, 100, 100, 0.0},
      {{{0, 0, 10, 10}}, 0, 100, 0.0},
      {{{40, 0, 60, 50}}, 100, 100, 1.0},           // 10 % of the frame, centred
      {{{45, 0, 55, 50}}, 100, 100, 0.5},           // 5 %
      {{{0.4, 0, 0.6, 0.5}}, 1, 1, 1.0},            // fractions
      {{{0, 0, 20, 50}, {40, 0, 60, 50}}, 100, 100, // equal areas: the first, off centre
       0.0},
      {{{60, 0, 80, 50}}, 100, 100, 1.0 - 0.2 / 0.35},
  };
  for (const auto& c : casos) EXPECT_NEAR(vion::voicevet::frame_speaker_score(c.cajas, c.w, c.h), c.sale, 1e-12);
}
