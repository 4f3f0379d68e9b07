// curvas: the clip curves. Every clip measured once on a fixed time grid (sharpness, exposure, brightness,
// short and long pair shifts, motion and zoom), kept in the project's `curvas.npz`, and shot-window profiles
// made from those curves without reading the video again.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/herramientas.h"
#include "core/pool.h"
#include "core/proyecto.h"
#include "core/npz.h"

namespace vion::curvas {

using herramientas::Valor;
using Indices = std::vector<std::int64_t>;

// ---------------------------------------------------------------------------------------------------------------
// Module constants

inline constexpr int VERSION = 2;
inline constexpr std::array<int, 2> VERSIONES = {1, 2};
inline constexpr double PASO = 0.1;

// Precision name -> time step of the curve grid in seconds (a project's `precision` names one).
using proyecto::PASOS;
using proyecto::paso;

inline constexpr int LAG = 4;
inline constexpr int TANDA = 20;
inline constexpr std::array<std::string_view, 5> POR_MUESTRA = {"sharp", "quemado", "aplastado", "exposure",
                                                                "bright"};
inline constexpr std::array<std::string_view, 2> ENTRE_1 = {"dx1", "dy1"};
inline constexpr std::array<std::string_view, 4> ENTRE_LAG = {"dx4", "dy4", "motion4", "zoom4"};
// The eleven measures of an accumulator, in record order.
inline constexpr std::array<std::string_view, 11> MEDIDAS = {"sharp", "quemado", "aplastado", "exposure", "bright",
                                                             "dx1",   "dy1",     "dx4",       "dy4",      "motion4",
                                                             "zoom4"};
inline constexpr int TANDAS_TRAMO = 8;
// The fields every stored record must hold ("zoom4" is not among them: version 1 records lack it).
inline constexpr std::array<std::string_view, 15> CAMPOS = {
    "idx",  "version",   "clave",    "paso", "fps", "sharp", "quemado", "aplastado",
    "exposure", "bright", "dx1",     "dy1",  "dx4", "dy4",   "motion4"};
inline constexpr int CADA = 25;
inline constexpr int PROCESOS_PERSONAS = 2;
inline constexpr int PROCESOS_PERSONAS_SOLA = 4;
inline constexpr int FOCO_ALTO = 128;
inline constexpr int FOCO_MIN_ALTO = 96;
inline constexpr int FOCO_MIN_MUESTRAS = 10;
inline constexpr int FOCO_PROCESOS = 3;
inline constexpr int FOCO_HILOS = 4;
inline constexpr int FOCO_MARGEN = 8;
inline constexpr std::array<std::pair<std::string_view, int>, 8> BITS_LUMA = {{{"yuv420p", 8},
                                                                               {"yuvj420p", 8},
                                                                               {"yuv422p", 8},
                                                                               {"yuvj422p", 8},
                                                                               {"yuv444p", 8},
                                                                               {"yuvj444p", 8},
                                                                               {"yuv420p10le", 10},
                                                                               {"yuv422p10le", 10}}};
inline constexpr int FOCO_ENTERA_LADO = 480;
inline constexpr double FOCO_ENTERA_MIN = 0.3;
// Detection frames per task of the background people stage.
inline constexpr int LOTE_PERSONAS = 8;

// Limited-range to full-range luma: entry v = (v - 16) x 255 / 219 + 0.5, clipped to 0..255 and truncated.
std::array<std::uint8_t, 256> lut_rango();

// The people-view setting of the calling thread: none, or (view folder, grid points per second). Each pool
// worker gets the driver's through the initialiser; the people views themselves are written by the people
// stage's module.
struct Vista {
    std::string carpeta;
    int cada = 1;
};
std::optional<Vista>& VISTA();

// ---------------------------------------------------------------------------------------------------------------
// The curve record: named arrays in record order (scalars are 0-d arrays), exactly what the store keeps.

class Curva {
public:
    using Campo = std::pair<std::string, npz::Arreglo>;

