// proyecto: the project folder's bookkeeping. The project record `proyecto.json` (created, read, updated), the
// one-job-per-project lock `.vion.lock`, which names are the program's and which the user's, cancelling and
// duplicating a project, camera identifiers and unique camera names, editing the camera list, and the disk facts
// the command line reports (mount point, disk name, free space).
//
// Failures: expected ones are eventos::ErrorMotor with a catalogue code; a refused argument is
// std::invalid_argument with a Spanish text; file-system failures are std::filesystem::filesystem_error or
// std::system_error; `Ocupado`, `SinEspacio` and `ErrorCopia` are declared here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"

namespace vion::proyecto {

using herramientas::Valor;
using Ruta = std::filesystem::path;

// ---------------------------------------------------------------------------------------------------------------
// The project record
// ---------------------------------------------------------------------------------------------------------------

// The record's file name inside the project folder.
inline constexpr std::string_view ARCHIVO = "proyecto.json";
// Contract version this engine writes, and the highest it reads.
inline constexpr std::int64_t CONTRATO = 1;
// A project's `precision` names the time step of its clip curves, in seconds; `crear` accepts only these names.
inline constexpr std::array<std::pair<std::string_view, double>, 3> PASOS = {
    {{"rapida", 0.2}, {"normal", 0.1}, {"fina", 0.05}}};
inline std::optional<double> paso(std::string_view precision) {
    for (const auto& [k, v] : PASOS)
        if (k == precision) return v;
    return std::nullopt;
}

// A live process holds the project (its pid, or 0 when the holder cannot be told). The command line turns it into
// `proyecto_ocupado` and exit code 3.
class Ocupado : public std::runtime_error {
public:
    explicit Ocupado(std::int64_t pid_) : std::runtime_error(std::to_string(pid_)), pid(pid_) {}
    std::int64_t pid;
};

// A camera as the user gives it: (name, folder).
using ParCamara = std::pair<std::string, std::string>;
// Loose-file cameras: folder -> its files, in the order given.
using ListaSolo = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The arguments of `crear` after the camera list, with their defaults.
struct OpcionesCrear {
    Valor dias;                    // any JSON value; null by default
    std::string idioma = "es";
    std::string secuencia = "auto";
    Valor escalar = true;          // stored as given
    std::string editor = "premiere";
    Valor transcribir = true;      // stored as given
    Valor discursos = true;        // stored as given
    std::optional<std::string> audio;
    std::string precision = "normal";
    Valor previa = false;          // stored as its truth
    std::optional<ListaSolo> solo;
    std::vector<std::string> audio_archivos;
    Valor foco_personas = false;   // stored as its truth
    Valor audio_camara = false;    // stored as its truth
};

// Creates (or creates again, keeping only `contenido_previo`) the record of `dir` and returns it. Refusals are
// std::invalid_argument before anything touches the disk.
Valor crear(const Ruta& dir, const std::string& nombre, const std::vector<ParCamara>& camaras,
            const OpcionesCrear& opciones = {});
// The checked record of `dir`, with `nombre` and `videos_total` filled in when missing (not written). Registers
// its loose-file cameras and audio. ErrorMotor "disco_proyecto", "proyecto_movido", "proyecto_inexistente",
// "proyecto_danado", "proyecto_nuevo".
Valor leer(const Ruta& dir);
// Adds `segundos` to `tiempos[comando]` (one decimal). Nothing when the folder holds no record.
void registrar_tiempo(const Ruta& dir, std::string_view comando, double segundos);
// Replaces the job record `trabajo`.
void marcar_trabajo(const Ruta& dir, std::string_view comando, std::string_view estado,
                    std::optional<double> avance = std::nullopt, const Valor& error = Valor(), bool rapido = false);
// Sets every key of the map `campos` in the record.
void anotar(const Ruta& dir, const Valor& campos);
// Removes one key (the record is rewritten even when it was absent).
void olvidar(const Ruta& dir, std::string_view campo);
// The `carpeta` of each camera of the record `p` that is not an existing folder now, in record order.
std::vector<std::string> faltantes(const Valor& p);
// The failure for a project folder that is not there: "disco_proyecto" when its removable disk is not mounted,
// else "proyecto_movido". Returned, not raised.
eventos::ErrorMotor sin_carpeta(const Ruta& dir);
// The videos of a camera folder as the footage inventory lists them (loose-file registry applied).
std::vector<Ruta> _videos(const Ruta& carpeta);

// ---------------------------------------------------------------------------------------------------------------
// The job lock
// ---------------------------------------------------------------------------------------------------------------

// The project's job lock `.vion.lock`. Constructing touches nothing; `tomar` takes it (raising Ocupado); the
// destructor releases it. `avance` and `liberar` may run on different threads.
//
// The holder keeps the file open with an flock on it for as long as it holds the lock, and a lock counts as held
// exactly while someone holds that flock: the process id and mark in the text only name the holder, so a clock
// that was stepped, or a reused process id, can never make a live holder's lock look stale. `avance` and
// `liberar` act only on the very file taken (same device and inode), never on a later taker's file at the same
// path. On a disk without file locks the text decides, through `vivo`.
class Bloqueo {
public:
    explicit Bloqueo(const Ruta& dir);
    ~Bloqueo();
    Bloqueo(const Bloqueo&) = delete;
    Bloqueo& operator=(const Bloqueo&) = delete;

