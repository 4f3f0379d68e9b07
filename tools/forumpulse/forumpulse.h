// The tables of a study of what couples and planners write about event videographers in public forums, and the
// sentence classifier that tags praise, complaints and wishes. The tables are data for whoever runs a study:
// nothing here sends a request.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vion::forumpulse {

// The request header of a study. The client identification is the study's own to set: none is made up here.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> HEADERS = {{
    {"User-Agent", ""},
}};

inline constexpr std::array<std::string_view, 6> SUBREDDITS_EN = {
    "weddingvideography", "wedding", "weddingplanning", "videography", "eventplanning", "weddingvideos",
};

inline constexpr std::array<std::string_view, 3> SUBREDDITS_ES = {"argentina", "espanol", "bodas"};

inline constexpr std::array<std::string_view, 8> QUERIES_EN = {
    "wedding videographer", "event videographer",   "videographer regret",  "wedding video love",
    "wish videographer",    "videographer terrible", "videographer amazing", "wedding video worth it",
};

inline constexpr std::array<std::string_view, 4> QUERIES_ES = {
    "videógrafo boda", "video de boda", "camarógrafo evento", "video boda arrepentimiento",
};

namespace detail {
inline constexpr std::array<std::string_view, 10> LOVE = {
    "love", "amazing", "beautiful", "worth it", "incredible", "recommend", "best decision", "perfect", "so happy",
    "glad we",
};
inline constexpr std::array<std::string_view, 13> HATE = {
    "hate",  "awful", "regret",  "waste",    "disappointed",  "worst",  "terrible",
    "bad",   "scam",  "rip off", "overpriced", "unprofessional", "ruined",
};
inline constexpr std::array<std::string_view, 11> WISH = {
    "wish", "wanted", "should offer", "would be nice", "missing", "need", "if only", "why don't", "wished", "hope",
    "future couples",
};
}  // namespace detail

// A category and its keywords, all lower case, compared as plain substrings.
struct Categoria {
    std::string_view nombre;
    std::span<const std::string_view> palabras;
};

// Categories in the order they are tried: the first that matches a sentence is its category.
inline constexpr std::array<Categoria, 3> KEYWORDS = {{
    {"love", detail::LOVE},
    {"hate", detail::HATE},
    {"wish", detail::WISH},
}};

// The forum site of the study; its address is the study's own to set.
inline constexpr std::string_view BASE_URL = "";

// The sentences of a post that match a category, in order, each once with its first matching category:
// (sentence without white space around it, category). A sentence ends at a run of white space that follows
// ".", "!" or "?". Any UTF-8 text is accepted; it never fails.
std::vector<std::pair<std::string, std::string>> classify_sentences(std::string_view text);

}  // namespace vion::forumpulse
