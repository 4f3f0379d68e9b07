// Scene detection on the single read: the single-read context, the read pass and its switches, the per-video
// worker, the memory cap of the detection pool, the background voice measurement, the paused single-read state,
// the hooks of the detection and quality phases, and the detection phase itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>

#include "layers/cortes.h"
#include "analysis/rushscan/calidad.h"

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
// The seconds of voice the read pass measured in a clip (its voice per second, summed), kept past the phase for the
// transcription's bar: a long take with no voice is heard in moments, a short toast takes the recogniser's time.
// None for a clip the pass did not measure (short, or read by an earlier run).
void poner_voz_pasada(const std::string& vp_str, double segundos);
std::optional<double> voz_pasada(const std::string& vp_str);

// --- The read pass ------------------------------------------------------------------------------------------

// VION_ESCENAS_UMBRAL as a number, 45.0 when unset; std::invalid_argument for a value that is not a number.
double _umbral_escenas();
// The destination of the clip's viewer copy made by its single read, or none.
std::optional<Ruta> _proxy_de_la_pasada(const Ruta& video_path, const Valor& meta);
// The turn that shows a detector frame upright: (R + video_rotation + 180) floor-mod 360 - 180, with R the
// container flag's clockwise turn (the flag reversed: it turns anticlockwise) when the frame lies on its side
// against the metadata, else 0.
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
// A read that skips pictures fills their frames with neighbours, so a cut next to one is known only to within the
// gap. `propios` tells, frame by frame, whether the read handed out that frame's own picture; each cut of
// `escenas` bordering such a gap (of at most 16 frames) moves to the frame of the gap where the exact pictures,
// decoded by number, change most, and stays where it was when they cannot be decoded.
void _cortes_en_su_cuadro(const std::string& video, const std::vector<bool>& propios,
                          std::vector<cortes::Escena>& escenas);

// --- The per-video worker -----------------------------------------------------------------------------------

struct Deteccion {
    std::string vp_str;
    Valor scenes;  // list of scene records
    Valor meta;    // footage metadata
};
// Metadata, orientation, one read with the scene detector, the hand-offs and the scene list of one video.
// Failures of orientation, size and tags reach the caller; later ones give the fallback scene.
Deteccion detect_scenes_and_metadata(const Ruta& video_path);
// Whether the clip `vp` left its folder during the run (moved, renamed or deleted) while that footage folder is
// still there (an unplugged disk is not this): the first time, a notice naming it says it was left out.
bool falta_del_todo(const std::string& vp, const std::vector<Ruta>& carpetas);

// --- Memory cap of the detection pool ------------------------------------------------------------------------

// GB one video's read takes: 0.5 + 0.075 x megapixels.
double gb_por_video(double megapixeles);
// The largest megapixels of the first video of each parent folder of `videos` (header reads; unreadable skipped).
double _megapixeles_mayores(const std::vector<Ruta>& videos);
// How many videos may be detected at once on this machine.
int _tope_por_memoria(const std::vector<Ruta>& videos);
int _tope_por_memoria(const std::vector<Ruta>& videos, const config::Lecturas& lecturas);

// The analysis's own bound under the machine's: the reads open at once stay within a budget of the process's
// resident memory (the machine's cap alone let 15 reads of small clips take the analysis past 1 GB).
inline constexpr double PRESUPUESTO_LECTURAS_GB = 0.75;
// GB one open read is expected to hold: its grey frames waiting for their faces (up to their 48 MB cap) and its
// working set, 0.05, beside its decoder's picture pool, some 11 pictures of 1.5 bytes a pixel.
double gb_por_lectura(double megapixeles);
struct PresupuestoLecturas {
    double presupuesto_gb = PRESUPUESTO_LECTURAS_GB;
    double base_gb = 0.0;         // the process's resident memory as the reads begin
    double por_lectura_gb = 0.0;  // gb_por_lectura of the largest camera
    int tope = 1;                 // the machine's cap: cores, RAM, the videos to read
};
// Reads that open whatever the budget says (within the cap): two decode side by side however large the camera.
inline constexpr int LECTURAS_MINIMAS = 2;
// Whether one more read may open beside `abiertas`: always below LECTURAS_MINIMAS (the stage goes on whatever it
// holds), never at the cap; otherwise while the larger of what the open reads are expected to hold over the base
// and the resident memory measured now (`residente_gb`; nothing when unknown), plus one more read, fits the budget.
bool admite_lectura(const PresupuestoLecturas& p, int abiertas, std::optional<double> residente_gb);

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

// --- How far each clip under detection has been read ---------------------------------------------------------

// The seconds of footage a clip's read has handed over and the clip's length as the read knows it (0: unknown).
struct Leido {
    double segundos = 0.0;
    double duracion = 0.0;
};
// A read in progress notes its position in a slot of its own (from the reading thread, once a frame); the slot
// leaves the table when the read ends.
class LecturaAnotada {
public:
    LecturaAnotada(std::string vp, double duracion);
    ~LecturaAnotada();
    LecturaAnotada(const LecturaAnotada&) = delete;
    LecturaAnotada& operator=(const LecturaAnotada&) = delete;
    void en(double segundos);

private:
    std::string vp_;
    std::shared_ptr<std::atomic<double>> pos_;
};
// Where the read of `vp` stands now; none while no read of it runs.
std::optional<Leido> leido(const std::string& vp);

// --- Hooks of the detection phase ----------------------------------------------------------------------------

inline constexpr double MESA_CADA = 2.0;
// The wait after a publication of the review table before the next one: MESA_CADA, or twice what the last one
// took when that is longer. A card of thousands of clips takes seconds to publish, and while it is built the
// table's memory keeps new reads from opening.
inline double espera_mesa(double ultima_duracion) { return std::max(MESA_CADA, 2.0 * ultima_duracion); }

// Run state of the detection phase, owned by the phase and read and changed by its hooks on its thread.
struct Fase1 {
    Ruta output_dir;
    std::vector<Ruta> carpetas;  // the run's footage folders
    std::vector<Ruta> new_videos;
    std::map<std::string, std::int64_t> idx;  // path text -> position in the review table's `archivos`
    double _previo = 0.0;                     // share of the run's videos that need no detection
    std::int64_t p1_done = 0;
    // The stage's progress by footage: the seconds of each new video, those of the videos that need no detection,
    // of the whole run and of the new videos done (none known: the bar goes by videos).
    std::map<std::string, double> segundos;
    double segundos_previos = 0.0;
    double segundos_total = 0.0;
    double segundos_hechos = 0.0;
    Valor scene_map = Valor::mapa();
    Valor meta_map = Valor::mapa();
    Valor cache_escenas = Valor::mapa();  // the map registered with the pause handler
    // The videos read, in the order their reads ended: their scenes and metadata reach the maps at the read's end,
    // from their cache entries (held as text meanwhile), or from `sin_entrada` for one whose entry was not stored.
    std::vector<std::string> leidos;
    Valor sin_entrada = Valor::mapa();
    Valor recetas = Valor::mapa();
    bool con_mesa = false;
    double ultima_mesa = 0.0;
    double duracion_mesa = 0.0;  // what the last publication took, with the scene cache's save before it
    std::map<std::size_t, Ruta> futs;  // submitted task -> video
    // The detection front: the videos being read with the share of each read; a finished reading.
    std::function<std::vector<std::pair<Ruta, double>>()> en_curso;
    std::function<void(const Ruta& v)> termino;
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
