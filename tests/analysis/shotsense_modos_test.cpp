// The curve modes on small curvas.npz files, the fine pass, pool threads, and the live view in
// assembly mode.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/eventos_captura.h"
#include "core/vista.h"
#include "analysis/curva_sintetica.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace cv_ = vion::curvas;
namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::npz::Arreglo;

namespace {

cv_::Curva curva(const std::string& video, int version = 2, int n = 130) {
  return vion::pruebas::curva_sintetica(video, version, n);
}

void personas(cv_::Curva& c, std::vector<double> t, std::vector<std::int64_t> n, std::vector<float> cajas,
              std::optional<float> umbral = 0.5f) {
  const std::size_t filas = cajas.size() / 4;
  c.poner("pers_t", Arreglo::vector(std::move(t)));
  c.poner("pers_n", Arreglo::vector(std::move(n)));
  c.poner("pers_cajas", Arreglo::matriz(std::move(cajas), filas, 4));
  if (umbral) c.poner("pers_umbral", Arreglo::escalar<float>(*umbral));
}

class Modos : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = vion::fixtures::carpeta_temporal(std::string("ShotsenseModos.") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    ss::_wp_cache.vaciar();
    ss::_wp_fina.vaciar();
    ss::_pb_cache.vaciar();
    ss::_pb_dirty = false;
  }
  void TearDown() override {
    ss::usar_curvas(std::nullopt);
    ss::armado_desde_curvas(std::nullopt);
  }
  std::string falso(const std::string& nombre) const { return dir + "/" + nombre; }
  std::string dir, clip;
};

std::string aperturas() { return vion::config::aperturas_texto(); }

}  // namespace

