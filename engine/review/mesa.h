// mesa: the review table (`mesa.json`) and its publication.
//
// Least form: the publication entry point the analyzer's clock step calls. Building the table belongs to the
// review table's own work; until it lands, `publicar` says so with a failure, which its callers only log.
#pragma once

#include <filesystem>
#include <string_view>

namespace vion::mesa {

// The review table's file in the project folder.
inline constexpr std::string_view ARCHIVO = "mesa.json";

// Builds the review table afresh, writes `mesa.json` with the next revision and emits the `mesa` event.
void publicar(const std::filesystem::path& carpeta);

}  // namespace vion::mesa
