// The phrase of a discard and its label record.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "plan/rechazos.h"
#include "plan/rechazos/interno.h"

namespace vion::rechazos {

using detail::texto;

namespace {

// The language whose words a phrase uses: English for "en", Spanish for everything else.
bool ingles(std::string_view idioma) { return idioma == "en"; }

std::string_view en_idioma(const Plantilla& p, std::string_view idioma) { return ingles(idioma) ? p.en : p.es; }

template <std::size_t N>
const Plantilla* buscar(const std::array<Plantilla, N>& tabla, std::string_view clave) {
    for (const Plantilla& p : tabla)
        if (p.clave == clave) return &p;
    return nullptr;
}

std::string_view plantilla(std::string_view clave, std::string_view idioma) {
    return en_idioma(*buscar(T, clave), idioma);
}

// A label in the phrase's language.
std::string_view etiqueta(std::string_view motivo, std::string_view idioma) {
    if (!ingles(idioma)) return motivo;
    for (const auto& [es, en] : EN)
        if (es == motivo) return en;
    return motivo;
}

// The template with each "{x}" placeholder replaced by its text.
std::string llenar(std::string_view t, std::initializer_list<std::pair<char, std::string>> valores) {
    std::string out;
    out.reserve(t.size() + 16);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '{' && i + 2 < t.size() && t[i + 2] == '}') {
            bool hecho = false;
            for (const auto& [clave, texto] : valores)
                if (clave == t[i + 1]) {
                    out += texto;
                    hecho = true;
                }
            if (hecho) {
                i += 2;
                continue;
            }
        }
        out += t[i];
    }
    return out;
}

std::string entero(double x) { return std::to_string(herramientas::redondear(x)); }

std::string fijo(double x, int decimales, std::string_view idioma) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    std::string s(buf);
    if (idioma == "es")
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

// A measure and its limit as the phrase writes them; a measure that passed its limit by less than that precision
// ("49 %, el límite es 49 %" reads as no reason) gets the fewest more decimals that tell the two apart.
std::pair<std::string, std::string> medida_y_limite(double v, double l, std::string a, std::string b, int decimales,
                                                    std::string_view idioma) {
    for (int n = decimales + 1; a == b && v != l && n <= 6; ++n) {
        a = fijo(v, n, idioma);
        b = fijo(l, n, idioma);
    }
    return {a, b};
}

}  // namespace

std::string _num(double x, std::string_view idioma) {
    const double r = herramientas::redondear(x, 1);
    // Shortest general form with six significant digits: printf's %g, without a locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::general, 6);
    std::string s(buf, res.ptr);
    if (idioma == "es")
        for (char& c : s)
            if (c == '.') c = ',';
    return s;
}

std::string frase(const Valor& d, std::string_view idioma) {
    std::string_view motivo = etiqueta(_clase(d).second, idioma);
    const auto dist = distancia(d);
    if (!dist) return std::string(motivo);

    const Valor m = medida(d);
    const std::string_view k = texto(m, "medida");
    const std::int64_t p = herramientas::redondear(*dist * 100.0);
    std::string detalle;
    if (k == "quemado" || k == "aplastado") {
        motivo = etiqueta(k == "quemado" ? "quemado" : "todo negro", idioma);
        const double v = m["valor"].como_real() * 100.0, l = m["limite"].como_real() * 100.0;
        auto [tv, tl] = medida_y_limite(v, l, entero(v), entero(l), 0, idioma);
        detalle = llenar(plantilla(k, idioma), {{'v', tv}, {'l', tl}});
    } else if (k == "duracion") {
        const double v = m["valor"].como_real(), l = m["limite"].como_real();
        auto [tv, tl] = medida_y_limite(v, l, _num(v, idioma), _num(l, idioma), 1, idioma);
        detalle = llenar(plantilla("duracion", idioma), {{'v', tv}, {'l', tl}});
    } else if (texto(m, "sentido") == "menor") {
        if (p == 0) detalle = plantilla("justo_bajo", idioma);
        else detalle = llenar(plantilla(k == "puntaje" ? "puntaje" : "nitidez", idioma), {{'p', std::to_string(p)}});
    } else {
        const double ratio = 1.0 + *dist;
        std::string pieza;
        const std::int64_t veces = p == 0 ? 0 : herramientas::redondear(ratio);
        if (p == 0) {
            pieza = plantilla("justo_sobre", idioma);
        } else if ((veces == 2 || veces == 3) && std::fabs(ratio - static_cast<double>(veces)) <= 0.05) {
            pieza = plantilla(std::to_string(veces), idioma);
        } else if (*dist >= 0.95) {
            pieza = llenar(plantilla("veces", idioma), {{'n', _num(ratio, idioma)}});
        } else {
            pieza = llenar(plantilla("mas", idioma), {{'p', std::to_string(p)}});
        }
        // Every exceeded measure the build writes has its verb; any other reads as the bare amount.
        const Plantilla* verbo = buscar(VERBO, k);
        detalle = verbo ? std::string(en_idioma(*verbo, idioma)) + " " + pieza : pieza;
    }
    return std::string(motivo) + ": " + detalle;
}

Valor rotulo(const Valor& d) {
    const auto [grupo_, motivo] = _clase(d);
    Valor m = medida(d);
    if (!m.es_mapa()) m = Valor::mapa();
    const auto dist = distancia(d);
    return Valor::mapa({
        {"grupo", grupo_},
        {"motivo", motivo},
        {"valor", m.obtener("valor")},
        {"limite", m.obtener("limite")},
        {"distancia", dist ? Valor(herramientas::redondear(*dist, 3)) : Valor()},
        {"frase", frase(d, "es")},
        {"carpeta", carpeta(d)},
    });
}

}  // namespace vion::rechazos
