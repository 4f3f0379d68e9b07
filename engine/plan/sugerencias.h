// sugerencias: a minimum shot duration learned from what the user fixed by hand in all of their projects on this
// computer (pieces forced into the cut, shots added or shortened in the editor), offered to the application and
// never applied by itself. Every build registers its project in the cross-project index `proyectos.json`, so that
// the corrections of one project count in all the others.
//
// The index is one JSON array of absolute, resolved project paths, the most recently built last, at most
// MAX_PROYECTOS; it is replaced whole by the atomic writer, and registrations of several processes are serialised
// by an flock on "proyectos.json.lock" beside it. Nothing is kept in memory between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::sugerencias {

using herramientas::Valor;

// The most entries the index keeps.
inline constexpr std::size_t MAX_PROYECTOS = 200;

// The roots under which a folder is a temporary one: the system's temporary folder ($TMPDIR when it is a folder,
// else "/tmp"), "/tmp", "/private/tmp" and "/private/var/folders", each made absolute and resolved.
std::vector<std::filesystem::path> raices_temporales();

// Whether the folder (an absolute, resolved path text) is not a real user project: at or below one of `raices`,
// or with a component that is exactly "scratchpad" or begins with "verif-".
bool _temporal(const std::string& c, const std::vector<std::filesystem::path>& raices = raices_temporales());

// The texts of the index, in order; an empty list when it is missing. A broken index (unreadable, not UTF-8, not
// JSON, not an array) is copied to "<index>.bak" first, with one log line when the copy was made.
std::vector<std::string> _leer_indice(const std::string& indice);

// Puts the project at the end of the index (`indice`, the configured one when empty), dropping its earlier entry,
// the entries whose folders no longer exist, and the oldest beyond MAX_PROYECTOS. Nothing with the switch
// `duracion_aprendida` off or for a temporary folder (the index is then not even read). A failure to lock or
// write is ignored: the index keeps its old content.
void registrar(const std::filesystem::path& carpeta, const std::string& indice = "",
               const std::vector<std::filesystem::path>& raices = raices_temporales());

// One example: a duration in seconds and its source, "rescate" or "premiere".
using Ejemplo = std::pair<double, std::string>;
// The examples of one project: its "dentro" rescues in file order, then the "agregado" and "acortado" lines of its
// journal in line order. A line that does not parse, is not an object, is not UTF-8, or whose `usuario` is not a
// pair of numbers gives nothing; a journal that cannot be read gives nothing.
std::vector<Ejemplo> _duraciones(const std::filesystem::path& carpeta);

// The suggestion record {segundos, ejemplos, proyectos, actual, fuentes: {rescate, premiere}} over the projects
// `carpetas` for the minimum `min_actual` in force, or nothing: switch off, fewer than `min_proyectos` projects
// with at least `min_por_proyecto` examples shorter than `min_actual`, fewer than `min_ejemplos` such examples, or
// a learned value (the `percentil` of them, floored at `piso`, to thousandths) not below `min_actual`.
std::optional<Valor> duracion_minima(const std::vector<std::string>& carpetas, double min_actual);

// The plan's `sugerencias` block over every indexed project: {duracion_minima: record}, or an empty map. It
// registers nothing.
Valor calcular(double min_actual, const std::string& indice = "");

}  // namespace vion::sugerencias
