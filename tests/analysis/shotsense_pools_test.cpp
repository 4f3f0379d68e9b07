// The measuring pools against the serial path on real clips, their thresholds and switches, time-outs
// and failures of _perfilar_en_pool and _pb_pool, and the limits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "core/pool.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace pool = vion::pool;
using vion::herramientas::Valor;
using namespace std::chrono_literals;

namespace {

// Binary mode keeps the bytes as saved, so two caches compare exactly. A file that cannot be
// opened reads as an empty string.
std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The caches, dirty flags, detector factory and environment switch outlive a test, so the fixture
// resets them around each one; a leftover entry would change the counts the pools return.
class Pools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = vion::fixtures::carpeta_temporal(std::string("ShotsensePools.") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    vaciar();
  }
  void TearDown() override {
    vion::rushscan::_fabrica_detector({});
    ::unsetenv("VION_PERSONAS_PARALELO");
  }
  // Entries and dirty flags go together. Tests also call this halfway, so that the serial pass
  // measures again instead of finding what the pool stored.
  static void vaciar() {
    ss::_wp_cache.vaciar();
    ss::_pb_cache.vaciar();
    ss::_pb_dirty = false;
    ss::_wp_disk_dirty = false;
  }
  // The caches saved into a fresh folder: (window_profiles.json, person_boxes.json).
  std::pair<std::string, std::string> guardar(const std::string& nombre) {
    // Each name gets its own folder, so the pool's files and the serial ones can be held side by
    // side. The load comes first because the save takes no path.
    const std::string d = dir + "/" + nombre;
    std::filesystem::create_directories(d);
    ss::load_profile_cache(d);
    ss::save_profile_cache();
    return {leer(d + "/window_profiles.json"), leer(d + "/person_boxes.json")};
  }
  std::string dir;
};

// A detector that waits until its pool thread is told to stop.
class DetectorAtascado : public vion::detector::Detector {
 public:
  vion::detector::Detecciones predict(const cv::Mat&, std::optional<double>) override {
    // The loop has no exit of its own: the call ends only when comprobar_parada throws.
    while (true) {
      pool::comprobar_parada();
      std::this_thread::sleep_for(5ms);
    }
  }
  std::string nombre() const override { return "atascado"; }
  std::string device() const override { return "cpu"; }
};

}  // namespace

TEST_F(Pools, PerfilesComoEnSerie) {
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  std::vector<ss::PedidoPerfil> pedidos;
  // Starts lie 0.25 s apart and lengths cycle through 0.4, 0.5 and 0.6 s, so k = 4 asks for 1.0 to
  // 1.5. Windows overlap but no two are equal.
  for (int k = 0; k < 12; ++k) pedidos.emplace_back(clip, 0.25 * k, 0.25 * k + 0.4 + 0.1 * (k % 3));
  std::vector<ss::PedidoPerfil> once(pedidos.begin(), pedidos.begin() + 11);
  // Eleven requests, or a single worker, give 0 and leave the cache empty: the pool declines the
  // work and does not measure it serially instead.
  EXPECT_EQ(ss::profile_many(once, 3), 0);
  EXPECT_EQ(ss::profile_many(pedidos, 1), 0);
  EXPECT_EQ(ss::_wp_cache.size(), 0u);

  EXPECT_EQ(ss::profile_many(pedidos, 3), 12);
  EXPECT_EQ(ss::_wp_cache.size(), 12u);
  const auto en_pool = guardar("pool");
  vaciar();
  for (const auto& [v, s, e] : pedidos) ss::window_profile(v, s, e);
  const auto en_serie = guardar("serie");
  EXPECT_EQ(en_pool.first, en_serie.first);
  // Already cached: nothing left for a pool.
  EXPECT_EQ(ss::profile_many(pedidos, 3), 0);
}

