// proyecto: the project folder's bookkeeping. The project record `proyecto.json` (created, read, updated), the
// one-job-per-project lock `.vion.lock`, which names are the program's and which the user's, cancelling and
// duplicating a project, camera identifiers and unique camera names, editing the camera list, the disk facts the
// command line reports (mount point, disk name, free and needed space), and the answers about a project as a whole:
// its status, the inspection of dropped folders with the analysis estimate, and its disk use and freeing space.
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"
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
// Refuses (std::invalid_argument, naming `opcion`) a loose audio file that is a camera's: one in the folder of a
// camera read whole, or one of a loose-file camera's files (`camaras`: each folder with its files, none when it
// is read whole). A camera's own sound would be taken for a microphone.
void audio_fuera_de_camaras(const std::vector<std::string>& archivos, const ListaSolo& camaras,
                            std::string_view opcion);
// The checked record of `dir`, with `nombre` and `videos_total` filled in when missing (not written). Registers
// its loose-file cameras and audio. ErrorMotor "disco_proyecto", "proyecto_movido", "proyecto_inexistente",
// "proyecto_danado", "proyecto_nuevo".
Valor leer(const Ruta& dir);

// The other JSON records of the project folder ("footage_analysis.json", "speech_overrides.json", ...), read by
// the rule of damaged records. A record is damaged when it exists but is no JSON value of the kind it holds
// (truncated, not UTF-8, too deep, a folder, a FIFO or a device in its place, another JSON type): never an
// internal fault. `leer_registro` is for a command that cannot go on without the record: nullopt when it is
// absent, ErrorMotor "proyecto_danado" with `archivo` (the file name) when damaged. `leer_registro_o` is for one
// that can: a damaged record reads as absent, with a warning line on standard error. Other failures of the file
// system (no access) pass through.
std::optional<Valor> leer_registro(const Ruta& dir, std::string_view nombre,
                                   Valor::Tipo tipo = Valor::Tipo::mapa);
std::optional<Valor> leer_registro_o(const Ruta& dir, std::string_view nombre,
                                     Valor::Tipo tipo = Valor::Tipo::mapa);
// `leer_registro_o` of a record that maps names to records, with only the members named in `claves` of each
// (for a reader that needs a few fields of every entry of a large record).
std::optional<Valor> leer_registro_de_cada_o(const Ruta& dir, std::string_view nombre,
                                            const std::vector<std::string_view>& claves);
// The same with each entry handed to `cada` as it is read (in the file's order; a repeated name is handed again)
// instead of the whole map kept: true when the record was read whole; false when it is absent or damaged (then
// with the warning, and what was handed before the damage is the caller's to drop).
bool recorrer_registro_o(const Ruta& dir, std::string_view nombre, const std::vector<std::string_view>& claves,
                         const std::function<void(std::string&& nombre, Valor&& registro)>& cada);
// The error of a damaged record a command needs ("proyecto_danado" with `archivo`), for a reader of its own; with
// `clave` too when one value of it is what cannot be used.
eventos::ErrorMotor registro_danado(std::string_view nombre);
eventos::ErrorMotor registro_danado(std::string_view nombre, std::string_view clave);
// What is wrong with one transcript of transcripts.json as the speech readers take it: its `segments` absent or a
// list of objects whose times are finite numbers and whose texts are texts, each of them absent or so (a null is
// neither; an entry the analysis writes always carries a list). Empty when nothing is; `clave` names the key at
// fault.
std::string transcripcion_danada(const Valor& transcripcion, std::string& clave);

// Adds `segundos` to `tiempos[comando]` (one decimal). Nothing when the folder holds no record.
void registrar_tiempo(const Ruta& dir, std::string_view comando, double segundos);
// Replaces the job record `trabajo`.
void marcar_trabajo(const Ruta& dir, std::string_view comando, std::string_view estado,
                    std::optional<double> avance = std::nullopt, const Valor& error = Valor(), bool rapido = false);
// Sets every key of the map `campos` in the record.
void anotar(const Ruta& dir, const Valor& campos);
// Removes one key (the record is rewritten even when it was absent).
void olvidar(const Ruta& dir, std::string_view campo);

