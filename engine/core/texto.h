// Python's rounding, number parsing, repr and str, and Unicode text helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/valor.h"

namespace vion::herramientas {

// Python's round(x, n): ties to even on the exact binary value of x.
double redondear(double x, int n);
// Python's round(x) with no digits: the nearest integer, ties to even (non-finite throws std::invalid_argument).
std::int64_t redondear(double x);

// Python's float() of a text: blanks around, a sign, decimal digits with an optional point and exponent (an
// underscore only between two digits), or inf, infinity, nan in any case; beyond the range an infinity, below it
// zero. nullopt for anything else (hexadecimal and "nan(...)" forms included). Not tied to the process locale.
std::optional<double> a_real(std::string_view texto);

// Python's repr of a float: shortest round-trip text, "2.0", "1e-05", "1e+16", "inf", "nan".
std::string repr_real(double x);
// Python's repr of a str: 'abc', "it's", with Python's escapes.
std::string repr_texto(std::string_view s);
// Python's repr and str of a value: None, True, 2.0, 'a', ['a', 'b'], {'k': 1}.
std::string repr(const Valor& v);
std::string str(const Valor& v);
// Python's repr of a set of texts, in the given order: {'xyz'}; an empty set is set().
std::string repr_conjunto(const std::vector<std::string>& elementos);
// Python's str.lower and str.upper of UTF-8 text (full Unicode case mapping, no locale): "ÉCOLE" -> "école",
// "straße" -> "STRASSE". Bytes that do not decode become U+FFFD.
std::string minusculas(std::string_view s);
std::string mayusculas(std::string_view s);
// A text compared without case or accents: lower-cased (as minusculas), decomposed by NFKD, and every character
// of a canonical combining class other than 0 dropped; nothing trimmed or recomposed ("Canción ÑANDÚ" ->
// "cancion nandu", "ŁÓDŹ" -> "łodz").
std::string sin_marcas(std::string_view s);
// Python's str.isspace of one code point, and str.strip(): white space removed at both ends of UTF-8 text.
bool es_blanco(std::int32_t c);
std::string recortar(std::string_view s);
// A text as it goes into a log: every control character inside it written as an escape (\n, \r, \t, \xHH), so
// that a file name holding one never splits or garbles a line. Line feeds at its start and its end, the printer's
// own spacing, stay as they are.
std::string para_registro(std::string_view s);

// A regular expression read as Python reads one on text (ICU underneath): \w is a letter or digit of any script
// or "_" (ICU's own class also takes marks), \b the change between such a character and another or an end, \s
// Python's white space. Built once, then safe to use from any thread. std::invalid_argument for a bad pattern.
class Patron {
public:
    explicit Patron(std::string_view patron, bool sin_caso = false);
    ~Patron();
    Patron(Patron&&) noexcept;
    Patron& operator=(Patron&&) noexcept;
    // Whether it matches anywhere in the text (re.search).
    bool busca(std::string_view texto) const;
    // Every match, left to right and without overlap, replaced by `por` taken literally (re.sub).
    std::string reemplazar(std::string_view texto, std::string_view por) const;

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
};
// A text taken literally inside a pattern (re.escape).
std::string escapar_patron(std::string_view texto);
// Python's str.isalpha of one code point: a letter of any of the five Unicode letter categories (false below 0).
bool es_letra(std::int32_t c);
// A decimal digit of any script (a regular expression's Unicode \d, category Nd); its value goes to `valor`.
bool es_digito(std::int32_t c, int* valor = nullptr);

// A short stable tag of a text (FNV-1a folded to 8 hex digits): it tells apart files with the same name in the
// names of the copies made from them.
std::string hash_corto(std::string_view texto);

}  // namespace vion::herramientas
