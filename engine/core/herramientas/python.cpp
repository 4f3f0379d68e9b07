// Python's round, float repr and the str/repr texts that messages quote.
#include "core/herramientas.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cinttypes>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <unordered_set>

#include "core/herramientas/interno.h"

namespace vion::herramientas {

namespace detail {

// Reproduces Python's number rounding, number parsing and quoted texts, and adds Unicode helpers
// for case, blanks, letters and log lines. A real goes through decimal_corto, which splits it into
// sign, digits and exponent, and escribir_real, which lays those out; repr_real handles nan and
// the infinities before that path, since it takes finite values only. repr walks a Valor
// recursively and uses repr_real and repr_texto for its reals and texts. Reading and rounding of
// reals work under the C locale, whose object is made once and kept.
Decimal decimal_corto(double x) {
    // Shortest round-trip digits, read off the scientific form of to_chars.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    Decimal d;
    std::size_t i = 0;
    if (s[0] == '-') {
        d.negativo = true;
        i = 1;
    }
    // `1.25e-05` leaves the digits `125` and the exponent -5; the decimal point is implied after
    // the first digit.
    std::size_t e = s.find('e');
    for (; i < e; ++i)
        if (s[i] != '.') d.digitos.push_back(s[i]);
    int exp = 0;
    // from_chars takes a minus but not a plus, so the plus is skipped by hand.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    d.exponente = exp;
    return d;
}

void escribir_real(std::string& out, double x) {
    Decimal d = decimal_corto(x);
    if (d.negativo) out.push_back('-');
    const std::string& g = d.digitos;
    int n = static_cast<int>(g.size());
    int e = d.exponente;
    // Python's repr writes exponents from -4 to 15 without `e`. With digits `12` and exponent -4
    // the point position is -3, which gives 0.00012; `15` with 3 gives 1500.0; `125` with 1 gives
    // 12.5.
    if (e >= -4 && e < 16) {
        int punto = e + 1;  // digits before the decimal point
        if (punto <= 0) {
            out.append("0.");
            out.append(static_cast<std::size_t>(-punto), '0');
            out.append(g);
        } else if (punto >= n) {
            out.append(g);
            out.append(static_cast<std::size_t>(punto - n), '0');
            out.append(".0");
        } else {
            out.append(g, 0, static_cast<std::size_t>(punto));
            out.push_back('.');
            out.append(g, static_cast<std::size_t>(punto));
        }
    } else {
        out.push_back(g[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(g, 1);
        }
        out.push_back('e');
        out.push_back(e < 0 ? '-' : '+');
        int a = e < 0 ? -e : e;
        if (a < 10) out.push_back('0');
        out.append(std::to_string(a));
    }
}

// Reads one code point at i, which must be below the size. On success i moves past it; on false i
// stays where it was, though cp may have been changed, so the caller decides how to step over the
// bad byte.
bool utf8_siguiente(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    int n;
    // Smallest code point that needs this length; a lower one is an overlong form and is refused,
    // as `C0 80` is for 0.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // The last byte of the sequence would fall at i + n, so a text cut short is refused before
    // reading beyond it.
    if (i + static_cast<std::size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
        unsigned char t = b(i + static_cast<std::size_t>(k));
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n) + 1;
    return true;
}

// The inverse of utf8_siguiente: 0xE9 becomes the bytes C3 A9. It does not check its input, so
// surrogates and values above 0x10FFFF have to be kept out by the caller.
void poner_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace detail

// ---- round ----------------------------------------------------------------------------------------------

namespace {

// Number texts never follow the user's locale (a decimal comma would break them).
locale_t locale_c() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Puts the calling thread, not the process, in the C locale for one scope and restores the earlier
// one on the way out, exceptions included. Copying is off so the restoring happens once.
class EnLocaleC {
public:
    EnLocaleC() : antes_(uselocale(locale_c())) {}
    ~EnLocaleC() { uselocale(antes_); }
    EnLocaleC(const EnLocaleC&) = delete;
    EnLocaleC& operator=(const EnLocaleC&) = delete;

private:
    locale_t antes_;
};

// Digits kept up to 10^-n (n < 0) from the exact decimal expansion, rounded half to even.
std::string redondeo_entero_negativo(double ax, int n) {
    char buf[1500];
    int len = std::snprintf(buf, sizeof buf, "%.0f", std::trunc(ax));
    std::string dig(buf, static_cast<std::size_t>(len));
    // 1250 with n = -2 keeps two digits, `12`; 7 would keep -1 digits and comes out as zero.
    long long corte = static_cast<long long>(dig.size()) + n;  // digits kept
    // What lies below the integer part decides ties only when every cut digit is zero.
    bool fraccion = ax != std::trunc(ax);
    std::string kept;
    bool arriba = false;
    if (corte >= 0) {
        std::size_t c = static_cast<std::size_t>(corte);
        kept = dig.substr(0, c);
        if (c < dig.size()) {
            char sig = dig[c];
            bool resto = fraccion || dig.find_first_not_of('0', c + 1) != std::string::npos;
            // The first cut digit decides unless it is a 5 with only zeros after it: 1250 is such
            // a tie and stays at `12`, which is even, 1350 goes to `14`, and 1250.5 goes up to
            // `13`. With nothing kept, as for 50, the tie goes to zero.
            if (sig > '5' || (sig == '5' && resto)) arriba = true;
            else if (sig == '5') arriba = !kept.empty() && (kept.back() - '0') % 2 == 1;
        }
    }
    if (arriba) {
        // The carry runs over the nines: 996 with n = -1 keeps `99`, which turns into `00` and
        // gets a 1 in front, so the text is `100e1`.
        int k = static_cast<int>(kept.size()) - 1;
        while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9') kept[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) kept.insert(kept.begin(), '1');
        else kept[static_cast<std::size_t>(k)]++;
    }
    if (kept.empty()) kept = "0";
    return kept + "e" + std::to_string(-n);
}

}  // namespace

double redondear(double x, int n) {
    // Zero returns here so that -0.0 keeps its sign.
    if (!std::isfinite(x) || x == 0.0) return x;
    // Beyond these, Python gives the value back (every double is already that precise) or zero.
    if (n > 323) return x;
    if (n < -308) return std::copysign(0.0, x);
    EnLocaleC c;
    std::string texto;
    if (n >= 0) {
        // glibc prints the exact binary value rounded half to even, as Python's own rounding does.
        char buf[1500];
        // The longest text, 309 integer digits with 323 decimals, sign and point, fits the buffer.
        // 2.675 to two places gives 2.67, because its binary value lies just below the tie.
        int len = std::snprintf(buf, sizeof buf, "%.*f", n, x);
        texto.assign(buf, static_cast<std::size_t>(len));
    } else {
        texto = (x < 0 ? "-" : "") + redondeo_entero_negativo(std::fabs(x), n);
    }
    double r = std::strtod(texto.c_str(), nullptr);
    // Rounding up near the top of the range can overflow: the largest double with n = -308 becomes
    // `2e308`.
    if (std::isinf(r)) throw std::overflow_error("rounded value too large to represent");
    return r;
}

std::int64_t redondear(double x) {
    if (!std::isfinite(x)) throw std::invalid_argument("cannot convert float " + repr_real(x) + " to integer");
    double r = std::nearbyint(x);  // the default rounding mode: ties to even
    // The upper bound is excluded because 2^63 is a double but not an int64; the lower one, -2^63,
    // fits.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw std::overflow_error("rounded value too large for a 64-bit integer");
    return static_cast<std::int64_t>(r);
}

std::optional<double> a_real(std::string_view texto) {
    // Python strips the ASCII blanks and the four separators 0x1C..0x1F.
    auto blanco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); };
    std::size_t a = 0, b = texto.size();
    while (a < b && blanco(texto[a])) ++a;
    while (b > a && blanco(texto[b - 1])) --b;
    std::string_view s = texto.substr(a, b - a);
    std::size_t i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
    std::string palabra;
    for (std::size_t k = i; k < s.size(); ++k)
        palabra += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    const double signo = negativo ? -1.0 : 1.0;
    if (palabra == "inf" || palabra == "infinity") return std::copysign(std::numeric_limits<double>::infinity(), signo);
    if (palabra == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), signo);
    // Digits (an underscore only between two of them), then the point and its digits, then the exponent.
    std::string limpio(s.substr(0, i));
    // Copies a run of digits into limpio without the underscores, moves k past it and returns the
    // count: `1_000` gives 4, while `1__0` stops at the first underscore and is refused at the
    // end.
    auto digitos = [&](std::size_t& k) {
        std::size_t n = 0;
        while (k < s.size()) {
            if (std::isdigit(static_cast<unsigned char>(s[k]))) {
                limpio += s[k++];
                ++n;
            } else if (s[k] == '_' && n > 0 && k + 1 < s.size() &&
                       std::isdigit(static_cast<unsigned char>(s[k + 1]))) {
                ++k;
            } else {
                break;
            }
        }
        return n;
    };
    std::size_t k = i;
    std::size_t enteros = digitos(k), decimales = 0;
    if (k < s.size() && s[k] == '.') {
        limpio += s[k++];
        decimales = digitos(k);
    }
    // `5.` and `.5` are numbers, a lone `.` is not.
    if (enteros + decimales == 0) return std::nullopt;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        limpio += s[k++];
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) limpio += s[k++];
        if (digitos(k) == 0) return std::nullopt;
    }
    // The entire text has to be used up; this also keeps out forms strtod would accept, such as
    // `0x10`.
    if (k != s.size()) return std::nullopt;
    // strtod rounds correctly and gives the infinity or zero Python gives beyond the range.
    return strtod_l(limpio.c_str(), nullptr, locale_c());
}

