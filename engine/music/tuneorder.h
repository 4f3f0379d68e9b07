// tuneorder: pre-ranking of song candidates by their metadata alone, before anything is downloaded: bad versions
// (live, covers, remixes, karaoke, sped-up...) are rejected, studio uploads recognised, and each link entry scored
// from officiality, view count and duration, plus an optional similarity to the brief.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"

namespace vion::tuneorder {

// Whole words, any case, in title and channel together.
inline constexpr std::string_view BAD_TITLE_RE =
    "\\b(live|en vivo|directo|cover|remix|mashup|karaoke|sped.?up|slowed|8d|nightcore|reaction|reacci[oó]n|"
    "1 hour|hora completa|loop|tutorial|lesson)\\b";
inline constexpr std::string_view OFFICIAL_RE =
    "\\bofficial\\s+(\\w+\\s+)?(audio|video|lyric)|\\bofficiel\\b|audio oficial|video oficial";

bool is_bad_version(std::string_view title, std::string_view channel);
bool is_official(std::string_view title, std::string_view channel);
// 0 to 1, 4 decimals. Numbers may be numeric texts; anything else that is no number throws std::invalid_argument.
double metadata_score(const herramientas::Valor& entry, int min_s, int max_s, std::string_view popularity = "any");
// At most k of the entries themselves (shared, not copied), best first; ties keep their order.
std::vector<herramientas::Valor> shortlist(const std::vector<herramientas::Valor>& entries, int k, int min_s,
                                           int max_s, const std::optional<std::vector<std::string>>& avoid_terms = {},
                                           const std::function<double(const herramientas::Valor&)>& sim_fn = {});

}  // namespace vion::tuneorder
