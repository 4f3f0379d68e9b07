// Frames by index and by window through the three decoders; rotations and the small grey frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "analysis/shotsense.h"
#include "core/config.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
using vion::fixtures::hacer;
using vion::fixtures::ruta;
using vion::herramientas::Valor;

namespace {

std::string clip_mkv() {
  return hacer("ss_320x180_25.mkv", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                     "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", "-threads", "1", "-fflags", "+bitexact", "{salida}"});
}

bool mismos(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

void iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(mismos(a[i], b[i])) << "#" << i;
}

}  // namespace

TEST(ShotsenseCuadros, ElLectorExactoSirveYQuedaComparado) {
  std::string f = ruta("testsrc2_640x360_25_mudo.mp4");
  ss::Indices idx = {3, 3, 20, 46, 47};
  auto a = ss::frames_en_indices(f, idx, 25.0);
  EXPECT_TRUE(ss::AV_OK.contiene("h264/yuv420p/640x360"));
  EXPECT_FALSE(ss::AV_NO.contiene(f));
  iguales(a, ss::_cuadros_cv(f, idx, 25.0));
  EXPECT_EQ(a[0].data, a[1].data);  // a repeated index is the same frame
  // The same file stays open for the next window.
  {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    ASSERT_EQ(ss::LECTORES.size(), 1u);
    EXPECT_EQ(ss::LECTORES.front().second->usuarios, 0);
  }
  // Past the end: shorter.
  auto fin = ss::frames_en_indices(f, {97, 99, 100, 130}, 25.0);
  EXPECT_EQ(fin.size(), 2u);
  ss::cerrar_lectores();
}

TEST(ShotsenseCuadros, RechazosLosSirveOpenCV) {
  // Rotated: the exact reader refuses at its first read, the grab loop serves it turned by the flag.
  std::string rot = ruta("rotado_90.mp4");
  auto r = ss::frames_en_indices(rot, {0, 5}, 25.0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].cols, 360);
  EXPECT_EQ(r[0].rows, 640);
  EXPECT_EQ(ss::AV_NO.buscar(rot).value_or(""), "_NoExacto: girado");
  {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    EXPECT_TRUE(ss::LECTORES.empty());  // dropped and closed
  }
  std::string mkv = clip_mkv();
  auto m = ss::frames_en_indices(mkv, {1, 30}, 25.0);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(ss::AV_NO.buscar(mkv).value_or(""), "_NoExacto: contenedor matroska,webm");
  // A file that cannot be opened: no frames, no failure.
  EXPECT_TRUE(ss::frames_en_indices("/nonexistent/none.mp4", {0}, 25.0).empty());
  EXPECT_TRUE(ss::AV_NO.contiene("/nonexistent/none.mp4"));
  // After one failure the exact reader is never asked again for that file.
  EXPECT_FALSE(ss::_cuadros_av(rot, {0}, 25.0).has_value());
}

TEST(ShotsenseCuadros, SinLectorExactoElBucleDeOpenCV) {
  setenv("VION_AV", "0", 1);
  ss::AV_EXACTO = -1;  // decided again under the switch
  std::string f = ruta("testsrc2_640x360_25_mudo.mp4");
  auto a = ss::frames_en_indices(f, {0, 25, 51}, 25.0);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_FALSE(ss::_av_exacto());
  {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    EXPECT_TRUE(ss::LECTORES.empty());
  }
  unsetenv("VION_AV");
  ss::AV_EXACTO = -1;
}

TEST(ShotsenseCuadros, BucleDeOpenCVConCapturaDelLlamador) {
  std::string f = ruta("testsrc2_640x360_25_mudo.mp4");
  cv::VideoCapture cap(f, cv::CAP_FFMPEG);
  cap.set(cv::CAP_PROP_POS_FRAMES, 80);
  // A gap of exactly salto (25) is read forward, one more seeks; both give the same frames as fresh reads.
  auto a = ss::_cuadros_cv(f, {10, 35, 61}, 25.0, &cap);
  ASSERT_TRUE(cap.isOpened());  // left open
  ASSERT_EQ(a.size(), 3u);
  auto b = ss::_cuadros_cv(f, {10}, 25.0);
  auto c = ss::_cuadros_cv(f, {35}, 25.0);
  auto d = ss::_cuadros_cv(f, {61}, 25.0);
  EXPECT_TRUE(mismos(a[0], b[0]));
  EXPECT_TRUE(mismos(a[1], c[0]));
  EXPECT_TRUE(mismos(a[2], d[0]));
  EXPECT_TRUE(ss::_cuadros_cv(f, {}, 25.0).empty());
}