// ---- repr -----------------------------------------------------------------------------------------------

std::string repr_real(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    std::string out;
    detail::escribir_real(out, x);
    return out;
}

namespace {

bool imprimible(char32_t cp) {
    if (cp == ' ') return true;
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp < 0x7F) return true;
    // Spaces other than the ASCII one are escaped, so a no-break space shows as `\xa0`.
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR: return false;
        default: return true;
    }
}

void hex(std::string& out, unsigned v, int ancho) {
    static const char* d = "0123456789abcdef";
    for (int k = ancho - 1; k >= 0; --k) out.push_back(d[(v >> (4 * k)) & 0xF]);
}

}  // namespace

std::string repr_texto(std::string_view s) {
    bool simple = s.find('\'') != std::string_view::npos;
    bool doble = s.find('"') != std::string_view::npos;
    // Double quotes are used only when the text has a single quote and no double one; with both,
    // single quotes enclose it and the inner ones get a backslash.
    char q = (simple && !doble) ? '"' : '\'';
    std::string out;
    out.push_back(q);
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t antes = i;
        if (!detail::utf8_siguiente(s, i, cp)) {
            // A byte that is not UTF-8 stands for its escaped surrogate, as Python decodes file names.
            out.append("\\udc");
            hex(out, static_cast<unsigned char>(s[antes]), 2);
            i = antes + 1;
            continue;
        }
        if (cp == static_cast<char32_t>(q) || cp == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(cp));
        } else if (cp == '\t') {
            out.append("\\t");
        } else if (cp == '\n') {
            out.append("\\n");
        } else if (cp == '\r') {
            out.append("\\r");
        } else if (imprimible(cp)) {
            out.append(s.substr(antes, i - antes));
        } else if (cp < 0x100) {
            out.append("\\x");
            hex(out, static_cast<unsigned>(cp), 2);
        } else if (cp < 0x10000) {
            out.append("\\u");
            hex(out, static_cast<unsigned>(cp), 4);
        } else {
            out.append("\\U");
            hex(out, static_cast<unsigned>(cp), 8);
        }
    }
    out.push_back(q);
    return out;
}

