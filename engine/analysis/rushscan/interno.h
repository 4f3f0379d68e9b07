// The analyzer's own pieces: its phases, stages, records and helpers, shared by the module's files and its tests.
// What other modules call is in analysis/rushscan.h.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/rushscan.h"
#include "core/herramientas.h"

namespace vion::pasada {
class Capturas;
}

namespace vion::rushscan {

// ---------------------------------------------------------------------------------------------------------------
// Recording start, tags, camera model
// ---------------------------------------------------------------------------------------------------------------

// {timestamp, source, raw, warnings, tags}: the start from the clip's creation time ("creation_time_utc",
// "creation_time_naive_local") or `fallback_mtime` less the duration ("mtime"). Never fails.
Valor _extract_recording_start_time(const Ruta& path, double fallback_mtime,
                                    const std::optional<std::string>& assume_tz = std::nullopt);
// The same from a probe record shaped like ffprobe's -show_format -show_streams answer (absent: the file did not
// open), for the file named `nombre`.
Valor _inicio_de_sonda(const std::optional<Valor>& sonda, double fallback_mtime,
                       const std::optional<std::string>& assume_tz, const std::string& nombre);
// The tags of the container and, for keys it lacks, of its first video stream; an empty map for a file without
// tags; nothing when the file cannot be opened or read.
std::optional<Valor> leer_tags(const Ruta& ruta);

// ---------------------------------------------------------------------------------------------------------------
// Camera identifiers
// ---------------------------------------------------------------------------------------------------------------

// "cam_" and the slug of the folder's name (the project module's one rule).
std::string _slug_camara(const Ruta& carpeta);
// Video path text -> camera identifier for every video of `folders` (from the project's identifiers when the
// folder lies in a camera folder of `proyecto_dir`'s record, else from the folder's name).
std::map<std::string, std::string> assign_camera_ids(const std::vector<Ruta>& folders,
                                                     const std::optional<Ruta>& proyecto_dir = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Manual offsets, calibration, timestamp report
// ---------------------------------------------------------------------------------------------------------------

using Desfases = std::map<std::string, double>;

// `t` less the camera's offset (0.0 for a camera without one).
double _apply_single_offset(double t, const std::string& camera_id, const Desfases& offsets);
// One corrected start per entry of `base_times`; a path missing from `camera_id_map` counts as "cam_1".
std::map<std::string, double> apply_cam_offsets(const std::map<std::string, double>& base_times,
                                                const std::map<std::string, std::string>& camera_id_map,
                                                const Desfases& offsets);
// "HH:MM:SS[.f]" in seconds; std::invalid_argument for anything else.
double _parse_hhmmss(std::string_view s);
// Camera identifier -> clock offset, from a calibration file over the footage analysis record; prints one line per
// calibrated camera and one warning per skipped one. Failures of the file reach the caller.
Desfases load_calibration(const Ruta& cal_path, const Valor& footage_analysis);
// Prints the timestamp report (nothing when the record holds no video).
void _print_timestamp_diagnostics(const Valor& footage_analysis, bool verbose = false);
// A number with its sign and one decimal, ties to even: +2.0, -1.5, +0.0, -0.0.
std::string con_signo(double x);

// ---------------------------------------------------------------------------------------------------------------
// The clock synchronisation step
// ---------------------------------------------------------------------------------------------------------------

// Writes `data` to `path` (indent 2) and prints "  → Guardado: NAME (N entradas)".
void _flush_json(const Valor& data, const Ruta& path);
// Synchronises the camera clocks of `fa` (changed in place) and saves it in `output_dir`; the clock module's
// result, or null when the synchronisation failed (then every clock field is as before).
Valor _sincronizar_relojes(Valor fa, const Ruta& output_dir);

// ===============================================================================================================
// Scene quality and orientation: scene and photo measures, the quality series of the read pass, the scene
// worker, the person detector, clip orientation and the camera vote.
// ===============================================================================================================
}  // namespace vion::rushscan

#include <atomic>
#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "core/npz.h"
#include "core/plataforma.h"
#include "layers/detector.h"
#include "analysis/highlight.h"

namespace vion::rushscan {

// Face counting: off only when VION_CARAS is "0" when the engine loads.
extern const bool _CARAS;
// Whether an ffmpeg program was found when the engine loaded (otherwise scenes are read through the capture).
extern const bool _FFMPEG_AVAILABLE;

// The stock frontal-face cascade from OpenCV's data folder (below OpenCV's install prefix).
Ruta ruta_cascada_caras();
// The face classifier loaded from it; std::runtime_error when it cannot be loaded.
cv::CascadeClassifier cargar_cascada_caras();
// The calling thread's own classifier, loaded at its first use (a failed load throws and is not kept).
cv::CascadeClassifier& _cascada_del_hilo();
// Face boxes (x, y, w, h) on an 8-bit grey image: scale 1.1, 3 neighbours, 15 x 15 at least.
std::vector<cv::Rect> detectar_caras(cv::CascadeClassifier& cascada, const cv::Mat& gris);

// Frame measures of an 8-bit grey image: population variance of its 3 x 3 Laplacian (exact integer sums), mean
// grey level, and the mean absolute difference of two images in percent of full scale.
double nitidez(const cv::Mat& gris);
double brillo(const cv::Mat& gris);
double movimiento(const cv::Mat& a, const cv::Mat& b);

// --- The quality series of the read pass ------------------------------------------------------------------------

// Whether the series is used: unless VION_CALIDAD_PASADA is "0".
bool _calidad_en_pasada();
// Samples of a scene: max(n_samples, min(int(duration x 3.0), 6000)).
std::int64_t _sample_count(double duration, std::int64_t n_samples = 4);

// Sharpness, brightness, faces and motion of every frame of one clip, fed by the single read pass from its
// 320 x 180 grey quality frames; later, for each scene, the frames that a per-scene ffmpeg read at the sampling
// rate would have delivered. Fed from one thread; read by many once complete.
class SerieCalidad {
public:
    explicit SerieCalidad(double fps);

