// swatchtags: the colour labels the user puts on clips in the Premiere timeline become entries of the project's
// label file `clip_labels.json`. The editor stores a label's index, never its name (names live in the editor's
// preferences), so every meaning here is bound to the index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/likejournal.h"

namespace vion::swatchtags {

using herramientas::Valor;

inline constexpr double TICKS = likejournal::TICKS;
// The editor's default label of a video clip, and the yellow of the program's own exported timelines: neither
// carries a remark of the user's.
inline constexpr std::int64_t AZUL_DEFAULT = 1;
inline constexpr std::int64_t AMARILLO_PROG = 15;
// Label indices with a meaning.
inline const std::map<std::int64_t, std::string> SIGNIFICADO = {{9, "bad"}, {11, "trim_edges"}, {14, "too_short"}};
// Indices that are instructions for the build, logged and never written.
inline const std::map<std::int64_t, std::string> OTRAS = {{0, "fusionar"}};

inline constexpr std::string_view ARCHIVO = "clip_labels.json";
inline constexpr std::string_view ANALISIS = "footage_analysis.json";
inline constexpr std::string_view FUENTE = "marcas de color en Premiere";
inline constexpr std::string_view PREFIJO = "BE.Prefs.LabelColors.";

// A coloured clip: its name in the editor (white space stripped), the label index, and the source in and out in
// seconds (3 decimals).
struct Marca {
    std::string nombre;
    std::int64_t indice = 0;
    double start = 0.0;
    double end = 0.0;
    friend bool operator==(const Marca&, const Marca&) = default;
};

// The object index of a parsed project document (ObjectID -> element, a repeated id: the later element).
likejournal::IndiceObjetos _resolver(pugi::xml_node raiz);

// The coloured clips of every VideoClipTrackItem of the project (every sequence, every track), in document order;
// the default blue, the program's yellow, labels of another form and clips with a dangling reference or a
// missing name, in or out are left out. The errors of `likejournal::leer_documento` (with its cap on the
// inflated size), and std::invalid_argument for an in or out that is not a number.
std::vector<Marca> leer_marcas(const std::filesystem::path& prproj, std::size_t tope = likejournal::TOPE_INFLADO);

// Appends the new coloured clips of the editor project (`prproj`, or the one `likejournal::find_project` finds
// saved after the current plan) to `clip_labels.json` of the project folder and returns how many were added.
// 0 without a project or without `footage_analysis.json`. A clip matching no footage file, or a stretch already
// in the file (same file name, start and end to a tenth), adds nothing; instructions and unknown colours are
// only logged. Entries already in the file stay as they are; the file is replaced whole (non-ASCII kept) and
// only when something was added. Unreadable or malformed records and a failed write reach the caller.
int importar_marcas(const std::filesystem::path& data_folder,
                    const std::optional<std::filesystem::path>& prproj = std::nullopt);

}  // namespace vion::swatchtags