    // Takes the lock (creating the project folder when missing); raises Ocupado.
    Bloqueo& tomar();
    // Writes the job's overall progress (0..1) after the mark; nothing once released or before taking.
    void avance(double global_);
    // Releases the lock; any number of times, never failing because the file is gone.
    void liberar() noexcept;
    // Empties the held file and stops progress updates, the lock still held: its disk block goes back, so that a
    // job's last record fits on a disk that is full to the last block.
    void vaciar() noexcept;

    const Ruta path;
    // The mark written when taking; none before taking and after releasing.
    std::optional<std::string> marca() const;

private:
    std::optional<std::string> marca_;
    int fd_ = -1;          // the taken file, open while held
    bool vacio_ = false;   // emptied by `vaciar`: no more progress
    mutable std::recursive_mutex cerrojo_;
};

// Judges an existing lock file: raises Ocupado while it is held (its flock taken, or an empty file younger than
// 10 s: a taker between its create and its flock), returns when it is stale (or gone).
void _si_ocupado(const Ruta& lock);
// Whether the process that left a mark still lives and is the same process. `pid` and `desde` may be numbers or
// texts; `desde` null, zero, empty or not a number counts as no mark time. `seguro`: without both times, false.
bool vivo(const Valor& pid, const Valor& desde = Valor(), bool seguro = false);
// Start of a process in seconds since the epoch (/proc/PID/stat and btime), or none.
std::optional<double> _inicio_proceso(std::int64_t pid);
// The progress another process stored in the lock of `dir`, or none.
std::optional<double> avance_guardado(const Ruta& dir);
// True when another process holds the flock of the file `ruta`. Never creates it.
bool _tomado(const Ruta& ruta);

// ---------------------------------------------------------------------------------------------------------------
// Program files, user files, cancelling
// ---------------------------------------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 47> _DEL_PROGRAMA = {
    "proyecto.json", ".vion.lock", "medios.lock", "mesa.lock",
    "cheerdetect.json", "calidad_parcial.json", "clip_profiles.json", "dias.json", "edit_plan.json",
    "edit_plan_music.json", "escenas_cache.json", "footage_analysis.json", "music_candidates.json",
    "music_selection.json", "person_boxes.json", "run_number.json", "sellos.json", "session_report.json",
    "speech_candidates.json", "speech_overrides.json", "story_plan.json", "transcripts.json",
    "window_profiles.json", "curvas.npz", "movimiento.json", "medios.json", "mesa.json", "provisorios.json",
    "sincronia.json", "relojes.json", "huellas_audio.npz",
    "timeline.xml", "timeline_music.xml", "timeline_envio.xml", "informe-confianza.html",
    "registros", "speech_audio", "voicestand", "speech_thumbs", "reacciones_audio", "music_candidates", "vista",
    ".vista", "miniaturas", "curvas", "proxies", "ondas",
};