TEST_F(Modos, GrillaDePersonas) {
  const std::string a = falso("a.mp4"), b = falso("b.mp4"), c3 = falso("c.mp4"), d = falso("d.mp4");
  cv_::Curva ca = curva(a), cb = curva(b), cc = curva(c3), cd = curva(d);
  personas(ca, {10.0, 11.0}, {1, 0}, {0.1f, 0.1f, 0.5f, 0.4f});
  personas(cb, {1.0, 2.0, 3.0}, {1, 1, 1}, {0, 0, 0.1f, 0.1f, 0, 0, 0.2f, 0.2f, 0, 0, 0.3f, 0.3f});
  personas(cc, {10.0, 12.0}, {0, 0}, {});
  // The last count takes every row left.
  personas(cd, {1.0, 2.0}, {1, 1}, {0, 0, 0.1f, 0.1f, 0, 0, 0.2f, 0.2f, 0, 0, 0.5f, 0.5f});
  for (const auto* c : {&ca, &cb, &cc, &cd}) cv_::guardar_curva(dir, *c);
  ss::armado_desde_curvas(dir);

  const ss::Caja c1{0.1f, 0.1f, 0.5f, 0.4f};  // 12 % of the frame
  auto caja = [](float x) { return ss::Caja{0, 0, x, x}; };
  struct Caso {
    std::string video;
    double t;
    std::optional<ss::Cajas> sale;
  };
  const Caso casos[] = {
      {a, 10.5, ss::Cajas{c1}},  // equally far: the earlier instant
      {a, 10.6, ss::Cajas{}},    // nobody at 11.0: an empty list, not none
      {b, 0.6, ss::Cajas{caja(0.1f)}},
      {b, 0.4, std::nullopt},  // 0.6 s before the first instant
      {b, 3.9, ss::Cajas{caja(0.3f)}},  // after the last one, within 1.0 s
      {b, 4.1, std::nullopt},
      {c3, 11.0, std::nullopt},  // 1.0 s from both and not after the last
      {d, 2.0, ss::Cajas{caja(0.2f), caja(0.5f)}},
      {falso("sin_curva.mp4"), 1.0, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(ss::_pb_grilla(c.video, c.t), c.sale) << c.video << " " << c.t;

  // The grid answers the person boxes and the framing, in fractions, and nothing is cached.
  EXPECT_EQ(ss::_person_boxes_at(a, 10.2), (ss::CajasPersona{{c1}, {1, 1}}));
  EXPECT_EQ(ss::framing_label(a, 10.2), "medium");
  EXPECT_EQ(ss::framing_label(a, 11.0), "detail");
  EXPECT_EQ(ss::_pb_cache.size(), 0u);
  EXPECT_FALSE(ss::_pb_dirty.load());
  // Built once per switch and shared.
  EXPECT_EQ(ss::_grilla_personas(b), ss::_grilla_personas(b));
  EXPECT_EQ(ss::_pers_mem.size(), 4u);
}

TEST_F(Modos, UmbralDelDetector) {
  struct Caso {
    std::optional<float> umbral;
    bool usada;
  };
  const Caso casos[] = {{0.5f, true}, {0.5000005f, true}, {0.6f, false}, {std::nullopt, false}};
  int i = 0;
  for (const auto& c : casos) {
    std::string v = falso("u" + std::to_string(i++) + ".mp4");
    cv_::Curva k = curva(v);
    personas(k, {1.0}, {1}, {0, 0, 0.5f, 0.5f}, c.umbral);
    cv_::guardar_curva(dir, k);
    ss::armado_desde_curvas(dir);
    EXPECT_EQ(ss::_grilla_personas(v) != nullptr, c.usada) << i;
    EXPECT_EQ(ss::_pb_grilla(v, 1.0).has_value(), c.usada) << i;
  }
  // A curve without people has no grid.
  cv_::guardar_curva(dir, curva(falso("sin.mp4")));
  ss::armado_desde_curvas(dir);
  EXPECT_EQ(ss::_grilla_personas(falso("sin.mp4")), nullptr);
}

TEST_F(Modos, InterruptoresYMemorias) {
  const std::string v = falso("m.mp4");
  ss::armado_desde_curvas(dir);
  EXPECT_EQ(ss::_armado_dir(), dir);
  EXPECT_EQ(ss::_curva_v2(v), nullptr);
  // A miss is remembered until the next switch.
  cv_::Curva k = curva(v);
  personas(k, {1.0}, {0}, {});
  cv_::guardar_curva(dir, k);
  EXPECT_EQ(ss::_curva_v2(v), nullptr);
  ss::armado_desde_curvas(dir);
  ASSERT_NE(ss::_curva_v2(v), nullptr);
  EXPECT_EQ(ss::_curva_v2(v)->clave(), ss::_wp_file_key(v));

  // Fast mode keeps the grids and starts the nearest-measure index afresh; assembly mode empties them.
  ASSERT_NE(ss::_grilla_personas(v), nullptr);
  auto idx = std::make_shared<ss::IndicePersonas>();
  idx->sello = 5;
  ss::_pb_idx.store(idx);
  ss::usar_curvas(dir);
  EXPECT_EQ(ss::_curvas_dir(), dir);
  EXPECT_EQ(ss::_pb_idx.load()->sello, -1);
  EXPECT_EQ(ss::_pers_mem.size(), 1u);
  EXPECT_EQ(ss::_curvas_mem.size(), 0u);
  ss::armado_desde_curvas(dir);
  EXPECT_EQ(ss::_pers_mem.size(), 0u);
  // An empty text switches a mode off.
  ss::usar_curvas(std::string());
  EXPECT_EQ(ss::_curvas_dir(), std::nullopt);
  ss::armado_desde_curvas(std::string());
  EXPECT_EQ(ss::_armado_dir(), std::nullopt);
  EXPECT_EQ(ss::_curva_v2(v), nullptr);
}

TEST_F(Modos, PasadaFina) {
  EXPECT_FALSE(ss::_en_pasada_fina());
  vion::config::reiniciar_aperturas();
  {
    ss::pasada_fina afuera;
    {
      ss::pasada_fina adentro;
      EXPECT_TRUE(ss::_en_pasada_fina());
    }
    EXPECT_TRUE(ss::_en_pasada_fina());  // the outer one still holds
    vion::config::contar_apertura();
  }
  EXPECT_FALSE(ss::_en_pasada_fina());
  vion::config::contar_apertura();
  EXPECT_EQ(aperturas(), "[Aperturas] video: 2 (personas: 0, pasada fina: 1, otras: 1)");
  // Left through a failure, the flag comes back too.
  try {
    ss::pasada_fina f;
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(ss::_en_pasada_fina());
}

TEST_F(Modos, ArmadoDecideDesdeLaCurva) {
  cv_::Curva k = curva(clip, 2, 40);  // grid points up to 3.9 s
  cv_::guardar_curva(dir, k);
  ss::armado_desde_curvas(dir);
  vion::config::reiniciar_aperturas();
  // Too short for one pair: an empty record, and the video is never opened.
  Valor corto = ss::window_profile(clip, 1.0, 1.15);
  EXPECT_TRUE(corto.es_mapa() && corto.vacio());
  EXPECT_TRUE(ss::window_profile(clip, 1.0, 1.15).mismo(corto));
  Valor p = ss::window_profile(clip, 1.0, 2.0);
  EXPECT_EQ(p, cv_::perfil_desde_curva(*cv_::cargar_curva(dir, clip, std::nullopt), 1.0, 2.0));
  EXPECT_EQ(p["sample_step"], Valor(0.4));
  EXPECT_EQ(aperturas(), "[Aperturas] video: 0 (personas: 0, pasada fina: 0, otras: 0)");
  EXPECT_EQ(ss::_wp_cache.size(), 0u);

  // A fine pass measures from the video.
  {
    ss::pasada_fina f;
    Valor exacto = ss::window_profile(clip, 1.0, 2.0);
    EXPECT_EQ(exacto["sample_step"], Valor(0.5));
    EXPECT_TRUE(ss::_wp_fina.contiene(ss::_wp_clave(clip, 1.0, 2.0)));
  }
  EXPECT_EQ(aperturas().find("pasada fina: 0"), std::string::npos) << aperturas();

  // A pool thread sees the mode off while the caller still decides from the curve.
  ss::CurvaP en_hilo = std::make_shared<const cv_::Curva>();
  std::optional<std::string> carpeta_en_hilo = "x";
  std::thread([&] {
    ss::_wp_worker_init({});
    en_hilo = ss::_curva_v2(clip);
    carpeta_en_hilo = ss::_armado_dir();
  }).join();
  EXPECT_EQ(en_hilo, nullptr);
  EXPECT_EQ(carpeta_en_hilo, std::nullopt);
  EXPECT_NE(ss::_curva_v2(clip), nullptr);
}

TEST_F(Modos, Version1) {
  cv_::guardar_curva(dir, curva(clip, 1, 30));  // grid points up to 2.9 s
  ss::armado_desde_curvas(dir);
  EXPECT_EQ(ss::_curva_v2(clip), nullptr);
  Valor con_modo = ss::window_profile(clip, 0.5, 1.5);
  ss::armado_desde_curvas(std::nullopt);
  ss::_wp_cache.vaciar();
  EXPECT_EQ(con_modo, ss::window_profile(clip, 0.5, 1.5));  // measured as without the mode
  ss::_wp_cache.vaciar();

  // Fast mode takes a curve of any version, also inside a fine pass, and does not cache it with the exact ones.
  ss::usar_curvas(dir);
  cv_::CurvaO v1 = cv_::cargar_curva(dir, clip, std::nullopt);
  ASSERT_TRUE(v1.has_value());
  {
    ss::pasada_fina f;
    EXPECT_EQ(ss::window_profile(clip, 0.5, 1.5), cv_::perfil_desde_curva(*v1, 0.5, 1.5));
  }
  EXPECT_EQ(ss::_wp_cache.size(), 0u);
  EXPECT_EQ(ss::_wp_fina.copia().size(), 0u);
  EXPECT_EQ(ss::_wp_curva_cache.size(), 1u);
  // A window the curve cannot cover is measured from the video.
  EXPECT_EQ(ss::window_profile(clip, 3.0, 3.9)["sample_step"], Valor(0.45));
  EXPECT_EQ(ss::_wp_cache.size(), 1u);
}

TEST(ShotsenseTrabajadores, TopeDeLectoresYModos) {
  const std::size_t antes = ss::LECTORES_MAX.load();
  ASSERT_EQ(antes, 8u);
  for (int n : {2, 6}) {
    std::barrier todos(n + 1);
    std::vector<std::thread> hilos;
    std::atomic<int> fuera{0};
    for (int i = 0; i < n; ++i)
      hilos.emplace_back([&] {
        ss::_wp_worker_init({});
        ss::_wp_worker_init({});  // once per thread
        if (!ss::_curvas_dir() && !ss::_armado_dir() && ss::_en_trabajador()) ++fuera;
        todos.arrive_and_wait();
        todos.arrive_and_wait();
      });
    todos.arrive_and_wait();
    EXPECT_EQ(ss::LECTORES_MAX.load(), std::max<std::size_t>(8, 2 * static_cast<std::size_t>(n)));
    EXPECT_EQ(fuera.load(), n);
    todos.arrive_and_wait();
    for (auto& h : hilos) h.join();
    EXPECT_EQ(ss::LECTORES_MAX.load(), antes);  // put back when the last one ended
  }
  EXPECT_FALSE(ss::_en_trabajador());

  // The curve pools start their threads through it.
  const int hilos_antes = vion::config::HILOS.load();
  bool en_pool = false;
  std::thread([&] {
    cv_::_iniciar_proceso({}, 1);
    en_pool = ss::_en_trabajador();
  }).join();
  vion::config::HILOS = hilos_antes;
  EXPECT_TRUE(en_pool);
}

namespace {

std::atomic<double> RELOJ{9000.0};
double reloj() { return RELOJ.load(); }

}  // namespace

TEST_F(Modos, VistaSinCopiaEnArmado) {
  vion::eventos::detail::fijar_reloj(&reloj);
  vion::vista::preparar_vista(fs::path(dir) / "vista");
  cv_::guardar_curva(dir, curva(clip, 2, 40));
  auto esperar = [] {
    for (int i = 0; i < 1000 && vion::vista::ocupado(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  std::size_t vistas = 0;
  {
    vion::pruebas::Captura cap;
    ss::armado_desde_curvas(dir);
    vion::vista::plano(clip, 1.0);  // no viewer copy in the catalogue: nothing read, no event
    EXPECT_FALSE(vion::vista::ocupado());
    ss::armado_desde_curvas(std::nullopt);
    RELOJ = RELOJ + 2.0;
    vion::vista::plano(clip, 1.0);  // from the clip itself
    esperar();
    for (const auto& e : vion::pruebas::Captura::leer(cap.cerrar()))
      if (e["tipo"].como_texto() == "vista") ++vistas;
  }
  vion::eventos::detail::fijar_reloj(nullptr);
  EXPECT_EQ(vistas, 1u);
}
