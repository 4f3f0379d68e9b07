// People and focus on clip views (views, detection, background people stage, fields, focus).
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

#include "analysis/curvas/en_pasada.h"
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
// Drops the early measures of the views under a folder about to be deleted (a read made again): their tasks then
// leave the files alone.
void olvidar_adelantos(const std::string& carpeta);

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
    // Views queued whose file could not be read as an image (gone or damaged): counted and reported per clip by
    // `escribir`, which leaves them out of the curve.
    std::atomic<std::int64_t> sin_leer{0};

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
                                                             const std::vector<Caja>& pers_cajas,
                                                             const std::function<void()>& al_cuadro = {});
std::vector<std::pair<std::string, double>> _foco_de_referencia(
    const std::vector<std::pair<std::string, std::vector<double>>>& por_camara);
// `progreso` is (frames with people measured, of all those of the clips to measure).
int ensure_foco(const std::string& data_folder, const Valor& footage_analysis,
                const std::function<void(std::int64_t, std::int64_t)>& progreso = {},
                std::optional<int> workers = std::nullopt);

}  // namespace vion::curvas