    const std::vector<Campo>& campos() const { return campos_; }
    bool tiene(std::string_view nombre) const { return buscar(nombre) != nullptr; }
    const npz::Arreglo* buscar(std::string_view nombre) const;
    // The field; std::out_of_range when missing.
    const npz::Arreglo& operator[](std::string_view nombre) const;
    // Sets a field; an existing one keeps its place.
    void poner(std::string_view nombre, npz::Arreglo a);
    bool quitar(std::string_view nombre);
    std::size_t size() const { return campos_.size(); }

    // Converting reads.
    std::vector<double> reales(std::string_view nombre) const { return (*this)[nombre].como_f64(); }
    std::int64_t entero(std::string_view nombre) const { return (*this)[nombre].i64(); }
    double real(std::string_view nombre) const { return (*this)[nombre].f64(); }
    std::string texto(std::string_view nombre) const { return (*this)[nombre].texto(); }
    int version() const { return static_cast<int>(entero("version")); }
    std::string clave() const { return texto("clave"); }

    bool operator==(const Curva& o) const { return campos_ == o.campos_; }

private:
    std::vector<Campo> campos_;
};

using CurvaO = std::optional<Curva>;

// ---------------------------------------------------------------------------------------------------------------
// Grid, accumulator and zoom

// Frame index of grid point k: (k x paso) x fps rounded to the nearest integer, ties to even.
std::int64_t indice_rejilla(std::int64_t k, double paso, double fps);
// The grid of a clip of `total` frames.
Indices rejilla(double paso, double fps, std::int64_t total);

// The per-sample measure accumulator of one measured stretch.
class Medidas {
public:
    using Listas = std::array<std::vector<double>, MEDIDAS.size()>;

    explicit Medidas(const std::vector<cv::Mat>& cola = {});

    // Adds the thumbnail of the next grid point.
    void agregar(const cv::Mat& g);

