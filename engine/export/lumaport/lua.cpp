// The menu script: the request written into it as a Lua literal (Resolve's menu scripts cannot read files), placed
// in Resolve's scripts folder, and the import marks the script leaves in Resolve's preferences.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

#include "core/plataforma.h"
#include "export/lumaport.h"

namespace vion::lumaport {

namespace detail {
// Serialises a request into Lua source, installs the resulting script, and reads back the marks
// kept in Fusion.prefs. A request goes from instalar through script_lua and _lua to the recursive
// lua, which appends to a single string. In the other direction, importados picks the newest
// preferences file and returns its raw mark list, which entre_marcas and marca_empieza then split
// and search. The functions keep no state between calls beyond the files themselves.
extern const char IMPORTAR_LUA_FUENTE[];
}

namespace fs = std::filesystem;

namespace {

// Reserved words cannot stand as bare table keys in Lua, so lua() writes a key such as "end" in
// the bracketed form ["end"].
constexpr std::array<std::string_view, 22> RESERVADAS = {
    "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};

bool identificador(std::string_view k) {
    if (k.empty()) return false;
    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letra(k.front())) return false;
    for (char c : k)
        if (!letra(c) && !(c >= '0' && c <= '9')) return false;
    return std::find(RESERVADAS.begin(), RESERVADAS.end(), k) == RESERVADAS.end();
}

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no surrogates, nothing past U+10FFFF),
// 0 when there is none.
std::size_t secuencia_utf8(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t n;
    unsigned bajo = 0x80, alto = 0xBF;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms. The
    // narrowed second-byte ranges do the rest: E0 needs at least A0, and ED stops at 9F, so ED A0
    // 80 (the surrogate U+D800) yields 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) bajo = 0xA0;
        if (c == 0xED) alto = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) bajo = 0x90;
        if (c == 0xF4) alto = 0x8F;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // yields 0 instead of reading past it.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < bajo || b(i + 1) > alto) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

// Always writes three digits, because Lua reads up to three after the backslash: byte 7 followed
// by the character "1" becomes \0071, where a short \71 would be read as another byte.
void escape_decimal(std::string& out, unsigned c) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + c / 100));
    out.push_back(static_cast<char>('0' + (c / 10) % 10));
    out.push_back(static_cast<char>('0' + c % 10));
}

void texto_lua(std::string& out, std::string_view s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const unsigned c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Real bytes of a path stay: a byte that is not UTF-8 is written as its code, so the script stays UTF-8.
            if (const std::size_t n = secuencia_utf8(s, i)) {
                out.append(s.substr(i, n));
                i += n;
            } else {
                escape_decimal(out, c);
                // Only the offending byte is consumed, so a valid sequence starting right after it
                // is still recognised.
                ++i;
            }
            continue;
        }
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 32) escape_decimal(out, c);
        else out.push_back(static_cast<char>(c));
        ++i;
    }
    out.push_back('"');
}

// Appends the literal for v to out, recursing into maps and lists. When it throws, out keeps the
// part already written; _lua holds that string locally, so its callers never see half a literal.
void lua(std::string& out, const Valor& v) {
    switch (v.tipo()) {
        case Valor::Tipo::booleano:
            out += v.como_bool() ? "true" : "false";
            return;
        case Valor::Tipo::entero:
            out += std::to_string(v.como_entero());
            return;
        case Valor::Tipo::real: {
            const double x = v.como_real();
            // Infinity and NaN have no numeric literal in Lua, so they are refused before any text
            // is added for them.
            if (!std::isfinite(x)) throw std::invalid_argument("número no finito sin forma en Lua");
            out += herramientas::repr_real(x);
            return;
        }
        case Valor::Tipo::texto:
            texto_lua(out, v.como_texto());
            return;
        case Valor::Tipo::mapa: {
            out += "{ ";
            bool primero = true;
            for (const auto& [k, x] : v.entradas()) {
                if (!primero) out += ", ";
                primero = false;
                // Keys that are not plain identifiers go through the same escaping as values: the
                // key "a b" is written ["a b"] = ...
                if (identificador(k)) {
                    out += k;
                } else {
                    out.push_back('[');
                    texto_lua(out, k);
                    out.push_back(']');
                }
                out += " = ";
                lua(out, x);
            }
            out += " }";
            return;
        }
        case Valor::Tipo::lista: {
            out += "{ ";
            bool primero = true;
            for (const Valor& x : v.elementos()) {
                if (!primero) out += ", ";
                primero = false;
                lua(out, x);
            }
            out += " }";
            return;
        }
        case Valor::Tipo::nulo:
            break;
    }
    // Null is refused at any depth: in a Lua table a nil value would drop its key or leave a hole
    // in the list.
    throw std::invalid_argument("valor nulo sin forma en Lua");
}

