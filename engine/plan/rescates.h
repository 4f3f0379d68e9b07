// rescates: the stretches of footage the user fixed by hand on the workbench, forced into the cut ("dentro") or
// out of it ("fuera"), and how the build lays them over its chosen shots.
//
// The store is `rescates.json` in the project folder: one JSON array, one object per stretch in the order they
// were set ({video_file, start, end, estado, ts}; no `estado` means "dentro"). Entries are checked one by one: a
// broken one is skipped by every reader and dropped by the next change; every key of a valid one is kept as read.
// A file that exists but cannot be read is never rewritten (it would lose every rescue in it): the readers that only
// look see an empty store, the changes raise `Ilegible`, and the build and a send stop on it (`_cargar`). A leading
// byte-order mark, as some editors save, is read past. The store keeps nothing in memory between calls.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"

namespace vion::rescates {

using herramientas::Valor;

// The file inside the project folder.
inline constexpr std::string_view ARCHIVO = "rescates.json";
// Seconds: two stretches of one video are the same when their starts and their ends each differ by at most this
// (bounds included). The review table shows joined shots, whose edges drift a little from the stored ones.
inline constexpr double TOL = 0.05;
// The share of a shot's length a "fuera" must cover, strictly more, to take the shot out.
inline constexpr double PARTE_FUERA = 0.5;

// `rescates.json` exists but cannot be read. `what()` is the file's full path. When a failed read or parse caused
// it, the exception was thrown with std::throw_with_nested, so the failure is its nested exception (`causa()`).
class Ilegible : public std::runtime_error {
public:
    explicit Ilegible(const std::filesystem::path& ruta) : std::runtime_error(ruta.string()), ruta_(ruta) {}
    const std::filesystem::path& ruta() const noexcept { return ruta_; }
    // The failure that made the file unreadable, or null (a top level that is not an array has none).
    std::exception_ptr causa() const noexcept;

private:
    std::filesystem::path ruta_;
};

// ---------------------------------------------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------------------------------------------

// The valid entries, in file order, as the objects read (every key kept); an empty list when the file is missing
// or cannot be read. Every caller that only looks goes through here.
Valor leer(const std::filesystem::path& d);
// The strict reader: the same entries, an empty list when the file or the project folder is missing; `Ilegible`
// for any other failure to read it, text that is not UTF-8 or not JSON (an empty file included) or a top level
// that is not an array. What must not go on without the user's rescues (the build, a send) reads through here.
Valor _cargar(const std::filesystem::path& d);

// Sets a stretch "dentro" or "fuera": every entry of the same stretch goes and one new entry {video_file, start,
// end as doubles, estado, ts in whole epoch seconds} ends the list; when an entry of the same stretch went and the
// last entry left over the stretch covers all of it with that state, none is added (the wider one holds again). "libre" takes out the entries of the same
// stretch when there are any (an older entry they covered holds again), else it is `quitar`. Any other `estado` throws
// std::invalid_argument (its text is the state) before anything is read. Returns the list as saved; `Ilegible`
// when the file cannot be read (nothing written). Changes hold the flock of `rescates.json.lock`, so that two
// processes changing one store never lose each other's change.
Valor fijar(const std::filesystem::path& d, const std::string& video_file, double start, double end,
            std::string_view estado);
// Every entry of a video of `nuevo_de` (old path -> new path) names its new path, its other keys kept: the user's
// pins follow footage found again at another folder. Returns how many entries changed (the file is written only
// then); `Ilegible` when the file cannot be read (nothing written).
std::int64_t renombrar(const std::filesystem::path& d, const std::map<std::string, std::string>& nuevo_de);
// `fijar` with "dentro".
Valor sumar(const std::filesystem::path& d, const std::string& video_file, double start, double end);
// Removes every entry of `video_file` that overlaps (start, end), whatever its state (touching is not
// overlapping). The file is written even when nothing went, and created holding [] when missing.
Valor quitar(const std::filesystem::path& d, const std::string& video_file, double start, double end);

// The triples [video_file, start, end] of `ahora` that match no triple of `anteriores` (`_igual`); duplicates in
// `ahora` are all kept. A malformed triple of `anteriores` matches nothing.
Valor nuevos(const Valor& ahora, const Valor& anteriores);
// The triples of the "dentro" entries (no `estado` counts) that the last send recorded in `envios.json` did not
// carry; every one of them when nothing readable was ever sent. With `videos`, only entries of those videos count
// (a rescue of a video gone from the project would otherwise stay unsent forever).
Valor sin_enviar(const std::filesystem::path& d, const std::optional<std::set<std::string>>& videos = std::nullopt);
// Whether the entry `r` is the same stretch as (vf, s, e): `video_file` equal as text, then |start - s| <= TOL,
// then |end - e| <= TOL.
bool _igual(const Valor& r, std::string_view vf, double s, double e);

// The entries as they stand once each later entry has taken over the stretch it covers: every "dentro" or "fuera"
// entry (no `estado` counts as "dentro") loses what a later entry of the same video in the other state overlaps,
// so that no piece left in one state overlaps one in the other (entries of one state stay as they are, to be
// joined). An entry nothing later touches is handed on as read; a
// cut one becomes its pieces, in order, each a copy with its own `start` and `end`, and a piece of TOL or less
// goes. Entries of any other state neither cut nor are cut. File order is kept. The build, the review table's pins
// and the "My changes" sequence all read the store through this, so that they agree on what the user decided.
Valor resueltos(const Valor& lista);

// ---------------------------------------------------------------------------------------------------------------
// Applying the rescues to the build's chosen shots
// ---------------------------------------------------------------------------------------------------------------

// A plan row: (clip record, segment). Copies share both records.
using Fila = std::pair<Valor, Valor>;
// A notice to the application (the build passes eventos::aviso).
using Avisar = std::function<void(std::string_view codigo, const eventos::Campos& datos)>;

// Lays the rescues `lista` (as `leer` gives them, taken as `resueltos` gives them) over the rows `filas`, once every
// gate of the build has run. Forced-in entries, by (path, start), become rows of their own or join every chosen
// shot of their file they overlap into one rescue row; a joined shot's part under a forced-out stretch that
// touches the rescue (the older removal it was added back out of) stays out, logged as a "quitado_usuario"
// discard, and its part beyond that stays the engine's own row. They take out of
// `descartes` the discards of their file within TOL of their edges. A rescue of a file the analysis lacks, or of a photo, is skipped with the notice
// "rescate_sin_video" {archivo: the bare file name}; one wholly outside its clip with "rescate_fuera_del_clip"
// {archivo, duracion, mensaje}. Then every row, rescue rows included, that a "fuera" entry covers for more than half
// its length leaves, logged in `descartes` as a "quitado_usuario" discard; a speech row it covers for half or less
// stays whole, with the notice "quitado_en_discurso" {archivo, mensaje}.
// `filas` and its records are not changed (the result shares the records it keeps); `descartes` is changed in
// place. Returns the rows kept in their order followed by the rescue rows; the caller re-sorts them.
std::vector<Fila> aplicar(const std::vector<Fila>& filas, const Valor& lista, const Valor& footage_analysis,
                          Valor& descartes, const Avisar& avisar = nullptr);

}  // namespace vion::rescates