inline constexpr std::array<std::string_view, 15> _DEL_USUARIO = {
    "ajustes.json", "relojes_usuario.json", "rotation_overrides.json", "envios.json", "clip_labels.json",
    "likejournal.jsonl", "likejournal_state.json", "taste_profile.json", "frases_clave.json", "idiomas.json",
    "session_split.json", "cola_meta.json", "respaldo", "soundbench.json", "soundbench",
};

// Viewer material and preview material, in order.
inline constexpr std::array<std::string_view, 2> _VISOR = {"proxies", "miniaturas/cuadros"};
inline constexpr std::array<std::string_view, 3> _VISTAS = {"voicestand", "vista", ".vista"};
// The engine's live-view images inside "vista" and ".vista", matched against a whole file name.
inline constexpr std::string_view _VISTA_DEL_MOTOR = R"((\._)?(vista|hoja|mosaico)-\d+\.jpg)";
bool es_vista_del_motor(std::string_view nombre);

// Whether a top-level name is one the program writes: a name of _DEL_PROGRAMA, a writer's temporary of one,
// NAME.lock beside a program or user name, or NAME.ilegible-<epoch> beside a program name.
bool _del_programa(std::string_view nombre);
// Whether a top-level name is the user's own work: a name of _DEL_USUARIO or NAME.ilegible-<epoch> beside one.
bool _del_usuario(std::string_view nombre);
// The folder's top-level entries that belong to the project, in name order.
std::vector<Ruta> _propios(const Ruta& dir, const Valor& p);
// Deletes what writers killed mid-write left in the project folder and in the program's folders inside it
// (herramientas::barrer_temporales); the user's folders are not searched.
void barrer_temporales(const Ruta& dir);
// Cancels the project: deletes the program's files (never what was there before, the user's files, unknown names or
// anything holding a camera folder) and returns what is needed to create it again with `quedaron`. With `tomado`,
// the caller's held job lock of `dir`, the lock is kept across the deletion and released last.
Valor descartar(const Ruta& dir, Bloqueo* tomado = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Duplicating
// ---------------------------------------------------------------------------------------------------------------

// The destination disk lacks room: `necesario` is the byte figure the space check compared against.
class SinEspacio : public std::runtime_error {
public:
    explicit SinEspacio(double necesario_);
    double necesario;
};

// A tree copy whose items failed: each with its source, destination and reason "[Errno N] <strerror>".
class ErrorCopia : public std::runtime_error {
public:
    struct Fallo {
        std::string origen;
        std::string destino;
        std::string motivo;
    };
    explicit ErrorCopia(std::vector<Fallo> fallos_);
    std::vector<Fallo> fallos;
};

// Makes `destino` an independent copy of the project `origen` named `nombre` and returns the copy's record.
// std::filesystem::filesystem_error (file_exists, path `destino`) when it exists; SinEspacio; the reader's errors;
// any other failure after the partial copy was removed.
Valor duplicar(const Ruta& origen, const Ruta& destino, const std::string& nombre);
// Stops every copy `duplicar` runs in this process and waits (at most `espera_s`) until each has removed its
// destination; a copy that did not answer in time has its destination removed here. For the signal thread.
void detener_duplicados(double espera_s = 10.0);

// ---------------------------------------------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------------------------------------------

// "cam_" and the slug of the folder's last component.
std::string _slug_camara(std::string_view carpeta);
// One identifier per camera of the record `p`, repeated slugs numbered.
std::vector<std::string> ids_camaras(const Valor& p);
// Camera entries {nombre, carpeta} with names made unique ("Cam", "Cam 2", ...).
Valor _nombres_unicos(const std::vector<ParCamara>& camaras);
// Camera pairs from a list of two-text lists; std::invalid_argument for anything else.
std::vector<ParCamara> pares_camaras(const Valor& lista);

// Sets the final camera list of the project and returns the record as written.
Valor editar_camaras(const Ruta& dir, const std::vector<ParCamara>& camaras, const std::vector<std::string>& enteras,
                     const std::optional<ListaSolo>& solo);
// Moves the manual clock settings of `relojes_usuario.json` to the cameras' new identifiers.
void _seguir_relojes(const Ruta& dir, const Valor& antes, const Valor& despues);
// Camera identifier -> name (in project order), and the media paths that go whole into the cut (speeches).
std::pair<Valor, std::set<std::string>> camaras_y_enteros(const Ruta& dir);
// The media files of the project's hand-marked speeches, which `camaras_y_enteros` counts as whole. The speech
// area keeps those records; the command line fills this at start-up, and until then a project has none.
void poner_discursos_marcados(std::function<std::set<std::string>(const Ruta&)> f);

// ---------------------------------------------------------------------------------------------------------------
// Disks and space
// ---------------------------------------------------------------------------------------------------------------

inline constexpr double GB_VISOR_HORA = 0.75;
inline constexpr double BYTES_MATERIAL_HORA = 45'000'000'000.0;

// The mount point of the disk where `ruta` is or would be (absolute, links resolved, nearest mounted ancestor).
Ruta montaje(const Ruta& ruta);
// The disk of `ruta` as the user names it: x of /media/<user>/x, /run/media/<user>/x or /mnt/x; none otherwise.
std::optional<std::string> volumen(const Ruta& ruta);
// {disco, libre_gb (rounded down to 0.1), del_proyecto}.
Valor datos_disco(const Ruta& ruta, bool del_proyecto);
// {necesario_gb (rounded up to 0.1), disco, libre_gb, del_proyecto: true}.
Valor datos_espacio(const Ruta& dir, double necesario_gb);
// GB a job will certainly write on the project's disk.
double espacio_necesario_gb(const Ruta& dir, const Valor& p, bool completo = true);

// ---------------------------------------------------------------------------------------------------------------
// Discards of an edit plan and the review control that brought each
// ---------------------------------------------------------------------------------------------------------------

// The group of a discard by its reason alone.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> _POR_REASON = {{
    {"low_score", "menos_interesante"},
    {"speech_file_broll", "menos_interesante"},
    {"sin_cobertura", "sin_candidatos"},
    {"limite_por_clip", "limite_por_clip"},
    {"quitado_usuario", "quitado"},
}};
// The group of a discard by its key text (a window's detail or a scene's quality), in this order.
inline constexpr std::string_view GRUPO_MOVIDO[] = {"plano de transición (la cámara viaja)", "movimiento brusco",
                                                    "cámara en movimiento"};
