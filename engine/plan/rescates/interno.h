// What the store's own files and tests use.
#pragma once

#include <filesystem>

#include "plan/rescates.h"

namespace vion::rescates {

// An object with a non-empty text `video_file` and numbers `start` < `end` (booleans are not numbers here).
bool _valido(const Valor& r);
// The strict reader: the valid entries (the very objects read), an empty list when the file or the project folder
// is missing; `Ilegible` for any other failure to read it, text that is not UTF-8 or not JSON (an empty file and a
// leading byte-order mark included) or a top level that is not an array.
Valor _cargar(const std::filesystem::path& d);
// Writes the whole list atomically (indent 2, non-ASCII as itself) and returns it. A writer's failure propagates
// and leaves the previous file whole.
Valor _guardar(const std::filesystem::path& d, const Valor& lista);

}  // namespace vion::rescates
