// Frame metrics, the technical gate, camera movement samples, runs and their store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
using vion::fixtures::hacer;
using vion::fixtures::ruta;
using vion::herramientas::Valor;

namespace {

// cv::Mat takes rows before columns, so the height goes first although the parameters list the
// width first.
cv::Mat gris(int v, int w = 320, int h = 180) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(v)); }

// The same seed gives the same picture. The blur turns per-pixel noise into blobs several pixels
// wide, so there is still detail to match once the frame is shrunk for the pair metrics.
cv::Mat textura(int semilla, int w = 640, int h = 360) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG r(semilla);
  r.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 3);
  return m;
}

// Lets the pair metrics be checked on hand-written shifts, with an empty frame list and no picture
// to measure.
std::vector<cv::Point2d> vec(std::initializer_list<std::pair<double, double>> l) {
  std::vector<cv::Point2d> v;
  for (auto [x, y] : l) v.emplace_back(x, y);
  return v;
}

}  // namespace

TEST(ShotsenseMedidas, PorCuadro) {
  cv::Mat medio = gris(128);
  // A flat picture has no edges at all, so its sharpness is exactly zero and can be compared
  // without a tolerance.
  EXPECT_EQ(ss::sharpness(medio), 0.0);
  EXPECT_EQ(ss::exposure_bad(medio), 0.0);
  EXPECT_EQ(ss::quemado(medio), 0.0);
  EXPECT_EQ(ss::aplastado(medio), 0.0);
  cv::Mat negro(180, 320, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(ss::exposure_bad(negro), 1.0);
  EXPECT_EQ(ss::aplastado(negro), 1.0);
  EXPECT_EQ(ss::quemado(negro), 0.0);
  // Exactly 10 and exactly 245 are neither; half the picture at 250 is half blown.
  EXPECT_EQ(ss::exposure_bad(gris(10)), 0.0);
  EXPECT_EQ(ss::exposure_bad(gris(245)), 0.0);
  cv::Mat mitad = gris(100);
  // The block covers 160 of the 320 columns at full height: 28800 of 57600 pixels, exactly 0.5.
  mitad(cv::Rect(0, 0, 160, 180)).setTo(250);
  EXPECT_EQ(ss::quemado(mitad), 0.5);
  EXPECT_GT(ss::sharpness(textura(1)), 1.0);
}

TEST(ShotsenseMedidas, PorPares) {
  std::vector<cv::Mat> uno = {textura(1)};
  // One frame makes no pair, yet the curves return a single 0.0 rather than an empty list;
  // zoom_curve does so even with no frames.
  EXPECT_EQ(ss::shake_curve(uno), std::vector<double>{0.0});
  EXPECT_EQ(ss::shake(uno), 0.0);
  EXPECT_EQ(ss::rectitud(uno), 0.0);
  EXPECT_EQ(ss::motion_curve(uno), std::vector<double>{0.0});
  EXPECT_EQ(ss::zoom_curve(uno), std::vector<double>{0.0});
  EXPECT_EQ(ss::zoom_curve({}), std::vector<double>{0.0});
  std::vector<cv::Mat> cinco(5, textura(2));
  // Five frames give four pairs. The second argument is the time between frames that the rate is
  // divided by, so a zero there must yield zeros and not a division by zero.
  EXPECT_EQ(ss::zoom_curve(cinco, 0.0), std::vector<double>(4, 0.0));

  EXPECT_EQ(ss::rectitud({}, vec({{3, 0}, {3, 0}, {3, 0}})), 1.0);
  EXPECT_EQ(ss::rectitud({}, vec({{3, 0}, {-3, 0}, {3, 0}, {-3, 0}})), 0.0);
  // Net displacement over path length: (3,0) and (0,4) add up to a vector of length 5 after a path
  // of 7, and 5 / 7 is kept to three decimals. Back-and-forth movement cancels to 0, and a path of
  // length zero also gives 0.
  EXPECT_EQ(ss::rectitud({}, vec({{3, 0}, {0, 4}})), 0.714);
  EXPECT_EQ(ss::rectitud({}, vec({{0, 0}, {0, 0}})), 0.0);
  // The curve holds rounded lengths: (3,4) gives 5, and 1.005 comes out as 1.0, since the nearest
  // double lies just below it.
  EXPECT_EQ(ss::shake_curve({}, vec({{3, 4}, {1.005, 0}})), (std::vector<double>{5.0, 1.0}));

  // A shifted picture: phase correlation sees the shift in small-frame pixels (640 -> 160: a quarter).
  cv::Mat a = textura(3, 720, 360);
  // The second crop starts 8 pixels further right, so the picture appears to move 8 to the left,
  // which is -2 after the reduction by four.
  cv::Mat f0 = a(cv::Rect(40, 0, 640, 360)).clone(), f1 = a(cv::Rect(48, 0, 640, 360)).clone();
  auto v = ss::_shake_vectors({f0, f1});
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(v[0].x, -2.0, 0.2);
  EXPECT_NEAR(v[0].y, 0.0, 0.2);
  // The steps are about -2 and +2. Their sum would cancel, so a result near 2 shows that shake
  // works on lengths.
  EXPECT_NEAR(ss::shake({f0, f1, f0}), 2.0, 0.2);

  EXPECT_EQ(ss::motion_curve({gris(100), gris(100)}), std::vector<double>{0.0});
  // A difference of 20 levels gives 0.5, and one of 50 gives 1.0 rather than 1.25: the curve is
  // capped at 1.
  EXPECT_EQ(ss::motion_curve({gris(100), gris(150)}), std::vector<double>{1.0});
  EXPECT_DOUBLE_EQ(ss::motion_curve({gris(100), gris(120)})[0], 0.5);
  // No texture: no zoom.
  EXPECT_EQ(ss::zoom_curve({gris(90), gris(90), gris(90)}), (std::vector<double>{0.0, 0.0}));
  // A picture scaled up by 10% between frames: about ln(1.1) per second.
  cv::Mat base = textura(4, 640, 360), grande;
  cv::resize(base, grande, cv::Size(), 1.1, 1.1, cv::INTER_LINEAR);
  // The enlarged picture is 704x396, and the crop starts at (32, 18), its centre, so the pair
  // differs in scale with no shift mixed in.
  cv::Mat z = grande(cv::Rect((grande.cols - 640) / 2, (grande.rows - 360) / 2, 640, 360)).clone();
  auto zc = ss::zoom_curve({base, z}, 0.5);
  ASSERT_EQ(zc.size(), 1u);
  EXPECT_NEAR(zc[0], std::log(1.1) / 0.5, 0.03);
}

TEST(ShotsenseMedidas, Compuerta) {
  auto perfil = [](double nit, double tem) { return Valor::mapa({{"sharpness", nit}, {"shake", tem}}); };
  EXPECT_TRUE(ss::quality_ok(perfil(40.0, 6.0)));  // both at their limits
  EXPECT_FALSE(ss::quality_ok(perfil(39.99, 1.0)));
  EXPECT_FALSE(ss::quality_ok(perfil(100.0, 6.01)));
  Valor p = perfil(100, 1);
  // The median is 0.04 while the mean is 0.18, so one brief fast zoom does not reject a shot. An
  // empty list, further down, counts as no zoom.
  p["zoom"] = Valor::lista({0.0, 0.04, 0.5});
  EXPECT_TRUE(ss::quality_ok(p));  // median exactly at the limit
  p["zoom"] = Valor::lista({0.05, 0.05});
  EXPECT_FALSE(ss::quality_ok(p));
  p["zoom"] = Valor::lista();
  EXPECT_TRUE(ss::quality_ok(p));

  Valor e = perfil(100, 1);
  e["quemado"] = 0.5;
  EXPECT_FALSE(ss::exposicion_mala(e));
  e["exposure_bad"] = 0.9;
  EXPECT_FALSE(ss::exposicion_mala(e));  // judged by quemado
  // Without quemado the judgement falls back to exposure_bad, and the same 0.9 that was ignored a
  // moment ago now rejects the profile.
  e.borrar("quemado");
  EXPECT_TRUE(ss::exposicion_mala(e));
  EXPECT_FALSE(ss::quality_ok(e));
  Valor c = perfil(100, 1);
  c["aplastado"] = 0.61;
  EXPECT_TRUE(ss::exposicion_mala(c));
  c["aplastado"] = 0.35;  // a backlit portrait
  EXPECT_FALSE(ss::exposicion_mala(c));
  // A profile with no shake value throws; it is not given a default that might let it through.
  EXPECT_THROW(ss::quality_ok(Valor::mapa({{"sharpness", 100}})), std::exception);
}

// ---------------------------------------------------------------------------------------------
// Movement runs

TEST(ShotsenseMovimiento, Tramos) {
  const ss::MuestraMov m{3, 0, 0}, s{0, 0, 0};
  // Seven samples of 0.5 s starting at 10.0 end at 13.5; the single still one in the middle is
  // bridged.
  EXPECT_EQ(ss::tramos_movimiento({m, m, m, s, m, m, m}, 0.5, 10.0), (std::vector<ss::Tramo>{{10.0, 13.5}}));
  // Two still samples in a row do break the run. Each half lasts 4 * 0.5 = 2.0 s, which is too
  // short to be kept; just below, six samples (3.0 s) pass and five (2.5 s) do not.
  EXPECT_TRUE(ss::tramos_movimiento({m, m, m, m, s, s, m, m, m, m}, 0.5).empty());
  EXPECT_EQ(ss::tramos_movimiento(ss::SerieMov(6, m), 0.5), (std::vector<ss::Tramo>{{0.0, 3.0}}));
  EXPECT_TRUE(ss::tramos_movimiento(ss::SerieMov(5, m), 0.5).empty());
  EXPECT_TRUE(ss::tramos_movimiento({}, 0.5).empty());
  EXPECT_TRUE(ss::tramos_movimiento(ss::SerieMov(8, s), 0.5).empty());
  // Opposite is loose; one loose sample is covered, and the run ends at the last one that agreed.
  const ss::MuestraMov o{-3, 0, 0};
  // The last agreeing sample before the two loose ones is number 6, so the run ends at 7 * 0.5 =
  // 3.5. The lone sample after them is too short to form a run.
  EXPECT_EQ(ss::tramos_movimiento({m, m, m, o, m, m, m, o, o, m}, 0.5), (std::vector<ss::Tramo>{{0.0, 3.5}}));
  // A sample at exactly min_cos agrees: at a right angle, cosine 0 against min_cos 0.
  const ss::MuestraMov d{0, 3, 0};
  EXPECT_EQ(ss::tramos_movimiento({m, d}, 1.0, 0, 2.0, 4, 1, 0.0), (std::vector<ss::Tramo>{{0.0, 2.0}}));
  EXPECT_TRUE(ss::tramos_movimiento({m, d}, 1.0, 0, 2.0, 4, 1, 0.01).empty());
  // A zoom-only sample moves (length 1.2).
  const ss::MuestraMov z{0, 0, 0.3};
  EXPECT_EQ(ss::tramos_movimiento(ss::SerieMov(6, z), 0.5), (std::vector<ss::Tramo>{{0.0, 3.0}}));
}

TEST(ShotsenseMovimiento, ClaveDeArchivo) {
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseMovimiento.Clave");
  std::string f = dir + "/a@b.mp4";
  // The temporary stream closes at the end of the statement, so the five bytes are on disk before
  // the key reads the size.
  std::ofstream(f) << "12345";
  std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now());
  std::string k = ss::_wp_file_key(f);
  EXPECT_EQ(k.rfind("a@b.mp4|", 0), 0u);
  EXPECT_NE(k.find("|5|r0"), std::string::npos);
  ss::set_rotations(std::vector<std::pair<std::string, int>>{{f, 90}});
  // Only the rotation suffix changes, so samples measured under one rotation are not found under
  // another.
  EXPECT_EQ(k.substr(0, k.size() - 2) + "r90", ss::_wp_file_key(f));
  // The rotations are shared by the whole process, so they are cleared before later tests read
  // them.
  ss::set_rotations(std::vector<std::pair<std::string, int>>{});
  // With no file to query, the size and time fields are left out, and the key is just the name and
  // the rotation.
  EXPECT_EQ(ss::_wp_file_key(dir + "/none.mp4"), "none.mp4|r0");
}