inline constexpr std::string_view GRUPO_DESENFOCADO[] = {"cámara apoyada y desenfocada, no muestra nada", "blurry",
                                                         "desenfocado", "slightly_blurry"};
inline constexpr std::string_view GRUPO_LUZ[] = {"overexposed", "quemado", "too_dark", "la luz cambia demasiado",
                                                 "todo negro"};
inline constexpr std::string_view GRUPO_SIN_GENTE[] = {"nadie en cuadro y la cámara viajando"};
inline constexpr std::array<std::pair<std::string_view, std::span<const std::string_view>>, 4> _GRUPOS = {{
    {"movido", GRUPO_MOVIDO},
    {"desenfocado", GRUPO_DESENFOCADO},
    {"luz", GRUPO_LUZ},
    {"sin_gente", GRUPO_SIN_GENTE},
}};

// The discards of the plan's discard_log that have a start and an end and that no timeline entry of the same file
// covers by more than half of their length, in log order: the plan's own entries, not copies.
Valor descartes_listados(const Valor& plan);
// The control group: the reason's own when it has one, else the first group holding `clave`, else "movido".
std::string grupo_motivo(std::optional<std::string_view> clave, std::optional<std::string_view> reason);
// grupo_motivo of the discard's detail (reason "ventana_mala") or quality, and its reason.
std::string _grupo_control(const Valor& d);

// ---------------------------------------------------------------------------------------------------------------
// Seams for tests: free bytes of a disk, and a call after each top-level item a duplicate copies.
// ---------------------------------------------------------------------------------------------------------------
namespace prueba {
void fijar_espacio_libre(std::function<std::uint64_t(const Ruta&)> f);
void fijar_al_copiar(std::function<void(const Ruta& item)> f);
// Whether detener_duplicados was called in this process.
bool parada_pedida();
}  // namespace prueba

}  // namespace vion::proyecto
