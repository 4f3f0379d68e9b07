// Camera identifiers and unique camera names: pure rules, no files.
#include "core/proyecto.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace vion::proyecto {
namespace {

// A byte that is not part of well-formed UTF-8 is one character of its own (never a letter).
constexpr UChar32 BYTE_SUELTO = -1;

// Strict UTF-8 decoder that never fails: a malformed sequence gives one BYTE_SUELTO per rejected
// byte. E2 82 41 gives two of them and then "A".
std::vector<UChar32> decodificar(std::string_view s) {
    std::vector<UChar32> out;
    out.reserve(s.size());
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = b[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int largo = 0;
        UChar32 cp = 0, minimo = 0;
        // `minimo` is the smallest code point that needs this length. C0 and C1 match no branch
        // because they could only start overlong forms, so `largo` stays 0 and the byte counts as
        // stray.
        if (c >= 0xC2 && c <= 0xDF) { largo = 2; cp = c & 0x1F; minimo = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { largo = 3; cp = c & 0x0F; minimo = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { largo = 4; cp = c & 0x07; minimo = 0x10000; }
        bool ok = largo > 0 && i + largo <= n;
        for (int k = 1; ok && k < largo; ++k) {
            unsigned char d = b[i + k];
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Well-shaped bytes can still be invalid: E0 80 AF decodes to 0x2F, below the 0x800 that
        // three bytes require. Surrogates and values past U+10FFFF are refused too.
        if (ok && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += largo;
        } else {
            // Only the lead byte is consumed, so a valid character right after a cut sequence is
            // still decoded.
            out.push_back(BYTE_SUELTO);
            ++i;
        }
    }
    return out;
}

// White space as Python's str.strip() sees it: category Zs or bidirectional class WS, B or S.
bool es_blanco(UChar32 c) {
    if (c < 0) return false;
    if (u_charType(c) == U_SPACE_SEPARATOR) return true;
    auto d = u_charDirection(c);
    return d == U_WHITE_SPACE_NEUTRAL || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR;
}

// Wider than decimal digits: any character with a Unicode numeric value passes, such as "½".
// Combining marks do not pass, and the test for c >= 0 keeps BYTE_SUELTO out.
bool es_letra_o_cifra(UChar32 c) {
    return herramientas::es_letra(c) || (c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE);
}

// `c` must be a real code point: BYTE_SUELTO would take the first branch and write a 0xFF byte.
// The caller filters with es_letra_o_cifra first. Example: U+00F1 becomes C3 B1.
void poner_utf8(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Full lower-case mapping (root locale: the language-neutral rules), run by run between stray bytes.
std::vector<UChar32> minusculas(const std::vector<UChar32>& cps) {
    std::vector<UChar32> out;
    out.reserve(cps.size());
    icu::UnicodeString tramo;
    // Lower-cases the pending run as a whole, because the full mapping can depend on neighbours (a
    // final sigma) and can change the length ("İ" becomes "i" plus a combining dot).
    auto volcar = [&] {
        if (tramo.isEmpty()) return;
        tramo.toLower(icu::Locale::getRoot());
        for (int32_t i = 0; i < tramo.length();) {
            UChar32 c = tramo.char32At(i);
            out.push_back(c);
            // `tramo` holds UTF-16, where a code point above U+FFFF takes two units; stepping by
            // one would read its second half as a character.
            i += U16_LENGTH(c);
        }
        tramo.remove();
    };
    for (UChar32 c : cps) {
        if (c == BYTE_SUELTO) {
            volcar();
            out.push_back(c);
        } else {
            tramo.append(c);
        }
    }
    volcar();
    return out;
}

// Last component of the path, ignoring trailing slashes: "/a/b//" gives "b", a path without
// slashes gives itself, and "/" gives an empty name.
std::string nombre_de_carpeta(std::string_view carpeta) {
    while (carpeta.size() > 1 && carpeta.back() == '/') carpeta.remove_suffix(1);
    if (carpeta == "/") return "";
    auto pos = carpeta.rfind('/');
    return std::string(pos == std::string_view::npos ? carpeta : carpeta.substr(pos + 1));
}

}  // namespace

// Trims white space, lower-cases, then turns each character that is neither letter nor number into
// one "_". Accents stay and inner runs are not collapsed: "/v/Cámara 1 (B)/" gives "cámara_1__b_",
// and after trimming "cam_cámara_1__b".
std::string _slug_camara(std::string_view carpeta) {
    auto cps = decodificar(nombre_de_carpeta(carpeta));
    size_t a = 0, z = cps.size();
    while (a < z && es_blanco(cps[a])) ++a;
    while (z > a && es_blanco(cps[z - 1])) --z;
    std::vector<UChar32> medio(cps.begin() + static_cast<std::ptrdiff_t>(a),
                               cps.begin() + static_cast<std::ptrdiff_t>(z));
    std::string slug;
    for (UChar32 c : minusculas(medio)) {
        if (es_letra_o_cifra(c)) poner_utf8(slug, c);
        else slug += '_';
    }
    // Searching by bytes is enough here, since "_" is ASCII and cannot occur inside a multi-byte
    // UTF-8 character.
    size_t i = slug.find_first_not_of('_');
    if (i == std::string::npos) {
        slug.clear();
    } else {
        slug = slug.substr(i, slug.find_last_not_of('_') - i + 1);
    }
    // A name with no letter or number, such as "---", ends as "cam_1", the same as a folder called
    // "1". Telling them apart is left to ids_camaras.
    if (slug.empty()) slug = "1";
    return "cam_" + slug;
}

// Returns one identifier per camera, at the same index as in the list, so callers may pair them by
// position. The first camera with a given slug keeps it bare and later ones get a numeric suffix,
// so reordering the list can change identifiers.
std::vector<std::string> ids_camaras(const Valor& p) {
    std::vector<std::string> base;
    const Valor camaras = p.obtener("camaras");
    if (camaras.es_lista()) {
        for (const Valor& c : camaras.elementos()) base.push_back(_slug_camara(c.obtener("carpeta").texto_o("")));
    }
    // Seeded with every slug before any suffix is handed out, so a made-up identifier never takes
    // one that a later camera has by itself. Slugs cam_a, cam_a, cam_a_2 become cam_a, cam_a_3,
    // cam_a_2.
    std::unordered_set<std::string> usados(base.begin(), base.end());
    std::unordered_set<std::string> vistos;
    std::vector<std::string> ids;
    ids.reserve(base.size());
    for (const auto& b : base) {
        if (vistos.insert(b).second) {
            ids.push_back(b);
            continue;
        }
        // The insert both tests and reserves the candidate, so a third duplicate moves on to the
        // next number.
        for (long n = 2;; ++n) {
            std::string cand = b + "_" + std::to_string(n);
            if (usados.insert(cand).second) {
                ids.push_back(std::move(cand));
                break;
            }
        }
    }
    return ids;
}

// Maps identifier to display name, relying on ids_camaras keeping list positions. Cameras with an
// empty name get no entry, so a lookup must allow for a missing key.
std::map<std::string, std::string> nombres_camaras(const Valor& p) {
    std::map<std::string, std::string> out;
    const Valor camaras = p.obtener("camaras");
    const std::vector<std::string> ids = ids_camaras(p);
    for (std::size_t i = 0; i < ids.size() && camaras.es_lista() && i < camaras.tamano(); ++i)
        if (const std::string n = camaras.elementos()[i].obtener("nombre").texto_o(""); !n.empty()) out[ids[i]] = n;
    return out;
}

// Unlike ids_camaras, this checks only the names already given out, in order. A literal name can
// therefore be pushed aside by an earlier suffix: "A", "A", "A 2" become "A", "A 2", "A 2 2".
// Folders pass through unchanged.
Valor _nombres_unicos(const std::vector<ParCamara>& camaras) {
    std::set<std::string> usados;
    Valor out = Valor::lista();
    for (const auto& [nombre, carpeta] : camaras) {
        std::string cand = nombre;
        for (long n = 2; usados.count(cand); ++n) cand = nombre + " " + std::to_string(n);
        usados.insert(cand);
        Valor e = Valor::mapa();
        e.poner("nombre", cand);
        e.poner("carpeta", carpeta);
        out.agregar(e);
    }
    return out;
}

std::vector<ParCamara> pares_camaras(const Valor& lista) {
    if (!lista.es_lista()) throw std::invalid_argument("camaras: se esperaba una lista de pares");
    std::vector<ParCamara> out;
    for (const Valor& par : lista.elementos()) {
        // The size is checked before the elements are indexed. One malformed pair rejects the
        // whole list, so no partial result is returned.
        if (!par.es_lista() || par.elementos().size() != 2 || !par.elementos()[0].es_texto() || !par.elementos()[1].es_texto())
            throw std::invalid_argument("camaras: cada cámara es un par (nombre, carpeta)");
        out.emplace_back(par.elementos()[0].como_texto(), par.elementos()[1].como_texto());
    }
    return out;
}

}  // namespace vion::proyecto
