// scoring: the four-factor score of a candidate scene.
//
// Hook (0-25: faces, a key word, a key section, lively motion at the start), flow (0-25: a usable duration),
// value (0-35: the section type, emotional words and key moments of the event in what is said) and engagement
// (0-15: the scene's motion), adjusted by quality penalties and a highlight bonus into one total from 0 to 100.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/config.h"
#include "core/herramientas.h"

namespace vion::scoring {

using herramientas::Valor;

// Keywords, lower case, English and Spanish; found as plain substrings of the lower-cased text.
inline constexpr std::array<std::string_view, 18> HOOK_KEYWORDS = {
    "today", "begin", "ready", "here we", "welcome", "first", "let's", "i do",     "now",
    "kiss",  "dance", "cheer", "raise",   "toast",   "hoy",   "empezamos", "comenzar", "primer"};
inline constexpr std::array<std::string_view, 31> EMOTIONAL_KEYWORDS = {
    "love",    "beautiful", "forever",  "always", "happy",   "joy",      "tears",     "cry",
    "heart",   "soul",      "perfect",  "amazing", "grateful", "thank",  "promise",   "vow",
    "kiss",    "together",  "family",   "friends", "celebrate", "amo",   "amor",      "siempre",
    "feliz",   "gracias",   "hermoso",  "hermosa", "llorando", "emocion", "emocionado"};
inline constexpr std::array<std::string_view, 23> EVENT_KEY_MOMENTS = {
    "i do",      "i will",       "you may kiss",   "first dance", "pronounced", "rings",
    "bouquet",   "father daughter", "mother son",  "vow",         "promise",    "forever",
    "kiss",      "beso",         "primer baile",   "votos",       "alianza",    "happy birthday",
    "mazel tov", "bar mitzvah",  "quinceañera",    "feliz cumpleaños", "celebración"};

// The base value of a section type; any other type is worth SCENE_TYPE_VALUE_OTRO.
inline constexpr config::Tabla<int, 7> SCENE_TYPE_VALUE{{{{"ceremony", 28},
                                                          {"couple", 22},
                                                          {"speech", 18},
                                                          {"dance", 14},
                                                          {"preparation", 10},
                                                          {"detail", 6},
                                                          {"general", 14}}}};
inline constexpr int SCENE_TYPE_VALUE_OTRO = 8;

// (total 0-100, breakdown {hook, flow, value, engagement, total}) of a scene record of the footage analysis, the
// text spoken during it ("" for a photo) and its section type. Penalties and the bonus change only the total.
std::pair<std::int64_t, Valor> score_scene_quadrix(const Valor& scene, std::string_view transcript_text,
                                                   std::string_view scene_type);

}  // namespace vion::scoring
