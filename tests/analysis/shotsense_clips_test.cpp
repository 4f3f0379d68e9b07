// Clip profiles of a plan on generated clips (the image model absent, as on this machine), the shot
// key, the stored file's reuse rules, and the tag and embedding arithmetic on given logits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Valor plan(const std::vector<std::tuple<std::string, double, double>>& tomas) {
  Valor tl = Valor::lista();
  for (const auto& [v, s, e] : tomas) tl.agregar(Valor::mapa({{"video_file", v}, {"start", s}, {"end", e}}));
  return Valor::mapa({{"timeline", tl}});
}

class Clips : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = vion::fixtures::carpeta_temporal(std::string("ShotsenseClips.") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::setenv("HF_HOME", (dir + "/hf").c_str(), 1);
    ss::_siglip_reiniciar();
    ss::_pb_cache.vaciar();
  }
  void TearDown() override {
    ::unsetenv("HF_HOME");
    ss::_siglip_reiniciar();
  }
  // ensure_clip_profiles with its printed lines.
  std::pair<Valor, std::string> asegurar(const Valor& p, bool force = false) {
    ::testing::internal::CaptureStdout();
    Valor r = ss::ensure_clip_profiles(p, dir, force);
    return {r, ::testing::internal::GetCapturedStdout()};
  }
  std::string dir;
};

}  // namespace

TEST(ClipsClave, DosDecimales) {
  EXPECT_EQ(ss::_clave_clip("a/b.mp4", 12.5, 20), "a/b.mp4|12.50|20.00");
  EXPECT_EQ(ss::_clave_clip("x", 47.125, 0.005), "x|47.12|0.01");  // 0.005 is held a little above
}

TEST_F(Clips, SinTimeline) {
  auto [r, salida] = asegurar(Valor::mapa());
  EXPECT_EQ(r, Valor::mapa());
  EXPECT_EQ(leer(fs::path(dir) / "clip_profiles.json"), "{\"version\": 6, \"profiles\": {}}");
  EXPECT_EQ(salida, "  [Clips] 0 perfiles (0 pasan calidad, 0 nuevos)\n");
}

TEST_F(Clips, PerfilesYReuso) {
  const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
  const std::string falta = dir + "/no_está.mp4";
  const Valor p = plan({{clip, 0.0, 2.75}, {falta, 12.5, 20.0}});
  ::testing::internal::CaptureStderr();
  auto [r, salida] = asegurar(p);
  const std::string avisos = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(avisos.find("SigLIP no disponible ("), avisos.rfind("SigLIP no disponible ("));
  EXPECT_NE(avisos.find("— fallback heurístico"), std::string::npos);
  ASSERT_EQ(r.tamano(), 2u);

  const Valor& a = r[clip + "|0.00|2.75"];
  EXPECT_EQ(a.claves(), (std::vector<std::string>{"key", "video_file", "start", "end", "tags", "top_tag", "embedding",
                                                   "motion", "motion_peak_t", "framing", "siglip", "sharpness",
                                                   "sharp_curve", "exposure_bad", "quemado", "aplastado", "shake",
                                                   "shake_curve", "zoom", "sample_step", "quality_ok", "clave"}));
  EXPECT_EQ(a["sharp_curve"].tamano(), 12u);
  EXPECT_EQ(a["motion"].tamano(), 11u);
  EXPECT_EQ(a["zoom"].tamano(), 11u);
  EXPECT_EQ(a["shake_curve"].tamano(), 11u);
  EXPECT_DOUBLE_EQ(a["sample_step"].como_real(), 0.25);
  EXPECT_EQ(a["tags"], Valor::mapa());
  EXPECT_EQ(a["top_tag"].como_texto(), "unknown");
  EXPECT_TRUE(a["embedding"].es_nulo());
  EXPECT_FALSE(a["siglip"].como_bool());
  EXPECT_EQ(a["framing"].como_texto(), "detail");
  EXPECT_TRUE(a["quality_ok"].como_bool());
  EXPECT_EQ(a["clave"].como_texto(), ss::_wp_file_key(clip));

  const Valor& n = r[falta + "|12.50|20.00"];
  EXPECT_EQ(n.claves(), (std::vector<std::string>{"key", "video_file", "start", "end", "tags", "top_tag", "embedding",
                                                   "motion", "motion_peak_t", "sharpness", "exposure_bad", "quemado",
                                                   "aplastado", "shake", "framing", "zoom", "shake_curve",
                                                   "sample_step", "quality_ok", "siglip", "clave"}));
  EXPECT_DOUBLE_EQ(n["motion_peak_t"].como_real(), 12.5);
  EXPECT_FALSE(n["quality_ok"].como_bool());
  EXPECT_NE(salida.find("  [Clips] analizando 1/2: testsrc2_640x360_25_mudo.mp4 0.0s\n"), std::string::npos);
  EXPECT_NE(salida.find("  [Clips] analizando 2/2: no_está.mp4 12.5s\n"), std::string::npos);
  EXPECT_NE(salida.find("  [Clips] 2 perfiles (1 pasan calidad, 2 nuevos)\n"), std::string::npos);

  // Non-ASCII as it is, one line, ", " and ": ".
  const std::string texto = leer(fs::path(dir) / "clip_profiles.json");
  EXPECT_NE(texto.find("no_está.mp4"), std::string::npos);
  EXPECT_EQ(texto.find('\n'), std::string::npos);
  EXPECT_EQ(texto.rfind("{\"version\": 6, \"profiles\": {", 0), 0u);

  // A second run reuses both and writes the same file.
  auto [r2, s2] = asegurar(p);
  EXPECT_EQ(r2, r);
  EXPECT_NE(s2.find("(1 pasan calidad, 0 nuevos)"), std::string::npos);
  EXPECT_EQ(leer(fs::path(dir) / "clip_profiles.json"), texto);
  // force profiles everything again.
  EXPECT_NE(asegurar(p, true).second.find("2 nuevos"), std::string::npos);
}

