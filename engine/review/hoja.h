// hoja: the contact sheet and thumbnail pack of a project.
//
// Least form: the shot key that names a fragment's thumbnail and a shot row of the review table, and the
// thumbnail references (none yet).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vion::hoja
