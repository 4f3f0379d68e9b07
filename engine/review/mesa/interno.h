// What the review table's own files and tests share: the publication's lock, revision and stamp, the pins, the
// speech rows and the small rules the builder applies per row.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "review/mesa.h"

namespace vion::mesa {

namespace fs = std::filesystem;

// ---- Publication --------------------------------------------------------------------------------------------

// The process lock of every publication, of every project: not re-entrant.
std::mutex& _publicando();

// The publication lock of a project: `_publicando`, then the flock of `mesa.lock` (created when missing), both
// waited for without limit; released in reverse order. Failing to open the lock file propagates (the process lock
// is released); a disk that refuses file locks leaves the process lock alone.
class Cerrojo {
public:
    explicit Cerrojo(const fs::path& d);
    Cerrojo(Cerrojo&&) noexcept = default;
    Cerrojo& operator=(Cerrojo&&) noexcept = default;
    // Whether the file lock is held (false on a disk without file locks).
    bool con_archivo() const { return archivo_.activo(); }

private:
    std::unique_lock<std::mutex> proceso_;
    plataforma::Bloqueo archivo_;
};
// Enters the publication lock of `d`; leaving the scope of the result releases it.
[[nodiscard]] inline Cerrojo _cerrojo(const fs::path& d) { return Cerrojo(d); }
// The file lock `Cerrojo` takes; tests replace it to play a disk without locks (nullptr: the platform's).
void _poner_bloqueo(std::function<plataforma::Bloqueo(const fs::path&)> f);

// The tolerant reader of the table's side files: the file's JSON value, or `defecto`.
Valor _json(const fs::path& f, const Valor& defecto = Valor());
// [modification time in ns, size] of `edit_plan.json` in `d` (links followed), or null.
Valor _sello(const fs::path& d);
// The factory minimum piece length shown as `durMin`.
double _dur_min();
// The controls the plan was built with: the plan's `controles`, else the `ajustes` of the table on disk built from
// the same plan file (`sello`), else the saved controls.
Valor _controles_del_armado(const fs::path& d, const Valor& plan, const Valor& sello);

// ---- Pins ---------------------------------------------------------------------------------------------------

// `fijados` over an already read list of rescues.
Valor _fijados(const Valor& rescates, const Valor& m);
// Row id -> "dentro" or "fuera" for the table being built.
Valor _chinchetas(const fs::path& d, const Valor& plan, const Valor& archivos, const Valor& planos);
// The plan entries that rescues changed: flagged timeline entries with "dentro", then listed discards removed by
// the user with "fuera".
std::vector<std::pair<Valor, std::string>> _unidos(const Valor& plan);
// Whether the rescue `r`, of state `estado`, overlaps the plan entry `x` in the same video.
bool _pisa(const Valor& r, const Valor& x, const std::string& estado);

// ---- Speech rows --------------------------------------------------------------------------------------------

// A value is set when present and neither false, null, 0 nor empty.
inline bool _puesto(const Valor* v) { return v && v->verdad(); }

// What the speech rows of one table build share. The microphone records are read at most once, and only when a
// stored colour asks for a measurement.
struct Habla {
    fs::path d;
    Valor idx = Valor::mapa();   // video path -> position in `archivos`
    Valor plan;                  // the valid plan or null
    Valor fa = Valor::mapa();    // footage entries
    Valor ov = Valor::mapa();    // speech overrides: path -> true or false
    std::map<std::string, std::set<std::string>> antes;  // previous speech row id -> its angle ids
    Valor puntos = Valor::mapa();  // video path -> its camera's confirmed and measured sync points
    // Reads the microphone records with the user's links (unset: the audio results of `d` with its links).
    std::function<Valor()> leer_medido;
    // Video path -> its transcript; unset, `transcripciones` reads those of `d`, once and only when a row needs them.
    std::optional<Valor> transcripts;

