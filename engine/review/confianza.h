// confianza: the trust report of a project (what was measured, with what margin, and what deserves a look), built
// as one record of rows in Spanish and English at once from the files the analysis and the build left, and its
// stand-alone HTML page `informe-confianza.html`, the only file the module writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"

namespace vion::confianza {

inline constexpr std::int64_t VERSION = 1;
inline constexpr std::string_view ARCHIVO = "informe-confianza.html";
inline constexpr std::int64_t TOL_MS = 40;            // agreement of two clock measurements, in ms
inline constexpr std::int64_t LIMITE_RESIDUO_MS = 1;  // residual a microphone's fitted line may have, in ms
inline constexpr double MIN_APILADO = 0.5;            // lowest audio match with which an angle is stacked
inline constexpr double CERCA = 0.25;                 // a rejected fragment this close to its limit almost made it

// The report of the project folder `d`; read-only. {version 1, sin_corte true} when the project has no valid cut.
// The project record's failures (ErrorMotor) reach the caller; missing or damaged inputs read as defaults.
herramientas::Valor generar(const std::filesystem::path& d);

// The recorders whose row in the report's microphones section asks for a look, by file name, each with why, in
// this order: "corrido" (the cut lays its pieces off the picture seen above them), "por_reloj" (under a clip with
// no sound it plays where the clocks put it, to the second), "saltos" (the device lost audio), "aproximado" (its
// file's line not confirmed to the frame), "queda_camara" (speech shots of its clips keep the camera's sound) and
// "sin_usar" (no shot of the cut uses it). The workbench's review list says each of them, so that the report's
// review count and its rows agree. Read-only; empty without a cut or a sound results file.
std::map<std::string, std::vector<std::string>> microfonos_a_mirar(const std::filesystem::path& d,
                                                                   const herramientas::Valor& plan);

// The points that confirm a camera synced to the frame by its own sound, as the report's cameras section counts them
// from the camera's entry of the clock result: {confirmed, measured}. Nothing where the entry gives no such count
// (another method, not to the frame, asking for a look, no measurements). The speeches' angle rows say the same.
std::optional<std::pair<std::int64_t, std::int64_t>> puntos_confirmados(const herramientas::Valor& camara);

// The page of the report `inf` in `idioma` ("es" or "en"). std::out_of_range for another language or a record
// that lacks what the page shows.
std::string html_de(const herramientas::Valor& inf, std::string_view idioma = "es");

// Writes the report's page in `idioma` into `d` atomically, as ASCII text (every other character as a decimal
// character reference); the path written. A failure keeps the earlier page and leaves no temporary file.
std::filesystem::path guardar(const std::filesystem::path& d, const herramientas::Valor& informe,
                              const std::string& idioma);

}  // namespace vion::confianza