TEST(ShotsenseMovimiento, PanoramicaYZoom) {
  // A still picture panned across and zoomed into.
  const std::string foto = ruta("foto.jpg");
  std::string pan = hacer("ss_pan.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-loop",
                                         "1", "-framerate", "25", "-i", foto, "-t", "5", "-vf",
                                         "crop=640:360:x='40+t*80':y=180", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                         "-threads", "1", "-fflags", "+bitexact", "{salida}"});
  auto serie = ss::muestras_movimiento(pan, 0.0, 4.5);
  ASSERT_GE(serie.size(), 8u);
  for (const auto& s : serie) {
    EXPECT_NEAR(s.dx, -30.0, 2.0);  // 80 px/s at 480/640, per 0.5 s; the picture moves left
    EXPECT_NEAR(s.dy, 0.0, 2.0);
    EXPECT_NEAR(s.z, 0.0, 0.5);
  }
  auto tramos = ss::tramos_movimiento(serie, 0.5);
  ASSERT_EQ(tramos.size(), 1u);
  EXPECT_EQ(tramos[0].ini, 0.0);
  EXPECT_TRUE(ss::_mov_dirty());
  // Cached for the process under the rounded key.
  auto otra = ss::muestras_movimiento(pan, 0.001, 4.5);
  EXPECT_EQ(otra, serie);

  std::string zoom =
      hacer("ss_zoom.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-loop", "1",
                            "-framerate", "25", "-i", foto, "-t", "3", "-vf",
                            "zoompan=z='1+0.004*in':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=640x360:fps=25",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "-fflags", "+bitexact",
                            "{salida}"});
  auto zs = ss::muestras_movimiento(zoom, 0.0, 2.5);
  ASSERT_GE(zs.size(), 3u);
  for (const auto& s : zs) EXPECT_GT(s.z, 1.0);

  // end below start, a single kept frame, an unreadable file: empty.
  EXPECT_TRUE(ss::muestras_movimiento(pan, 3.0, 2.0).empty());
  EXPECT_TRUE(ss::muestras_movimiento(pan, 1.0, 1.2).empty());
  EXPECT_TRUE(ss::muestras_movimiento("/nonexistent.mp4", 0.0, 3.0).empty());
  // Kept frames follow the frame grid: 1.0, 1.52 (no frame at 1.5), 2.04; k frames give k - 1 samples.
  EXPECT_EQ(ss::muestras_movimiento(pan, 1.0, 2.0).size(), 1u);
  EXPECT_EQ(ss::muestras_movimiento(pan, 1.0, 2.1).size(), 2u);
}