    Listas m;                // one list per name of MEDIDAS
    std::vector<cv::Mat> cola;  // the last thumbnails, at most LAG, oldest first
    std::int64_t n = 0;      // thumbnails seen, the carried tail included
};

// Position of a measure name in MEDIDAS; std::out_of_range for another name.
std::size_t medida(std::string_view nombre);

// Signed log scale from a to b (8-bit grey images of one size); 0.0 when there is nothing to track.
double zoomlog(const cv::Mat& a, const cv::Mat& b);
// The record with "zoomlog4" = |zoom4| added after its fields; unchanged when it has no "zoom4".
Curva con_zoomlog(const Curva& c);

// ---------------------------------------------------------------------------------------------------------------
// Measuring a clip in batches

// The measures of one span [desde, hasta) of a clip's grid.
struct Parte {
    Medidas::Listas m;
    std::int64_t hechos = 0;
    bool cortado = false;
    std::vector<cv::Mat> entrada;
    std::vector<cv::Mat> salida;
    std::optional<bool> vt;  // the file's hardware-decoder state after the span (spans only)
};

// Grid indices of a clip and the frame rate used; (empty, 30.0) when the file does not open.
std::pair<Indices, double> _indices(const std::string& video_file, double paso);
std::pair<Indices, double> _indices(const std::string& video_file, double paso, double* orientacion);
Parte _medir_tandas(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                    std::int64_t hasta);
Parte _medir_tandas_con(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                        std::int64_t hasta, cv::VideoCapture& cap);
CurvaO _curva(const std::string& video_file, double paso, double fps, const Indices& idx,
              const std::vector<Parte>& partes);
CurvaO medir_curva(const std::string& video_file, double paso = PASO);
// medir_curva with every error but a stop reported by _avisar_error and turned into none.
CurvaO _medir_seguro(const std::string& video_file, double paso = PASO);
void _avisar_error(const std::string& video_file, const std::exception& e);
double _duracion_s(const std::string& video_file);
// (every batch read without the hardware decoder, the state a whole read would end with).
std::pair<bool, std::optional<bool>> _vt_como_la_curva(const std::string& video_file, const Indices& idx,
                                                       double fps);

// A measure asked to stop (the driver's pool closing after a time-out or an error): raised at the next batch.
using Parado = pool::Parado;
// While set for the calling thread, every batch first checks the flag and raises Parado when it is on.
using pool::parar_con;

// ---------------------------------------------------------------------------------------------------------------
// Curve store

// The records of a project by curve hash, in store order; shared read-only once cached.
class Tabla {
public:
    const std::vector<std::pair<std::string, Curva>>& filas() const { return filas_; }
    const Curva* buscar(const std::string& h) const;
    void poner(const std::string& h, Curva c);  // replaces in place, or appends
    std::size_t size() const { return filas_.size(); }
    bool empty() const { return filas_.empty(); }

private:
    std::vector<std::pair<std::string, Curva>> filas_;
    std::unordered_map<std::string, std::size_t> pos_;
};
using TablaP = std::shared_ptr<const Tabla>;

struct Firma {
    std::int64_t mtime_ns = 0;
    std::int64_t tam = 0;
    bool operator==(const Firma&) const = default;
};

std::string _h(const std::string& clave);
std::string _ruta(const std::string& data_folder);
std::optional<Firma> _firma(const std::string& p);
bool _valida(const Curva& c);
npz::Entradas _leer_npz(const std::string& f);
TablaP _leer(const std::string& data_folder);
std::string _escribir(const std::string& data_folder, const Tabla& d);
std::string guardar_curva(const std::string& data_folder, const Curva& curva);
// PASOS of the record's "precision" ("normal" when absent); std::invalid_argument for another name.
double paso_de(const Valor& p);
double paso_carpeta(const std::string& data_folder);
CurvaO cargar_curva(const std::string& data_folder, const std::string& video_file,
                    std::optional<double> paso = PASO);
// Forgets the decoded containers and the migrated folders of this process.
void _olvidar_cache();

// ---------------------------------------------------------------------------------------------------------------
// Curves from the single read pass

class EnLaPasada {
public:
    EnLaPasada(const std::string& video_file, double paso, int rotacion, bool confiar = false,
               const std::optional<std::string>& personas = std::nullopt);
    ~EnLaPasada();
    EnLaPasada(const EnLaPasada&) = delete;
    EnLaPasada& operator=(const EnLaPasada&) = delete;

    // The next decoded frame in decode order, its position in ms, and (single read) its upright grey
    // thumbnail and its 640-px view; empty Mats stand for none. The grid frame's measures are taken on the read
    // pass's shared workers, one after the other, so that the read does not wait for them (its people view is
    // written at once).
    void cuadro(const cv::Mat& frame, double pos_msec, const cv::Mat& gris = cv::Mat(),
                const cv::Mat& vista = cv::Mat());
    // Whether the next frame's view would be used (a grid second's people view): the caller need not make it
    // otherwise.
    bool quiere_vista() const;
    // Waits until every grid frame handed over is measured (volcado and curva wait too).
    void esperar() const;
    npz::Entradas volcado() const;
    // None when the dump belongs to another curve version; std::out_of_range for a missing entry.
    static std::unique_ptr<EnLaPasada> de_volcado(const std::string& video_file, const npz::Entradas& z);
    CurvaO curva() const;

