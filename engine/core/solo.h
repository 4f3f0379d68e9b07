// solo: the process-wide registry of loose-file cameras and loose audio files. A registered folder (and every
// folder below it) yields only its listed files to the engine's listings. Lives with the process; nothing is
// written to disk (the lists live in proyecto.json and every process registers them again).
//
// Every operation is atomic with respect to the others: each registry is an immutable map swapped under a mutex,
// so a filter running beside a registration sees the registry wholly before or wholly after it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::solo {

// Canonical texts of the listed files of one folder.
using Conjunto = std::set<std::string>;

// For each entry (a map with `carpeta` and, optionally, `archivos`) whose `archivos` is present and not empty, in
// list order: the folder (canonical) gets the set of its files (canonical); a later record of the same folder
// replaces the earlier set. Entries without files are skipped; other folders' entries stay.
void registrar(const herramientas::Valor& camaras);
// The loose audio files of a folder; an empty list changes nothing.
void registrar_audio(const std::filesystem::path& carpeta, const std::vector<std::string>& archivos);
// Empties both registries.
void olvidar();

// The paths of `archivos` (found by a scan of `carpeta`) that the camera registry permits, in their order and
// unchanged; the list itself when no registered folder is `carpeta` or one of its ancestors.
std::vector<std::filesystem::path> filtrar(const std::filesystem::path& carpeta,
                                           const std::vector<std::filesystem::path>& archivos);
// The same against the audio registry.
std::vector<std::filesystem::path> filtrar_audio(const std::filesystem::path& carpeta,
                                                 const std::vector<std::filesystem::path>& archivos);

// The registered files of exactly this camera folder (canonical paths), or none when it is not registered.
std::optional<std::set<std::filesystem::path>> archivos_camara(const std::filesystem::path& carpeta);
// The registered audio files of exactly this folder, or none.
std::optional<std::set<std::filesystem::path>> archivos_audio(const std::filesystem::path& carpeta);
// Whether `archivo` is a registered camera's: in the folder of one read whole, or one of a loose-file camera's files.
bool en_camara(const std::filesystem::path& archivo);

// The form in which both registries keep paths: absolute, `.`/`..` and links resolved as far as the path exists,
// the rest as written. Never requires the path to exist.
std::filesystem::path canonica(const std::filesystem::path& ruta);
// The canonical text of every path of the list.
Conjunto _lista(const std::vector<std::string>& archivos);

}  // namespace vion::solo
