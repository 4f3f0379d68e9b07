// speechpins: the hand-marked speeches of a project.
//
// Minimal form: until hand-marked speeches are built no project holds any, so `leer` answers none.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/herramientas.h"

namespace vion::speechpins {

// The valid hand-marked speech records of the project (a list); an unreadable file gives an empty list and calls
// `aviso` with "discursos_ilegibles".
herramientas::Valor leer(const std::filesystem::path& dir,
                         const std::function<void(const std::string&)>& aviso = nullptr);
// The media paths of every piece (`piezas`, `video_file`) of the records.
std::set<std::string> archivos(const herramientas::Valor& registros);

}  // namespace vion::speechpins
