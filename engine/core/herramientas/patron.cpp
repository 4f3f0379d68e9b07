// Regular expressions with Python's classes, on ICU.
#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/herramientas.h"

namespace vion::herramientas {

namespace {

// Translates Python-style patterns into ICU syntax and runs searches and replacements with them.
// The constructor rewrites the pattern through a_icu and compiles it once; each busca or
// reemplazar call then converts its UTF-8 text to UTF-16 and makes its own matcher, so calls share
// nothing but the compiled pattern. Failures reported by ICU become exceptions: invalid_argument
// for a bad pattern, runtime_error during a search.
const std::string PALABRA = "[\\p{L}\\p{N}_]";

// Rewrites \w, \W, \b, \s and \S (outside and inside brackets alike for \w and \s) into explicit classes.
std::string a_icu(std::string_view p) {
    std::string r;
    bool clase = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            // An escape is consumed as a pair, so `\[` or `\]` cannot open or close a class.
            const char d = p[++i];
            if (d == 'w') {
                r += clase ? "\\p{L}\\p{N}_" : PALABRA;
            } else if (d == 's') {
                r += clase ? "\\p{White_Space}\\x{1c}-\\x{1f}" : "[\\p{White_Space}\\x{1c}-\\x{1f}]";
            } else if (d == 'W' && !clase) {
                r += "[^\\p{L}\\p{N}_]";
            } else if (d == 'S' && !clase) {
                r += "[^\\p{White_Space}\\x{1c}-\\x{1f}]";
            } else if (d == 'b' && !clase) {
                // A boundary is spelled out with lookarounds: a word character on exactly one
                // side. The ends of the text count as no word character.
                r += "(?:(?<=" + PALABRA + ")(?!" + PALABRA + ")|(?<!" + PALABRA + ")(?=" + PALABRA + "))";
            } else {
                r += '\\';
                r += d;
            }
            continue;
        }
        if (c == '[' && !clase) {
            clase = true;
            r += c;
            if (i + 1 < p.size() && p[i + 1] == '^') r += p[++i];
            if (i + 1 < p.size() && p[i + 1] == ']') r += p[++i];  // a leading "]" is literal, as in Python
            continue;
        }
        if (c == ']' && clase) clase = false;
        r += c;
    }
    return r;
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

struct Patron::Datos {
    std::unique_ptr<icu::RegexPattern> patron;
};

Patron::Patron(std::string_view patron, bool sin_caso) : d_(std::make_unique<Datos>()) {
    UErrorCode e = U_ZERO_ERROR;
    UParseError pe;
    d_->patron.reset(
        icu::RegexPattern::compile(unicode(a_icu(patron)), sin_caso ? UREGEX_CASE_INSENSITIVE : 0, pe, e));
    if (U_FAILURE(e)) throw std::invalid_argument("patrón inválido: " + std::string(patron));
}

Patron::~Patron() = default;
Patron::Patron(Patron&&) noexcept = default;
Patron& Patron::operator=(Patron&&) noexcept = default;

bool Patron::busca(std::string_view texto) const {
    UErrorCode e = U_ZERO_ERROR;
    // The matcher keeps a reference to this string, so it is a named variable declared before the
    // matcher and outlives it.
    const icu::UnicodeString u = unicode(texto);
    std::unique_ptr<icu::RegexMatcher> m(d_->patron->matcher(u, e));
    if (U_FAILURE(e)) throw std::runtime_error("ICU: no se pudo buscar");
    const bool r = m->find(e);
    if (U_FAILURE(e)) throw std::runtime_error("ICU: búsqueda fallida");
    return r;
}

std::string Patron::reemplazar(std::string_view texto, std::string_view por) const {
    UErrorCode e = U_ZERO_ERROR;
    const icu::UnicodeString u = unicode(texto);
    std::unique_ptr<icu::RegexMatcher> m(d_->patron->matcher(u, e));
    if (U_FAILURE(e)) throw std::runtime_error("ICU: no se pudo buscar");
    // The replacement is appended literally: `$` and `\` have no special meaning in it.
    const icu::UnicodeString reemplazo = unicode(por);
    icu::UnicodeString r;
    int32_t desde = 0;
    int64_t siguiente = 0;
    // Searching goes up to and including the length, to find an empty match at the end: `x*`
    // replaced by `-` in `ab` gives `-a-b-`, and then length + 1 stops the loop.
    while (siguiente <= u.length() && m->find(siguiente, e) && U_SUCCESS(e)) {
        const int32_t a = m->start(e), b = m->end(e);
        r.append(u, desde, a - desde);
        r.append(reemplazo);
        desde = b;
        // After an empty match the next search starts one character on.
        siguiente = a != b ? b : (b < u.length() ? u.moveIndex32(b, 1) : u.length() + 1);
    }
    if (U_FAILURE(e)) throw std::runtime_error("ICU: búsqueda fallida");
    r.append(u, desde, u.length() - desde);
    std::string out;
    r.toUTF8String(out);
    return out;
}

std::string escapar_patron(std::string_view texto) {
    std::string r;
    for (char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        // Letters, digits and `_` stay bare since a backslash could turn them into classes; bytes
        // from 0x80 up stay bare to keep UTF-8 sequences whole. `a.b` becomes `a\.b`.
        if (u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            r += '\\';
        r += c;
    }
    return r;
}

}  // namespace vion::herramientas
