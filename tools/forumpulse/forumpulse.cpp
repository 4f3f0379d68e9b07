/*
 * Cuts a text into sentences and labels each with the first category of KEYWORDS that has a word
 * in it. classify_sentences trims the text, frases splits it into views, and a lower-cased copy of
 * each view is searched. Sentences without a match are left out, and the results keep the order of
 * the text.
 */
#include "forumpulse/forumpulse.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "core/texto.h"

namespace vion::forumpulse {

namespace {

// The sentences of an already trimmed text: a break is a whole run of white space right after ".", "!" or "?",
// and it belongs to neither side. An empty text is one empty sentence.
std::vector<std::string_view> frases(std::string_view t) {
    // The views point into the caller's text, which has to outlive them.
    std::vector<std::string_view> salida;
    const auto* b = reinterpret_cast<const std::uint8_t*>(t.data());
    const auto n = static_cast<std::int32_t>(t.size());
    std::int32_t inicio = 0, i = 0;
    bool tras_cierre = false;
    while (i < n) {
        const std::int32_t aqui = i;
        UChar32 c;
        // Malformed bytes give a negative c, which is no closing mark, and i still moves on.
        U8_NEXT(b, i, n, c);
        if (tras_cierre && herramientas::es_blanco(c)) {
            salida.push_back(t.substr(inicio, aqui - inicio));
            std::int32_t j = i;
            while (j < n) {
                const std::int32_t antes = j;
                U8_NEXT(b, j, n, c);
                if (!herramientas::es_blanco(c)) {
                    // Steps back so that the first character after the blanks opens the next
                    // sentence. In "Bad.", U+00A0, "Love" the blank takes bytes 4 and 5, and the
                    // next sentence starts at 6.
                    j = antes;
                    break;
                }
            }
            inicio = i = j;
            tras_cierre = false;
            continue;
        }
        tras_cierre = c == '.' || c == '!' || c == '?';
    }
    salida.push_back(t.substr(inicio));
    return salida;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> classify_sentences(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> salida;
    // Kept in a named variable because the views from frases refer to it throughout the loop.
    const std::string t = herramientas::recortar(text);
    for (std::string_view frase : frases(t)) {
        const std::string baja = herramientas::minusculas(frase);
        for (const Categoria& cat : KEYWORDS) {
            bool coincide = false;
            for (std::string_view palabra : cat.palabras)
                if (baja.find(palabra) != std::string::npos) {
                    coincide = true;
                    break;
                }
            if (coincide) {
                salida.emplace_back(herramientas::recortar(frase), std::string(cat.nombre));
                // Stops at the first category, so a sentence appears at most once.
                break;
            }
        }
    }
    return salida;
}

}  // namespace vion::forumpulse
