// The exact reader against OpenCV's grab loop, byte for byte, its refusals, and the reader cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"

namespace ss = vion::shotsense;
using vion::fixtures::hacer;
using vion::fixtures::ruta;

namespace {

// Builds one ffmpeg command in the order ffmpeg needs: an option applies to the file named after
// it, so the encoder options must come after the input and before the output. The output slot is
// the last argument, and nothing may be appended after it.
std::vector<std::string> lavfi(const std::string& fuente, std::vector<std::string> codificar) {
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                "-f",     "lavfi",        "-i",       fuente};
  a.insert(a.end(), codificar.begin(), codificar.end());
  // One encoding thread, no copied metadata and bit-exact muxing keep the generated clip the same
  // from run to run.
  for (const char* x : {"-threads", "1", "-map_metadata", "-1", "-fflags", "+bitexact", "{salida}"}) a.push_back(x);
  return a;
}

// At most 50 frames lie between key frames, so most reads in the tests land between two of them
// and need decoding from an earlier one. The extras go last because ffmpeg keeps the last value of
// a repeated option.
std::vector<std::string> x264(std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// 25 fps, non-reference B-frames.
std::string clip_bframes() {
  // 4 s at 25 fps gives 100 frames, 0 to 99; the windows and the past-the-end checks below count
  // on that length.
  return hacer("ss_bf_320x180_25.mp4",
               lavfi("testsrc2=size=320x180:rate=25:duration=4", x264({"-bf", "3", "-x264-params", "b-pyramid=none"})));
}
// Here B-frames may themselves be references, which makes decode order differ further from display
// order than in the clip above. 3 s at 25 fps gives 75 frames, so 74 is the last index.
std::string clip_piramide() {
  return hacer("ss_pyr_1280x720_25.mp4",
               lavfi("testsrc2=size=1280x720:rate=25:duration=3",
                     x264({"-bf", "3", "-x264-params", "b-pyramid=normal", "-preset", "veryfast"})));
}
// With 30000 ticks per second a frame at 30000/1001 fps lasts exactly 1001 ticks, a whole number,
// which the reader insists on (see "paso no entero" in Rechazos).
std::string clip_2997() {
  return hacer("ss_2997_ts30000.mp4", lavfi("testsrc2=size=320x180:rate=30000/1001:duration=4",
                                            x264({"-video_track_timescale", "30000"})));
}
std::string clip_1080() {
  return hacer("ss_1080_2997.mp4", lavfi("testsrc2=size=1920x1080:rate=30000/1001:duration=1.5",
                                         x264({"-bf", "2", "-preset", "ultrafast"})));
}

double fps_cv(const std::string& f) {
  cv::VideoCapture c(f, cv::CAP_FFMPEG);
  return c.get(cv::CAP_PROP_FPS);
}

// Size and type are asserted first because cv::norm throws on arrays that differ in either. A
// failed ASSERT leaves only this helper, so a caller's loop goes on to its next window.
void iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, const std::string& que) {
  ASSERT_EQ(a.size(), b.size()) << que;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size()) << que << " #" << i;
    ASSERT_EQ(a[i].type(), b[i].type()) << que << " #" << i;
    EXPECT_EQ(cv::norm(a[i], b[i], cv::NORM_INF), 0.0) << que << " #" << i;
  }
}

// Reads with a fresh reader (not the cache) and compares with the grab loop.
void contra_opencv(const std::string& f, const std::vector<ss::Indices>& ventanas) {
  // Both sides get the rate OpenCV reports, so an index means the same instant to each. The one
  // reader lives across all the windows, which also tests the position it carries from one to the
  // next.
  double fps = fps_cv(f);
  ss::LectorAV lector(f, fps);
  for (const auto& v : ventanas) {
    auto a = lector.cuadros(v);
    auto b = ss::_cuadros_cv(f, v, fps);
    iguales(a, b, f);
  }
}

}  // namespace

