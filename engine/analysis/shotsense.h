// Frame library: exact frame access (three decoders that number frames the way OpenCV's capture
// does), per-file rotations, the small grey frame every measure runs on, frame metrics and the
// technical gate, and camera-movement samples and runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/herramientas.h"

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vion::shotsense {

using Indices = std::vector<std::int64_t>;

// A map or set shared by the threads of the process; every access is one whole operation under
// its own lock.
template <class K, class V>
class MapaCompartido {
 public:
  std::optional<V> buscar(const K& k) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = datos_.find(k);
    if (it == datos_.end()) return std::nullopt;
    return it->second;
  }
  bool contiene(const K& k) const {
    std::lock_guard<std::mutex> g(m_);
    return datos_.count(k) > 0;
  }
  void poner(const K& k, V v) {
    std::lock_guard<std::mutex> g(m_);
    datos_[k] = std::move(v);
  }
  void quitar(const K& k) {
    std::lock_guard<std::mutex> g(m_);
    datos_.erase(k);
  }
  void vaciar() {
    std::lock_guard<std::mutex> g(m_);
    datos_.clear();
  }
  std::map<K, V> copia() const {
    std::lock_guard<std::mutex> g(m_);
    return datos_;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> g(m_);
    return datos_.size();
  }

 private:
  mutable std::mutex m_;
  std::map<K, V> datos_;
};

template <class K>
class ConjuntoCompartido {
 public:
  bool contiene(const K& k) const {
    std::lock_guard<std::mutex> g(m_);
    return datos_.count(k) > 0;
  }
  void poner(const K& k) {
    std::lock_guard<std::mutex> g(m_);
    datos_.insert(k);
  }
  void vaciar() {
    std::lock_guard<std::mutex> g(m_);
    datos_.clear();
  }
  std::set<K> copia() const {
    std::lock_guard<std::mutex> g(m_);
    return datos_;
  }

 private:
  mutable std::mutex m_;
  std::set<K> datos_;
};

// ---------------------------------------------------------------------------------------------
// Exact frame reader and its cache

// Something about the file does not fit OpenCV's numbering: that file is read with OpenCV.
class NoExacto : public std::runtime_error {
 public:
  explicit NoExacto(const std::string& razon) : std::runtime_error(razon) {}
};

// Halves go up: 2.5 gives 3, -2.5 gives -2.
std::int64_t _redondeo(double x);

// One open file read frame by frame with FFmpeg's libraries, numbered and converted the way
// OpenCV's FFmpeg capture does it.
class LectorAV {
 public:
  LectorAV(const std::string& video_file, double fps_cv);
  ~LectorAV();
  LectorAV(const LectorAV&) = delete;
  LectorAV& operator=(const LectorAV&) = delete;

  std::mutex cerrojo;  // held by the caller for a whole cuadros() call
  int usuarios = 0;    // reservations; changed only under LECTORES_CERROJO

  std::int64_t dur = 0;     // frame step in time-base ticks
  std::int64_t inicio = 0;  // stream start in ticks
  std::string firma;        // codec/pixfmt/WxH
  std::optional<std::int64_t> fed;
  std::int64_t base = 0;
  std::optional<std::int64_t> pos;

  std::int64_t _num(std::int64_t pts) const;
  // BGR frames at the (non-decreasing) indices; fewer when the stream ends early.
  std::vector<cv::Mat> cuadros(const Indices& indices);
  void cerrar();
  bool abierto() const { return c_ != nullptr; }

 private:
  AVFormatContext* c_ = nullptr;
  AVStream* s_ = nullptr;
  AVCodecContext* cc_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwsContext* sws_ = nullptr;
  int saltar_ = 0;          // discard level for packets holding no wanted frame
  double fps_ = 0.0;        // the stream's average rate
  bool girado_ = false;     // the stream's display matrix turns the picture
  bool drenado_ = false;    // the draining packet has been sent since the last seek
  cv::Mat convertir(const AVFrame* f);
  void liberar();
};

using Lector = std::shared_ptr<LectorAV>;

// The cache of open readers: file path (as given) to reader, least recently taken first.
extern std::mutex LECTORES_CERROJO;
extern std::list<std::pair<std::string, Lector>> LECTORES;
extern std::atomic<std::size_t> LECTORES_MAX;
// -1 undecided, 0 false, 1 true.
extern std::atomic<int> AV_EXACTO;

Lector _lector_av(const std::string& video_file, double fps);
void _soltar(const Lector& lector);
void cerrar_lectores();
bool _av_exacto();
// The decision itself, from OpenCV's build information, the VION_AV value (null when unset) and
// the loaded library versions (as avcodec_version() / swscale_version() encode them).
bool _av_exacto_de(const std::string& build_info, const char* vion_av, bool en_windows,
                   unsigned avcodec_ver, unsigned swscale_ver);
// Gap in frames beyond which the decoders seek: one second of video, at least 1.
int _salto_min(double fps);

// ---------------------------------------------------------------------------------------------
// Frames by index and by window

extern MapaCompartido<std::string, std::string> AV_NO;
extern ConjuntoCompartido<std::string> AV_OK;

std::vector<cv::Mat> sample_frames(const std::string& video_file, double start, double end,
                                   std::optional<int> max_frames = std::nullopt);
std::vector<cv::Mat> frames_en_indices(const std::string& video_file, const Indices& indices,
                                       double fps, cv::VideoCapture* cap = nullptr);
