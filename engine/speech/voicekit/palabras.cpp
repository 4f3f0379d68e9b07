// Whole-word search of a phrase, with the word characters of Python's regular expressions.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/herramientas.h"
#include "speech/voicekit.h"

namespace vion::voicekit {

bool de_palabra(char32_t c32) {
    const auto c = static_cast<UChar32>(c32);
    if (c == '_' || herramientas::es_letra(c)) return true;
    switch (u_charType(c)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

// Searches by bytes, then lets the code points on either side decide. In "ana, anabel ana" the
// phrase "ana" counts 2, because the middle candidate is followed by "b". An empty phrase counts
// 0.
int ocurrencias(std::string_view texto, std::string_view frase) {
    if (frase.empty()) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(texto.data());
    const auto n = static_cast<int32_t>(texto.size());
    int cuenta = 0;
    std::size_t desde = 0;
    while (true) {
        const std::size_t p = texto.find(frase, desde);
        if (p == std::string_view::npos) return cuenta;
        const std::size_t fin = p + frase.size();
        bool antes = false, despues = false;
        if (p > 0) {
            int32_t i = static_cast<int32_t>(p);
            UChar32 c;
            // A malformed byte beside the candidate yields a negative c, which counts as a
            // boundary.
            U8_PREV(b, 0, i, c);
            antes = c >= 0 && de_palabra(static_cast<char32_t>(c));
        }
        if (fin < texto.size()) {
            int32_t i = static_cast<int32_t>(fin);
            UChar32 c;
            U8_NEXT(b, i, n, c);
            despues = c >= 0 && de_palabra(static_cast<char32_t>(c));
        }
        if (!antes && !despues) {
            ++cuenta;
            desde = fin;
        } else {
            // Only one byte is skipped after a rejection, since a valid occurrence may overlap it:
            // "a a" in "ba a a" fails at byte 1 and counts at byte 3.
            desde = p + 1;
        }
    }
}

}  // namespace vion::voicekit