// Windows read one after the other keep the decoder open; a gap of salto decodes on, salto + 1 seeks.
TEST(ShotsenseLector, IgualQueOpenCVConBFramesNoReferencia) {
  ASSERT_TRUE(ss::_av_exacto());
  // At 25 fps salto is 25: 37 to 62 is decoded forward, 63 to 89 is a gap of 26 and seeks. 100 and
  // 140 are past the last frame, so both lists must come out equally short, and the final 5 forces
  // a move backwards.
  contra_opencv(clip_bframes(), {{0, 1, 2}, {10, 10, 12}, {37, 62}, {63, 89}, {95, 99, 100, 140}, {5}});
}
TEST(ShotsenseLector, IgualQueOpenCVConPiramide) {
  contra_opencv(clip_piramide(), {{3, 7, 11, 40}, {41, 66}, {74}});
}
// Salto is 30 at this rate, so 29 to 59 sits exactly on the limit, while 61 to 118 is a gap of 57
// and seeks.
TEST(ShotsenseLector, IgualQueOpenCVA2997) { contra_opencv(clip_2997(), {{0, 29, 59}, {60, 61, 118, 119}, {2}}); }
TEST(ShotsenseLector, IgualQueOpenCVA1080) { contra_opencv(clip_1080(), {{1, 2, 30}, {44}}); }
// A width that is not a multiple of 8 keeps its last columns, as OpenCV's capture does.
TEST(ShotsenseLector, IgualQueOpenCVConAnchoNoMultiploDe8) {
  // 854 is 106 * 8 + 6, so the last six columns are the ones at risk.
  contra_opencv(hacer("ss_854x480_25.mp4", lavfi("testsrc2=size=854x480:rate=25:duration=1", x264({"-bf", "2"}))),
                {{0, 1, 12}, {20}});
}

TEST(ShotsenseLector, NumeracionYReposicion) {
  std::string f = clip_bframes();
  ss::LectorAV l(f, 25.0);
  EXPECT_EQ(l.firma, "h264/yuv420p/320x180");
  // Here dur is the length of one frame in time base ticks: 12800 / 25 = 512.
  EXPECT_EQ(l.dur * 25, 12800);  // mp4 time base 1/12800
  EXPECT_TRUE(l.cuadros({}).empty());
  EXPECT_FALSE(l.pos.has_value());  // nothing decoded for an empty list

  auto r = l.cuadros({10, 10, 12});
  ASSERT_EQ(r.size(), 3u);
  // Repeated indices share one pixel buffer, so writing into one returned frame changes the other
  // as well.
  EXPECT_EQ(r[0].data, r[1].data);  // converted once
  // Continuing within salto (25 frames) of the last decoded frame: no seek, fed kept.
  ASSERT_TRUE(l.fed.has_value());
  auto fed = *l.fed;
  l.cuadros({12 + 25});
  EXPECT_GE(*l.fed, fed);
  // Past the end: shorter list, no failure; a later earlier frame seeks back.
  auto fin = l.cuadros({98, 99, 100, 101});
  EXPECT_EQ(fin.size(), 2u);
  EXPECT_EQ(l.cuadros({0}).size(), 1u);

  // Halves go up, towards plus infinity: -2.5 gives -2, where std::round would give -3. This
  // differs from the half-to-even rounding seen in the salto cases below.
  EXPECT_EQ(ss::_redondeo(2.5), 3);
  EXPECT_EQ(ss::_redondeo(-2.5), -2);
  EXPECT_EQ(ss::_redondeo(-2.6), -3);
}

TEST(ShotsenseLector, SaltoMin) {
  struct {
    double fps;
    int salto;
  } casos[] = {{29.97, 30}, {23.976, 24}, {59.94, 60}, {0.0, 30}, {0.3, 1}, {12.5, 12}, {13.5, 14}, {25.0, 25}};
  for (auto c : casos) EXPECT_EQ(ss::_salto_min(c.fps), c.salto) << c.fps;
}