TEST_F(Clips, ArchivoAjeno) {
  const fs::path f = fs::path(dir) / "clip_profiles.json";
  const std::string falta = dir + "/nada.mp4";
  const Valor p = plan({{falta, 1.0, 2.0}});
  // Another version: not used.
  Valor viejo = Valor::mapa({{"version", 5}, {"profiles", Valor::mapa({{falta + "|1.00|2.00", Valor::mapa()}})}});
  vion::herramientas::escribir_json(f, viejo);
  EXPECT_NE(asegurar(p).second.find("1 nuevos"), std::string::npos);
  EXPECT_NE(leer(f).find("\"version\": 6"), std::string::npos);
  // A profile without the file key, or with another one, is made again.
  Valor doc = vion::herramientas::json_leer(leer(f));
  doc["profiles"][falta + "|1.00|2.00"].poner("clave", "otra|1|2|r0");
  vion::herramientas::escribir_json(f, doc);
  EXPECT_NE(asegurar(p).second.find("1 nuevos"), std::string::npos);
  // A file that does not parse is kept aside, then replaced.
  { std::ofstream(f) << "{no es json"; }
  EXPECT_NE(asegurar(p).second.find("1 nuevos"), std::string::npos);
  bool apartado = false;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("clip_profiles.json.ilegible-", 0) == 0) apartado = true;
  EXPECT_TRUE(apartado);
}

TEST_F(Clips, ArchivoReexportado) {
  const fs::path copia = fs::path(dir) / "toma.mp4";
  fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), copia);
  const Valor p = plan({{copia.string(), 0.0, 1.0}});
  EXPECT_NE(asegurar(p).second.find("1 nuevos"), std::string::npos);
  EXPECT_NE(asegurar(p).second.find("0 nuevos"), std::string::npos);
  { std::ofstream(copia, std::ios::app) << "más bytes"; }
  EXPECT_NE(asegurar(p).second.find("1 nuevos"), std::string::npos);
}

TEST_F(Clips, SinModeloUnSoloAviso) {
  const std::vector<cv::Mat> frames{cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ss::siglip_analyze(frames).has_value());
  EXPECT_FALSE(ss::siglip_analyze(frames).has_value());
  const std::string avisos = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(avisos.find("SigLIP no disponible (modelo no encontrado en HF_HOME: google/siglip-base-patch16-224) — "
                        "fallback heurístico"),
            std::string::npos);
  EXPECT_EQ(avisos.find("SigLIP"), avisos.rfind("SigLIP"));
}

TEST(ClipsSiglip, CuadrosYCuentas) {
  EXPECT_EQ(ss::_posiciones_siglip(12), (std::vector<std::size_t>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(ss::_posiciones_siglip(5).size(), 3u);
  EXPECT_EQ(ss::_posiciones_siglip(1).size(), 1u);
  EXPECT_EQ(ss::_posiciones_siglip(2).size(), 1u);

  // Two images, 13 tags: tag 0 at logit 0 (0.5), tag 1 at ln 3 and -ln 3 (0.75 and 0.25), tag 2 very low.
  cv::Mat logits = cv::Mat::zeros(2, 13, CV_32F);
  logits.at<float>(0, 1) = std::log(3.0f);
  logits.at<float>(1, 1) = -std::log(3.0f);
  logits.at<float>(0, 2) = logits.at<float>(1, 2) = -20.0f;
  logits.at<float>(0, 3) = std::log(3.0f);
  logits.at<float>(1, 3) = std::log(3.0f);
  cv::Mat embeds = (cv::Mat_<float>(2, 3) << 3, 4, 0, 3, 4, 0);
  ss::Siglip r = ss::_siglip_resultado(logits, embeds);
  const std::vector<std::string> orden{"portrait", "hug", "dance_group", "dance_chair", "detail_food",
                                       "detail_decor", "cake_candles", "podium_speech", "prayer_ritual",
                                       "laugh_reaction", "kids", "walk_arrival", "table_social"};
  EXPECT_EQ(r.tags.claves(), orden);
  EXPECT_DOUBLE_EQ(r.tags["portrait"].como_real(), 0.5);
  EXPECT_DOUBLE_EQ(r.tags["hug"].como_real(), 0.5);
  EXPECT_DOUBLE_EQ(r.tags["dance_group"].como_real(), 0.0);
  EXPECT_DOUBLE_EQ(r.tags["dance_chair"].como_real(), 0.75);
  EXPECT_EQ(r.embedding, (std::vector<double>{0.6, 0.8, 0.0}));
  // A zero mean stays zero.
  EXPECT_EQ(ss::_siglip_resultado(logits, cv::Mat::zeros(2, 3, CV_32F)).embedding, (std::vector<double>(3, 0.0)));
}
