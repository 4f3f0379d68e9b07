// Scene quality and orientation: scene and photo measures, the quality series of the read pass, the scene
// worker, the person detector, clip orientation and the camera vote.
#pragma once

#include <atomic>
#include <memory>

#include <opencv2/core/mat.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "core/npz.h"
#include "core/plataforma.h"
#include "layers/detector.h"
#include "analysis/highlight.h"
#include "analysis/rushscan/tiempos.h"

namespace vion::pasada {
class Capturas;
}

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
// Makes sure this thread can count faces, so that a missing or broken cascade fails before any measure: nothing to
// load when our own search runs the stock cascade, else this thread's classifier (std::runtime_error as above).
void preparar_caras();
// Face boxes (x, y, w, h) on an 8-bit grey image: scale 1.1, 3 neighbours, 15 x 15 at least. OpenCV's answer,
// found by our own search (cascada_caras.h) when the stock cascade is one it runs, else by this thread's classifier.
std::vector<cv::Rect> caras_sin_confirmar(const cv::Mat& gris);
// The second, separately trained frontal cascade (OpenCV's "alt" one), which confirms the first one's hits.
Ruta ruta_cascada_confirmacion();
// The size a hit is enlarged to for the second cascade, and the neighbours that cascade asks for.
inline constexpr double ALTO_CONFIRMACION = 48.0;
inline constexpr int VECINOS_CONFIRMACION = 2;
// Whether the second cascade finds a face of about the hit's size centred inside it (true when that cascade cannot
// be loaded: the hits then count as before). Leaves, textures and turned pictures fool one cascade at times, seldom
// both at the same place.
bool cara_confirmada(const cv::Mat& gris, const cv::Rect& cara);
// The faces that hold up: the first cascade's boxes (as above) that the second one confirms.
std::vector<cv::Rect> detectar_caras(const cv::Mat& gris);

// The people of an 8-bit RGB picture as the speaker check and the people curve read them: the detector's boxes
// and, when the detector is the built-in whole-body one (which sees no one in a close-up), a person box grown from
// each confirmed face that no box already holds (head and shoulders: three faces wide, from half a face above it
// to four below, within the picture), at PERSONA_DE_CARA. The orientation vote reads the detector alone.
inline constexpr float PERSONA_DE_CARA = 0.8f;
// Faces are looked for on the picture shrunk to this long side at most, as faces are counted (a face under 15 px
// there is no close-up, and at twice that size the turned pictures of buildings show faces both cascades agree on).
inline constexpr int LADO_CARAS_PERSONAS = 320;
detector::Detecciones personas_en(detector::Detector& det, const cv::Mat& rgb, std::optional<double> umbral);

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
    // The read is over: the frames kept for the next frames' motion go (they would stay with every clip's series
    // until the quality stage).
    void cerrar();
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

// Lists the scenes of a clip that its quality series cannot stand for (their frames are read, one ffmpeg decode
// each), once its scenes are known.
void adelantar_escenas(const std::string& vp_str, const Valor& escenas);
// Reads the listed scenes' frames on a thread of their own, one scene at a time, while the stages before the quality
// stage run: that stage then finds them read (and reads itself a scene not yet started). Called once the read
// pass is over: the decodes would otherwise add their memory to the pass's peak.
void leer_escenas_adelantadas();
// Drops what was read ahead and not taken (a scene the stage skipped), once the scene being read is done.
void olvidar_escenas_adelantadas();
// Waits until every scene handed over was read ahead (checks).
void _esperar_escenas_adelantadas();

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
// A frame's turn when people stand sideways in it by a wide margin over upright (and reach the least score); 0
// otherwise.
int _decidir_claro(const Puntajes& sc);
// The turn of a clip whose container carries no rotation, from the scores of the frames looked at: the turn that
// two frames or more give by `_decidir_claro`, no frame giving another, and the frames' sums by the same margin.
int _decidir_sin_marca(const std::vector<Puntajes>& cuadros);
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
