#include "music/arcmaker.h"

namespace vion::arcmaker {

std::optional<herramientas::Valor> ensure_story_plan(const herramientas::Valor&, const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace vion::arcmaker
