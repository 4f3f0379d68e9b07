// What the store's own files and tests use.
#pragma once

#include <filesystem>

#include "plan/rescates.h"

namespace vion::rescates {

// An object with a non-empty text `video_file` and numbers `start` < `end` (booleans are not numbers here).
bool _valido(const Valor& r);
// Writes the whole list atomically (indent 2, non-ASCII as itself) and returns it. A writer's failure propagates
// and leaves the previous file whole.
Valor _guardar(const std::filesystem::path& d, const Valor& lista);

}  // namespace vion::rescates