TEST(ShotsenseLector, Rechazos) {
  struct Caso {
    std::string archivo;
    double fps;
    std::string razon;
  };
  std::string mkv = hacer("ss_320x180_25.mkv", lavfi("testsrc2=size=320x180:rate=25:duration=2", x264()));
  // 30 fps on a 1000-tick time base needs 33.33 ticks per frame, which is not whole.
  std::string ts1000 = hacer("ss_30_ts1000.mp4", lavfi("testsrc2=size=320x180:rate=30:duration=2",
                                                       x264({"-video_track_timescale", "1000"})));
  // The filter drops each frame whose number divides by 5, which leaves uneven gaps. The clip is
  // refused even when given the rate OpenCV reports for it.
  std::string vfr = hacer("ss_vfr.mp4", lavfi("testsrc2=size=320x180:rate=25:duration=2",
                                              x264({"-vf", "select='not(eq(mod(n\\,5)\\,0))'", "-fps_mode", "vfr"})));
  std::string bf = clip_bframes();
  std::vector<Caso> casos = {
      {mkv, 25.0, "contenedor matroska,webm"},
      {ts1000, 30.0, "paso no entero"},
      {bf, 25.002, "fps"},
      {vfr, fps_cv(vfr), "fps"},
  };
  for (const auto& c : casos) {
    try {
      ss::LectorAV l(c.archivo, c.fps);
      ADD_FAILURE() << c.archivo << " accepted";
    } catch (const ss::NoExacto& e) {
      EXPECT_EQ(std::string(e.what()), c.razon) << c.archivo;
    }
  }
  // An error of 0.0005 in the rate passes and one of 0.002 is refused above, so the tolerance lies
  // between the two.
  EXPECT_NO_THROW(ss::LectorAV(bf, 25.0005));
  // Rotated: opens, fails at the first cuadros.
  std::string rot = ruta("rotado_90.mp4");
  ss::LectorAV l(rot, 25.0);
  try {
    l.cuadros({0});
    ADD_FAILURE() << "rotated file read";
  } catch (const ss::NoExacto& e) {
    EXPECT_STREQ(e.what(), "girado");
  }
  EXPECT_THROW(ss::LectorAV("/nonexistent/x.mp4", 25.0), std::runtime_error);
}

TEST(ShotsenseLector, ExactoDeLasVersiones) {
  const std::string info = "  FFMPEG: YES\n    avcodec:  YES (59.37.100)\n    swscale:   YES (6.7.100)\n";
  // Versions are packed as major, minor and micro in steps of 8 bits, the layout avcodec_version()
  // returns: 59.37.100 is 59 * 65536 + 37 * 256 + 100 = 3876196.
  unsigned avc = (59u << 16) | (37u << 8) | 100u, sws = (6u << 16) | (7u << 8) | 100u;
  EXPECT_TRUE(ss::_av_exacto_de(info, nullptr, false, avc, sws));
  EXPECT_TRUE(ss::_av_exacto_de(info, "1", false, avc, sws));
  EXPECT_FALSE(ss::_av_exacto_de(info, "0", false, avc, sws));
  EXPECT_FALSE(ss::_av_exacto_de("no ffmpeg here", nullptr, false, avc, sws));
  EXPECT_FALSE(ss::_av_exacto_de(info, nullptr, false, (59u << 16) | (38u << 8), sws));
  // With the flag set the build text is not consulted, even empty; the versions are held against
  // another accepted pair, and a new minor number is enough to refuse.
  unsigned w_avc = (61u << 16) | (19u << 8) | 101u, w_sws = (8u << 16) | (3u << 8) | 100u;
  EXPECT_TRUE(ss::_av_exacto_de("", nullptr, true, w_avc, w_sws));
  EXPECT_FALSE(ss::_av_exacto_de("", nullptr, true, (61u << 16) | (20u << 8), w_sws));
}

