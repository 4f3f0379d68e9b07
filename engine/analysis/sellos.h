// sellos: the analysis stamps. Each kind of datum gets a short recipe hash of the parameters that produced it,
// explained once per project in `sellos.json`; every row of footage_analysis.json is stamped with the application
// version, the file size and the hashes of the data measured for it; every finished analysis run is recorded.
// Informational only: nothing here enters a decision of the cut or a cache key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::sellos {

using herramientas::Valor;
using Ruta = std::filesystem::path;

inline constexpr std::string_view ARCHIVO = "sellos.json";
inline constexpr std::int64_t ANALISIS_V = 1;

// Named data, in the caller's order: datum name -> its parameter record (a map).
using Datos = std::vector<std::pair<std::string, Valor>>;

// Datum name -> 12-character recipe hash, for every given datum; records in `sellos.json` the recipes it does not
// explain yet (a failure to do so is logged and never reaches the caller).
Valor recetas(const Ruta& carpeta, const Datos& datos);
// The row stamp {motor, bytes, <datum>: hash ...} of a file of `bytes` bytes; std::out_of_range for a datum name
// that `rs` does not hold.
Valor fila(const Valor& rs, std::uintmax_t bytes, const std::vector<std::string>& nombres);
// Adds the transcription's hash to the row's stamp when the transcript carries no error.
void transcripcion(Valor fila_fa, const Valor& t, const std::string& receta);
// Appends the record of a finished run {fin, motor, salteadas}.
void corrida(const Ruta& carpeta, const std::vector<std::string>& salteadas);
// The application version this build carries.
const std::string& version_app();
// Read, change and write `sellos.json` under its lock; `cambio` changes the object in place and tells whether it
// changed anything. Failures and ill-shaped contents are logged ("sellos: ...") and leave the file as it was.
void _actualizar(const Ruta& carpeta, const std::function<bool(Valor&)>& cambio);

// The recipe hash: SHA-1 of the sorted-key, ASCII-escaped JSON text, first 12 hexadecimal digits.
std::string hash_receta(const Valor& receta);
// Lower-case hexadecimal SHA-1 of bytes (herramientas::sha1_hex, kept here for its callers).
std::string sha1_hex(std::string_view bytes);
// MD5 of the bytes as lower-case hexadecimal (briefs and own-song ids of the music phases).
std::string md5_hex(std::string_view bytes);

}  // namespace vion::sellos