TEST_F(Pools, PersonasComoEnSerie) {
  const std::string vt = vion::fixtures::ruta("vtest_extracto.mp4");
  std::vector<ss::PedidoPersona> pedidos;
  for (int k = 0; k < 8; ++k) pedidos.emplace_back(vt, 0.5 * k + 0.3);
  pedidos.emplace_back(vt, 0.304);  // the same frame as 0.3
  // Nine requests become eight missing frames, because 0.304 falls together with 0.3.
  EXPECT_EQ(ss::_pb_faltantes(pedidos).size(), 8u);
  std::vector<ss::PedidoPersona> siete(pedidos.begin(), pedidos.begin() + 7);
  EXPECT_EQ(ss::person_boxes_many(siete, 3), 0);
  EXPECT_EQ(ss::person_boxes_many(pedidos, 1), 0);
  ::setenv("VION_PERSONAS_PARALELO", "0", 1);
  EXPECT_EQ(ss::person_boxes_many(pedidos, 3), 0);
  ::setenv("VION_PERSONAS_PARALELO", "1", 1);
  EXPECT_EQ(ss::_pb_cache.size(), 0u);

  // Batches of three split the eight frames into 3, 3 and 2.
  EXPECT_EQ(ss::person_boxes_many(pedidos, 3, 3), 8);  // three batches on one pool
  EXPECT_EQ(ss::_pb_ex.load(), nullptr);
  EXPECT_EQ(ss::_pb_cache.size(), 8u);
  const auto en_pool = guardar("pool");
  vaciar();
  for (const auto& [v, t] : pedidos) ss::_person_boxes_at(v, t);
  const auto en_serie = guardar("serie");
  EXPECT_EQ(en_pool.second, en_serie.second);
  // Two empty files would also compare equal; this makes sure that boxes were really saved.
  EXPECT_NE(en_pool.second.find("768"), std::string::npos);
}

TEST_F(Pools, InactividadAgotada) {
  // Two threads for three spans: both get stuck and the third span stays queued, yet the message
  // counts all three as unfinished.
  pool::Cola ex(2, [] {});
  std::atomic<bool> empezo{false};
  auto atascada = [&](const ss::PedidoPerfil&) -> Valor {
    empezo = true;
    while (true) {
      pool::comprobar_parada();
      std::this_thread::sleep_for(5ms);
    }
  };
  std::vector<ss::PedidoPerfil> tramos{{"a", 0.0, 1.0}, {"b", 0.0, 2.0}, {"c", 0.0, 3.0}};
  const auto t0 = pool::Reloj::now();
  try {
    ss::_perfilar_en_pool(
        ex, tramos, [](const std::vector<ss::PedidoPerfil>&) { return 0.2; }, [](const auto&, const auto&) {},
        atascada);
    FAIL() << "sin time-out";
  } catch (const pool::TiempoAgotado& e) {
    EXPECT_STREQ(e.what(), "3 tramo(s) sin terminar");
  }
  EXPECT_TRUE(empezo.load());
  // The stuck calls must have ended here: they hold a reference to empezo, which is destroyed
  // before ex.
  EXPECT_TRUE(ex.abandonar(ss::GRACIA));
  EXPECT_LT(pool::Reloj::now() - t0, 0.2s + ss::GRACIA);
}

TEST_F(Pools, FalloEnUnaEspera) {
  pool::Cola ex(3, [] {});
  std::latch listas(3);
  auto fn = [&](const ss::PedidoPerfil& p) -> Valor {
    // Counted before the throw, so the failing span counts too; otherwise the wait in limite would
    // block for good.
    listas.count_down();
    if (std::get<0>(p) == "mal") throw std::runtime_error("sin cuadros");
    return Valor(std::get<1>(p));
  };
  std::vector<std::string> entregados;
  // The first wait starts once all three have ended: one wait delivers both good spans.
  auto limite = [&](const std::vector<ss::PedidoPerfil>&) {
    listas.wait();
    // The latch only shows that the three calls have begun, so this pause gives them time to
    // return or throw.
    std::this_thread::sleep_for(50ms);
    return 5.0;
  };
  std::vector<ss::PedidoPerfil> tramos{{"a", 1.0, 2.0}, {"mal", 0.0, 1.0}, {"b", 2.0, 3.0}};
  EXPECT_THROW(ss::_perfilar_en_pool(ex, tramos, limite,
                                     [&](const ss::PedidoPerfil& p, const Valor&) { entregados.push_back(std::get<0>(p)); },
                                     fn),
               std::runtime_error);
  // "b" comes after the failing span and is still delivered: the error is rethrown only once the
  // good results of that wait are handed over.
  EXPECT_EQ(entregados, (std::vector<std::string>{"a", "b"}));
  ex.cerrar(true);
}

TEST_F(Pools, LoteFueraDePlazo) {
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  vion::rushscan::_fabrica_detector([] { return std::make_unique<DetectorAtascado>(); });
  const auto t0 = pool::Reloj::now();
  // Called directly, since three requests are too few for person_boxes_many to open a pool.
  EXPECT_THROW(ss::_pb_pool({{clip, 1.0}, {clip, 2.0}, {clip, 3.0}}, 2, 0.3), pool::TiempoAgotado);
  EXPECT_LT(pool::Reloj::now() - t0, 0.3s + ss::GRACIA + 1s);
  EXPECT_EQ(ss::_pb_cache.size(), 0u);
  EXPECT_FALSE(ss::_pb_dirty.load());
}