    // Feeds the next decoded frame (180 x 320, 8-bit grey); an empty image records nothing. With `con_caras`
    // false its face count is left at -1 for CarasPendientes to fill. Whether the frame repeated the previous
    // one (fast mode's identical frame, whose measures are the previous frame's).
    bool cuadro(const cv::Mat& g, bool con_caras = true);
    // The dump record: fps, blur, brillo, caras, mov (one row of K + 1 per frame).
    npz::Entradas volcado() const;
    // A series from a dump record (its ring empty); std::runtime_error for a missing or unreadable field.
    static SerieCalidad de_volcado(const npz::Entradas& z);
    // (frame indices, motion_n) of the scene from `start` to `end`.
    std::pair<std::vector<std::int64_t>, std::int64_t> seleccion(double start, double end) const;

    std::size_t size() const { return blur.size(); }
    // Entry L of the motion row of frame i.
    float mov_en(std::size_t i, std::int64_t L) const { return mov[i * static_cast<std::size_t>(K + 1) + L]; }

    double fps;
    std::int64_t K0;
    std::int64_t K;
    std::vector<double> blur;
    std::vector<double> brillo;
    std::vector<std::int64_t> caras;
    std::vector<float> mov;  // rows of K + 1, one per frame
    // Fed in this process: its motion rows hold every distance from 1 (a dump keeps K0 and up only for sure),
    // so it also serves the scenes shorter than 4/3 s.
    bool cortas = false;

private:
    // The newest K frames, oldest first (8-bit: their absolute differences are those of the 16-bit copies).
    std::vector<cv::Mat> anillo_;
};

// The selection of a scene over the first `total` frames of a series at `fps`: the picks, motion_n, and whether
// more frames could still change it (the scan reached `total` before the scene's last tick).
struct Seleccion {
    std::vector<std::int64_t> idx;
    std::int64_t motion_n = 0;
    bool abierta = false;
};
// With `cortas`, scenes shorter than 4/3 s (4 samples faster than 3 a second) are selected too.
Seleccion _seleccionar(double fps, double start, double end, std::int64_t total, bool cortas = false);
// Whether frame n is the last frame of its tick for a scene starting at `start` sampled at `f_milesimas` / 1000
// per second (the frames a selection can pick), at `fps`.
bool _fin_de_tick(double fps, double start, std::int64_t n, std::int64_t f_milesimas);

// The faces of a quality series, measured on the read pass's workers only for the frames that a scene's
// selection can pick, so that phase 2 reads the very counts a face count of every frame would give it. Each grey
// frame waits in memory while some scene that could still end anywhere might pick it, and is dropped once none
// can; past `tope_bytes` the oldest waiting frames are measured at once. Fed from the reading thread.
class CarasPendientes {
public:
    // `fps_escenas`: the detector's rate, which turns cut frames into scene bounds; `duracion_meta`: the clip's
    // stated duration, the end of the one scene a read without cuts gets.
    CarasPendientes(SerieCalidad& serie, double fps_escenas, double duracion_meta, std::size_t tope_bytes = 48u << 20);
    ~CarasPendientes();
    CarasPendientes(const CarasPendientes&) = delete;
    CarasPendientes& operator=(const CarasPendientes&) = delete;
    // A cut at frame n: a scene starts there (the frames before it are fed already).
    void corte(std::int64_t n);
    // The frame just fed to the series (index serie.size() - 1), and whether it repeated the previous one.
    void cuadro(const cv::Mat& g, bool repetido);
    // The read is over: measures what every scene picks, waits for the workers and fills the series' counts.
    void terminar();
    // Frames measured so far, and frames handed to be measured so far (for the log and the tests).
    std::int64_t medidas() const;
    std::int64_t pedidas() const;

private:
    struct Estado;
    std::shared_ptr<Estado> e_;
};

// Quality series by clip path text, filled by the analysis pass for phase 2.
std::map<std::string, std::shared_ptr<const SerieCalidad>>& _CUADROS_PASADA();
std::mutex& _cuadros_pasada_lock();
std::shared_ptr<const SerieCalidad> serie_de(const std::string& vp_str);

// --- Scene measurement --------------------------------------------------------------------------------------

struct ResultadoEscena {
    double blur_score = 0.0;
    std::string quality = "error";
    double motion_score = 0.0;
    std::int64_t face_count = 0;
    Valor stable_segments = Valor::lista();
    Valor highlight_regions = Valor::lista();
};

// The six measures of one scene from the quality series, a per-scene ffmpeg read or the capture.
ResultadoEscena analyze_scene_frames(const Ruta& video_path, double start_sec, double end_sec, int n_samples = 4,
                                     std::optional<std::int64_t> scene_index = std::nullopt,
                                     std::optional<std::int64_t> total_scenes = std::nullopt,
                                     const Valor* audio_events = nullptr, const SerieCalidad* serie = nullptr,
                                     Valor* serie_hl = nullptr);

// The quality frame positions: the n_samples frames spread evenly over motion_n (ties to even).
std::vector<std::int64_t> _quality_indices(std::int64_t motion_n, std::int64_t n_samples);

// The per-scene reader: one ffmpeg decode of the range, w x h grey frames through a pipe. The program is ended
// (pipe closed, 5 s wait, then killed) when the reader is destroyed or the stream ends.
class LectorEscena {
public:
    LectorEscena(const Ruta& video_path, double start_sec, double end_sec, double fps, int w = 320, int h = 180);
    ~LectorEscena();
    LectorEscena(const LectorEscena&) = delete;
    LectorEscena& operator=(const LectorEscena&) = delete;
    // The next frame (h x w, 8-bit), or an empty image at the end of the stream or after a failure.
    cv::Mat siguiente();

private:
    void terminar();
    std::optional<plataforma::Proceso> proc_;
    std::size_t tam_;
    int w_, h_;
    bool fin_ = false;
};
// Its command line.
std::vector<std::string> _orden_escena(const Ruta& video_path, double start_sec, double end_sec, double fps,
                                       int w = 320, int h = 180);
// A number as the reader writes it: rounded to 3 decimals, shortest form, a whole value keeping ".0".
std::string _num3(double x);

struct CalidadImagen {
    double blur = 0.0;
    std::string quality = "error";
    std::int64_t face_count = 0;
};
// Sharpness, label and faces of a still image.
CalidadImagen analyze_image_quality(const Ruta& image_path);

// The scene type from the file name, the duration and the position in the clip.
std::string classify_scene(double duration_seconds, double position_ratio, std::string_view filename_lower,
                           bool unica = false);

// The live-view record of the last scene read with the per-scene reader while the event channel was active.
struct VistaEscena {
    cv::Mat imagen;  // 180 x 320 grey
    std::string ruta;
    std::string archivo;
    double t = 0.0;
    double nitidez = 0.0;
    double movimiento = 0.0;
    double brillo = 0.0;
    std::string calidad;
    std::vector<std::array<double, 4>> caras;  // x, y, w, h in fractions of the frame, 4 decimals
};
// Null until a scene leaves one; each record is immutable once published.
std::shared_ptr<const VistaEscena> ULTIMA_VISTA();

// --- Scene worker, photos, unusable videos ----------------------------------------------------------------------

inline constexpr std::array<std::string_view, 6> _QUALITY_DISCARD = {"no_frames", "overexposed", "too_short",
                                                                    "too_dark",  "blurry",      "error"};
inline constexpr std::array<std::string_view, 5> _SIN_DISCURSO_POSIBLE = {"no_frames", "overexposed", "too_short",
                                                                         "blurry", "error"};

// A scene task: the clip's path text, the scene record {start_sec, end_sec, duration, scene_index}, the clip's
// audience reactions (null: none).
struct TareaEscena {
    std::string vp_str;
    Valor scene;
    Valor audio_events;
};
struct ResultadoTarea {
    std::string vp_str;
    std::int64_t scene_index = 0;
    Valor calidad;  // {blur_score, quality, motion_score, face_count, stable_segments, highlight_regions[, ...]}
};
// Measures one scene (a scene record without one of its four fields throws std::out_of_range).
ResultadoTarea analyze_one_scene(const TareaEscena& task);
// (photo scene record, photo metadata record).
std::pair<Valor, Valor> analyze_photo(const Ruta& image_path);
// Marks the videos whose scenes are all discardable with transcribed = "skipped_low_quality".
void _mark_unusable_videos(Valor& footage_analysis);

// --- The person detector ------------------------------------------------------------------------------------


// --- Clip orientation ---------------------------------------------------------------------------------------

inline constexpr double MIN_SCORE_ORIENTACION = 3.0;
inline constexpr std::array<int, 4> ROTATIONS = {0, 90, -90, 180};

// One score per orientation, in the order of ROTATIONS.
using Puntajes = std::array<double, 4>;
// The frame score of one RGB-ready image: confidences, plus 2 x the confidence of every upright person box.
double _score_detecciones(const detector::Detecciones& d);
// The decision of one frame from its score map.
int _decidir(const Puntajes& sc);
// The frames the vote may look at: those at a quarter, half and three quarters of the clip, by number.
std::vector<std::int64_t> cuadros_del_voto(std::int64_t frame_count);
// (rotation correction, score map {"0", "90", "-90", "180"} with 2 decimals); 0 and {} on any failure. The frames
// come from `capturas` (the clip's read, asked for `cuadros_del_voto`) where it has them, else from a seek.
std::pair<int, Valor> detect_clip_orientation(const Ruta& filepath, std::int64_t frame_count,
                                              std::shared_ptr<pasada::Capturas> capturas = nullptr);
// The first video stream's rotation side data as ffprobe reports it; 0 when none or unreadable.
int rotacion_contenedor(const Ruta& archivo);
// The number rotacion_contenedor reads from ffprobe's output text.
int _leer_rotacion(std::string_view salida);

// --- Camera vote and rotation patches -----------------------------------------------------------------------

// The rotation of every file after the vote, on shallow copies (metas unchanged).
std::vector<std::pair<std::string, std::int64_t>> rotaciones_del_armado(const Valor& metas);

}  // namespace vion::rushscan

// ===============================================================================================================
// Scene detection on the single read: the single-read context, the read pass and its switches, the per-video
// worker, the memory cap of the detection pool, the background voice measurement, the paused single-read state,
// the hooks of the detection and quality phases, and the detection phase itself.
// ===============================================================================================================
#include <future>

#include "layers/cortes.h"

namespace vion::curvas {
class EnLaPasada;
}
namespace vion::pasada {
class LecturaChica;
}
namespace vion::config {
struct Lecturas;
}
namespace cv {
class VideoCapture;
}

namespace vion::rushscan {

// The draft analysis mode: VION_BORRADOR is "1" when the engine loads.
extern const bool _BORRADOR;

// --- The single-read context ------------------------------------------------------------------------------------

// Filled by the detection phase before its pool opens and cleared after the curves stage; `curvas` is filled by
// the pool's workers (one key each) and by the restoring of a paused run, always under `mutex`.
struct ContextoPasada {
    std::optional<double> paso;       // the curve grid step; none or 0: no curve during the read
    std::optional<Ruta> proxies;      // folder of the viewer copies
    std::optional<Ruta> personas;     // this run's temporary views folder
    std::map<std::string, int> hilos;  // path text -> decoder threads of that clip's single read
    std::map<std::string, std::shared_ptr<curvas::EnLaPasada>> curvas;
    std::mutex mutex;
};
ContextoPasada& _EN_LA_PASADA();
void poner_curva_pasada(const std::string& vp_str, std::shared_ptr<curvas::EnLaPasada> c);
std::shared_ptr<curvas::EnLaPasada> curva_pasada(const std::string& vp_str);
// The settings as one reader sees them (taken under the lock).
struct AjustesPasada {
    std::optional<double> paso;
    std::optional<Ruta> proxies;
    std::optional<Ruta> personas;
    std::optional<int> hilos;
};
AjustesPasada ajustes_pasada(const std::string& vp_str);
// Outside the phase: no step, no curves, no proxies, no views folder; `hilos` keeps its value.
void _limpiar_pasada();

// --- The read pass ------------------------------------------------------------------------------------------

// VION_ESCENAS_UMBRAL as a number, 45.0 when unset; std::invalid_argument for a value that is not a number.
double _umbral_escenas();
// The destination of the clip's viewer copy made by its single read, or none.
std::optional<Ruta> _proxy_de_la_pasada(const Ruta& video_path, const Valor& meta);
// The turn that shows a detector frame upright: (R + video_rotation + 180) floor-mod 360 - 180, with R the
// container flag when the frame lies on its side against the metadata, else 0.
int _girar_vista(int rot_flag, int video_rotation, bool acostado);

// The reader of one pass: the single read, or the detector's stream over OpenCV.
class LectorPasada {
public:
    explicit LectorPasada(std::unique_ptr<pasada::LecturaChica> unica);
    LectorPasada(const std::string& ruta, double fps);  // OpenCV; std::runtime_error when it does not open
    ~LectorPasada();
    LectorPasada(const LectorPasada&) = delete;
    LectorPasada& operator=(const LectorPasada&) = delete;

