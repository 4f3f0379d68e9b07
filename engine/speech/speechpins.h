// speechpins: the hand-marked speeches of a project, kept in `speechpins.json`: marking a video takes the chain of
// the camera's files that continue it, records that touch are joined, undo and redo set records exactly, and every
// build lays each marked piece whole into the plan as a speech, with other cameras as angles where the audio
// confirms them. A broken record costs only itself; a file that cannot be read is never rewritten.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "layers/sync.h"

namespace vion::speechpins {

// The project file of the hand-marked speeches.
inline constexpr const char* ARCHIVO = "speechpins.json";

// Failures of `marcar` and `poner`, all raised before anything is written.
// speechpins.json existe pero no se puede leer. No se reescribe: se perderían los discursos marcados. Its text is
// the file's full path; a read or parse failure that caused it is nested.
struct Ilegible : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Una ruta que no es un video del proyecto. Its text is the rejected value.
struct Invalido : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// Un video del proyecto que el análisis todavía no terminó: no hay con qué saber qué lo continúa. Its text is the
// path, or "footage_analysis.json" for a project without analysis.
struct SinAnalizar : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// What marking returns: every record after the change, the ids that changed, the pieces added alone.
struct Marcado {
    herramientas::Valor registros;
    herramientas::Valor cambiados;
    herramientas::Valor sumados;
};
// Marks each video with its chain of continuing files: a chain that touches records joins them into the first
// (its id, time stamp and place kept), else it makes a new record "m<ms>"; a video already marked changes nothing.
// Returns every record, the ids that changed (in the order of their first change) and the continuations added
// alone. Writes once, only when something changed, under the records' lock.
Marcado marcar(const std::filesystem::path& dir, const std::vector<std::string>& videos);
// Sets records exactly from a list of {id, piezas} (undo and redo): a piece is a path or a piece map, an empty list
// deletes the record, an unknown id creates it, and a file is taken out of every other record. Returns every valid
// record after the change. Writes once, under the records' lock.
herramientas::Valor poner(const std::filesystem::path& dir, const herramientas::Valor& cambios);

// Every piece of a video of `nuevo_de` (old path -> new path) names its new path: the marks follow footage found
// again at another folder. Returns how many pieces changed (the file is written only then, under the records' lock);
// `Ilegible` when the file cannot be read (nothing written).
std::int64_t renombrar(const std::filesystem::path& dir, const std::map<std::string, std::string>& nuevo_de);

// The valid hand-marked speech records of the project (a list); an unreadable file gives an empty list and calls
// `aviso` with "discursos_ilegibles".
herramientas::Valor leer(const std::filesystem::path& dir,
                         const std::function<void(const std::string&)>& aviso = nullptr);
// Laying the records over the build's plan rows (clip record, segment): the rows to use from now on and the
// report {angulos: the files added as other angles (sorted), sin_angulo: [{video_file, sync_confianza}]}. A marked
// file's other rows and its discards in `descartes` leave (the list is changed in place); a piece whose file is
// gone is announced through `avisar` ("discurso_pieza_falta") and skipped; `sincronia` (may be empty: no angles)
// measures an angle against the marked piece.
using FilaPlan = std::pair<herramientas::Valor, herramientas::Valor>;
using Sincronia = std::function<sync::Fina(const std::string& ref, double t_ref, const std::string& otro,
                                           double t_otro, double dur)>;
using Avisar = std::function<void(std::string_view codigo, const eventos::Campos& datos)>;
struct Aplicado {
    std::vector<FilaPlan> filas;
    herramientas::Valor informe;
};
Aplicado aplicar(const std::vector<FilaPlan>& filas, const herramientas::Valor& registros,
                 const herramientas::Valor& footage_analysis, herramientas::Valor& descartes, const Avisar& avisar,
                 const Sincronia& sincronia);
// How many records of the project's `speechpins.json` are broken; a file that cannot be read counts as one.
int rotos(const std::filesystem::path& dir);
// Whether the project's `speechpins.json` is there but cannot be read as a whole (its broken records aside).
bool ilegible(const std::filesystem::path& dir);
// The media paths of every piece (`piezas`, `video_file`) of the records.
std::set<std::string> archivos(const herramientas::Valor& registros);

// Joining a camera's consecutive files, and the angles of a marked piece.
inline constexpr double HUECO_MAX_S = 8.0;     // largest gap between two files that can join (inclusive)
inline constexpr double TOL_ATRAS_S = 1.5;     // largest overlap between two files that can join (inclusive)
inline constexpr double HUECO_PEGADO_S = 1.5;  // largest gap for the rule "pegado" (inclusive)
inline constexpr double VENTANA_VOZ_S = 15.0;  // voice windows at the end of the earlier and start of the later file
inline constexpr double SOLAPE_ANGULO_S = 5.0;   // shortest overlap with another camera's file that may be an angle
inline constexpr double CONFIANZA_ANGULO = 0.5;  // lowest audio confidence that makes it one

// What the project's cameras and anchored voice microphones heard.
struct VozDelDia {
    std::map<std::string, std::vector<double>> cam;  // video path: phrase starts, seconds of the file
    std::vector<double> mic;                         // phrase starts, time of day, sorted
    std::vector<std::pair<double, double>> cubre;    // spans of day time the microphones cover
};
// The anchored voice microphones of the audio results: {recording path: (its record, its epoch)} for every
// recording of class "voz", not a duplicate, anchored and with a known epoch (that of `sincronia`, else that of
// `anclaje`), in the results' order; nothing for results that are missing, unreadable or of a version readers do not
// accept.
std::vector<std::pair<herramientas::Valor, double>> microfonos_de_voz(const std::filesystem::path& d);
// Reads `transcripts.json` and `soundbench.json` of the project folder `d` (missing or unreadable: empty parts);
// only videos that are keys of the footage analysis `fa` count. Writes nothing.
VozDelDia voz_del_dia(const std::filesystem::path& d, const herramientas::Valor& fa);
// Whether voice is heard in the day-time window [ini, fin] of video `vf` starting at `t0`: true, false (a
// microphone covered the whole window and no phrase starts in it) or nothing (unknown).
std::optional<bool> _voz(const VozDelDia& voz, const std::string& vf, double t0, double ini, double fin);
// The chain of consecutive files of the camera of `video_file` that continue it, in recording order, each piece
// {video_file, por, regla, hueco_s[, antes]}; always holds the asked file as {video_file, por "usuario"}. Files in
// `negados` are never added. A file without camera chains with the camera-less files. std::invalid_argument when
// `video_file` has a recording start but is no video of `fa`.
herramientas::Valor vecinos(const std::string& video_file, const herramientas::Valor& fa, const VozDelDia& voz,
                            const std::set<std::string>& negados);

}  // namespace vion::speechpins