// The stages an analysis has still to finish, kept in the record under PENDIENTE by the running analysis: set in
// full when a run starts, each taken away as its step ends, the key gone once the run reaches its end. A run that
// stopped short (killed, paused, failed) leaves its undone stages named for the status, the build and the next run.
inline constexpr std::string_view PENDIENTE = "analisis_pendiente";
void etapas_pendientes(const Ruta& dir, const std::vector<std::string>& ids);
void etapas_hechas(const Ruta& dir, const std::vector<std::string>& ids);
// The stage ids a record names as still to finish, in order (the texts of a list; anything else names none).
std::vector<std::string> etapas_faltantes(const Valor& p);
// The videos of the footage analysis `fa` whose file is no longer what the analysis read (replaced under its name,
// or still being copied when it was read), in the analysis' order; a file that cannot be examined now (gone, its
// disk unplugged) is not among them. `con_huella` also compares the files' first and last bytes (it reads them).
std::vector<std::string> cambiados(const Valor& fa, bool con_huella);
// The failure that names such clips ("medios_cambiados" with `archivos`, their names, and `rutas`). Returned.
eventos::ErrorMotor medios_cambiados(const std::vector<std::string>& rutas);
// The `carpeta` of each camera of the record `p` that is not an existing folder now, in record order.
std::vector<std::string> faltantes(const Valor& p);
// The failure for a project folder that is not there: "disco_proyecto" when its removable disk is not mounted,
// else "proyecto_movido". Returned, not raised.
eventos::ErrorMotor sin_carpeta(const Ruta& dir);
// A folder or file as the user typed it, made absolute against the working folder lexically, without resolving
// links (a linked project stays the path its opener checks): "." and ".." taken away by their spelling, no
// separator at the end. An absolute or empty text comes back as given.
std::string absoluta(std::string_view ruta);
// A path a record holds, read back for the project `dir` (absolute): an absolute path as it is; a relative one an
// older build stored as the project's spelling of its run plus the rest ("p/boda/soundbench/a.wav" for the
// project ".../p/boda") as `dir` joined with that rest; nothing when a relative path is not of that form.
std::optional<std::string> guardada_en(std::string_view guardada, const Ruta& dir);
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
    // Releases it for good, as the process ends: a `tomar` under way finishes first and is released; a later one
    // never returns (the process ends meanwhile), so no lock file is left behind by an exit in between.
    void cerrar() noexcept;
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
    bool cerrado_ = false; // by `cerrar`: never taken again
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
// What names one process exactly, whatever later reuses its number or after a reboot: its start in clock ticks
// since boot (field 22 of /proc/PID/stat) and the id of that boot (/proc/sys/kernel/random/boot_id). None when
// the process is gone or cannot be read.
struct Identidad {
    std::int64_t ticks = 0;
    std::string arranque;
};
std::optional<Identidad> identidad_proceso(std::int64_t pid);
// Whether the job record `trabajo` of proyecto.json names a live process that is the very one that wrote it. A
// record that keeps the identity (`inicio_ticks`, `arranque`) is compared with it exactly; one without it falls
// back on `vivo` with its `pid` and `inicio`, except with `seguro` (before a signal), where it does not count.
bool trabajo_vivo(const Valor& trabajo, bool seguro = false);
// Whether the process `pid` holds the job lock of `dir` right now, as the kernel's lock table tells (never by the
// file's text, which anyone can write). False when there is no lock, or what stands in its place is no file.
bool tiene_el_bloqueo(const Ruta& dir, std::int64_t pid);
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
// Whether the entry `nombre` (a folder when `es_carpeta`) of the project's folder `carpeta` (its path in the project,
// "/" between levels: "registros", "miniaturas/cuadros") is one the program writes there: its files by their names
// (earlier versions' included), with their "._" companions, partials and writers' temporaries, the folders it makes
// below (the scrub strips' folders), and the files `nombrados` names (paths in the project). Anything else in a
// program folder, and everything in any other folder, is the user's.
bool _escrito_en(std::string_view carpeta, std::string_view nombre, bool es_carpeta,
                 const std::set<std::string>& nombrados = {});