// Splits on ";" and drops empty pieces, so "a;;b;" gives "a" and "b". Setting j to the size when
// no separator remains lets the last piece through, and i then passes the end and stops the loop.
std::vector<std::string> entradas(std::string_view marcas) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= marcas.size()) {
        std::size_t j = marcas.find(';', i);
        if (j == std::string_view::npos) j = marcas.size();
        if (j > i) r.emplace_back(marcas.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

// A file that cannot be examined gets time zero, so it sorts before files with a later time
// instead of stopping the search.
struct timespec mtime(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return st.st_mtim;
}

bool antes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first run of: "Importados", blanks, "=", blanks, a quoted text; that text. Read by hand: a preferences file
// is outside input, and a regular expression engine recurses once per character of a long quoted run.
std::string marcas_en(std::string_view t) {
    static constexpr std::string_view CLAVE_PREFS = "Importados";
    // A failed match moves on to the next occurrence of the key, so a mention without "=" or
    // without a quoted value does not hide a later real entry. For Importados = "a;b" the result
    // is a;b without the quotes. Backslashes have no special meaning: the text ends at the very
    // next quote.
    for (std::size_t p = t.find(CLAVE_PREFS); p != std::string_view::npos; p = t.find(CLAVE_PREFS, p + 1)) {
        std::size_t i = p + CLAVE_PREFS.size();
        while (i < t.size() && blanco(t[i])) ++i;
        if (i >= t.size() || t[i] != '=') continue;
        ++i;
        while (i < t.size() && blanco(t[i])) ++i;
        if (i >= t.size() || t[i] != '"') continue;
        const std::size_t fin = t.find('"', i + 1);
        if (fin == std::string_view::npos) continue;
        return std::string(t.substr(i + 1, fin - i - 1));
    }
    return "";
}

std::string leer_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::system_error(errno, std::generic_category(), p.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    // Only the input stream is checked: inserting an empty file sets the fail bit on ss, not on f,
    // and the result is then an empty string.
    if (f.bad()) throw std::system_error(errno, std::generic_category(), p.string());
    return ss.str();
}

}  // namespace

std::string _lua(const Valor& v) {
    std::string out;
    lua(out, v);
    return out;
}

// Filled during static initialisation, so script_lua must not be called from another file's static
// initialisers, where this string may still be empty. Both constants pass through _lua to be
// quoted and escaped.
const std::string IMPORTAR_LUA = "\nlocal LLAVE = " + _lua(Valor(std::string(LLAVE))) +
                                 "\nlocal CLAVE = " + _lua(Valor(std::string(CLAVE))) + "\n" +
                                 detail::IMPORTAR_LUA_FUENTE;

// PEDIDO is declared ahead of the fixed part because a Lua local is visible only to the code after
// it. The text depends only on m and constants, which lets instalar compare it with the file on
// disk.
std::string script_lua(const Valor& m) {
    return "-- Corvelle para DaVinci Resolve (conector v" + std::to_string(VERSION_CONECTOR) +
           ").\n"
           "-- Importa el último corte que mandaste desde Corvelle, con sus carpetas. Corvelle reescribe este\n"
           "-- archivo en cada envío: no hace falta tocarlo.\n"
           "local PEDIDO = " +
           _lua(m) + "\n" + IMPORTAR_LUA;
}

fs::path carpeta_scripts() { return soporte() / "Fusion" / "Scripts" / "Utility"; }

fs::path instalar(const Valor& m) {
    const fs::path ruta = carpeta_scripts() / std::string(SCRIPT);
    // Built before the disk is touched, so a request that has no Lua form throws and leaves the
    // installed script as it was.
    const std::string texto = script_lua(m);
    fs::create_directories(ruta.parent_path());
    try {
        // An identical script is not rewritten, which leaves its modification time alone.
        if (plataforma::leer_texto(ruta) == texto) return ruta;
    } catch (const std::system_error&) {
        // No script yet, or no access: written anew.
    } catch (const std::invalid_argument&) {
        // Not UTF-8: not ours as it stands.
    }
    herramientas::escribir_texto(ruta, texto);
    return ruta;
}

std::string importados() {
    const fs::path perfiles = soporte() / "Fusion" / "Profiles";
    std::vector<std::pair<struct timespec, fs::path>> prefs;
    std::error_code ec;
    // A missing profiles folder leaves ec set and the loop does not run, giving "". An error
    // midway ends the walk but keeps the files already found.
    for (fs::directory_iterator it(perfiles, ec), fin; !ec && it != fin; it.increment(ec)) {
        const fs::path p = it->path() / "Fusion.prefs";
        std::error_code ec2;
        if (fs::exists(p, ec2)) prefs.emplace_back(mtime(p), p);
    }
    if (prefs.empty()) return "";
    // The newest; on equal times the last by name.
    std::sort(prefs.begin(), prefs.end(), [](const auto& a, const auto& b) {
        if (antes(a.first, b.first)) return true;
        if (antes(b.first, a.first)) return false;
        return a.second < b.second;
    });
    // Only the newest file is consulted; if it holds no marks, the older ones are not tried. A
    // failure to read it is thrown to the caller.
    const std::string texto = plataforma::utf8_con_reemplazo(leer_bytes(prefs.back().second));
    return marcas_en(texto);
}

// Compares whole entries, so "ab" in the list does not count as "a".
bool entre_marcas(std::string_view marcas, std::string_view marca) {
    for (const std::string& e : entradas(marcas))
        if (e == marca) return true;
    return false;
}

// An empty prefix matches as soon as the list has one entry, but an empty list still gives false.
bool marca_empieza(std::string_view marcas, std::string_view prefijo) {
    for (const std::string& e : entradas(marcas))
        if (std::string_view(e).substr(0, prefijo.size()) == prefijo) return true;
    return false;
}

}  // namespace vion::lumaport