    cortes::Leido leer();
    std::int64_t frame_number() const;
    double position_ms() const;
    double fps() const { return fps_; }
    // The single read, or null on OpenCV (which has no `incompleta`, `hw`, `proxy`, `terminar_proxy`).
    pasada::LecturaChica* unica() const { return unica_.get(); }

private:
    std::unique_ptr<pasada::LecturaChica> unica_;
    std::unique_ptr<cv::VideoCapture> cap_;
    std::int64_t n_ = 0;
    double fps_ = 25.0;
};

struct Pasada {
    std::unique_ptr<LectorPasada> lector;
    std::shared_ptr<curvas::EnLaPasada> curva;  // the curve tap, or null
    std::vector<cortes::Escena> escenas;
    std::shared_ptr<SerieCalidad> serie;        // or null
    bool cortada = false;                       // stopped before the end because `seguir` said so
};
// The voice per second of a clip measured in the background, looked at without waiting: nothing while it is still
// being measured, then the series (none when the measurement failed).
using VozLista = std::function<std::optional<std::optional<std::vector<double>>>()>;
// The people views of a clip that the stage will surely measure (EnLaPasada::adelantar), decided as the read goes:
// all of them, unless the clip's voice is measured and may thin a probable speech.
std::function<bool(std::int64_t)> _vistas_seguras(const VozLista& voz, double paso);
// One read of the clip feeding the detector, the curve, the quality series and the live view. `hw`: none, the
// single read decides. Fails when the fallback reader cannot be opened or the detector fails. `voz`: the clip's
// voice measured in the background (empty when none is: its people views are never thinned). `seguir`, asked
// before each frame: false stops the read there (`cortada`); nothing it made is of use then. `capturas`: whole
// frames the single read hands over as it decodes them.
Pasada _detectar_escenas(const Ruta& video_path, const Valor& meta, std::optional<bool> hw, bool unica,
                         const VozLista& voz = {}, const std::function<bool()>& seguir = {},
                         std::shared_ptr<pasada::Capturas> capturas = nullptr);

// --- The per-video worker -----------------------------------------------------------------------------------

struct Deteccion {
    std::string vp_str;
    Valor scenes;  // list of scene records
    Valor meta;    // footage metadata
};
// Metadata, orientation, one read with the scene detector, the hand-offs and the scene list of one video.
// Failures of orientation, size and tags reach the caller; later ones give the fallback scene.
Deteccion detect_scenes_and_metadata(const Ruta& video_path);

// --- Memory cap of the detection pool ------------------------------------------------------------------------

// GB one video's read takes: 0.5 + 0.075 x megapixels.
double gb_por_video(double megapixeles);
// The largest megapixels of the first video of each parent folder of `videos` (header reads; unreadable skipped).
double _megapixeles_mayores(const std::vector<Ruta>& videos);
// How many videos may be detected at once on this machine.
int _tope_por_memoria(const std::vector<Ruta>& videos);
int _tope_por_memoria(const std::vector<Ruta>& videos, const config::Lecturas& lecturas);

// --- Background voice measurement ------------------------------------------------------------------------------

// Waits for the voice per second of a clip (1 or 0 per second), none when the measurement failed.
using EsperaVoz = std::function<std::optional<std::vector<double>>()>;
// The measurement started in the background, or an empty function when it is not wanted; `lista`, when given,
// receives the way to look at it without waiting (empty along with the result).
EsperaVoz _voz_de_fondo(const Ruta& video_path, const Valor& meta, VozLista* lista = nullptr);
// The measuring routine behind it (tests put a stand-in).
using MedirVoz = std::function<std::optional<std::vector<double>>(const std::string& ruta, double duracion)>;
void _poner_medir_voz(MedirVoz f);

// --- Paused single-read state ----------------------------------------------------------------------------------

inline constexpr const char* CARPETA_PASADA = "pasada_parcial";
inline constexpr std::uint64_t LIBRE_VISTAS = 2000000000ULL;
// SHA-1 of the key's UTF-8 text, 40 lowercase digits.
std::string _pasada_hash(const std::string& vp_str);
Ruta _pasada_ruta(const Ruta& output_dir, const std::string& vp_str);
void _pasada_guardar(const Ruta& output_dir, const std::string& vp_str);
void _pasada_cargar(const Ruta& output_dir, const std::string& vp_str);
void _pasada_vistas(const Ruta& output_dir, const std::vector<std::string>& vp_strs, const Ruta& vistas);
void _pasada_borrar(const Ruta& output_dir, bool vistas = true, bool medido = true);
// Free bytes of a disk (tests put a stand-in).
void _poner_espacio_libre(std::function<std::uint64_t(const Ruta&)> f);

// --- Hooks of the detection phase ----------------------------------------------------------------------------

inline constexpr double MESA_CADA = 2.0;

// Run state of the detection phase, owned by the phase and read and changed by its hooks on its thread.
struct Fase1 {
    Ruta output_dir;
    std::vector<Ruta> new_videos;
    std::map<std::string, std::int64_t> idx;  // path text -> position in the review table's `archivos`
    double _previo = 0.0;                     // share of the run's videos that need no detection
    std::int64_t p1_done = 0;
    Valor scene_map = Valor::mapa();
    Valor meta_map = Valor::mapa();
    Valor cache_escenas = Valor::mapa();  // the map registered with the pause handler
    Valor recetas = Valor::mapa();
    bool con_mesa = false;
    double ultima_mesa = 0.0;
    std::map<std::size_t, Ruta> futs;  // submitted task -> video
    // The detection front: the videos being read with their estimated fractions; a finished reading.
    std::function<std::vector<std::pair<Ruta, double>>(double ahora)> en_curso;
    std::function<void(const Ruta& v, double ahora)> termino;
    // The background people stage's `clip` (empty: no stage): (frames queued, frames in the view).
    std::function<std::pair<int, int>(const std::string& sub, const std::optional<std::vector<double>>& voz,
                                      std::optional<double> paso)>
        personas_clip;
    // Publishes the review table; the time of the attempt.
    std::function<double(const Ruta& output_dir)> publicar_mesa;
};
// One finished detection: its id in `futs` and its result (a failure comes out when it is taken).
struct Terminada {
    std::size_t id = 0;
    std::future<Deteccion> fut;
};
void vivos(Fase1& f);
void un_video(Fase1& f, Terminada& t);

// --- Hooks of the quality phase ---------------------------------------------------------------------------------

struct Fase2 {
    std::int64_t total = 0;        // number of scene tasks of this run
    std::int64_t done = 0;         // finished tasks; the phase adds 1 before each _avance_escena
    double _previo_q = 0.0;        // share of the stage done before a pause
    const std::map<std::string, std::string>* camaras = nullptr;  // the run's camera map
    Valor meta_map = Valor::mapa();
    std::map<std::string, std::int64_t> _por_cam;
    std::map<std::string, std::int64_t> _hecho_cam;
};
// The camera of a video: its identifier in the camera map, else the name of its folder.
std::string _cam(const std::map<std::string, std::string>* camaras, const std::string& vp);
// Counts the tasks of each camera (`_por_cam`) from the video paths of the tasks.
void contar_por_cam(Fase2& f, const std::vector<std::string>& vps);
void _avance_escena(Fase2& f, const std::string& vp);
// The shown width over height of a clip's metadata, 4 decimals; none for missing or empty metadata or a zero size.
std::optional<double> _aspecto(const Valor& meta);

}  // namespace vion::rushscan

// ===============================================================================================================
// The analyzer's run: the footage analysis record, the entry and its options, the run recipes, the scene cache
// and partial quality, the pause handler and rescan backups, photos, clocks, sessions and the summary.
// ===============================================================================================================
#include <ctime>
#include <memory>

namespace vion::rushscan {

inline constexpr const char* ARCHIVO_CACHE_ESCENAS = "escenas_cache.json";
inline constexpr const char* ARCHIVO_CALIDAD_PARCIAL = "calidad_parcial.json";
inline constexpr const char* CARPETA_RESPALDO = "respaldo";
inline constexpr int RESPALDOS_A_GUARDAR = 5;
inline constexpr int CADA_CUANTO_GUARDAR = 10;

// --- File signatures --------------------------------------------------------------------------------------------

// A file time as seconds since the epoch, the way Python's stat gives it.
double segundos_de(const struct timespec& t);
// {mtime (3 decimals), size}, or an empty map when the file cannot be examined.
Valor _sello(const Ruta& path);
// The modification time, not rounded; none when the file cannot be examined.
std::optional<double> _mtime(const Ruta& path);

// --- The footage analysis record --------------------------------------------------------------------------------

// Python's datetime.isoformat() of a UTC instant in microseconds: "2026-12-18T11:22:33.123456+00:00", without
// the fraction when it is zero.
std::string iso_utc(std::int64_t epoch_us);
// `analyzed_at` for an entry built now.
std::string _analyzed_at();

// The partial quality map: (video key, scene index) -> quality record, in insertion order.
class MapaCalidad {
public:
    using Clave = std::pair<std::string, std::int64_t>;
    // Sets a record; an existing key keeps its place.
    void poner(const Clave& k, Valor v);
    const Valor* buscar(const Clave& k) const;
    bool contiene(const Clave& k) const { return buscar(k) != nullptr; }
    std::size_t size() const { return orden_.size(); }
    bool empty() const { return orden_.empty(); }
    const std::vector<std::pair<Clave, Valor>>& entradas() const { return orden_; }
    // Keeps only the videos `quedan` says yes to.
    void filtrar(const std::function<bool(const std::string&)>& quedan);

private:
    std::vector<std::pair<Clave, Valor>> orden_;
    std::map<Clave, std::size_t> indice_;
};

// What the entry of one video is built from, besides its scenes and metadata.
struct ContextoEntrada {
    const MapaCalidad* calidad = nullptr;               // the run's quality map
    const Valor* reacciones = nullptr;                  // video key -> reaction list (map), when measured
    const std::map<std::string, std::string>* camaras = nullptr;  // camera map
    const Desfases* desfases = nullptr;                 // manual offsets by camera
    std::optional<std::string> assume_tz;
    Valor recetas;        // the run's recipe hashes
    Valor cache_escenas;  // the scene cache (its `receta` decides the `lectura` stamp)
};
// The footage entry of video `v` from its detector scenes and metadata (reads the file's status, the clip's
// start time and its metadata hour).
Valor _entrada_video(const std::string& v, const Valor& escenas, const Valor& metadata, const ContextoEntrada& c);
// The photo entry of `p` from its measured scene and metadata.
Valor _entrada_foto(const std::string& p, const Valor& escena, const Valor& metadata,
                    const std::map<std::string, std::string>& camaras, const Valor& recetas);

// --- Run recipes ------------------------------------------------------------------------------------------------

// The engine name recorded for a recogniser code ("fw": the back end serving it here; "mlx": a fixed name).
std::string nombre_motor(std::string_view codigo);
// The three recipe records of this run ({audio, transcripcion, lectura}, in that order), before hashing.
Valor _recetas_crudas(const Ruta& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas);
// {audio, transcripcion, lectura} -> 12-digit hashes; new recipes are recorded in sellos.json.
Valor _recetas(const Ruta& output_dir, const std::string& modelo, const std::vector<std::string>& idiomas);

// --- Scene cache and partial quality ----------------------------------------------------------------------------

Valor _cache_escenas_leer(const Ruta& output_dir);
// Writes the cache through _flush_json; an empty cache writes nothing.
void _cache_escenas_guardar(const Ruta& output_dir, const Valor& cache);
bool _cache_escenas_sirve(const Valor& entrada, const Ruta& path);
// Writes calidad_parcial.json (one line); an empty map writes nothing.
void _calidad_parcial_guardar(const Ruta& output_dir, const MapaCalidad& calidad);
MapaCalidad _calidad_parcial_leer(const Ruta& output_dir);

// --- Pause handler and rescan backups ---------------------------------------------------------------------------

// The live records the pause handler writes. The analyzer's thread holds `mutex` while it changes one of them
// (an entry is built aside, then stored) and `_flush_json` holds it while it serialises one; never across a
// pool wait, a child program or another module's call. `fin_main` is set once the analyzer has returned: from
// then on later steps own the records and a pause writes none of them.
struct EstadoPausa {
    std::recursive_mutex mutex;
    std::optional<Valor> footage_analysis;
    std::optional<Valor> transcripts;
    std::optional<Ruta> output_dir;
    std::optional<Valor> cache_escenas;
    std::shared_ptr<MapaCalidad> calidad;
    bool fin_main = false;
};
EstadoPausa& _save_state();
std::unique_lock<std::recursive_mutex> bloquear_registros();
// Empties the pause record (a new run in the same process, tests).
void _olvidar_estado();

// The pause action (run on the signal thread): writes the live records, reports, deletes the temporary views,
// ends the job with fin_por_senal and the process with its code. A failing write ends the job as that failure
// would end it on the main thread (fin_por_fallo: catalogued error, job state "error", fin "error", exit 1).
[[noreturn]] void _save_current(int senal);
// What the pause action writes and reports, without the ending (also used by tests).
void _guardar_pausa();
// Backups of the earlier records into `respaldo` before a rescan; the backup paths made, in order.
std::vector<Ruta> respaldar_cache(const Ruta& output_dir);

// --- Entry and options ------------------------------------------------------------------------------------------

struct Opciones {
    std::vector<std::string> folders;
    std::optional<std::string> output_dir;
    std::optional<std::string> idiomas;
    bool no_transcribe = false;
    std::string model = "base";
    bool force_rescan = false;
    std::optional<std::vector<double>> cam_offsets;
    std::optional<std::string> assume_tz;
    std::optional<std::string> calibration;
    bool verbose_timestamps = false;
    bool no_auto_sync = false;
    std::optional<std::string> manifest;
};
// The options of `argv` (program name first). -h/--help: usage and help on standard output, exit request 0;
// a bad command line: usage and an error line on standard error, exit request 2.
Opciones leer_opciones(const std::vector<std::string>& argv);
std::string _uso(const std::string& programa);

// The state of one run, shared by the steps of `_main`.
struct Corrida {
    Opciones opciones;
    std::optional<Valor> _days_manifest;
    std::vector<Ruta> folder_paths;
    Ruta output_dir;
    std::vector<std::string> _idiomas;
    std::map<std::string, std::string> camera_id_map;
    Desfases cam_offsets_dict;
    Ruta analysis_path, transcripts_path;
    Valor footage_analysis = Valor::mapa();
    Valor transcripts = Valor::mapa();
    int cpu_info = 4;
    std::vector<Ruta> videos, images;  // the inventory
    Valor recetas;
};

// Stand-ins for steps of the run (tests, later stages). Empty slots run the module's own: the video branch
// `_escenas_y_calidad` (after the inventory and the recipes), analyze_photo, the transcription step
// `_transcribir`, esperar_personas and the temporary views deleted by curvas::borrar_temporales.
struct Fases {
    std::function<void(Corrida&)> escenas_y_calidad;
    std::function<std::pair<Valor, Valor>(const Ruta&)> medir_foto;
    std::function<void(Corrida&)> transcribir;
    std::function<void(bool abandonar)> esperar_personas;
    std::function<void()> borrar_temporales;
};
Fases& fases();

// Setup (options to the installed pause handler); the run state for the later steps.
Corrida _preparar(const std::vector<std::string>& argv);
// Photos, calibration, the clock step, transcription, sessions and the summary.
void _fotos(Corrida& c);
void _calibrar_y_sincronizar(Corrida& c);
void _resumen(Corrida& c);
void _main(const std::vector<std::string>& argv);

}  // namespace vion::rushscan

// ===============================================================================================================
// The live workbench of the analysis, the curves stage, the background people stage and the reaction and
// quality phases with the closing of the new videos' entries.
// ===============================================================================================================
#include <condition_variable>

namespace vion::curvas {
class Curva;
class PersonasDeFondo;
}  // namespace vion::curvas

namespace vion::rushscan {

// --- Live workbench ---------------------------------------------------------------------------------------------

inline constexpr double COLA_CADA = 0.3;
inline constexpr const char* COLA_META = "cola_meta.json";
inline constexpr const char* ARCHIVO_PROVISORIOS = "provisorios.json";

// {duration_seconds, recording_start_time, mtime} from the container header alone; null when the file cannot be
// read or its duration is not above 0. Safe from several threads.
Valor metadatos_rapidos(const Ruta& vp);

// The videos being detected now and how far each one probably is.
class FrenteEscenas {
public:
    // `dur`: path text -> duration in seconds (none or 0: unknown).
    FrenteEscenas(std::vector<Ruta> orden, std::size_t n, std::map<std::string, std::optional<double>> dur,
                  double ahora);
    double pct(const Ruta& v, double ahora) const;
    void termino(const Ruta& v, double ahora);
    std::vector<std::pair<Ruta, double>> en_curso(double ahora) const;
    // The time constant of a video's estimate (checks).
    double tau(const Ruta& v) const;