// The files the media catalogue names as the project's viewer copies and waveforms (a loose waveform of an
// earlier version has a name of its own), as paths in the project; none when it cannot be read.
std::set<std::string> _nombrados(const Ruta& dir);
// Deletes what the program wrote in its folder `rel` of the project (`_escrito_en`), never following a link, and
// removes each of its folders that is left empty (`rel` itself included); the user's entries left are appended to
// `quedan` as paths in the project (a folder of the user's as itself). Whether `rel` is gone. Failures skip an entry.
bool _vaciar_carpeta(const Ruta& dir, const std::string& rel, const std::set<std::string>& nombrados,
                     std::vector<std::string>& quedan);
// The user's entries in the program folder `rel`, as `_vaciar_carpeta` would leave them, deleting nothing.
std::vector<std::string> _ajenos_en(const Ruta& dir, const std::string& rel);
// Deletes what writers killed mid-write left in the project folder and in the program's folders inside it
// (herramientas::barrer_temporales); the user's folders are not searched.
void barrer_temporales(const Ruta& dir);
// Cancels the project: deletes the program's files (never what was there before, the user's files, unknown names or
// anything holding a camera folder; inside the program's folders, only what the program wrote there) and returns
// what is needed to create it again with `quedaron` (the names left at the top, and for a program folder kept for
// the user's files in it, those files, as paths in the project). With `tomado`,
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

