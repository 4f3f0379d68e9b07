// Camera movement along a span of a clip, one sample per step, decoded at 480x270 (a full frame of
// a 5.5K drone clip would not fit in memory), kept per process and per project in movimiento.json,
// and cut into runs of movement in one direction.
#include <cmath>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace vion::shotsense {

// Shared by muestras_movimiento, which fills it by measuring, and by _mov_load and _mov_save,
// which exchange it with the disk.
MapaCompartido<ClaveMov, SerieMov> mov_cache;

namespace {

// Guards only `disco`; the two flags are atomics and are read without it.
std::mutex estado_m;
std::optional<std::string> disco;
std::atomic<bool> sucio{false};
// The file did not parse: it is kept aside before the next save replaces it.
std::atomic<bool> ilegible{false};

// Every frame is stretched to this size whatever its aspect ratio, so dx and dy are pixels of this
// frame, not of the video.
constexpr int ANCHO_MOV = 480, ALTO_MOV = 270;

// Owns the FFmpeg objects of one measurement, so each early return in medir_span releases whatever
// was allocated so far. Members not reached yet are still null, hence the checks.
struct Contenedor {
  AVFormatContext* c = nullptr;
  AVCodecContext* cc = nullptr;
  AVFrame* f = nullptr;
  AVPacket* p = nullptr;
  SwsContext* sws = nullptr;
  ~Contenedor() {
    if (sws) sws_freeContext(sws);
    if (f) av_frame_free(&f);
    if (p) av_packet_free(&p);
    if (cc) avcodec_free_context(&cc);
    if (c) avformat_close_input(&c);
  }
};

// The software attempt; the hardware one ("videotoolbox") has no device here.
SerieMov medir_span(const std::string& video_file, double start, double end, double paso) {
  detail::contar_apertura();
  Contenedor k;
  if (detail::abrir_contenedor(&k.c, video_file) < 0) return {};
  SerieMov serie;
  try {
    AVStream* s = detail::primer_video(k.c);
    if (s == nullptr) return {};
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (codec == nullptr) return {};
    k.cc = avcodec_alloc_context3(codec);
    if (k.cc == nullptr || avcodec_parameters_to_context(k.cc, s->codecpar) < 0) return {};
    k.cc->pkt_timebase = s->time_base;
    k.cc->thread_count = detail::hilos_decodificador();
    if (avcodec_open2(k.cc, codec, nullptr) < 0) return {};
    k.f = av_frame_alloc();
    k.p = av_packet_alloc();
    if (k.f == nullptr || k.p == nullptr) return {};
    const double tb = av_q2d(s->time_base);
    // Seconds become stream ticks: 2.5 s with a time base of 1/512 is 1280. The backward seek
    // lands on an earlier point the decoder can start from, and the timestamp test in `tomar`
    // discards the frames before `start`.
    auto objetivo = static_cast<std::int64_t>(std::max(0.0, start) / tb);
    if (av_seek_frame(k.c, s->index, objetivo, AVSEEK_FLAG_BACKWARD) < 0) return {};

    cv::Mat prev;
    double siguiente = start;
    bool parar = false, fin = false;
    cv::Mat bgr(ALTO_MOV, ANCHO_MOV, CV_8UC3);
    // Takes every frame the decoder has ready and measures those that are due. It is called after
    // each packet sent, so the decoder has room for the next one.
    auto tomar = [&]() -> bool {  // false on a failure
      while (!parar) {
        int r = avcodec_receive_frame(k.cc, k.f);
        // Neither code is a failure: the first asks for another packet, the second says the flush
        // is complete.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        std::int64_t pts = k.f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
          av_frame_unref(k.f);
          continue;
        }
        double t = static_cast<double>(pts) * tb;
        // The millisecond of slack keeps a frame whose timestamp falls just short of the target
        // through rounding.
        if (t < siguiente - 0.001) {
          av_frame_unref(k.f);
          continue;
        }
        if (t > end) {
          av_frame_unref(k.f);
          parar = true;
          return true;
        }
        // The next target counts from the frame taken, not from a fixed grid, so spacing can
        // exceed `paso`. At 25 fps with a step of 0.1, frames are taken at 0, 0.12 and 0.24.
        siguiente = t + paso;
        // The scaler is reused while frame size and format stay the same, and rebuilt if they
        // change mid-stream.
        k.sws = sws_getCachedContext(k.sws, k.f->width, k.f->height, static_cast<AVPixelFormat>(k.f->format),
                                     ANCHO_MOV, ALTO_MOV, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (k.sws == nullptr) return false;
        std::uint8_t* dst[4] = {bgr.data, nullptr, nullptr, nullptr};
        int lin[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
        sws_scale(k.sws, k.f->data, k.f->linesize, 0, k.f->height, dst, lin);
        av_frame_unref(k.f);
        cv::Mat gris, g;
        cv::cvtColor(bgr, gris, cv::COLOR_BGR2GRAY);
        gris.convertTo(g, CV_32F);
        // The first frame has nothing to compare with, so N frames taken give N-1 samples.
        if (!prev.empty()) serie.push_back(_medir_par(prev, g));
        // This shares the pixels instead of copying them. It works because `g` is a new Mat on
        // each pass, so the next conversion does not overwrite `prev`.
        prev = g;
      }
      return true;
    };
    while (!parar && !fin) {
      int r = av_read_frame(k.c, k.p);
      if (r == AVERROR_EOF) {
        fin = true;
        // A null packet starts the flush, and the `tomar` call below then collects the frames the
        // decoder still held.
        if (avcodec_send_packet(k.cc, nullptr) < 0) return {};
      } else if (r < 0) {
        return {};
      } else {
        if (k.p->stream_index != s->index) {
          av_packet_unref(k.p);
          continue;
        }
        r = avcodec_send_packet(k.cc, k.p);
        av_packet_unref(k.p);
        if (r < 0) return {};
      }
      if (!tomar()) return {};
    }
  } catch (...) {
    // Samples gathered before an exception are dropped too: a failed span gives an empty series,
    // never a partial one.
    return {};
  }
  return serie;
}

}  // namespace

// Both images must be single-channel floats of the same size. The shift comes from phase
// correlation over the whole frame, while the zoom comes from tracked corners and keeps its
// initial value when too few survive.
MuestraMov _medir_par(const cv::Mat& prev, const cv::Mat& g) {
  MuestraMov m;
  cv::Point2d d = cv::phaseCorrelate(prev, g);
  m.dx = d.x;
  m.dy = d.y;
  cv::Mat a8, b8;
  // Corner detection and tracking run on 8-bit copies, since the pyramidal flow needs 8-bit input.
  prev.convertTo(a8, CV_8U);
  g.convertTo(b8, CV_8U);
  std::vector<cv::Point2f> p0;
  cv::goodFeaturesToTrack(a8, p0, 200, 0.01, 8);
  if (!p0.empty()) {
    std::vector<cv::Point2f> p1;
    std::vector<unsigned char> st;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(a8, b8, p0, p1, st, err);
    std::vector<cv::Point2f> a, b;
    for (std::size_t i = 0; i < st.size(); ++i)
      if (st[i] == 1) {
        a.push_back(p0[i]);
        b.push_back(p1[i]);
      }
    if (a.size() > 6) {
      cv::Mat t = cv::estimateAffinePartial2D(a, b);
      // The hypot of the first column is the scale. Its log keeps the sign, unlike in zoom_curve:
      // a scale of 1.01 gives about 0.995 and 0.99 about -1.005, roughly percent per step.
      if (!t.empty()) m.z = 100.0 * std::log(std::max(1e-06, std::hypot(t.at<double>(0, 0), t.at<double>(1, 0))));
    }
  }
  return m;
}

SerieMov muestras_movimiento(const std::string& video_file, double start, double end, double paso) {
  // Spans equal to the hundredth share an entry, so starts of 1.001 and 1.004 both become 1.0. The
  // step is not rounded.
  ClaveMov clave{_wp_file_key(video_file), detail::redondear(start, 2), detail::redondear(end, 2), paso};
  if (auto s = mov_cache.buscar(clave)) return *s;
  SerieMov serie = medir_span(video_file, start, end, paso);
  // An empty series is remembered as well, so a file that fails is not decoded again for the same
  // span. It does not raise the dirty flag and _mov_save skips it, so a failure never reaches the
  // disk.
  mov_cache.poner(clave, serie);
  if (!serie.empty()) sucio = true;
  return serie;
}

std::vector<Tramo> tramos_movimiento(const SerieMov& muestras, double paso, double t0, double min_dur,
                                     double k_zoom, double piso, double min_cos) {
  const std::size_t n = muestras.size();
  std::vector<std::array<double, 3>> f(n);
  std::vector<bool> mueve(n);
  auto norma = [](const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
  for (std::size_t i = 0; i < n; ++i) {
    // `k_zoom` sets how much zoom weighs against panning, so that one vector and one threshold
    // cover both.
    f[i] = {muestras[i].dx, muestras[i].dy, k_zoom * muestras[i].z};
    mueve[i] = norma(f[i]) >= piso;
  }
  std::vector<Tramo> out;
  std::size_t i = 0;
  while (i < n) {
    if (!mueve[i]) {
      ++i;
      continue;
    }
    // The run is the half-open range from `ini` to `fin`; `fin` moves only when a sample is
    // accepted.
    std::size_t ini = i, fin = i + 1;
    std::array<double, 3> suma = f[i];
    int sueltas = 0;
    for (std::size_t j = i + 1; j < n; ++j) {
      double dot = f[j][0] * suma[0] + f[j][1] * suma[1] + f[j][2] * suma[2];
      // Each sample is compared with the sum of the run, not with its neighbour, so a noisy sample
      // hardly turns the reference. Against (4,0,0), a sample (3,3,0) gives 0.707. The small term
      // avoids 0/0 for a still sample.
      double cs = dot / (norma(f[j]) * norma(suma) + 1e-09);
      if (mueve[j] && cs >= min_cos) {
        for (int c = 0; c < 3; ++c) suma[static_cast<std::size_t>(c)] += f[j][static_cast<std::size_t>(c)];
        fin = j + 1;
        // One odd sample is tolerated and two in a row end the run. A tolerated one counts towards
        // the duration if an accepted sample follows, but is never added to the sum.
        sueltas = 0;
      } else if (++sueltas >= 2) {
        break;
      }
    }
    // With ini 2, fin 7, a step of 0.2 and t0 10, the run lasts 1.0 s and goes from 10.4 to 11.4.
    // The tolerance stops float error from rejecting a run of exactly `min_dur`.
    if (static_cast<double>(fin - ini) * paso >= min_dur - 1e-09)
      out.push_back({detail::redondear(t0 + static_cast<double>(ini) * paso, 3),
                     detail::redondear(t0 + static_cast<double>(fin) * paso, 3)});
    // The scan resumes right after the last accepted sample, so the samples that ended this run
    // can open the next. `fin` is at least i + 1, so the loop always advances.
    i = fin;
  }
  return out;
}

void _mov_load(const std::string& data_folder) {
  std::filesystem::path ruta = std::filesystem::path(data_folder) / "movimiento.json";
  {
    std::lock_guard<std::mutex> g(estado_m);
    // Set before reading, so that _mov_save has a destination even when there is no file yet or
    // its content is rejected.
    disco = ruta.string();
  }
  std::optional<herramientas::Valor> doc;
  bool roto = false;
  try {
    doc = herramientas::leer_json(ruta, &roto);
  } catch (...) {
    return;  // unreadable: ignored like a missing store
  }
  if (roto) ilegible = true;
  if (!doc || !doc->es_mapa()) return;
  const herramientas::Valor* version = doc->buscar("version");
  // A store of another version is ignored whole, without an error.
  if (version == nullptr || !version->es_numero() || !(*version == herramientas::Valor(MOV_VERSION))) return;
  const herramientas::Valor* muestras = doc->buscar("muestras");
  if (muestras == nullptr) return;
  if (!muestras->es_mapa()) throw std::invalid_argument("movimiento.json: muestras no es un objeto");
  // Entries are collected here and reach the cache only after all of them parse; a malformed one
  // throws and leaves the cache as it was.
  std::vector<std::pair<ClaveMov, SerieMov>> leidas;
  for (const auto& [nombre, valor] : muestras->entradas()) {
    // A file name may hold "@": only the last three split.
    auto partes = detail::partir_nombre(nombre, 4, "movimiento.json");
    // The inverse of the name built in _mov_save: file key, start, end and step joined by "@".
    ClaveMov clave{partes[0], detail::numero_de_nombre(partes[1], nombre, "movimiento.json"),
                   detail::numero_de_nombre(partes[2], nombre, "movimiento.json"),
                   detail::numero_de_nombre(partes[3], nombre, "movimiento.json")};
    if (!valor.es_lista()) throw std::invalid_argument("movimiento.json: serie mal formada en " + nombre);
    SerieMov serie;
    for (const auto& m : valor.elementos()) {
      if (!m.es_lista() || m.tamano() != 3) throw std::invalid_argument("movimiento.json: muestra mal formada en " + nombre);
      const auto& l = m.elementos();
      for (const auto& x : l)
        if (!x.es_numero()) throw std::invalid_argument("movimiento.json: muestra mal formada en " + nombre);
      serie.push_back({l[0].como_real(), l[1].como_real(), l[2].como_real()});
    }
    leidas.emplace_back(std::move(clave), std::move(serie));
  }
  for (auto& [c, s] : leidas) mov_cache.poner(c, std::move(s));
}

void _mov_save() {
  std::optional<std::string> ruta;
  {
    std::lock_guard<std::mutex> g(estado_m);
    // Copied under the lock so that the slow writing below does not hold it.
    ruta = disco;
  }
  if (!ruta || !sucio.load()) return;
  auto copia = mov_cache.copia();
  herramientas::Valor muestras = herramientas::Valor::mapa();
  for (const auto& [clave, serie] : copia) {
    if (serie.empty()) continue;
    const auto& [archivo, ini, fin, paso] = clave;
    std::string nombre = archivo + "@" + detail::numero_texto(ini) + "@" + detail::numero_texto(fin) + "@" +
                         detail::numero_texto(paso);
    herramientas::Valor lista = herramientas::Valor::lista();
    for (const auto& m : serie) lista.agregar(herramientas::Valor::lista({m.dx, m.dy, m.z}));
    muestras.poner(nombre, lista);
  }
  herramientas::Valor doc = herramientas::Valor::mapa({{"version", MOV_VERSION}, {"muestras", muestras}});
  try {
    herramientas::OpcionesJson op;
    op.ensure_ascii = true;
    op.separators = std::make_pair(std::string(","), std::string(":"));
    if (ilegible.load()) herramientas::apartar_ilegible(*ruta);
    herramientas::escribir_json(*ruta, doc, op);
    // Cleared only after the write succeeds; if it throws, the next save still sets the unreadable
    // file aside.
    ilegible = false;
  } catch (const std::system_error& e) {
    detail::aviso(std::string("No se pudo guardar el caché de movimiento: ") + e.what());
  }
}

std::optional<std::string> _mov_disk_path() {
  std::lock_guard<std::mutex> g(estado_m);
  return disco;
}

bool _mov_dirty() { return sucio.load(); }

// Identifies a file by name, modification time in whole seconds, size and rotation, as in
// "a.mp4|1700000000|52340|r90". The folder is not part of it, so a moved file keeps its entries if
// its time is preserved, while a change of rotation gives a new key. When stat fails, only name
// and rotation remain.
std::string _wp_file_key(const std::string& video_file) {
  std::string nombre = std::filesystem::path(video_file).filename().string();
  std::string rot = "r" + std::to_string(rotacion(video_file));
  struct stat st {};
  if (::stat(video_file.c_str(), &st) != 0) return nombre + "|" + rot;
  double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
  auto seg = static_cast<std::int64_t>(std::trunc(mtime));
  return nombre + "|" + std::to_string(seg) + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" + rot;
}

}  // namespace vion::shotsense