namespace {

// `abiertos` holds the lists and maps being written at this moment, from the root down to here.
// Meeting one again means it contains itself and gives `[...]` or `{...}`, which ends the
// recursion.
void repr_en(std::string& out, const Valor& v, std::unordered_set<const void*>& abiertos) {
    switch (v.tipo()) {
        case Valor::Tipo::nulo: out.append("None"); return;
        case Valor::Tipo::booleano: out.append(v.como_bool() ? "True" : "False"); return;
        case Valor::Tipo::entero: out.append(std::to_string(v.como_entero())); return;
        case Valor::Tipo::real: out.append(repr_real(v.como_real())); return;
        case Valor::Tipo::texto: out.append(repr_texto(v.como_texto())); return;
        case Valor::Tipo::lista: {
            if (!abiertos.insert(v.identidad()).second) {
                out.append("[...]");
                return;
            }
            out.push_back('[');
            bool primero = true;
            for (const auto& x : v.como_lista()) {
                if (!primero) out.append(", ");
                primero = false;
                repr_en(out, x, abiertos);
            }
            out.push_back(']');
            // Removed on closing, so a list that appears twice side by side is written in full
            // both times.
            abiertos.erase(v.identidad());
            return;
        }
        case Valor::Tipo::mapa: {
            if (!abiertos.insert(v.identidad()).second) {
                out.append("{...}");
                return;
            }
            out.push_back('{');
            bool primero = true;
            for (const auto& [k, x] : v.como_mapa()) {
                if (!primero) out.append(", ");
                primero = false;
                out.append(repr_texto(k));
                out.append(": ");
                repr_en(out, x, abiertos);
            }
            out.push_back('}');
            abiertos.erase(v.identidad());
            return;
        }
    }
}

}  // namespace

