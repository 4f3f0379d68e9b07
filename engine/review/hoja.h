// hoja: the contact sheet and thumbnail pack of a project.
//
// Least form: the shot key that names a fragment's thumbnail and a shot row of the review table, the cut signature
// and completion mark, the migration of the older loose layout and the contact sheet; no thumbnail is extracted yet,
// and there are no thumbnail references.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/herramientas.h"

namespace vion::hoja {

// 16 lowercase hexadecimal digits: the start of the SHA-1 of "<path>|<start>|<end>", start and end with two
// decimals, so two fragments of a file that agree to the hundredth share it.
std::string clave(const std::string& video_file, double start, double end);

// The thumbnails folder of a project, the completion mark inside it, and the mark of a migration that failed.
inline constexpr std::string_view CARPETA = "miniaturas";
inline constexpr std::string_view MARCA = ".completas";
inline constexpr std::string_view SIN_MIGRAR = ".sin_migrar";
inline constexpr int ALTO = 360;
// The FFmpeg filter that turns a picture by a rotation in degrees; a rotation not listed (0 among them) turns
// nothing.
inline constexpr std::pair<int, std::string_view> _GIRO[] = {
    {90, "transpose=1"}, {-90, "transpose=2"}, {270, "transpose=2"},
    {180, "transpose=1,transpose=1"}, {-180, "transpose=1,transpose=1"}};
// The pack index and the pack lock file inside the thumbnails folder.
inline constexpr std::string_view INDICE = "hoja.json";
inline constexpr std::string_view CERROJO = "hoja.lock";

// "<mtime in ns>:<size>" of the project's edit_plan.json, or none when it cannot be examined.
std::optional<std::string> firma(const std::filesystem::path& d);
// Whether the thumbnails of today's cut are all made: true without a cut, else whether the mark holds its
// signature.
bool completas(const std::filesystem::path& d);
// Records that the thumbnails of the cut with signature `f` are made.
void marcar(const std::filesystem::path& d, const std::string& f);
// The whole name of a loose thumbnail of the older layout: 16 lowercase hex digits, "-360.jpg".
bool _vieja(std::string_view nombre);
// Moves the loose thumbnails of the older layout into the pack byte for byte under the pack lock, writes the index,
// and only then deletes them with their "._" companions; the count moved. On a file-system error nothing is
// deleted and the mark `.sin_migrar` keeps the migration from being tried at every query.
std::int64_t migrar(const std::filesystem::path& d);
// Whether loose thumbnails of the older layout wait to be moved into the pack; false once a migration failed and
// on any system error.
bool hay_viejas(const std::filesystem::path& d);

// The thumbnail reference of a shot key from the project's thumbnail pack, read once for a whole table. Least form
// until the pack lands: no thumbnails (null for every key).
std::function<herramientas::Valor(const std::string&)> refs(const std::filesystem::path& d);

// Where the thumbnail extraction sends its events ("miniatura" {clave, imagen}, "progreso"), from the thread that
// called it: the event channel, or a caller's own sink that also acts on them.
class Sumidero {
public:
    virtual ~Sumidero() = default;
    virtual void emitir(std::string_view tipo, const herramientas::Valor& campos) = 0;
};

// The contact-sheet items of today's cut (chosen shots in cut order, then discards), each with `miniatura` holding
// its thumbnail reference when it exists. `camaras`: camera identifier -> name; `enteros`: the speech files that go
// whole. Nothing is written and no video is opened; an analysis that exists but does not parse, or a shot without
// video_file, start or end, is the caller's failure.
herramientas::Valor planos(const std::filesystem::path& d, const herramientas::Valor& camaras,
                           const std::set<std::string>& enteros);
// Extracts the missing thumbnails of `items` (`hilos` at a time, in filming order, only the first `tope` when
// given) into the pack, announcing each through `sumidero`; the number made. Today: none.
std::int64_t generar(const std::filesystem::path& d, const herramientas::Valor& items, Sumidero& sumidero,
                     int hilos = 6, std::optional<std::int64_t> tope = std::nullopt);
// Drops from the pack index the thumbnails of shots no longer in `items` that are older than `desde` (epoch
// seconds) and rewrites the pack when enough of it is dead. Today: nothing.
void compactar(const std::filesystem::path& d, const herramientas::Valor& items, double desde);

}  // namespace vion::hoja