TEST(ShotsenseLector, CacheDeLectores) {
  ss::cerrar_lectores();
  std::string base = clip_bframes();
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseLector.Cache");
  std::vector<std::string> archivos;
  for (int i = 0; i < 9; ++i) {
    std::string p = dir + "/c" + std::to_string(i) + ".mp4";
    std::filesystem::copy_file(base, p);
    archivos.push_back(p);
  }
  // Takes the cache lock itself, so it must not be called with that lock held: std::mutex is not
  // recursive. Names come out from the least to the most recently taken.
  auto claves = [] {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    std::vector<std::string> k;
    for (auto& [n, l] : ss::LECTORES) k.push_back(n);
    return k;
  };
  // Eight idle readers and a ninth file: the least recently taken goes.
  std::vector<ss::Lector> tenidos;
  for (int i = 0; i < 8; ++i) ss::_soltar(ss::_lector_av(archivos[i], 25.0));
  // The extra handle outlives the eviction, so the test can still ask this reader whether it was
  // closed after it has left the list.
  ss::Lector primero;
  {
    std::lock_guard<std::mutex> g(ss::LECTORES_CERROJO);
    primero = ss::LECTORES.front().second;
  }
  auto l8 = ss::_lector_av(archivos[8], 25.0);
  ss::_soltar(l8);
  auto k = claves();
  ASSERT_EQ(k.size(), 8u);
  EXPECT_EQ(k.front(), archivos[1]);
  EXPECT_EQ(k.back(), archivos[8]);
  EXPECT_FALSE(primero->abierto());
  // Taking a cached reader again returns the same one and makes it the newest.
  auto again = ss::_lector_av(archivos[1], 25.0);
  EXPECT_EQ(claves().back(), archivos[1]);
  ss::_soltar(again);

  // Eight in use and a ninth: nine.
  ss::cerrar_lectores();
  EXPECT_TRUE(claves().empty());
  // None is released inside the loop, so no reader may be evicted and the list grows past its
  // usual eight.
  for (int i = 0; i < 9; ++i) tenidos.push_back(ss::_lector_av(archivos[i], 25.0));
  EXPECT_EQ(claves().size(), 9u);
  // cerrar_lectores spares the reserved ones.
  ss::_soltar(tenidos[0]);
  ss::cerrar_lectores();
  EXPECT_EQ(claves().size(), 8u);
  EXPECT_FALSE(tenidos[0]->abierto());
  EXPECT_TRUE(tenidos[1]->abierto());
  // Starts at 1 because tenidos[0] was released already. Each taking needs its own release, or the
  // next cerrar_lectores would leave that reader in the list.
  for (int i = 1; i < 9; ++i) ss::_soltar(tenidos[i]);
  ss::cerrar_lectores();
  EXPECT_TRUE(claves().empty());
}

TEST(ShotsenseLector, HilosLeyendoUnArchivo) {
  std::string f = clip_bframes();
  std::vector<ss::Indices> ventanas;
  for (int w = 0; w < 8; ++w) ventanas.push_back({w * 11, w * 11 + 3, w * 11 + 9});
  std::vector<std::vector<cv::Mat>> serie;
  for (const auto& v : ventanas) serie.push_back(ss::_cuadros_cv(f, v, 25.0));
  // Sized before the threads start: each thread writes only its own slot, so the outer vector
  // needs no lock.
  std::vector<std::vector<cv::Mat>> par(ventanas.size());
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < ventanas.size(); ++i)
    hilos.emplace_back([&, i] {
      for (int rep = 0; rep < 3; ++rep) {
        auto l = ss::_lector_av(f, 25.0);
        {
          // Threads may be handed the same reader, whose decoding position is shared state. The
          // lock covers the whole window, so no other thread can move that position between two of
          // its frames.
          std::lock_guard<std::mutex> g(l->cerrojo);
          par[i] = l->cuadros(ventanas[i]);
        }
        ss::_soltar(l);
      }
    });
  for (auto& h : hilos) h.join();
  for (std::size_t i = 0; i < ventanas.size(); ++i) iguales(par[i], serie[i], "ventana " + std::to_string(i));
  ss::cerrar_lectores();
}

TEST(ShotsenseLector, NombresQueParecenProtocolos) {
  // A name is always a local file: never a protocol, never relative to a protocol prefix.
  std::string dir = vion::fixtures::carpeta_temporal("ShotsenseLector.Nombres");
  std::string raro = dir + "/concat:a|b.mp4";
  std::filesystem::copy_file(clip_bframes(), raro);
  ss::LectorAV l(raro, 25.0);
  EXPECT_EQ(l.cuadros({0, 3}).size(), 2u);
  EXPECT_FALSE(ss::muestras_movimiento(raro, 0.0, 1.5).empty());
  // Taken as the name of a local file that does not exist, so it fails at opening.
  EXPECT_THROW(ss::LectorAV("http://127.0.0.1:9/x.mp4", 25.0), std::runtime_error);
}
