// speechpins: the hand-marked speeches of a project.
//
// Minimal form: until hand-marked speeches are built no project holds any, so `leer` answers none.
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
struct Ilegible : std::runtime_error {  // the file exists but cannot be read (it is then never rewritten)
    using std::runtime_error::runtime_error;
};
struct Invalido : std::runtime_error {  // a path that is not a video of the project
    using std::runtime_error::runtime_error;
};
struct SinAnalizar : std::runtime_error {  // a video whose analysis has not finished
    using std::runtime_error::runtime_error;
};

// What marking returns: every record after the change, the ids that changed, the pieces added alone.
struct Marcado {
    herramientas::Valor registros;
    herramientas::Valor cambiados;
    herramientas::Valor sumados;
};
// Marks each video with its chain of continuing files. Least form until hand-marked speeches are built: raises
// "no construido todavía".
Marcado marcar(const std::filesystem::path& dir, const std::vector<std::string>& videos);
// Sets records exactly from a list of {id, piezas}; returns every record after the change. Least form: raises
// "no construido todavía".
herramientas::Valor poner(const std::filesystem::path& dir, const herramientas::Valor& cambios);

// The valid hand-marked speech records of the project (a list); an unreadable file gives an empty list and calls
// `aviso` with "discursos_ilegibles".
herramientas::Valor leer(const std::filesystem::path& dir,
                         const std::function<void(const std::string&)>& aviso = nullptr);
// Laying the records over the build's plan rows (clip record, segment): the rows to use from now on and the
// report {angulos: the files added as other angles, sin_angulo: [{video_file, sync_confianza}]}. A marked
// file's other rows and its discards in `descartes` leave (the list is changed in place); `sincronia` measures an
// angle against the marked piece. Least form: raises "no construido todavía" (`leer` answers no records yet).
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
// How many records of the project's `speechpins.json` could not be read (least form: none).
int rotos(const std::filesystem::path& dir);
// The media paths of every piece (`piezas`, `video_file`) of the records.
std::set<std::string> archivos(const herramientas::Valor& registros);

// Joining a camera's consecutive files (least form, for the take-joining switch of speech detection).
inline constexpr double HUECO_MAX_S = 8.0;     // largest gap between two files that can join (inclusive)
inline constexpr double TOL_ATRAS_S = 1.5;     // largest overlap between two files that can join (inclusive)
inline constexpr double HUECO_PEGADO_S = 1.5;  // largest gap for the rule "pegado" (inclusive)
inline constexpr double VENTANA_VOZ_S = 15.0;  // voice windows at the end of the earlier and start of the later file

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
// `negados` are never added. Does not fail on missing fields.
herramientas::Valor vecinos(const std::string& video_file, const herramientas::Valor& fa, const VozDelDia& voz,
                            const std::set<std::string>& negados);

}  // namespace vion::speechpins