    std::string v;
    double paso = PASO;
    int rot = 0;
    // The clip's view folder for the people stage; views are written by that stage's module.
    std::optional<std::string> personas;
    int cada = 1;
    Indices idx;
    double fps = 30.0;
    Medidas med;
    std::int64_t sig = 0;
    std::int64_t n = 0;
    bool confiar = false;
    std::optional<std::vector<double>> voz;
    // Whether the people stage will surely measure the view of sample k: such a view is measured as soon as it is
    // written (`_adelantar_vista`). Unset: none is.
    std::function<bool(std::int64_t)> adelantar;
    bool ok = false;
    std::optional<bool> vt;

private:
    EnLaPasada() = default;
    struct Cola;
    std::shared_ptr<Cola> cola_;
};

// ---------------------------------------------------------------------------------------------------------------
// Measuring driver and long clips in spans

using AlMedir = std::function<void(const std::string& video, const Curva& curva)>;
using AlFaltar = std::function<void(int faltan)>;
// Single-read measurers by video path, in the caller's order.
using Ya = std::vector<std::pair<std::string, const EnLaPasada*>>;

struct OpcionesCurvas {
    std::optional<int> workers;  // none or 0: config::trabajadores_video()
    double paso = PASO;
    AlMedir al_medir;
    AlFaltar al_faltar;
    Ya ya;
    bool v2 = false;
    std::optional<std::string> vista;
};

// Makes sure every video has a stored curve for the step; returns the curves delivered by this call.
int ensure_curvas(const std::string& data_folder, const std::vector<std::string>& video_files,
                  const OpcionesCurvas& opciones = {});
bool _falta(const CurvaO& c, bool v2);
double limite_curvas(const std::vector<std::string>& video_files, int workers);
// Worker initialiser of the curve pool (and of the focus pool): the profile workers' one, then the decoder share
// and the people-view setting.
void _iniciar_proceso(const std::vector<std::pair<std::string, int>>& rotaciones, int lecturas,
                      const std::optional<Vista>& vista = std::nullopt);
bool _largo(const std::string& video_file, double paso);
// Where the missing curves are measured: the calling thread, one pool task per clip, or spans on the pool.
enum class Estrategia { proceso, pool, tramos };
Estrategia _estrategia(int n, const std::vector<std::string>& faltan, double paso);
// Grid points per span after the first: about three spans per worker over `tandas` batches, at least 8 batches.
std::int64_t _largo_tramo(std::int64_t tandas, int n);

// The thumbnails a span read again before its start differ from the end of the span before it.
class Distinto : public std::runtime_error {
public:
    Distinto() : std::runtime_error("las miniaturas del borde no coinciden") {}
};
// A wait for a pool result ran out of time; the pool's workers could not run (their initialiser failed).
using TiempoAgotado = pool::TiempoAgotado;
using PoolRoto = pool::PoolRoto;

Parte _tramo(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
             std::int64_t hasta, std::optional<bool> vt);

namespace detail {
using Cola = pool::Cola;
}
// The spans of the videos measured on the pool; pairs come out one per video, in order.
class Repartidas {
public:
    Repartidas(detail::Cola& ex, std::vector<std::string> videos, double paso, int n, double limite,
               std::optional<bool> solo = std::nullopt);
    ~Repartidas();
    // The next pair; none when every video was given.
    std::optional<std::pair<std::string, CurvaO>> siguiente();
    // The span bounds chosen for each video (after the first pair was asked), for checks.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> cortes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------------------------
// Window profiles from a curve

struct MuestrasVentana {
    std::vector<double> sharp, exposure, quemado, aplastado, bright;
};
struct ParesVentana {
    std::vector<double> dx, dy, motion, zoom;
};

std::vector<std::int64_t> puntos_v6(const std::vector<double>& idx, double fps, double start, double end);
Valor perfil_v6(double t0, double paso_par, const MuestrasVentana& muestras, const ParesVentana& pares);
Valor perfil_desde_curva(const Curva& c, double start, double end);
struct MuestrasDrone {
    std::vector<std::array<double, 3>> muestras;
    double t0 = 0.0;
    double paso = 0.0;
};
MuestrasDrone muestras_drone(const Curva& c, double start, double end);
Valor perfil_desde_curva_v5(const Curva& c, double start, double end);
std::optional<double> foco_persona(const Curva& c, double start, double end);

// ---------------------------------------------------------------------------------------------------------------
// Completing the curves of projects analysed earlier

bool _sin_personas(const CurvaO& c);
std::pair<std::vector<std::string>, std::vector<std::string>> _pendientes_v2(const std::string& data_folder,
                                                                             const std::vector<std::string>& videos,
                                                                             double paso, bool personas);
int faltan_v2(const std::string& data_folder, const Valor& footage_analysis, bool personas = true);
int ensure_v2(const std::string& data_folder, const std::vector<std::string>& videos, double paso,
              bool personas = true, const AlFaltar& al_faltar = {}, const std::function<void()>& al_personas = {},
              const std::function<void(std::int64_t, std::int64_t)>& progreso = {});

}  // namespace vion::curvas

// ===============================================================================================================
// People and focus on clip views (views, detection, background people stage, fields, focus). Kept in one block.
#include <chrono>
#include <deque>
#include <mutex>

#include "layers/detector.h"

namespace vion::curvas {

namespace detail {
class Marca;
class PoolPersonas;
class Avisos;
}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// People views and their temporary folders

// View subfolder name of a clip: _h of "<path as given>|r<rotation>".
std::string carpeta_personas(const std::string& video_file, int rotacion);
// File name of the view of sample k: at least seven digits, then ".jpg".
std::string nombre_vista(std::int64_t k);
// The upright frame scaled to the view size (640 px on the side that was the width before rotation).
cv::Mat _a_640(const std::string& video_file, const cv::Mat& f);
// Writes one view; a failed write (full disk) removes the file, logs once and stops the clip's views here. True when
// the view was written.
bool _vista_jpeg(const std::string& video_file, const std::string& sub, std::int64_t k, const cv::Mat& img);
// The views of a batch of upright frames of consecutive samples from `desde`, under VISTA().
void _guardar_vista(const std::string& video_file, const std::vector<cv::Mat>& frames, std::int64_t desde);
// The view of sample k of a single-read measurer (its `vista`, not rotated); nothing without `personas`.
void _vista_pasada(const EnLaPasada& p, std::int64_t k, const cv::Mat& vista);
// Subfolders whose views stopped in this process after a failed write.
bool _vista_sin(const std::string& sub);
bool _vivo(std::int64_t pid);
// A new view temp folder in $TMPDIR (else /tmp), after removing those that dead engine processes left.
std::string carpeta_temporal();
void borrar_temporal(const std::string& carpeta);
// Every view temp folder of this process (pause handlers, any thread).
void borrar_temporales();
std::vector<std::string> temporales();

// ---------------------------------------------------------------------------------------------------------------
// Person detection on views

// A person box: x1, y1, x2, y2 as fractions of the view's width and height.
using Caja = std::array<double, 4>;
using Cajas = std::vector<Caja>;
// One frame's result: its boxes, or none when the file is not a readable image.
using CuadroPersonas = std::optional<Cajas>;
using ResultadosLote = std::vector<CuadroPersonas>;

// The person detector of the calling thread, made on first use by the detector layer from VION_RFDETR and
// VION_DETR_DEVICE. Each thread holds its own back end, so detector threads infer in parallel.
detector::Detector& _get_detr_model();
// Replaces how the detectors are made (tests: a table back end); empty puts the layer back. Detectors made
// before are dropped at their thread's next use.
using FabricaDetector = std::function<std::unique_ptr<detector::Detector>()>;
void _fabrica_detector(FabricaDetector f);
// What measured, for the people recipe: "hog", or the weights file's stem.
std::string modelo_personas();
void _cargar_detr();
CuadroPersonas _personas_jpeg(const std::string& ruta);
// The batch's results in order; its files are deleted once every frame was read.
ResultadosLote _personas_lote(const std::vector<std::string>& rutas);
bool discurso_probable(const std::optional<std::vector<double>>& voz);
std::vector<std::int64_t> ralear(const std::vector<std::int64_t>& ks, const std::vector<double>& voz, double paso,
                                 int cada_s);

// Gives OpenCV the people detector's thread count, once per count: every call rebuilds its one pool under whatever
// thread is inside one of its parallel loops at that moment (that loop hangs, is cut short or crashes). The people
// stage calls it when it is made, before its threads (the analysis makes it before its readers start); detectors
// made later find it given.
void fijar_hilos_personas();
bool hilos_personas_puestos();
// Whether the views of the read pass are measured on its shared workers as they are written: only with HOG, which
// every thread holds at no cost (a weights model stays in the stage's own detector threads, each loading it once).
bool personas_en_pasada();
// Measures a written view on the read pass's shared workers, after every other task there; the stage's `clip`
// then takes those boxes instead of queuing the view for its detector threads. Nothing is done before the
// detector's thread count was given (a detector made then would give it under the pass's parallel loops).
void _adelantar_vista(const std::string& ruta);

// Seconds a pool batch of `items` may take before it counts as hung.
double _limite_lote(std::int64_t items, int workers, double costo_s = 5.0, double piso_s = 180.0);

// ---------------------------------------------------------------------------------------------------------------
// Background people stage

// A batch waited for was cancelled by closing the stage.
class Cancelado : public std::runtime_error {
public:
    Cancelado() : std::runtime_error("etapa de personas cerrada") {}
};
// A detector pool refused a batch: it was shut down.
class PoolCerrado : public std::runtime_error {
public:
    PoolCerrado() : std::runtime_error("el grupo de detección ya no acepta lotes") {}
};

// Extra detector threads `acelerar` may add: figures given, for checks.
int _extra_sola(int n, int por_gb, int todos, std::optional<double> disponible_gb);

class PersonasDeFondo {
public:
    using Reloj = std::chrono::steady_clock;
    using Lote = std::vector<std::string>;
    using Progreso = std::function<void(std::int64_t, std::int64_t)>;
    static constexpr int LOTE = LOTE_PERSONAS;

