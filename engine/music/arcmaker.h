// arcmaker: the music-directed story director, which cuts the film to the approved songs. Not built yet: it
// answers nothing, so the beat-sync stage keeps the plan's own timeline.
#pragma once

#include <filesystem>
#include <optional>

#include "core/herramientas.h"

namespace vion::arcmaker {

// The director's plan (with its `timeline` and `music`), or none when it has nothing to offer.
std::optional<herramientas::Valor> ensure_story_plan(const herramientas::Valor& edit_plan,
                                                     const std::filesystem::path& data_folder);

}  // namespace vion::arcmaker
