// The module's tables by language, text escaping, label colours and file stems.
#include <cmath>
#include <stdexcept>

#include "core/plataforma.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that es_hex has accepted, since anything else falls through to the capital
// letter formula. 'F' gives 70 - 65 + 10 = 15.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

// The result points into the static table, so nobody frees it. An unknown key gives null, which
// the caller has to test.
const PresetSecuencia* preset_secuencia(std::string_view clave) {
    for (const auto& p : SEQUENCE_PRESETS)
        if (p.clave == clave) return &p;
    return nullptr;
}

// An unknown language gets the first row of the table and no error, so the order of the rows
// decides the fallback language.
const std::array<std::string_view, 6>& nombres(std::string_view idioma) {
    for (const auto& n : NOMBRES)
        if (n.idioma == idioma) return n.nombres;
    return NOMBRES[0].nombres;
}

const Carpetas& carpetas(std::string_view idioma) {
    for (const auto& c : CARPETAS)
        if (c.idioma == idioma) return c.carpetas;
    return CARPETAS[0].carpetas;
}

// An unknown editor throws, unlike an unknown language, which falls back to the first row.
const MarcasAplicadas& marcas_aplicadas(std::string_view editor) {
    for (const auto& m : MARCAS_APLICADAS)
        if (m.editor == editor) return m;
    throw std::out_of_range("editor desconocido: " + std::string(editor));
}

// `n` must not be negative: the cast would turn it into a huge size and the string constructor
// would throw.
std::string sangria(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A key that is present but null counts as absent and gives the default too.
Valor campo(const Valor& e, std::string_view clave, const Valor& defecto) {
    const Valor* v = e.buscar(clave);
    return v && !v->es_nulo() ? *v : defecto;
}

// Makes text fit for an XML element or a quoted attribute in one pass, so the ampersands that the
// replacements add are not escaped again.
std::string _x(std::string_view texto) {
    // Invalid bytes are replaced before the loop, which relies on whole UTF-8 sequences when it
    // looks for three-byte characters.
    const std::string limpio = plataforma::utf8_con_reemplazo(texto);
    std::string out;
    out.reserve(limpio.size() + 16);
    const std::size_t n = limpio.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto c = static_cast<unsigned char>(limpio[k]);
        // XML 1.0 allows no other control characters below 0x20, not even as character references,
        // so they are dropped and not escaped.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
        if (c == 0xEF && k + 2 < n && static_cast<unsigned char>(limpio[k + 1]) == 0xBF &&
            (static_cast<unsigned char>(limpio[k + 2]) & 0xFE) == 0xBE) {
            // Two bytes are skipped here and the third by the loop's own increment.
            k += 2;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Takes null as empty text. Without this overload a string literal would be ambiguous between the
// string and string_view versions.
std::string _x(const char* texto) { return _x(std::string_view(texto ? texto : "")); }
std::string _x(const std::string& texto) { return _x(std::string_view(texto)); }
std::string _x(const Valor& texto) {
    return texto.es_texto() ? _x(std::string_view(texto.como_texto())) : _x(herramientas::str(texto));
}

// Converts an sRGB colour to CIE Lab through linear light and XYZ, with the D65 white as
// reference. White comes out near (100, 0, 0) and black near (0, 0, 0).
std::array<double, 3> _lab(std::string_view hex_) {
    std::string_view resto = hex_;
    while (!resto.empty() && resto.front() == '#') resto.remove_prefix(1);
    // Length and digits are checked before `canal` indexes the six characters by position.
    if (resto.size() != 6)
        throw std::invalid_argument("color sin seis cifras hexadecimales: " + std::string(hex_));
    for (char c : resto)
        if (!es_hex(c)) throw std::invalid_argument("color sin seis cifras hexadecimales: " + std::string(hex_));
    auto canal = [&](int k) {
        const double c = (valor_hex(resto[2 * k]) * 16 + valor_hex(resto[2 * k + 1])) / 255.0;
        // Undoes the sRGB curve, which is a straight line near black and a power above it; the XYZ
        // weights hold only for linear values.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = canal(0), g = canal(1), b = canal(2);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // Cube root for most values and a straight line near zero, where the root would be too steep;
    // the two pieces meet at the threshold.
    auto f = [](double t) { return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.787 * t + 0.13793103448275862; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Stricter than _lab, which takes six digits with no '#' or with several: here only the
// seven-character form passes.
bool color_aceptado(const Valor& color) {
    if (!color.es_texto()) return false;
    const std::string& s = color.como_texto();
    if (s.size() != 7 || s[0] != '#') return false;
    for (std::size_t k = 1; k < 7; ++k)
        if (!es_hex(s[k])) return false;
    return true;
}

// All or nothing: a list of another length, or a single bad colour, rejects the whole palette.
std::optional<std::vector<std::string>> colores_aceptados(const Valor& colores) {
    if (!colores.es_lista() || colores.tamano() != 16) return std::nullopt;
    std::vector<std::string> r;
    for (const Valor& c : colores.elementos()) {
        if (!color_aceptado(c)) return std::nullopt;
        r.push_back(c.como_texto());
    }
    return r;
}

std::string raiz_de_nombre(std::string_view ruta) {
    const std::string normal = plataforma::texto_de_ruta(ruta);
    std::string_view nombre = normal;
    const std::size_t barra = nombre.rfind('/');
    if (barra != std::string_view::npos) nombre.remove_prefix(barra + 1);
    if (nombre == ".") return "";
    const std::size_t punto = nombre.rfind('.');
    // Cuts at the last dot only when there is text on both sides of it. "a/clip.01.mov" gives
    // "clip.01", while ".perfil" and "clip." stay whole.
    if (punto != std::string_view::npos && punto > 0 && punto + 1 < nombre.size()) nombre = nombre.substr(0, punto);
    return std::string(nombre);
}

}  // namespace vion::sequencer
