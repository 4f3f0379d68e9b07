// mesa: the review table (`mesa.json`), its publication, and the rule that says which of its pieces are in.
//
// `publicar` rebuilds the table, writes it with the next revision under the publisher lock (the process lock, then
// the flock of `mesa.lock`) and announces it; `decidir` is the reference statement of the rule that the workbench
// applies to the table's rows whenever a control or a pin moves (no engine command calls it).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/herramientas.h"

namespace vion::curvas {
class Curva;
}

namespace vion::mesa {

using herramientas::Valor;

// The review table's file and the publisher lock file in the project folder.
inline constexpr std::string_view ARCHIVO = "mesa.json";
inline constexpr std::string_view CERROJO = "mesa.lock";
// The document's version; the workbench accepts no other.
inline constexpr std::int64_t VERSION = 2;
// The schema of its contents; the `mesa` command republishes a table of another schema.
inline constexpr std::int64_t ESQUEMA = 3;
// How many pieces each file may keep for `frag` 0, 1, 2 and 3 (the last: no limit).
inline constexpr std::array<double, 4> FRAG = {1.0, 2.0, 3.0, std::numeric_limits<double>::infinity()};
// The four control groups, which also name the ratios `r` of a row.
inline constexpr std::array<std::string_view, 4> GRUPOS = {"mov", "foc", "luz", "exi"};

// The ids of the rows of the table `m` that are in under `controles` (as stored in ajustes.json; an old `nit` is
// read as `foc` and `luz`) and the pins `fijados` ([{id, estado}], "dentro" or "fuera"; a later pin of one id
// wins). Reads no file and changes no argument. A missing field the rule needs, or a value that is not a number
// where it needs one (a boolean is none), is std::invalid_argument naming it; so is a `frag` that does not round
// to 0..3.
std::set<std::string> decidir(const Valor& m, const Valor& controles, const Valor& fijados);

// The revision of the next `mesa.json`: 1 without the file; the stored `rev` + 1 when it is an integer above 0;
// otherwise the current time in whole milliseconds.
std::int64_t _rev_siguiente(const std::filesystem::path& carpeta);
// Notes that this process has just written `mesa.json` of `carpeta` with revision `rev`: while the file stays as
// written, _rev_siguiente answers rev + 1 without reading it.
void _publicada(const std::filesystem::path& carpeta, std::int64_t rev);

// The table of the project folder `d` as it would be published now, in memory: every key but `rev`. Reads only.
// Raises what the project record raises (a catalogued error), a section's failure, and a side file that reads
// but has the wrong shape (named in the message). `analisis`: the footage record as just written to
// footage_analysis.json by the caller, used instead of reading the file (the analysis holds it already: on a card
// of thousands of clips a second copy read beside it is several KB a clip).
Valor generar(const std::filesystem::path& d, const Valor* analisis = nullptr);

// The published table's rows by id: (the row as stored, the path of its file). Empty for any reading or shape
// problem. Takes no lock.
std::map<std::string, std::pair<Valor, std::string>> indice(const std::filesystem::path& d);

// The rescues that the table built now shows pinned somewhere (by a row's stretch, or by a plan entry the build
// merged or removed because of them), in file order. The "My changes" sequence sends only these.
Valor rescates_vigentes(const std::filesystem::path& d);

// What the exported cut plays of the microphone recordings, by name in the order of the audio results (a backup
// twin counts with its primary): {en_corte (those some shot sounds), segundos (name -> how long each of those sounds in
// the cut's shots, with its twins), mudos (those it only lays muted beside another),
// aparatos (how many recorders it lays, sounding or muted), con_camara (the clips of its shots where the camera's
// sound plays)}; null without a cut. What the review list calls "mic_sin_usar" is never among the first two.
Valor microfonos_en_el_corte(const std::filesystem::path& d);

// Builds the review table afresh, writes `mesa.json` with the next revision and emits the `mesa` event; the
// revision. Any failure propagates with nothing written and no event. `analisis` as for `generar`.
std::int64_t publicar(const std::filesystem::path& carpeta, const Valor* analisis = nullptr);

// The pins of the rescues store that land on rows of `m` (its `archivos` and `planos`): {id, estado} for every
// valid rescue (file order) and every row whose stretch is the rescue's (same path, both edges within the
// rescues' tolerance), `estado` "dentro" when the rescue has none. A row whose `a` indexes no file is skipped.
Valor fijados(const std::filesystem::path& d, const Valor& m);

// The provisional pieces of a clip before any plan exists: within each scene ({start_time, end_time}, maybe
// `motion_score`) consecutive pieces of the style's `max_clip_duration`, then the rest when it lasts at least
// `min_clip_duration` (within 1e-9). Each carries the ratios of its stretch from the clip's curve (interest 1.0)
// and is in when none is above 1.
Valor provisorios(const curvas::Curva& curva, const std::string& video, const Valor& escenas, const Valor& skill);

}  // namespace vion::mesa
