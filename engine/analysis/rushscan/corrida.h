// The analyzer's run: the footage analysis record, the entry and its options, the run recipes, the scene cache
// and partial quality, the pause handler and rescan backups, photos, clocks, sessions and the summary.
#pragma once

#include <ctime>
#include <memory>

#include "analysis/rushscan/tiempos.h"

namespace vion::rushscan {

inline constexpr const char* ARCHIVO_CACHE_ESCENAS = "escenas_cache.json";
inline constexpr const char* ARCHIVO_CALIDAD_PARCIAL = "calidad_parcial.json";
inline constexpr const char* CARPETA_RESPALDO = "respaldo";
inline constexpr int RESPALDOS_A_GUARDAR = 5;
inline constexpr int CADA_CUANTO_GUARDAR = 10;

// --- File signatures --------------------------------------------------------------------------------------------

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
// Writes the cache as _flush_json writes it; an empty cache writes nothing. An entry may be held as the text
// _cache_escenas_texto gave for it: that text is what the file holds for it.
void _cache_escenas_guardar(const Ruta& output_dir, const Valor& cache);
// An entry read in this run as it stands in the cache file (a text, a fifth of the entry's record in memory: a card
// of thousands of clips keeps every one of them through its read), or the entry itself when that text would not
// read back as the same record (a figure JSON cannot write).
Valor _cache_escenas_texto(const Valor& entrada);
// The record of an entry that _cache_escenas_texto gave: read back from its text, or the entry itself.
Valor _cache_escenas_entrada(const Valor& guardada);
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