TEST(ShotsenseCuadros, VentanasDeTiempo) {
  std::string f = ruta("testsrc2_640x360_25_mudo.mp4");
  // Default count, the last sample a tenth of a second before the end.
  auto d = ss::sample_frames(f, 1.0, 2.0);
  EXPECT_EQ(d.size(), 12u);
  auto ref = ss::_cuadros_cv(f, {25, 48}, 25.0);
  EXPECT_TRUE(mismos(d.front(), ref[0]));
  EXPECT_TRUE(mismos(d.back(), ref[1]));  // 1.9 s * 25 = 47.5, to even
  EXPECT_EQ(ss::sample_frames(f, 1.0, 2.0, 0).size(), 12u);
  // One frame: the one at start; a window no longer than 0.1 s: copies of the start frame.
  auto uno = ss::sample_frames(f, 0.5, 3.0, 1);
  ASSERT_EQ(uno.size(), 1u);
  EXPECT_TRUE(mismos(uno[0], ss::_cuadros_cv(f, {12}, 25.0)[0]));  // 12.5 rounds to even
  auto corto = ss::sample_frames(f, 2.0, 2.05, 4);
  ASSERT_EQ(corto.size(), 4u);
  for (auto& x : corto) EXPECT_TRUE(mismos(x, corto[0]));
  // A window past the end of the file: fewer frames.
  auto largo = ss::sample_frames(f, 3.0, 10.0, 8);
  EXPECT_LT(largo.size(), 8u);
  EXPECT_GE(largo.size(), 1u);
}

