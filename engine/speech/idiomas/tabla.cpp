// The catalogue and the recogniser's language codes.
#include <algorithm>

#include "speech/idiomas.h"

namespace vion::idiomas {

// Every row needs at least one name per interface language, since `catalogo` and `nombre` take
// front() without checking. That first name is the one displayed; the others only widen what
// `interpretar` accepts. Row order matters to `_indice`, where a later language would win a shared
// name.
const std::vector<Fila>& NOMBRES() {
    // Built once, on the first call, and kept until the program ends, so callers may hold
    // references to its rows.
    static const std::vector<Fila> t = {
        {"es", {"español", "castellano"}, {"spanish"}, "español"},
        {"en", {"inglés"}, {"english"}, "english"},
        {"he", {"hebreo"}, {"hebrew"}, "עברית"},
        {"yi", {"ídish", "idish", "yidish", "yiddish"}, {"yiddish"}, "יי\u05b4דיש"},
        {"pt", {"portugués"}, {"portuguese"}, "português"},
        {"it", {"italiano"}, {"italian"}, "italiano"},
        {"fr", {"francés"}, {"french"}, "français"},
        {"de", {"alemán"}, {"german"}, "deutsch"},
        {"ru", {"ruso"}, {"russian"}, "русский"},
        {"ar", {"árabe"}, {"arabic"}, "العربية"},
        {"pl", {"polaco"}, {"polish"}, "polski"},
        {"uk", {"ucraniano"}, {"ukrainian"}, "українська"},
        {"zh", {"chino", "mandarín"}, {"chinese", "mandarin"}, "中文"},
        {"ja", {"japonés"}, {"japanese"}, "日本語"},
        {"ko", {"coreano"}, {"korean"}, "한국어"},
        {"nl", {"neerlandés", "holandés"}, {"dutch"}, "nederlands"},
    };
    return t;
}

namespace {

// Whisper's language codes (large-v3 added "yue").
constexpr std::array<std::string_view, 100> CODIGOS_WHISPER = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

}  // namespace

// Exact match, without trimming or lower-casing. The array's declared size must equal its number
// of entries: removing a code without lowering 100 would leave an empty view at the end, and an
// empty `codigo` would then count as known.
bool _whisper_conoce(std::string_view codigo) {
    return std::find(CODIGOS_WHISPER.begin(), CODIGOS_WHISPER.end(), codigo) != CODIGOS_WHISPER.end();
}

}  // namespace vion::idiomas
