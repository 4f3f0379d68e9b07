// solo: the process-wide registry of loose-file cameras and loose audio files. A registered folder yields only its
// listed files to the engine's listings. Lives with the process.
//
// Minimal form: the registry and its lookups, as the project record needs them; the inventory's work completes it.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::solo {

// For each entry (a map with `carpeta` and, optionally, `archivos`) whose `archivos` is present and not empty,
// records the folder (absolute, links resolved) with the set of its files resolved the same way; an earlier record
// of the same folder is replaced.
void registrar(const herramientas::Valor& camaras);
// Records the loose audio files of a folder.
void registrar_audio(const std::filesystem::path& carpeta, const std::vector<std::string>& archivos);
// Empties both registries.
void olvidar();

// The registered files of a camera folder (resolved paths), or none when the folder is not registered.
std::optional<std::set<std::filesystem::path>> archivos_camara(const std::filesystem::path& carpeta);
// The registered audio files of a folder, or none.
std::optional<std::set<std::filesystem::path>> archivos_audio(const std::filesystem::path& carpeta);

// The form in which both registries keep paths: absolute, links resolved as far as the path exists.
std::filesystem::path canonica(const std::filesystem::path& ruta);

}  // namespace vion::solo