    struct Entrada {
        std::vector<std::int64_t> ks;
        std::vector<std::pair<Lote, std::shared_ptr<detail::Marca>>> lotes;
        std::optional<int> cada_s;
        std::optional<double> voz;
    };
    struct Grupo {
        std::shared_ptr<detail::PoolPersonas> pool;
        int procesos = 0;
        int en_vuelo = 0;
    };

    explicit PersonasDeFondo(std::string carpeta, std::optional<int> workers = std::nullopt,
                             std::optional<int> procesos = std::nullopt);
    ~PersonasDeFondo();
    PersonasDeFondo(const PersonasDeFondo&) = delete;
    PersonasDeFondo& operator=(const PersonasDeFondo&) = delete;

    void precalentar();
    // (queued frames, view frames).
    std::pair<int, int> clip(const std::string& sub, const std::optional<std::vector<double>>& voz = std::nullopt,
                             std::optional<double> paso = std::nullopt);
    void acelerar();
    void cerrar();
    // Waits for the boxes in queue order, fills the people fields of the clips' curves, closes the stage.
    int escribir(const std::string& data_folder, const std::vector<std::string>& videos, bool vacias = false,
                 const Progreso& progreso = {});
    ResultadosLote _cajas(const Lote& lote, const std::shared_ptr<detail::Marca>& f, Reloj::time_point fin);