TEST(ShotsenseCuadros, CaminoRapidoDeclinaEnLinux) {
  std::string f = ruta("testsrc2_640x360_25_mudo.mp4");
  EXPECT_FALSE(ss::_vt_archivo(f));
  EXPECT_EQ(ss::VT_ARCHIVO.buscar(f), std::optional<bool>(false));
  EXPECT_FALSE(ss::_sample_frames_vt(f, {0, 1}, 25.0).has_value());
  // An entry put by another module is trusted; the window still declines without a device.
  ss::VT_ARCHIVO.poner(f, true);
  EXPECT_TRUE(ss::_vt_archivo(f));
  EXPECT_FALSE(ss::_sample_frames_vt(f, {0, 1}, 25.0).has_value());
  EXPECT_EQ(ss::frames_en_indices(f, {0, 1}, 25.0).size(), 2u);
  setenv("VION_VT", "0", 1);
  EXPECT_FALSE(ss::_sample_frames_vt(f, {0}, 25.0).has_value());
  unsetenv("VION_VT");
  EXPECT_EQ(ss::VT_OK.at("hevc").size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Rotations

TEST(ShotsenseGiros, MapaYFormas) {
  ss::set_rotations(Valor::mapa({{"a", 90}, {"b", 0}, {"c", nullptr}, {"d", false}, {"e", 180.7}}));
  EXPECT_EQ(ss::ROTATIONS, (std::map<std::string, int>{{"a", 90}, {"e", 180}}));
  EXPECT_THROW(ss::set_rotations(Valor::mapa({{"a", 90}, {"x", Valor::lista({1})}})), std::invalid_argument);
  EXPECT_TRUE(ss::ROTATIONS.empty());
  ss::set_rotations(Valor::mapa({{"a", 90}}));
  ss::set_rotations(Valor::mapa());
  EXPECT_TRUE(ss::ROTATIONS.empty());

  cv::Mat f(1080, 1920, CV_8UC3, cv::Scalar(1, 2, 3));
  struct {
    int rot;
    int cols, rows;
    bool misma;
  } casos[] = {{90, 1080, 1920, false}, {-90, 1080, 1920, false}, {270, 1080, 1920, false},
               {180, 1920, 1080, false}, {0, 1920, 1080, true},    {45, 1920, 1080, true},
               {-180, 1920, 1080, true}, {-270, 1920, 1080, true}};
  for (auto c : casos) {
    ss::set_rotations(std::vector<std::pair<std::string, int>>{{"v.mp4", c.rot}});
    cv::Mat r = ss::_straighten("v.mp4", f);
    EXPECT_EQ(r.cols, c.cols) << c.rot;
    EXPECT_EQ(r.rows, c.rows) << c.rot;
    EXPECT_EQ(r.data == f.data, c.misma) << c.rot;
  }
  // 90 is a quarter turn clockwise: the bottom-left pixel goes to the top-left.
  cv::Mat p(2, 3, CV_8UC1, cv::Scalar(0));
  p.at<unsigned char>(1, 0) = 7;
  ss::set_rotations(std::vector<std::pair<std::string, int>>{{"v.mp4", 90}});
  EXPECT_EQ(ss::_straighten("v.mp4", p).at<unsigned char>(0, 0), 7);
  EXPECT_EQ(ss::rotacion("v.mp4"), 90);
  EXPECT_EQ(ss::rotacion("otro.mp4"), 0);
  ss::set_rotations(Valor::mapa());
}

// ---------------------------------------------------------------------------------------------
// Small grey frames

TEST(ShotsenseGris, Tablas1920y1440yVertical) {
  auto t = ss::_tablas_carotene(1920, 1080, 160, 90);
  EXPECT_EQ(std::vector<int>(t->f1.begin(), t->f1.begin() + 3), (std::vector<int>{5, 17, 29}));
  EXPECT_EQ(std::vector<int>(t->f2.begin(), t->f2.begin() + 3), (std::vector<int>{6, 18, 30}));
  EXPECT_EQ(t->f1.back(), 1073);
  EXPECT_EQ(t->f2.back(), 1074);
  EXPECT_EQ(t->c1.back(), 1913);
  EXPECT_EQ(t->c2.back(), 1914);
  for (int v : t->pf) EXPECT_EQ(v, 64);
  for (int v : t->pc) EXPECT_EQ(v, 64);
  EXPECT_EQ(ss::_tablas_carotene(1920, 1080, 160, 90), t);  // cached, shared
  // The cache keeps the 64 most recently used sizes.
  for (int k = 0; k < 63; ++k) ss::_tablas_carotene(1000 + k, 1000, 160, 160);
  EXPECT_EQ(ss::_tablas_carotene(1920, 1080, 160, 90), t);
  for (int k = 0; k < 64; ++k) ss::_tablas_carotene(2000 + k, 1000, 160, 160);
  auto t2 = ss::_tablas_carotene(1920, 1080, 160, 90);
  EXPECT_NE(t2, t);
  EXPECT_EQ(t2->f1, t->f1);
  EXPECT_EQ(t2->pc, t->pc);

  auto v = ss::_tablas_carotene(1080, 1920, 160, 284);
  EXPECT_EQ(std::vector<int>(v->pf.begin(), v->pf.begin() + 3), (std::vector<int>{15, 45, 76}));
  EXPECT_EQ(std::vector<int>(v->pc.begin(), v->pc.begin() + 3), (std::vector<int>{16, 48, 80}));

  cv::Mat ruido(1080, 1440, CV_8UC1);
  cv::randu(ruido, 0, 256);
  cv::Mat s = ss::_gray_small(ruido);
  ASSERT_EQ(s.size(), cv::Size(160, 120));
  for (int i = 0; i < 120; ++i)
    for (int j = 0; j < 160; ++j) ASSERT_EQ(s.at<unsigned char>(i, j), ruido.at<unsigned char>(9 * i + 4, 9 * j + 4));
}

TEST(ShotsenseGris, Reduccion1920ComoARM) {
  cv::Mat bgr(1080, 1920, CV_8UC3);
  cv::randu(bgr, 0, 256);
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  cv::Mat s = ss::_gray_small(bgr);
  ASSERT_EQ(s.size(), cv::Size(160, 90));
  for (int i = 0; i < 90; ++i)
    for (int j = 0; j < 160; ++j) {
      int a = g.at<unsigned char>(12 * i + 5, 12 * j + 5), b = g.at<unsigned char>(12 * i + 6, 12 * j + 5);
      int c = g.at<unsigned char>(12 * i + 5, 12 * j + 6), d = g.at<unsigned char>(12 * i + 6, 12 * j + 6);
      int v1 = (a + b + 1) >> 1, v2 = (c + d + 1) >> 1;
      ASSERT_EQ(s.at<unsigned char>(i, j), (v1 + v2 + 1) >> 1) << i << "," << j;
    }
  // A grey frame is reduced without conversion; portrait gives 160 x 284.
  EXPECT_TRUE(mismos(ss::_gray_small(g), s));
  EXPECT_EQ(ss::_gray_small(cv::Mat(1920, 1080, CV_8UC1, cv::Scalar(9))).size(), cv::Size(160, 284));
}

TEST(ShotsenseGris, CasosQueVanAOpenCV) {
  cv::Mat g(168, 300, CV_8UC1);
  cv::randu(g, 0, 256);
  cv::Mat cv_, ours = ss::_achicar_como_arm64(g, 160, 89);
  cv::resize(g, cv_, cv::Size(160, 89));
  EXPECT_TRUE(mismos(ours, cv_));
  cv::Mat chico(60, 7, CV_8UC1);
  cv::randu(chico, 0, 256);
  cv::resize(chico, cv_, cv::Size(4, 30));
  EXPECT_TRUE(mismos(ss::_achicar_como_arm64(chico, 4, 30), cv_));
  // Same size: an exact copy.
  EXPECT_TRUE(mismos(ss::_achicar_como_arm64(g, 300, 168), g));
}

TEST(ShotsenseCuadros, AperturasContadas) {
  vion::config::reiniciar_aperturas();
  std::string f = ruta("testsrc2_640x360_2997_mudo.mp4");
  EXPECT_FALSE(ss::_vt_archivo(f));  // decided without opening
  EXPECT_THROW(ss::LectorAV("/nonexistent/x.mp4", 25.0), std::runtime_error);  // a failed opening counts
  EXPECT_TRUE(ss::muestras_movimiento("/nonexistent/x.mp4", 0.0, 1.0).empty());  // the software attempt only
  EXPECT_EQ(vion::config::aperturas_texto(), "[Aperturas] video: 2 (personas: 0, pasada fina: 0, otras: 2)");
}

TEST(ShotsenseCuadros, UnaComparacionPorFirma) {
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseCuadros.Firma");
  std::string a = dir + "/a.mp4", b = dir + "/b.mp4";
  std::filesystem::copy_file(ruta("testsrc2_1280x720_25_mudo.mp4"), a);
  std::filesystem::copy_file(ruta("testsrc2_1280x720_25_mudo.mp4"), b);
  vion::config::reiniciar_aperturas();
  ASSERT_EQ(ss::frames_en_indices(a, {5, 9}, 25.0).size(), 2u);  // the reader and OpenCV's check
  EXPECT_EQ(vion::config::aperturas_texto(), "[Aperturas] video: 2 (personas: 0, pasada fina: 0, otras: 2)");
  ASSERT_EQ(ss::frames_en_indices(b, {5, 9}, 25.0).size(), 2u);  // same signature: the reader alone
  ASSERT_EQ(ss::frames_en_indices(a, {30}, 25.0).size(), 1u);   // the cached reader: no opening
  EXPECT_EQ(vion::config::aperturas_texto(), "[Aperturas] video: 3 (personas: 0, pasada fina: 0, otras: 3)");
  ss::cerrar_lectores();
}

TEST(ShotsenseCuadros, DistintoDeOpenCVApagaElLectorExacto) {
  // A reader left open on the old content of a file that is then replaced: its frame no longer
  // matches what OpenCV reads from the path.
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseCuadros.Distinto");
  std::string a = dir + "/a.mp4", otro = dir + "/otro.mp4";
  std::filesystem::copy_file(ruta("testsrc2_640x360_25_mudo.mp4"), a);
  std::filesystem::copy_file(ruta("borroso.mp4"), otro);
  ss::AV_OK.vaciar();  // this signature not yet compared in the process
  ss::_soltar(ss::_lector_av(a, 25.0));
  std::filesystem::rename(otro, a);
  auto r = ss::frames_en_indices(a, {5}, 25.0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(mismos(r[0], ss::_cuadros_cv(ruta("borroso.mp4"), {5}, 25.0)[0]));  // served by the grab loop
  EXPECT_EQ(ss::AV_NO.buscar(a).value_or(""), "_NoExacto: distinto de OpenCV");
  EXPECT_FALSE(ss::_av_exacto());
  EXPECT_FALSE(ss::_cuadros_av(ruta("testsrc2_640x360_25_mudo.mp4"), {0}, 25.0).has_value());
  {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    EXPECT_TRUE(ss::LECTORES.empty());
  }
  ss::AV_EXACTO = -1;  // for the tests that share this process when run together
}
