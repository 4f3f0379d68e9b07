// Frame library: exact frame access (three decoders that number frames the way OpenCV's capture
// does), per-file rotations, the small grey frame every measure runs on, frame metrics and the
// technical gate, and camera-movement samples and runs; window profiles of a span, their caches in
// memory and in the data folder, the curve modes that answer them from the stored clip curves, and
// the choice of the clean window of a shot.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "core/herramientas.h"

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vion::curvas {
class Curva;
}
namespace vion::pool {
class Cola;
}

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
  // Whether the key was new.
  bool poner(const K& k) {
    std::lock_guard<std::mutex> g(m_);
    return datos_.insert(k).second;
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
// Takes the readers in use out of the cache (those of pool threads left stuck in a read).
void _apartar_ocupados();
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

// ---------------------------------------------------------------------------------------------
// Window profiles: keys and the caches in memory and on disk

// (file key, start, end), both times rounded to 2 decimals: requests whose bounds round alike
// share one profile.
using ClavePerfil = std::tuple<std::string, double, double>;
ClavePerfil _wp_clave(const std::string& video_file, double start, double end);

// Profile records by key, empty records (spans that cannot be sampled) included. A stored record
// is never changed: callers share it and only read it.
extern MapaCompartido<ClavePerfil, herramientas::Valor> _wp_cache;
// Keys served or measured by window_profile inside a fine pass, here or in an earlier run.
extern ConjuntoCompartido<ClavePerfil> _wp_fina;
// Something new for window_profiles.json (never cleared: every later save writes the file again).
extern std::atomic<bool> _wp_disk_dirty;
// window_profiles.json of the folder last loaded, none before the first load.
std::optional<std::string> _wp_disk_path();

// A person box (x1, y1, x2, y2) in the units of the frame shape that comes with it.
using Caja = std::array<double, 4>;
using Cajas = std::vector<Caja>;
// The person boxes of one frame and the frame's shape (height, width): pixels of the upright
// frame when measured, (1, 1) for boxes given as fractions and for a frame that could not be read.
struct CajasPersona {
  Cajas cajas;
  std::array<std::int64_t, 2> forma{1, 1};
  bool operator==(const CajasPersona&) const = default;
};
// (file key, instant rounded to 2 decimals)
using ClavePersona = std::pair<std::string, double>;
extern MapaCompartido<ClavePersona, CajasPersona> _pb_cache;
extern std::atomic<bool> _pb_dirty;
std::optional<std::string> _pb_disk_path();

// Entry names on disk: the key's parts joined by "@", times as their shortest text (12.0, 3.25).
// A file key may hold "@", so names are split from the right; a name without enough "@" or with a
// part that is not a finite number fails (std::invalid_argument).
std::string _nombre_perfil(const ClavePerfil& clave);
ClavePerfil _clave_de_nombre(const std::string& nombre);
std::string _nombre_persona(const ClavePersona& clave);
ClavePersona _clave_persona_de_nombre(const std::string& nombre);

// Loads person_boxes.json, window_profiles.json and movimiento.json of the folder; the number of
// profiles in window_profiles.json. A missing, unreadable or stale file loads nothing; a fault in
// the content reaches the caller (after the motion samples had their turn, unless the fault is in
// the person boxes). A motion file that fails empties the motion cache with a warning.
int load_profile_cache(const std::string& data_folder);
// Saves the person boxes, the motion samples and the profiles, each only with a path and news. An
// operating-system failure is a warning; anything else reaches the caller.
void save_profile_cache();
void _pb_load(const std::string& data_folder);
int _wp_load();
void _pb_save();

// ---------------------------------------------------------------------------------------------
// Curve modes: profiles and people from the stored clip curves

// Largest distance from an asked instant to the grid instant that answers for it, and, after the
// last grid instant, to that last one.
inline constexpr double PERSONA_TOL_GRILLA = 0.5;
inline constexpr double PERSONA_TOL = 1.0;

// Fast mode (a folder, or none or an empty text for off): profiles missing from the cache come
// from the curve of any version before the video is read.
void usar_curvas(const std::optional<std::string>& data_folder);
// Curve assembly mode: the build decides from the folder's version 2 curves.
void armado_desde_curvas(const std::optional<std::string>& data_folder);
// The folders of the two modes; none while a mode is off, and always none on a pool thread.
std::optional<std::string> _armado_dir();
std::optional<std::string> _curvas_dir();

using CurvaP = std::shared_ptr<const curvas::Curva>;
// File key to the curve loaded for it, or null when the folder had none (misses are kept too).
extern MapaCompartido<std::string, CurvaP> _curvas_mem;
// Profile key to a record computed from a curve; emptied by every switch of a mode.
extern MapaCompartido<ClavePerfil, herramientas::Valor> _wp_curva_cache;
// The people a curve stores: ascending instants and the boxes (fractions of the frame) at each.
struct Grilla {
  std::vector<double> instantes;
  std::vector<Cajas> cajas;
};
using GrillaP = std::shared_ptr<const Grilla>;
// Curve key to its grid.
extern MapaCompartido<std::string, GrillaP> _pers_mem;

// The nearest-measure index of the person boxes: the cache size it was built for and each file
// key's cached instants in ascending order. Replaced whole, never changed once published.
struct IndicePersonas {
  std::int64_t sello = -1;
  std::map<std::string, std::vector<double>> instantes;
};
extern std::atomic<std::shared_ptr<const IndicePersonas>> _pb_idx;

// While alive, the calling thread ignores curve assembly mode (exact profiles and people), records
// the profiles window_profile gives it in _wp_fina and counts its video openings as "pasada fina".
// Nested scopes keep the outer one active.
class pasada_fina {
 public:
  pasada_fina();
  ~pasada_fina();
  pasada_fina(const pasada_fina&) = delete;
  pasada_fina& operator=(const pasada_fina&) = delete;

 private:
  bool antes_;
  std::optional<config::AperturasComo> aperturas_;
};
bool _en_pasada_fina();

// The file's version 2 curve when curve assembly mode decides from it, else null.
CurvaP _curva_v2(const std::string& video_file);
// The people grid of that curve, when the curve has people found with today's detector threshold.
GrillaP _grilla_personas(const std::string& video_file);
// The boxes of the grid instant answering for t (empty: nobody there), none when no instant is
// near enough.
std::optional<Cajas> _pb_grilla(const std::string& video_file, double t);
// A non-empty profile from the fast mode's curve, or none.
std::optional<herramientas::Valor> _perfil_de_curva(const ClavePerfil& ck, const std::string& video_file,
                                                    double start, double end);

// The initialiser of every pool thread that measures frames or people: a bigger shared reader
// cache while the pool runs, and both curve modes off for this thread. The rotations are the
// process's own map, which pool threads share.
void _wp_worker_init(const std::vector<std::pair<std::string, int>>& rotaciones);
bool _en_trabajador();

// ---------------------------------------------------------------------------------------------
// Window profile measurement

// Frames read for a fresh profile of the span: max(2, min(60, R + 1)), R = (end - start) / 0.4
// rounded half to even.
int _muestras_ventana(double start, double end);
// The profile record of the span: from the version 2 curve in assembly mode, the cache, the curve
// in fast mode, or frames read from the video, the first that answers. The record is the cached one.
herramientas::Valor window_profile(const std::string& video_file, double start, double end);
// The record by the curves' formula from 160-px greys at grid points LAG steps apart; `idx` gives
// the frame index of the first, `paso` the grid step. Reads and writes no cache.
herramientas::Valor perfil_v6_desde_grises(const std::vector<cv::Mat>& grises, double fps, const Indices& idx,
                                           double paso = 0.1);

// ---------------------------------------------------------------------------------------------
// Window choice and clean spans (no video read, no state; framing_label excepted)

// The window of exactly `target_dur` seconds in [clip start, clip end] with no dirty sample and the
// best motion placed at 65 %; with `allow_dirty` the least dirty one when none is clean.
std::optional<Tramo> pick_window(const herramientas::Valor& clip, const herramientas::Valor& profile,
                                 double target_dur, bool allow_dirty = false);
// Highest sample dirt of the window [w_start, w_start + dur] of a span profiled from `start`
// (above 1 is dirty); 0.0 without curves or samples.
double window_dirt(const herramientas::Valor& profile, double start, double w_start, double dur);
// The span without its dirty ends.
Tramo clean_span(const herramientas::Valor& profile, double start, double end);
// The settled runs between camera jolts, at least `min_dur` long; the span itself when none is.
std::vector<Tramo> clean_runs(const herramientas::Valor& profile, double start, double end, double min_dur,
                              std::optional<double> zoom_t = std::nullopt,
                              std::optional<double> shake_t = std::nullopt);
// "detail" with no box, else by the largest box's share of the frame: under 0.08 "wide", under
// 0.25 "medium", else "close". Every box has four coordinates.
std::string _encuadre(const CajasPersona& personas);
std::string framing_label(const std::string& video_file, double mid_t);

// ---------------------------------------------------------------------------------------------
// Person boxes at an instant

// The person boxes of the file at t: the curve grid's (shape (1, 1)), the cached measure, in fast
// mode the nearest cached measure of the file within PERSONA_TOL, else one detector pass, which is
// cached (a frame that cannot be read as no boxes at (1, 1)). A failing pass stores nothing.
CajasPersona _person_boxes_at(const std::string& video_file, double t);
// The cached measure of the file nearest to the key's instant, within PERSONA_TOL (the earlier on
// a tie); none without one.
std::optional<CajasPersona> _pb_cercano(const ClavePersona& clave);
// Held while _pb_idx is rebuilt.
extern std::mutex _pb_idx_lock;
// Whether someone with a speaker score of at least min_score was seen in [a, b], from the grid or
// the cache only; none when nothing near the stretch was measured.
std::optional<bool> persona_medida(const std::string& video_file, double a, double b, double min_score);
// The presence index: the cache size and threshold it was built for, and per file key its
// (instant, verdict) pairs in ascending order. Replaced whole, never changed once published.
struct IndicePresencia {
  std::int64_t tam = -1;
  std::optional<double> min_score;
  std::map<std::string, std::vector<std::pair<double, bool>>> veredictos;
};
extern std::atomic<std::shared_ptr<const IndicePresencia>> _pm_idx;
// One detector pass over the frame of the file at t (seeked in milliseconds, turned upright): the
// person boxes in pixels and the frame's (height, width); no boxes at (1, 1) when the frame cannot
// be read. Reads and writes no cache; raises pool::Parado when the calling thread's stop flag is up.
CajasPersona _person_boxes_medir(const std::string& video_file, double t);
// One detector pass at a time in the process (pool threads, each with its own net, skip it).
extern std::mutex _detr_predict_lock;

// ---------------------------------------------------------------------------------------------
// Measuring pools: profiles and person boxes on pool threads, merged on the calling thread

// A span to profile (video_file, start, end) and a frame to look at (video_file, t).
using PedidoPerfil = std::tuple<std::string, double, double>;
using PedidoPersona = std::pair<std::string, double>;

// How long a pool given up waits for its running tasks to notice the stop.
inline constexpr std::chrono::milliseconds GRACIA{2000};

// The task of the profile pool: window_profile of the span.
herramientas::Valor _wp_worker(const PedidoPerfil& args);
// Longest first; equal lengths keep their order.
std::vector<PedidoPerfil> _orden_por_largo(const std::vector<PedidoPerfil>& tramos);
// piso_s plus half the longest pending span.
double _limite_inactividad(const std::vector<PedidoPerfil>& pendientes, double piso_s = 180.0);
// Submits one task per span and hands each result to al_llegar as it finishes, on this thread; the
// limit is asked afresh before every wait. Fails with pool::TiempoAgotado ("N tramo(s) sin
// terminar") when nothing finishes in time, or with the first failure among the tasks of one wait
// (after delivering the rest of that wait). The tasks not started are cancelled however it ends.
void _perfilar_en_pool(pool::Cola& ex, const std::vector<PedidoPerfil>& tramos,
                       const std::function<double(const std::vector<PedidoPerfil>&)>& limite,
                       const std::function<void(const PedidoPerfil&, const herramientas::Valor&)>& al_llegar,
                       const std::function<herramientas::Valor(const PedidoPerfil&)>& fn = {});
// Profiles the missing spans on a pool and caches them: the number sent when all were delivered,
// else 0 (fewer than 12 missing, fewer than 2 workers, or a pool given up, with a warning).
int profile_many(const std::vector<PedidoPerfil>& pedidos, std::optional<int> workers = std::nullopt);

// The task of the person pool: one detector pass.
CajasPersona _pb_worker(const PedidoPersona& args);
// The requests, instants rounded to 2 decimals, first occurrences, neither cached nor in the grid.
std::vector<PedidoPersona> _pb_faltantes(const std::vector<PedidoPersona>& pedidos);
// One answer per request in request order, all within limite_s, on the open pool of
// person_boxes_many or a pool of n threads of its own; no partial list. `al_llegar` sees each answer as it comes
// back, in request order (those seen before a failure are good answers).
std::vector<CajasPersona> _pb_pool(const std::vector<PedidoPersona>& faltan, int n, double limite_s,
                                   const std::function<void(std::size_t, const CajasPersona&)>& al_llegar = {});
// The pool person_boxes_many keeps open for its batches, or null.
extern std::atomic<pool::Cola*> _pb_ex;
// Measures the missing frames in batches of `lote` on one pool and caches them: the number stored.
// 0 with VION_PERSONAS_PARALELO "0", fewer than 8 missing or fewer than 2 workers. A failed batch
// gives the pool up with a warning and stores nothing of its own.
int person_boxes_many(const std::vector<PedidoPersona>& pedidos, std::optional<int> workers = std::nullopt,
                      int lote = 200);
// The share of the distinct requests already measured before a pool call: 1 - faltan / max(1, distintos).
double _previo(std::size_t faltan, std::size_t distintos);
// The boxes of a person answer as fractions of its shape, 4 decimals: the live view's "personas".
herramientas::Valor _pb_vista_cajas(const CajasPersona& cp);
// The failure's class name without its namespaces ("TiempoAgotado").
std::string _nombre_fallo(const std::exception& e);

// ---------------------------------------------------------------------------------------------
// Image tags and embedding, and the clip profiles of an edit plan

// The tag scores (tag -> 0..1, 4 decimals, in vocabulary order) and the unit embedding (5 decimals).
struct Siglip {
  herramientas::Valor tags;
  std::vector<double> embedding;
};
struct ManejoSiglip;
// The image-text model, loaded at the first call; null when it cannot be (one warning, and no
// further attempt in this process).
std::shared_ptr<const ManejoSiglip> _get_siglip();
// Forgets the model and the failure (tests).
void _siglip_reiniciar();
// The frames the model sees: every second one from the first.
std::vector<std::size_t> _posiciones_siglip(std::size_t n);
// The scores from the logits (images x tags) and the embedding from the image embeddings.
Siglip _siglip_resultado(const cv::Mat& logits_per_image, const cv::Mat& image_embeds);
// Tags and embedding of BGR frames (a non-empty list), or none without the model.
std::optional<Siglip> siglip_analyze(const std::vector<cv::Mat>& frames);

inline constexpr const char* CLIP_PROFILES = "clip_profiles.json";
// "video_file|start|end", the times with two decimals.
std::string _clave_clip(const std::string& video_file, double start, double end);
// The clip profile of one timeline entry (its video_file, start and end).
herramientas::Valor profile_clip(const herramientas::Valor& clip);
// The profiles of the plan's timeline by shot key: stored ones of the same file key reused, the rest
// profiled and clip_profiles.json rewritten after each; progress lines on stdout.
herramientas::Valor ensure_clip_profiles(const herramientas::Valor& edit_plan, const std::string& data_folder,
                                         bool force = false);

}  // namespace vion::shotsense