    bool _nacer();
    // The marker of a batch whose views were all measured during the read pass, completed when the last one is;
    // none otherwise.
    std::shared_ptr<detail::Marca> _adelantada(const Lote& lote);
    void _despachar();
    void _listo(int k);
    void _apagar();
    // Batches waiting in the stage's own queue, and in flight per group (checks).
    std::size_t en_cola();
    std::vector<int> en_vuelo();
    // The clip entry of a view subfolder name, or none.
    const Entrada* entrada(const std::string& nombre) const;

    std::string carpeta;
    std::vector<std::pair<std::string, Entrada>> lotes;
    std::shared_ptr<detail::PoolPersonas> ex, ex2;
    int n = 0;
    int tope = 0;
    std::atomic<std::int64_t> hechos{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> serie{false};
    std::atomic<bool> cerrado{false};

private:
    struct Enviado;
    void _hecho(const std::shared_ptr<Enviado>& e);
    std::mutex cerrojo_;
    std::deque<std::pair<Lote, std::shared_ptr<detail::Marca>>> cola_;
    std::vector<std::shared_ptr<Grupo>> grupos_;
    std::shared_ptr<detail::Avisos> avisos_;
    std::unordered_map<std::string, std::size_t> pos_;
};

int ensure_personas(const std::string& data_folder, const std::vector<std::string>& videos,
                    const std::string& carpeta, std::optional<int> workers = std::nullopt, bool vacias = false,
                    const PersonasDeFondo::Progreso& progreso = {}, std::optional<int> procesos = std::nullopt);

// The views of VERSION 2 curves without people, read without measuring; the subfolders read, in clip order.
std::vector<std::string> vista_sola(const std::string& data_folder, const std::vector<std::string>& videos,
                                    const std::string& carpeta, std::optional<double> paso = std::nullopt,
                                    const std::function<bool()>& seguir = {});

// Steps 4 and 5 of completing earlier projects: a view temp folder for the call, the curves measured again with
// their views, the views of `solas`, and the detector over all of them. Returns n + len(solas).
int _completar_v2(const std::string& data_folder, const std::vector<std::string>& remedir,
                  const std::vector<std::string>& solas, double paso, bool personas,
                  const std::function<void()>& al_personas = {},
                  const std::function<void(std::int64_t, std::int64_t)>& progreso = {});

// ---------------------------------------------------------------------------------------------------------------
// Fast luma reading and focus on people

// A pull sequence of grey images; `siguiente` gives none at its end. Closing (or destroying) frees its readers.
class Grises {
public:
    virtual ~Grises() = default;
    virtual std::optional<cv::Mat> siguiente() = 0;
};
// The Y plane at the given frame indices (fast path); throws at the first doubt.
std::unique_ptr<Grises> _lumas(const std::string& video_file, const Indices& idx, double fps);
// The same images, from the fast path as far as it goes and then from the exact reader.
std::unique_ptr<Grises> _grises(const std::string& video_file, const Indices& idx, double fps);
// _grises over a given fast reader (checks hand it one that fails on purpose).
std::unique_ptr<Grises> _grises_con(const std::string& video_file, const Indices& idx, double fps,
                                    std::unique_ptr<Grises> rapido);
// The Y plane of one decoded frame as 8-bit full-range grey (before straightening); for checks and the reader.
cv::Mat _luma_de_plano(const std::uint8_t* plano, int line_size, int ancho, int alto, int bits, bool rango_lim);

double _nitidez(const cv::Mat& g);
double _foco_cuadro(const cv::Mat& gris, const std::vector<Caja>& cajas);
double _foco_entera(const cv::Mat& gris);
std::pair<std::vector<float>, std::vector<float>> _foco_clip(const std::string& video_file, double fps,
                                                             const std::vector<double>& pers_t,
                                                             const std::vector<std::int64_t>& pers_n,
                                                             const std::vector<Caja>& pers_cajas);
std::vector<std::pair<std::string, double>> _foco_de_referencia(
    const std::vector<std::pair<std::string, std::vector<double>>>& por_camara);
int ensure_foco(const std::string& data_folder, const Valor& footage_analysis,
                const std::function<void(std::int64_t, std::int64_t)>& progreso = {},
                std::optional<int> workers = std::nullopt);

}  // namespace vion::curvas