std::string repr(const Valor& v) {
    std::string out;
    std::unordered_set<const void*> abiertos;
    repr_en(out, v, abiertos);
    return out;
}

// Only a text at the top goes unquoted; texts inside a list or map keep their quotes.
std::string str(const Valor& v) { return v.es_texto() ? v.como_texto() : repr(v); }

// Elements come out in the order given, and repeated ones are not merged. The empty set has its
// own form because `{}` is Python's empty dictionary.
std::string repr_conjunto(const std::vector<std::string>& elementos) {
    if (elementos.empty()) return "set()";
    std::string out = "{";
    for (std::size_t i = 0; i < elementos.size(); ++i) {
        if (i) out.append(", ");
        out.append(repr_texto(elementos[i]));
    }
    out.push_back('}');
    return out;
}

// The root locale keeps the result independent of the user's language, such as the Turkish dotless
// i.
std::string minusculas(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string mayusculas(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// Lowercases, splits each character into base and marks, and drops the marks: `É` becomes `é`,
// then `e` plus U+0301, and ends as `e`. Marks with combining class 0 stay.
std::string sin_marcas(std::string_view s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
    if (U_FAILURE(err)) throw std::runtime_error("ICU sin NFKD");
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    icu::UnicodeString d = nfkd->normalize(u, err);
    if (U_FAILURE(err)) throw std::runtime_error("ICU: NFKD falló");
    icu::UnicodeString r;
    for (int32_t i = 0; i < d.length();) {
        const UChar32 c = d.char32At(i);
        if (u_getCombiningClass(c) == 0) r.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    r.toUTF8String(out);
    return out;
}

bool es_blanco(std::int32_t c) {
    // Negative values are what ICU's decoding macros give for malformed bytes; they are not
    // blanks, so recortar stops at them and keeps them.
    if (c < 0) return false;
    return (c >= 0x1c && c <= 0x1f) || u_isUWhiteSpace(c);
}

// Newlines at both ends stay as they are, while control characters between them are escaped, so
// the body takes one line: an inner newline becomes a backslash and an n. Bytes from 0x80 up pass
// unchanged, which leaves UTF-8 whole.
std::string para_registro(std::string_view s) {
    std::size_t i = 0, j = s.size();
    while (i < j && s[i] == '\n') ++i;
    while (j > i && s[j - 1] == '\n') --j;
    std::string r(s.substr(0, i));
    r.reserve(s.size());
    for (std::size_t k = i; k < j; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != 0x7f) {
            r.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c == '\t') {
            r += "\\t";
        } else {
            static const char hex[] = "0123456789abcdef";
            r += "\\x";
            r.push_back(hex[c >> 4]);
            r.push_back(hex[c & 15]);
        }
    }
    r.append(s.substr(j));
    return r;
}

std::string recortar(std::string_view s) {
    std::size_t i = 0, j = s.size();
    while (i < j) {
        int32_t k = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), k, static_cast<int32_t>(j), c);
        if (!es_blanco(c)) break;
        i = static_cast<std::size_t>(k);
    }
    // Goes back no further than i, so a text of blanks alone gives an empty string.
    while (j > i) {
        int32_t k = static_cast<int32_t>(j);
        UChar32 c;
        U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(i), k, c);
        if (!es_blanco(c)) break;
        j = static_cast<std::size_t>(k);
    }
    return std::string(s.substr(i, j - i));
}

bool es_letra(std::int32_t c) {
    if (c < 0) return false;
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return true;
        default:
            return false;
    }
}

// Decimal digits of any script count: U+0663 gives 3. `valor` may be null and is left untouched
// when the answer is false.
bool es_digito(std::int32_t c, int* valor) {
    if (c < 0 || !u_isdigit(c)) return false;
    if (valor) *valor = u_charDigitValue(c);
    return true;
}

// Mixes in each byte in turn, modulo 2^64, so their order counts; then the upper half is folded
// onto the lower by XOR and printed as eight hex digits.
std::string hash_corto(std::string_view texto) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : texto) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08" PRIx32, static_cast<std::uint32_t>(h ^ (h >> 32)));
    return buf;
}

}  // namespace vion::herramientas