    std::vector<Ruta> orden;
    std::map<std::string, std::optional<double>> dur;
    std::size_t sig = 0;
    std::vector<std::pair<double, double>> medidos;
    std::vector<std::pair<Ruta, double>> inicio;  // in start order
};

// --- Curves stage -----------------------------------------------------------------------------------------------

// The curves of the run's videos and their provisional pieces on the workbench; the videos in the stage's order.
std::vector<std::string> _etapa_curvas(const Ruta& output_dir, const Valor& footage_analysis, const Valor& scene_map,
                                       const Valor& meta_map);
// The reasons line of the pass curves, {'sirve': 12, 'paso': 1}.
std::string _cuenta_razones(const std::vector<std::pair<std::string, std::int64_t>>& cuentas);

// --- Background people stage ------------------------------------------------------------------------------------

// The people stage of the run and its thread. The thread is detached; its end is told through `hecho`.
struct HiloPersonas {
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
};
struct RegistroPersonas {
    std::shared_ptr<curvas::PersonasDeFondo> fondo;
    std::shared_ptr<HiloPersonas> hilo;
};
RegistroPersonas& _PERSONAS();
void _personas_de_fondo(const Ruta& output_dir, const std::vector<std::string>& vids);
void _etapa_personas(const Ruta& output_dir, const std::shared_ptr<curvas::PersonasDeFondo>& fondo,
                     const std::vector<std::string>& vids);
void _vistas_guardadas(const Ruta& output_dir, const std::vector<std::string>& vids, curvas::PersonasDeFondo& fondo);

// --- Reaction and quality phases --------------------------------------------------------------------------------

// What scene detection leaves for the later phases.
struct TrasDeteccion {
    Valor scene_map = Valor::mapa();  // path text -> detector scenes, in detection order
    Valor meta_map = Valor::mapa();   // path text -> footage metadata
    Valor cache_escenas = Valor::mapa();
    std::int64_t reusados = 0;        // videos whose entries came from the record
};
// PHASE 1.5, PHASE 2, the entries of the new videos and the closing (nothing for an empty scene map).
void _fases_calidad(Corrida& c, TrasDeteccion& t);
// The scene detection phase, filled by its own module; empty: no video is detected and the record's entries stay.
std::function<TrasDeteccion(Corrida&)>& _fase_escenas();
// The analyzer's video branch after the inventory: detection, the curves stage, the people stage, reactions and
// quality (the `escenas_y_calidad` step).
void _escenas_y_calidad(Corrida& c);
// The progress line of the quality phase after `done` of `total` tasks, or none between report steps.
std::optional<std::string> _linea_calidad(std::int64_t done, std::int64_t total);
// The scene measurer of the quality pool (tests put a stand-in; empty puts analyze_one_scene back).
void _poner_medir_escena(std::function<ResultadoTarea(const TareaEscena&)> f);

}  // namespace vion::rushscan

// ===============================================================================================================
// The transcription step: the workers (each thread loads its own model at its first task), `transcribe_audio`
// with the correction of the detected language against the declared ones, the entries of `transcripts.json`,
// the step itself and its live-view helpers.
// ===============================================================================================================
#include "speech/transcriptor.h"

namespace vion::rushscan {


// How many stretches the speech engine decides the language on.
inline constexpr int TRAMOS_PARA_DETECTAR_IDIOMA = 4;

// Where the log lines go (the analyzer passes its locked print); standard output when empty.
using Imprimir = std::function<void(std::string_view linea)>;

// The worker thread's model and declared languages: loads the model with transcriptor::cargar(model_name, 0) and
// keeps both for the thread's life. A failure to load reaches the caller.
void _init_whisper_worker(const std::string& model_name, const std::optional<std::vector<std::string>>& idiomas = {},
                          Imprimir imprimir = {});

// What a task gives back: the path text, the transcript (or failure) result, and whether the video counts as
// transcribed: always after a success, after a failure only when it is definite (no audio stream, no model for the
// language), so that any other failure is tried again by the next run.
struct Transcrito {
    std::string vp_str;
    herramientas::Valor resultado;
    bool marcar = true;
};

// The task of one video on a worker thread set up by _init_whisper_worker (std::logic_error otherwise).
Transcrito _transcribe_worker_fn(const std::string& vp_str);

// The task of the step's pool: the thread's model is made at its first task (_init_whisper_worker), then the
// video is transcribed with it.
Transcrito _transcribir_en_hilo(const std::string& vp_str, const std::string& model_name,
                                const std::vector<std::string>& idiomas, const Imprimir& imprimir);
// The step's task (tests put a stand-in; empty puts _transcribir_en_hilo back).
std::function<Transcrito(const std::string& vp_str)>& _tarea_transcripcion();

// One file's transcript: {language, language_probability, idioma_corregido, full_text, segments}, or on any
// failure {language "unknown", full_text "", segments [], error}. `definitivo`, when given, tells whether a failure
// is definite. Never throws for a failure of the file or the engine.
herramientas::Valor transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo& model,
                                     const std::vector<std::string>& idiomas = {}, const Imprimir& imprimir = {},
                                     bool* definitivo = nullptr);

// The record entry of a video: {filename, path} followed by the result's keys.
herramientas::Valor entrada_transcripcion(const std::string& vp_str, const herramientas::Valor& resultado);


// Pieces of the analyzer's transcription step.
// The videos (path strings, in order) still to transcribe: those whose footage entry has no true `transcribed`,
// and those marked transcribed (not for low quality) whose transcript entry is missing, so that a lost
// transcripts record never drops their speech for good.
std::vector<std::string> videos_por_transcribir(const std::vector<std::string>& videos, const herramientas::Valor& fa,
                                                const herramientas::Valor& transcripts);
// Worker threads of the step: the Apple-GPU engine's own count, else max(1, min(a / 3, b)) with a the workers of
// the machine and b those that fit at 2 GB each.
int trabajadores_transcripcion(int a, int b);
int trabajadores_transcripcion();
// The share of the stage earlier runs already did: skipped / max(1, videos).
double previo_transcripcion(std::size_t saltados, std::size_t videos);
// "  [  1/6]  16.7%  Done: C0001.MP4" and "  [  1/6]  16.7%  ERROR: C0001.MP4: <error>".
std::string linea_hecho(std::size_t hecho, std::size_t total, const std::string& archivo);
std::string linea_error(std::size_t hecho, std::size_t total, const std::string& archivo, const std::string& error);

// Live view during transcription: the longest phrase of a transcript (its first 140 characters) and one frame
// from the middle of the video (empty when it cannot be read).
std::string _frase_para_vista(const herramientas::Valor& t);
cv::Mat _cuadro_medio(const std::filesystem::path& vp);

// Step 5 of the run ("STEP 2"): marks the videos unusable throughout, transcribes the others not yet transcribed
// on a pool of worker threads and saves both records after every finished video; the skipped and cached branches.
void _transcribir(Corrida& c);

}  // namespace vion::rushscan

namespace vion::rushscan::detail {

// A debug-level line of the run log (standard error).
void depurar(std::string_view texto);

// Python's str.strip(): white space in the Unicode sense at both ends.
std::string recortar(std::string_view s);

// The number of characters (code points) of a UTF-8 text.
size_t caracteres(std::string_view s);

// `s` padded with blanks to `ancho` characters, on the right (izquierda) or on the left.
std::string a_la_izquierda(std::string_view s, size_t ancho);
std::string a_la_derecha(std::string_view s, size_t ancho);

// Sets recording_start_time = recording_start_time_raw - the camera's offset (0.0 without one; an entry without
// camera_id is "cam_0") and time_offset_applied on every entry with a raw time. `solo_cambios`: only where the
// applied offset differs (a missing one counts as 0.0). The number of entries changed.
std::int64_t reaplicar_desfases(herramientas::Valor& footage_analysis, const std::map<std::string, double>& desfases,
                                bool solo_cambios);

}  // namespace vion::rushscan::detail
