// tunescout: the music search phase. From the user's music brief it builds the searches sent to the video site
// and the sentences compared with candidate songs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"

namespace vion::tunescout {

using herramientas::Valor;

// ---- Search queries and brief texts ----

// One free-text wish as at most four English keywords (mood lexicon, stop words dropped), or the wish trimmed.
std::string _compact_want(std::string_view want);
// 2 to 12 distinct search texts for the brief.
std::vector<std::string> build_queries_v2(const Valor& brief);
// The theme words of an event type (the first EVENT_THEMES key inside it), else the type, else
// "celebración familiar".
std::string _theme_text(std::string_view event_type);
// One Spanish sentence of the whole brief, as the user typed it.
std::string brief_text(const Valor& brief);

}  // namespace vion::tunescout