TEST_F(Pools, LoteQueFalla) {
  // A detector whose pass fails: the first batch gives the pool up, nothing is stored, the serial path is left.
  struct Roto : vion::detector::Detector {
    vion::detector::Detecciones predict(const cv::Mat&, std::optional<double>) override {
      throw std::runtime_error("sin memoria");
    }
    std::string nombre() const override { return "roto"; }
    std::string device() const override { return "cpu"; }
  };
  vion::rushscan::_fabrica_detector([] { return std::make_unique<Roto>(); });
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  std::vector<ss::PedidoPersona> pedidos;
  // Eight requests are enough for a pool, so the 0 below comes from the failure and not from the
  // threshold.
  for (int k = 0; k < 8; ++k) pedidos.emplace_back(clip, 0.4 * k);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Batches of four would make two; the failure in the first ends the run with 0 instead of an
  // exception.
  EXPECT_EQ(ss::person_boxes_many(pedidos, 2, 4), 0);
  const std::string salida = ::testing::internal::GetCapturedStdout();
  const std::string avisos = ::testing::internal::GetCapturedStderr();
  // Standard output names only the exception's type; its message goes to standard error.
  EXPECT_EQ(salida, "  [Personas] paralelo abandonado en el lote 1 (runtime_error) — el resto va en serie\n");
  EXPECT_NE(avisos.find("Detección de personas en paralelo abandonada (sin memoria) — sigue en serie"),
            std::string::npos);
  EXPECT_EQ(ss::_pb_cache.size(), 0u);
  EXPECT_FALSE(ss::_pb_dirty.load());
  EXPECT_EQ(ss::_pb_ex.load(), nullptr);
}

TEST(PoolsLimites, Formulas) {
  // Both limits fit 180 plus half the longest span: 480 / 2 + 180 = 420 and 60 / 2 + 180 = 210.
  // Summing the spans would give 211 for the second.
  EXPECT_DOUBLE_EQ(ss::_limite_inactividad({{"a", 0.0, 480.0}}), 420.0);
  EXPECT_DOUBLE_EQ(ss::_limite_inactividad({{"a", 10.0, 12.0}, {"b", 0.0, 60.0}}), 210.0);
  EXPECT_DOUBLE_EQ(ss::_previo(40, 100), 0.6);
  // A total of zero gives 1.0 and not a division by zero.
  EXPECT_DOUBLE_EQ(ss::_previo(0, 0), 1.0);
  // Longest first, equal lengths in their order.
  const std::vector<ss::PedidoPerfil> t{{"a", 0, 1}, {"b", 0, 5}, {"c", 1, 2}, {"d", 2, 7}};
  EXPECT_EQ(ss::_orden_por_largo(t), (std::vector<ss::PedidoPerfil>{{"b", 0, 5}, {"d", 2, 7}, {"a", 0, 1}, {"c", 1, 2}}));
  // A box on a 1080p frame as the preview gets it.
  EXPECT_EQ(vion::herramientas::json_texto(ss::_pb_vista_cajas({{{192, 108, 960, 540}}, {1080, 1920}})),
            "[[0.1, 0.1, 0.5, 0.5]]");
}

TEST(PoolsCola, EsperarPrimera) {
  pool::Cola ex(2, [] {});
  std::atomic<bool> soltar{false};
  auto rapida = ex.enviar<int>([] { return 1; });
  auto lenta = ex.enviar<int>([&] {
    while (!soltar) std::this_thread::sleep_for(2ms);
    return 2;
  });
  // The slow task is listed first, so the split must follow what has finished and not the order
  // given.
  auto [hechas, resto] = pool::esperar_primera({lenta, rapida}, pool::Reloj::now() + 5s);
  EXPECT_EQ(hechas, (std::vector<pool::Manija>{rapida}));
  EXPECT_EQ(resto, (std::vector<pool::Manija>{lenta}));
  // A deadline that passes with nothing finished gives an empty list, not an exception.
  auto [h2, r2] = pool::esperar_primera({lenta}, pool::Reloj::now() + 20ms);
  EXPECT_TRUE(h2.empty());
  // Released before the result is asked for; otherwise the slow task would keep looping and its
  // thread could not finish.
  soltar = true;
  EXPECT_EQ(lenta->obtener(pool::Reloj::now() + 5s), 2);
  ex.cerrar(true);
}