TEST(ShotsenseMovimiento, Almacen) {
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseMovimiento.Almacen");
  std::filesystem::path f = std::filesystem::path(dir) / "movimiento.json";
  ss::mov_cache.vaciar();
  ss::_mov_load(dir);
  // Loading also fixes the path that later saves write to, even when the folder holds no store
  // yet.
  EXPECT_EQ(ss::_mov_disk_path(), f.string());
  // The dirty flag belongs to the process: if another test has already measured something, a save
  // may write, and the check would not hold.
  if (!ss::_mov_dirty()) {  // nothing measured in this process yet: nothing written
    ss::_mov_save();
    EXPECT_FALSE(std::filesystem::exists(f));
  }

  {
    std::ofstream o(f);
    o << R"({"version":1,"muestras":{"ca@m@ra.mp4|1700000000|99|r0@12.5@3.0@0.5":[[1.5,-2.0,0.25],[0,0,0]]}})";
  }
  ss::_mov_load(dir);
  // The file name itself contains @, so the three numbers have to be split off from the right;
  // splitting from the left would cut the name.
  auto s = ss::mov_cache.buscar({"ca@m@ra.mp4|1700000000|99|r0", 12.5, 3.0, 0.5});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, (ss::SerieMov{{1.5, -2.0, 0.25}, {0, 0, 0}}));

  // A measured series marks the store dirty; the save writes every non-empty series, compact.
  std::string pan = hacer("ss_quieto.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f",
                                            "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v",
                                            "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
  // An empty series may sit in the cache but must not reach the disk.
  ss::mov_cache.poner({"vacio|r0", 0.0, 1.0, 0.5}, {});
  ASSERT_FALSE(ss::muestras_movimiento(pan, 0.0, 1.5).empty());
  ss::_mov_save();
  auto doc = vion::herramientas::leer_json(f);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["version"], Valor(1));
  EXPECT_TRUE((*doc)["muestras"].contiene("ca@m@ra.mp4|1700000000|99|r0@12.5@3.0@0.5"));
  EXPECT_FALSE((*doc)["muestras"].contiene("vacio|r0@0.0@1.0@0.5"));
  // The two are the series loaded from the file and the one just measured, so saving keeps what
  // was loaded before.
  EXPECT_EQ((*doc)["muestras"].tamano(), 2u);
  std::ifstream in(f);
  std::string texto((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(texto.find(' '), std::string::npos);

  // Another version is ignored whole; a malformed member fails the load.
  ss::mov_cache.vaciar();
  std::ofstream(f) << R"({"version":2,"muestras":{"x|r0@1.0@2.0@0.5":[[1,2,3]]}})";
  ss::_mov_load(dir);
  EXPECT_EQ(ss::mov_cache.size(), 0u);
  // In turn: a key with one number missing, a number that does not parse, a sample with two values
  // where three are needed, and a series that is not a list.
  for (const char* malo : {R"({"version":1,"muestras":{"x|r0@1.0@0.5":[[1,2,3]]}})",
                           R"({"version":1,"muestras":{"x|r0@a@2.0@0.5":[[1,2,3]]}})",
                           R"({"version":1,"muestras":{"x|r0@1.0@2.0@0.5":[[1,2]]}})",
                           R"({"version":1,"muestras":{"x|r0@1.0@2.0@0.5":7}})"}) {
    std::ofstream(f) << malo;
    EXPECT_THROW(ss::_mov_load(dir), std::exception) << malo;
  }
  EXPECT_EQ(ss::_mov_disk_path(), f.string());
  std::ofstream(f) << "not json";
  // Text that is not JSON at all is tolerated, unlike a well-formed store with a bad member, which
  // throws.
  EXPECT_NO_THROW(ss::_mov_load(dir));
}