std::optional<std::vector<cv::Mat>> _cuadros_av(const std::string& video_file, const Indices& indices,
                                                double fps);
// The OpenCV grab loop alone (the last decoder, which never declines); frames straightened.
std::vector<cv::Mat> _cuadros_cv(const std::string& video_file, const Indices& indices, double fps,
                                 cv::VideoCapture* cap = nullptr);

// ---------------------------------------------------------------------------------------------
// Fast library-decoder path (hardware decoding through VideoToolbox, which Linux does not have)

inline const std::map<std::string, std::vector<std::string>> VT_OK = {
    {"h264", {"yuv420p"}},
    {"hevc", {"yuv420p", "yuv420p10le", "yuv422p10le"}},
};
extern MapaCompartido<std::string, bool> VT_ARCHIVO;

std::optional<std::vector<cv::Mat>> _sample_frames_vt(const std::string& video_file, const Indices& indices,
                                                      double fps_cv);
bool _vt_archivo(const std::string& video_file);
std::optional<std::vector<cv::Mat>> _leer_vt(const std::string& video_file, const Indices& indices,
                                             double fps_cv, bool convertir = true);

// ---------------------------------------------------------------------------------------------
// Rotations and small grey frames

// Rotation to OpenCV rotate code; any other value leaves the frame as it is.
inline constexpr std::array<std::pair<int, int>, 4> ROT_OPS = {{
    {90, cv::ROTATE_90_CLOCKWISE},
    {-90, cv::ROTATE_90_COUNTERCLOCKWISE},
    {270, cv::ROTATE_90_COUNTERCLOCKWISE},
    {180, cv::ROTATE_180},
}};

// File path to rotation in degrees, only non-zero ones. Replaced whole by set_rotations, which
// takes the writer lock; readers take it shared.
extern std::map<std::string, int> ROTATIONS;
extern std::shared_mutex ROTATIONS_CERROJO;

// Entries whose rotation is zero, null or false are left out; a value that is not a number fails
// (std::invalid_argument) and leaves the map empty.
void set_rotations(const herramientas::Valor& rotations);
void set_rotations(const std::vector<std::pair<std::string, int>>& rotations);
// The rotation recorded for the file, 0 when none.
int rotacion(const std::string& video_file);
cv::Mat _straighten(const std::string& video_file, const cv::Mat& frame);

struct TablasCarotene {
  std::vector<int> f1, f2, pf;  // per target row
  std::vector<int> c1, c2, pc;  // per target column
};
std::shared_ptr<const TablasCarotene> _tablas_carotene(int W, int H, int w, int h);
cv::Mat _achicar_como_arm64(const cv::Mat& g, int w, int h);
cv::Mat _gray_small(const cv::Mat& frame, int w = 160);

// ---------------------------------------------------------------------------------------------
// Frame metrics and the technical gate

double sharpness(const cv::Mat& gray);
double exposure_bad(const cv::Mat& gray);
double quemado(const cv::Mat& gray);
double aplastado(const cv::Mat& gray);
std::vector<cv::Point2d> _shake_vectors(const std::vector<cv::Mat>& frames);
std::vector<double> shake_curve(const std::vector<cv::Mat>& frames,
                                const std::optional<std::vector<cv::Point2d>>& vectores = std::nullopt);
double rectitud(const std::vector<cv::Mat>& frames,
                const std::optional<std::vector<cv::Point2d>>& vectores = std::nullopt);
double shake(const std::vector<cv::Mat>& frames);
std::vector<double> zoom_curve(const std::vector<cv::Mat>& frames, double step_s = 1.0);
std::vector<double> motion_curve(const std::vector<cv::Mat>& frames);
bool exposicion_mala(const herramientas::Valor& profile);
bool quality_ok(const herramientas::Valor& profile);

// ---------------------------------------------------------------------------------------------
// Camera movement samples and runs

struct MuestraMov {
  double dx = 0.0, dy = 0.0, z = 0.0;
  bool operator==(const MuestraMov&) const = default;
};
using SerieMov = std::vector<MuestraMov>;
struct Tramo {
  double ini = 0.0, fin = 0.0;
  bool operator==(const Tramo&) const = default;
};
// (file key, start rounded to 2 decimals, end rounded to 2 decimals, paso)
using ClaveMov = std::tuple<std::string, double, double, double>;

inline constexpr int MOV_VERSION = 1;
extern MapaCompartido<ClaveMov, SerieMov> mov_cache;

SerieMov muestras_movimiento(const std::string& video_file, double start, double end, double paso = 0.5);
std::vector<Tramo> tramos_movimiento(const SerieMov& muestras, double paso, double t0 = 0.0,
                                     double min_dur = 3.0, double k_zoom = 4.0, double piso = 1.0,
                                     double min_cos = 0.5);
// One pair of 480x270 grey float frames measured as a movement sample.
MuestraMov _medir_par(const cv::Mat& prev, const cv::Mat& g);
void _mov_load(const std::string& data_folder);
void _mov_save();
// Store state, for the profile caches and tests.
std::optional<std::string> _mov_disk_path();
bool _mov_dirty();

// File key of the clip profiles: name|mtime seconds|size|r<rotation>, or name|r<rotation> when
// the file cannot be examined.
std::string _wp_file_key(const std::string& video_file);

}  // namespace vion::shotsense