    Valor medido();
    const Valor& transcripciones();
    // Each recording of the records as every screen names it (two of one file name apart by their folders).
    const std::map<std::string, std::string>& grabaciones();
    // The stored colour when it is "verde" or nothing is measured; else the colour of the candidates' files.
    Valor mic(const std::vector<Valor>& candidatos, const Valor& guardado);
    Valor propio(const Valor& candidato);
    // A set path inside the project folder (by lexical components) as relative text; anything else unchanged.
    Valor rel(const Valor& ruta) const;

private:
    std::optional<Valor> medido_;
    std::optional<std::map<std::string, std::string>> grabaciones_;
};

// The angle rows of a speech over files `vfs` and the seconds without camera audio. `puntos` (video path -> [confirmed,
// measured]) gives an angle synced by its camera's sound the points the trust report counts for that camera;
// `grabaciones` (recording path -> name) names the recording that tied an angle (its file name where it has none).
// One row per camera (by the entry's `camera_id`, else that of its footage entry in `fa`, else its file): a take
// split over files is one angle, named by its earliest file, with the weakest sync of its files.
std::pair<Valor, Valor> _angulos(const Valor& plan, const std::vector<std::string>& vfs, const Valor& idx,
                                 const std::set<std::string>& antes, const Valor& puntos = Valor::mapa(),
                                 const std::map<std::string, std::string>& grabaciones = {},
                                 const Valor& fa = Valor::mapa());
// Per video path of footage `fa`, the [confirmed, measured] points of its camera in clock result `sinc`, where the
// trust report counts them.
Valor _puntos_por_archivo(const Valor& fa, const Valor& sinc);
// Whether some candidate of the group has `strong` set.
bool fuerte(const std::vector<Valor>& candidatos);
// The candidate whose face a group's row shows (its start, picture, quote): the first, or where the first's camera
// split the take over consecutive files, that camera's earliest file among them.
const Valor& _cabeza(const std::vector<Valor>& candidatos, const Valor& fa);
// The row of one group of speech candidates (15 keys).
Valor _fila_grupo(Habla& h, const std::string& clave, const std::vector<Valor>& candidatos);

// ---- Row expressions ----------------------------------------------------------------------------------------

// The last component of a path.
std::string _nombre(const std::string& ruta);
// Whether a rescue stays among the rescues in force: it matches a row of `planos` (paths `rutas` by position), or
// it overlaps a kept plan entry of its state.
bool _rescate_vigente(const Valor& r, const Valor& planos, const std::vector<std::string>& rutas,
                      const std::vector<std::pair<Valor, std::string>>& pares);
// A speech row whose every file is "verde" in its `mics` becomes "verde" (the row is changed in place).
void _mic_enlazado(Valor& fila);
// Whether a microphone piece can be placed: both its start in the file and its length are numbers.
bool _pieza_usable(const Valor& pieza);
// The earliest recording start of the files `vfs` (0 when none) and the sum of their durations, repeats
// counted, rounded to 3 decimals.
Valor _inicio_manual(const std::vector<std::string>& vfs, const Valor& fa);
double _dur_manual(const std::vector<std::string>& vfs, const Valor& fa);
// A provisional row is in when each ratio of `r` is at most 1.
bool _provisorio_dentro(const Valor& r);
// The review entries of angles without synchronisation: each file once, at its first occurrence over the
// unsynchronised discards and then the hand-marked angles.
Valor _avisos_angulos(const Valor& plan, const Valor& idx);
// {c: "discurso_pieza_falta", n, a} per piece of the hand-marked records whose file is not in the table or not
// on disk (the disk is asked only about table files).
Valor _piezas_faltan(const Valor& registros, const Valor& idx);
// The code and detail of a microphone file that leaves shots `ix` of the timeline without its placement, or clips
// its own measurement could not place (each named in `detalle` with its reason; of those, only the clips `voz` holds
// when it holds a set): {c, n, a, detalle}.
Valor _aviso_sin_micro(const std::string& archivo, const Valor& ficha, const std::vector<std::int64_t>& ix,
                       const Valor& timeline, const Valor& idx, const soundbench::ClipsDeVoz& voz = std::nullopt);
// The full paths of the microphone pieces the cut `timeline` still places (over the placeable recordings `usables`):
// what the cut plays, by full path, so that two recorders both writing ZOOM0001.WAV do not hide each other.
std::set<std::string> _colocados(const Valor& timeline, const std::vector<soundbench::Usable>& usables);
// Whether "mic_sin_usar" is due for `archivo`: neither it nor one of its backup twins `gemelos` is placed by the
// cut. A recording is placed when the full path of its corrected copy (its own path without one) is among the
// paths `colocados` of the pieces the cut still places.
bool _sin_usar(const std::string& archivo, const std::vector<std::string>& gemelos, const Valor& fichas,
               const std::set<std::string>& colocados);
// The camera model found most often among `modelos` (in file order; unset ones skipped), the first on a tie;
// null when none.
Valor _modelo(const std::vector<Valor>& modelos);
// The camera of a video not yet analysed: among the cameras whose folder contains it (by path components), the
// deepest, then the greater id; null when none.
Valor _camara_nueva(const std::string& ruta, const Valor& camaras, const std::vector<std::string>& ids);
// Whether some row has no measured ratios.
bool _sin_razones(const Valor& planos);
// Whether the project `p` of `d` asked for speeches (transcribed, and the user said there are speeches) and their
// search has run (its candidates record is there): then a table without speeches found none.
bool _discursos_buscados(const std::filesystem::path& d, const Valor& p);
// The project's language when the speeches were looked for but nothing could be transcribed in it on this computer
// (no recogniser for it); null otherwise.
Valor _discursos_sin_reconocedor(const std::filesystem::path& d, const Valor& p);

// ---- The document's sections ----------------------------------------------------------------------------------

// The rows of a valid plan: its chosen shots in timeline order, then its listed discards; files not in `idx` give
// none. `enteros`: the files whose speeches go whole.
Valor _planos_del_plan(const Valor& plan, const std::set<std::string>& enteros, const Valor& idx, double dur_min);
// The seconds the stills of `plan`'s timeline play on the base track (photos by `is_photo` or their footage entry in
// `fa`); the table shows no row for them.
Valor _fotos_en_corte(const Valor& plan, const Valor& fa);
// How many stills `plan`'s timeline lays, stacked ones too: fragments of the cut as the summary counts them.
std::int64_t _fotos_contadas(const Valor& plan, const Valor& fa);
// The review list.
Valor _revisar(const fs::path& d, const Valor& fa, const Valor& plan, const Valor& camaras, const Valor& idx);
// Previous speech row id -> every angle id of that row in the table on disk.
std::map<std::string, std::set<std::string>> _memoria_angulos(const fs::path& d);
// The speech rows: one per group of candidates, then the hand-marked ones, stably sorted by `inicio`.
Valor _discursos(const fs::path& d, const Valor& idx, const Valor& plan, const Valor& fa);
// The rows of the hand-marked speeches of `d`, and the same over records and microphone records given.
Valor _manuales(const fs::path& d, const Valor& idx, const Valor& plan, const Valor& fa,
                const std::map<std::string, std::set<std::string>>& antes);
Valor _filas_manuales(const Valor& registros, const Valor& idx, const Valor& plan, const Valor& fa,
                      const std::map<std::string, std::set<std::string>>& antes, const Valor& fichas,
                      const Valor& transcripciones = Valor(), const Valor& puntos = Valor::mapa());
// The quote of a hand-marked speech: its files' transcript segments in order, trimmed, joined by a space, cut at
// a word boundary near CITA_MANUAL bytes with "…"; empty without words.
inline constexpr std::size_t CITA_MANUAL = 300;
std::string _cita_manual(const std::vector<std::string>& vfs, const Valor& transcripciones);
// The summary of the audio results {carpeta, n, aparatos, relojes (per device in the order of `aparatos`, its name
// `aparato` and how it sits against the cameras' clock)}, or null; never fails.
Valor _mic(const fs::path& d);
// The linked-audio rows, the whole-clip extra shots of linked clips that got a placement, and the linked clips whose
// microphone is placed; the speech rows turn "verde" for those in place.
std::tuple<Valor, Valor, std::set<std::string>> _enlazados(const fs::path& d, const Valor& idx, Valor& discursos,
                                                           const Valor& plan, const Valor& fa);
// The playback pieces of confirmed microphones per camera file.
Valor _microfonos(const Valor& plan, const Valor& idx, const Valor& discursos, const Valor& extra,
                  const std::set<std::string>& suyos);

}  // namespace vion::mesa