// The destination disk has bytes enough but no room for the files the copy makes (its count of new files is
// spent): `necesarios` the files the copy makes, `libres` those the disk still takes.
class SinArchivos : public std::runtime_error {
public:
    SinArchivos(std::int64_t necesarios_, std::int64_t libres_);
    std::int64_t necesarios;
    std::int64_t libres;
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
// Camera identifier -> the name the user gave that camera in the record `p` (cameras without a name left out): what
// the exported timelines call a camera's bin and its shots.
std::map<std::string, std::string> nombres_camaras(const Valor& p);
// Camera entries {nombre, carpeta} with names made unique ("Cam", "Cam 2", ...).
Valor _nombres_unicos(const std::vector<ParCamara>& camaras);
// Camera pairs from a list of two-text lists; std::invalid_argument for anything else.
std::vector<ParCamara> pares_camaras(const Valor& lista);

// Removes from the analysis records (those editar_camaras prunes) the entries of media that lie in no camera folder
// of the record `p`: a project created again with fewer cameras keeps the old analysis of the cameras it dropped,
// and neither a new analysis nor a cut may take them. A damaged record is left for its readers to answer. The names
// of the records rewritten.
std::vector<std::string> soltar_ajenos(const Ruta& dir, const Valor& p);

// Sets the final camera list of the project and returns the record as written.
Valor editar_camaras(const Ruta& dir, const std::vector<ParCamara>& camaras, const std::vector<std::string>& enteras,
                     const std::optional<ListaSolo>& solo);
// Moves the manual clock settings of `relojes_usuario.json` to the cameras' new identifiers.
void _seguir_relojes(const Ruta& dir, const Valor& antes, const Valor& despues);
// Camera identifier -> name (in project order), and the media paths that go whole into the cut (speeches).
std::pair<Valor, std::set<std::string>> camaras_y_enteros(const Ruta& dir);
// Of the whole-speech files, one per speech: a file whose speech candidate belongs to the group of another file
// that is whole too (an angle of the same speech) is left out, so a count says speeches, not angles.
std::set<std::string> uno_por_discurso(const Ruta& dir, std::set<std::string> enteros);
// The media files of the project's hand-marked speeches, which `camaras_y_enteros` counts as whole. The speech
// area keeps those records; the command line fills this at start-up, and until then a project has none.
void poner_discursos_marcados(std::function<std::set<std::string>(const Ruta&)> f);

// ---------------------------------------------------------------------------------------------------------------
// Disks and space
// ---------------------------------------------------------------------------------------------------------------

// GB of viewer copy per hour of video (the encoder's ceiling), and camera bytes per hour (a 4K camera's rate) to
// guess a video's length from its size.
inline constexpr double GB_VISOR_HORA = 0.75;
inline constexpr double BYTES_MATERIAL_HORA = 45'000'000'000.0;

// The mount point of the disk where `ruta` is or would be (absolute, links resolved, nearest mounted ancestor).
Ruta montaje(const Ruta& ruta);
// The disk as the user would connect it, from the path's text: the name after /Volumes/, a drive "E:", a share
// \\server\share (long-path prefix removed), else x of /media/<user>/x, /run/media/<user>/x or /mnt/x; none
// otherwise.
std::optional<std::string> volumen(const Ruta& ruta);
// The name of the disk holding `ruta`: "Linux" for the root file system, else its mount point's last component.
std::string nombre_disco(const Ruta& ruta);
// The allocation unit of the project's disk: the blocks `proyecto.json` occupies, at least 4096.
std::int64_t bloque_disco(const Ruta& dir);
// {disco, libre_gb (rounded down to 0.1), del_proyecto}.
Valor datos_disco(const Ruta& ruta, bool del_proyecto);
// {necesario_gb (rounded up to 0.1), disco, libre_gb, del_proyecto: true}.
Valor datos_espacio(const Ruta& dir, double necesario_gb);
// GB a job will certainly write on the project's disk: a base for its small files and, with `completo`, the viewer
// copies still to be made. Not rounded.
double espacio_necesario_gb(const Ruta& dir, const Valor& p, bool completo = true);
// New files a job will make on the project's disk, roughly and never fewer: a few for each video (its viewer copy,
// thumbnails, excerpts) and a base for the records, logs and their temporary copies.
std::int64_t archivos_necesarios(const Valor& p);
// {archivos_necesarios, archivos_libres, disco, libre_gb, del_proyecto: true, sin_archivos: true}: the disk ran out of
// room for new files, whatever its free bytes.
Valor datos_archivos(const Ruta& dir, std::int64_t necesarios);

// ---------------------------------------------------------------------------------------------------------------
// What the project's answers ask of the areas above the core. `mando::conectar()` fills it at start-up; a member
// left empty gives the answer noted beside it.
// ---------------------------------------------------------------------------------------------------------------
struct Vecinos {
    // The media catalogue: path -> entry (empty map); a video's key (filesystem_error when its file cannot be
    // examined; without a reader, none can be computed and every video counts as having no current entry).
    std::function<Valor(const Ruta& dir)> medios_leer;
    // The same without each entry's technical data (`tec`), for a count of the copies; empty: `medios_leer`.
    std::function<Valor(const Ruta& dir)> medios_leer_sin_tec;
    std::function<std::string(const std::string& ruta, int giro)> medios_clave;
    // One try at the media lock without waiting: a holder that releases it when destroyed, or nullptr when another
    // process holds it.
    std::function<std::shared_ptr<void>(const Ruta& dir)> medios_cerrojo;
    // Writes the catalogue whole (the lock's holder only). Required by `liberar` when a copy reference changes.
    std::function<void(const Ruta& dir, const Valor& catalogo)> medios_guardar;
    // Packs the loose waveforms (nothing).
    std::function<std::int64_t(const Ruta& dir)> migrar_ondas;
    // Free bytes that preparing viewer copies of `segundos` of video asks for.
    std::function<double(double segundos)> falta_bytes;
    // Thumbnails: today's cut all made (true), loose thumbnails of the older layout waiting (false), pack them (0).
    std::function<bool(const Ruta& dir)> hoja_completas;
    std::function<bool(const Ruta& dir)> hoja_hay_viejas;
    std::function<std::int64_t(const Ruta& dir)> hoja_migrar;
    // Microphones: the audio stage's outcome ({medido: false, ...}), the audio files of a folder (none), whether
    // the background pass has something new to search (false).
    std::function<Valor(const Ruta& dir)> soundbench_resumen;
    std::function<std::vector<Ruta>(const Ruta& carpeta)> archivos_de_audio;
    std::function<bool(const Ruta& dir)> roomtone_pendiente;
    // Review feedback: the valid rescues (none), those the last send did not carry among `videos` (none), a
    // discard's display group (its control group) and send folder ("rechazados").
    std::function<Valor(const Ruta& dir)> rescates_leer;
    std::function<Valor(const Ruta& dir, const std::set<std::string>& videos)> rescates_sin_enviar;
    std::function<std::string(const Valor& descarte)> grupo_descarte;
    std::function<std::string(const Valor& descarte)> carpeta_descarte;
    // How many hand edits name a file the project does not hold (none).
    std::function<std::int64_t(const Ruta& dir)> ediciones_sin_clip;
    // Rebuilds and publishes the review table (nothing).
    std::function<void(const Ruta& dir)> publicar_mesa;
    // The file's container tags (none) and the camera model they name ("").
    std::function<std::optional<Valor>(const Ruta& ruta)> leer_tags;
    std::function<std::string(const Valor& tags)> modelo_camara;
};
void poner_vecinos(Vecinos v);
const Vecinos& vecinos();

// ---------------------------------------------------------------------------------------------------------------
// Project status
// ---------------------------------------------------------------------------------------------------------------

// Every video of the project: (media path text, rotation, recording time), from the analysis when it exists,
// else from the camera folders (modification time as recording time).
struct VideoDeMedios {
    std::string ruta;
    std::int64_t giro = 0;
    double grabado = 0.0;
};
std::vector<VideoDeMedios> videos_de_medios(const Ruta& d);
// The records of the user's hand edits that the build reads: pins, controls, speech answers and marks, linked
// audio, clock fixes.
inline constexpr std::array<std::string_view, 6> DECISIONES = {"rescates.json",    "ajustes.json",
                                                               "speech_overrides.json", "speechpins.json",
                                                               "audios_enlazados.json", "relojes_usuario.json"};
// The exported cuts a plan vouches for: the build writes them before its plan, which keeps their marks.
inline constexpr std::array<std::string_view, 2> CORTES = {"timeline.xml", "timeline_music.xml"};
// The key of the plan that keeps the marks of the records it was built from and of the cuts written with it.
inline constexpr std::string_view MARCAS = "marcas";
// What a file holds, as a plan keeps it: the SHA-1 of its bytes, null when it is missing, "ilegible" when its
// bytes cannot be read (a folder in its place, no access).
Valor marca(const Ruta& archivo);
// The marks of the files `nombres` of `dir`: a map name -> marca, in that order.
Valor marcas(const Ruta& dir, std::span<const std::string_view> nombres);
// What the cut on disk does not hold, by name, in the order of DECISIONES then CORTES: the decision records whose
// content differs from the one the plan was built from (an edit whose rebuild never ran, or was killed), and the
// exported cuts that are not the ones written with the plan (a build killed between them). A plan without marks
// (one built before they were kept) is judged by the clock: the decision records written after it. None when
// there is no plan. `plan` is the plan as read (null when it does not read; then the clock judges).
std::vector<std::string> decisiones_sin_armar(const Ruta& dir);
std::vector<std::string> decisiones_sin_armar(const Ruta& dir, const Valor& plan);
// The status record the `estado` command answers. Only reads.
Valor estado(const Ruta& dir);
// Viewer-copy counts {proxies, total, fallidos, sin_original}.
Valor _medios(const Ruta& dir, const Valor& p);
// Whether the cut's thumbnails are all made and none of the older layout waits; any error gives true.
bool _miniaturas_completas(const Ruta& dir);
// The analysed length of one footage entry: its last scene end, else its duration.
double _duracion_analizada(const Valor& entrada);
// The project-level figures of the cut summary, from the status record `out` built so far.
Valor _resumen_proyecto(const Ruta& dir, const Valor& p, const Valor& fa, const Valor& out);

// A discard's display group, the discard labeller's.
std::string _grupo_descarte(const Valor& d);
// The record behind the "Corte listo" screen. `camaras`: camera identifier -> display name (null for none).
Valor resumen_corte(const Valor& plan, const std::set<std::string>& enteros, const Valor& camaras = Valor());

// ---------------------------------------------------------------------------------------------------------------
// Folder inspection and analysis estimates
// ---------------------------------------------------------------------------------------------------------------

// The technical card of a video {modelo, resolucion, fps, mp, codec, cuadros_b}; std::runtime_error when the file
// is no media container or holds no video stream.
Valor _ficha(const Ruta& video);
// The container's duration in seconds; 0.0 when unknown or unreadable.
double _duracion(const Ruta& video);
// The quick look at dropped folders with the analysis estimate. `al_avanzar(done, total)` before each folder.
Valor inspeccionar(const std::vector<std::string>& carpetas,
                   const std::function<void(int, int)>& al_avanzar = nullptr);
// Reading milliseconds per frame of a kind of video.
double ms_cuadro(double mp, bool cuadros_b, std::string_view codec);
struct OpcionesEstimar {
    bool transcribir = true;
    bool discursos = true;
    bool foco = false;
    double minutos_mic = 0.0;
    std::string motor = "fw";
    bool rango = true;
    std::string precision = "normal";
};
// Seconds of each part of the analysis {lectura_s, transcripcion_s, discursos_s, foco_s, microfonos_s}: reals, or
// [floor, ceil] ranges with `rango`.
Valor estimar(const Valor& camaras, int nucleos, const OpcionesEstimar& op = {});
// The expected seconds of setting the camera clocks of `camaras` (camera records with their `minutos`): the windows
// of shared sound measured for every camera but the one that filmed the most, and every minute's sound envelope;
// none with fewer than two cameras.
double segundos_relojes(const Valor& camaras);
// The expected seconds of each stage of `analizar` for the project, or none when something they need is missing;
// "calidad" holds the camera clocks, which "relojes" gives apart.
std::optional<Valor> pesos_etapas(const Ruta& d, const Valor& p,
                                  const config::Lecturas& lecturas = config::lecturas_reales());
// `pesos` (from pesos_etapas) once the read has measured the voice of `medidos_s` of the project's `total_s`
// seconds of footage, `voz_s` of them voice: the transcription and the speech search cost by the voice they meet, so
// footage without voice weighs them down to its reading and a talk weighs them up. The rest as they are.
Valor pesos_por_voz(const Valor& pesos, double total_s, double medidos_s, double voz_s);
// The seconds of the cameras' footage in the analysis queue (0 when it cannot be read).
double segundos_en_cola(const Ruta& d, const Valor& p);
// The audio files of a microphone folder tree; none when it is not an existing folder.
std::vector<Ruta> _audios(const Ruta& carpeta);

// ---------------------------------------------------------------------------------------------------------------
// Disk use and freeing space
// ---------------------------------------------------------------------------------------------------------------

// An entry's metadata read without following links.
struct Metadatos {
    bool carpeta = false;
    bool enlace = false;
    std::int64_t tamano = 0;
    std::int64_t bloques = 0;  // allocated 512-byte blocks
};
using ListaEntradas = std::vector<std::pair<Ruta, Metadatos>>;
// Occupied bytes: allocated blocks x 512.
std::int64_t _ocupa(const Metadatos& st);
// Every entry below `raiz` that can be read, each once, links never followed nor entered; `f` may stop it by
// returning false.
void _arbol(const Ruta& raiz, const std::function<bool(const Ruta&, const Metadatos&)>& f);
// Occupied bytes of `raiz` and of everything below it; 0 when it cannot be examined.
std::int64_t _medir(const Ruta& raiz);
// What «Liberar espacio» deletes of the group folders (relative, "/" between levels), deepest first: what the
// program wrote there (`_escrito_en`), never a file of the user's (a folder that keeps one is not removed: only an
// empty folder is).
ListaEntradas _borrables(const Ruta& dir, std::span<const std::string_view> grupos);
// Corrected microphone copies no recording uses any more, with their companions, in path order.
std::vector<Ruta> _corregidos_sin_usar(const Ruta& dir);
// What packing the loose thumbnails and waveforms gains, in bytes.
std::int64_t _a_empaquetar(const Ruta& dir);
// What the corrected audio that stays occupies.
std::int64_t _audio_en_uso(const Ruta& dir, const std::vector<Ruta>& huerfanos);
// Seconds of project video without a viewer copy; 0 on any failure.
double _seg_sin_visor(const Ruta& dir);
// Bytes the viewer will take again, or none when not known.
std::optional<std::int64_t> _volver(const Ruta& dir, const Valor& p);
// {disco, necesario, libre} when the disk lacks room to prepare the viewer again; none otherwise.
std::optional<Valor> sin_lugar_visor(const Ruta& dir);
// The space report of the project.
Valor espacio(const Ruta& dir);
// Frees what the program can make again (only what it wrote in those folders); answers `liberado`, `queda`, `audio`
// and `quedaron`, the user's files it left in them (paths in the project). ErrorMotor "medios_en_curso" when the media
// lock stays taken.
Valor liberar(const Ruta& dir, bool huerfanos = false, double esperar_s = 10.0);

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
// The project's `edit_plan.json` when it reads as an object holding a `timeline` list of entries of their shape
// (a `video_file` text, numeric times, no number past a 64-bit integer); null otherwise (missing, unreadable,
// half-written, damaged).
Valor plan_valido(const Ruta& d);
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
