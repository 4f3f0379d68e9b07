// The lookup of the text table, the row maker and the small formatting helpers every section shares.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "review/confianza/interno.h"

namespace vion::confianza {

namespace {

const Nodo* hijo(const std::vector<Hijo>& xs, std::string_view k) {
    for (const auto& [clave, n] : xs)
        if (clave == k) return &n;
    return nullptr;
}

}  // namespace

const Bloque& bloque(std::string_view idioma) {
    for (const auto& [codigo, b] : TEXTOS())
        if (codigo == idioma) return b;
    throw std::out_of_range("TEXTOS: no hay textos en el idioma '" + std::string(idioma) + "'");
}

const Nodo& entrada(const Bloque& b, std::string_view clave) {
    const Nodo* n = nullptr;
    std::size_t i = 0;
    bool primero = true;
    while (true) {
        const std::size_t j = clave.find('.', i);
        const std::string_view pieza = clave.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        const Nodo* sig = nullptr;
        if (!pieza.empty()) {
            if (primero) sig = hijo(b, pieza);
            else if (n->tipo == Nodo::Tipo::mapa || n->tipo == Nodo::Tipo::grupo) sig = hijo(n->hijos, pieza);
        }
        if (!sig) throw std::out_of_range("TEXTOS: no hay texto para la clave '" + std::string(clave) + "'");
        n = sig;
        primero = false;
        if (j == std::string_view::npos) return *n;
        i = j + 1;
    }
}

bool hay_clave(std::string_view clave) {
    try {
        entrada(bloque("es"), clave);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

Valor valor_de(const Nodo& n, Args args) {
    switch (n.tipo) {
        case Nodo::Tipo::texto: return Valor(n.texto);
        case Nodo::Tipo::mapa: {
            Valor m = Valor::mapa();
            for (const auto& [k, x] : n.hijos) m.poner(k, Valor(x.texto));
            return m;
        }
        case Nodo::Tipo::lista: {
            Valor l = Valor::lista();
            for (auto x : n.lista) l.agregar(Valor(x));
            return l;
        }
        case Nodo::Tipo::funcion:
            if (static_cast<int>(args.size()) != n.aridad)
                throw std::invalid_argument("TEXTOS: el texto pide " + std::to_string(n.aridad) + " valores y recibió " +
                                            std::to_string(args.size()));
            return Valor(n.f(args));
        case Nodo::Tipo::grupo: {
            // A group is a map of functions: as a value it has nothing to show without its sub-key.
            throw std::invalid_argument("TEXTOS: un grupo de textos necesita su subclave");
        }
    }
    return Valor();
}

std::string en(std::string_view idioma, std::string_view clave, Args args) {
    return valor_de(entrada(bloque(idioma), clave), args).como_texto();
}

Valor t_args(std::string_view clave, Args args) {
    Valor r = Valor::mapa();
    for (const auto& [codigo, b] : TEXTOS()) r.poner(codigo, valor_de(entrada(b, clave), args));
    return r;
}

Valor t(std::string_view clave, std::initializer_list<Valor> args) {
    return t_args(clave, Args(args.begin(), args.size()));
}

Valor dos(std::string es, std::string en_) { return Valor::mapa({{"es", std::move(es)}, {"en", std::move(en_)}}); }

Valor fila(std::string_view estado, const Valor& texto, const Valor& detalle, const Valor& a) {
    Valor r = Valor::mapa({{"estado", Valor(estado)}, {"texto", texto}});
    if (detalle.verdad()) r.poner("detalle", detalle);
    if (a.verdad()) r.poner("a", a);
    return r;
}

Valor unir(const std::vector<Valor>& ds) {
    std::string es, en_;
    bool alguno = false;
    for (const Valor& x : ds) {
        if (!x.verdad()) continue;
        const std::string a = x["es"].como_texto(), b = x["en"].como_texto();
        if (alguno) {
            es += ' ';
            en_ += ' ';
        }
        es += a;
        en_ += b;
        alguno = true;
    }
    if (!alguno) return Valor();
    return dos(std::move(es), std::move(en_));
}

Valor unir(std::initializer_list<Valor> ds) { return unir(std::vector<Valor>(ds)); }

Valor json(const std::filesystem::path& p, const Valor& defecto) { return herramientas::leer_json_o(p, defecto); }

std::string nombre(std::string_view ruta) {
    const std::size_t i = ruta.find_last_of("/\\");
    return std::string(i == std::string_view::npos ? ruta : ruta.substr(i + 1));
}

std::string letra(std::int64_t i) {
    const auto c = static_cast<std::uint32_t>(65 + i);
    std::string r;
    // UTF-8 of the code point (a project of more than 26 cameras goes past "Z" as the design keeps it).
    if (c < 0x80) {
        r += static_cast<char>(c);
    } else if (c < 0x800) {
        r += static_cast<char>(0xC0 | (c >> 6));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        r += static_cast<char>(0xE0 | (c >> 12));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        r += static_cast<char>(0xF0 | (c >> 18));
        r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (c & 0x3F));
    }
    return r;
}

std::string d(double x, int n, bool coma) {
    // to_chars writes the exact binary value correctly rounded (ties to even) whatever the process locale.
    char buf[512];
    const auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, n);
    if (ec != std::errc()) throw std::invalid_argument("número fuera de rango para el informe");
    std::string r(buf, fin);
    if (coma)
        for (char& c : r)
            if (c == '.') c = ',';
    return r;
}

std::string dur(const Valor& s) {
    const double y = s.verdad() ? s.como_real() : 0.0;
    const std::int64_t x = herramientas::redondear(y);
    const std::int64_t h = x / 3600, m = (x % 3600) / 60, sec = x % 60;
    if (h != 0) return std::to_string(h) + " h " + std::to_string(m) + " min";
    if (m != 0) return std::to_string(m) + " min " + std::to_string(sec) + " s";
    return std::to_string(sec) + " s";
}

std::string s(const Valor& x) { return herramientas::str(x); }

std::string pl(const Valor& n, std::string_view uno, std::string_view varios) {
    return s(n) + " " + v(n, uno, varios);
}

std::string v(const Valor& n, std::string_view uno, std::string_view varios) {
    return std::string(n.es_numero() && n.como_real() == 1.0 ? uno : varios);
}

namespace {

constexpr std::array<std::string_view, 12> MESES_ES = {"enero", "febrero", "marzo", "abril", "mayo", "junio",
                                                        "julio", "agosto", "septiembre", "octubre", "noviembre",
                                                        "diciembre"};
constexpr std::array<std::string_view, 12> MESES_EN = {"January", "February", "March", "April", "May", "June",
                                                        "July", "August", "September", "October", "November",
                                                        "December"};

bool digito(char c) { return c >= '0' && c <= '9'; }

// "%Y-%m-%d" on the whole text: four digits, "-", a month of one or two digits, "-", a day of one or two digits.
bool leer_fecha(std::string_view x, int& y, int& m, int& dia) {
    if (x.size() < 8 || !digito(x[0]) || !digito(x[1]) || !digito(x[2]) || !digito(x[3]) || x[4] != '-') return false;
    y = (x[0] - '0') * 1000 + (x[1] - '0') * 100 + (x[2] - '0') * 10 + (x[3] - '0');
    std::string_view resto = x.substr(5);
    // The month takes two digits when they make one, else one (what the pattern's alternatives accept).
    for (int largo_m : {2, 1}) {
        if (resto.size() < static_cast<std::size_t>(largo_m) + 1) continue;
        bool ok = true;
        int mm = 0;
        for (int i = 0; i < largo_m; ++i) {
            if (!digito(resto[i])) ok = false;
            else mm = mm * 10 + (resto[i] - '0');
        }
        if (!ok || mm < 1 || mm > 12 || resto[largo_m] != '-') continue;
        const std::string_view dd = resto.substr(largo_m + 1);
        if (dd.empty() || dd.size() > 2 || !digito(dd[0]) || (dd.size() == 2 && !digito(dd[1]))) continue;
        const int dv = dd.size() == 2 ? (dd[0] - '0') * 10 + (dd[1] - '0') : dd[0] - '0';
        if (dv < 1 || dv > 31) continue;
        m = mm;
        dia = dv;
        return true;
    }
    return false;
}

bool existe(int y, int m, int dia) {
    if (y < 1) return false;
    static constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisiesto = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return dia <= dias[m - 1] + (m == 2 && bisiesto ? 1 : 0);
}

}  // namespace

std::string fecha(const Valor& iso, std::string_view idioma) {
    const std::string tal_cual = iso.verdad() ? s(iso) : std::string();
    if (!iso.es_texto()) return tal_cual;
    // The first ten characters (code points, not bytes).
    const std::string& x = iso.como_texto();
    std::size_t i = 0;
    for (int k = 0; k < 10 && i < x.size(); ++k) {
        ++i;
        while (i < x.size() && (static_cast<unsigned char>(x[i]) & 0xC0) == 0x80) ++i;
    }
    int y = 0, m = 0, dia = 0;
    if (!leer_fecha(std::string_view(x).substr(0, i), y, m, dia) || !existe(y, m, dia)) return tal_cual;
    if (idioma == "es") return std::to_string(dia) + " de " + std::string(MESES_ES[m - 1]) + " de " + std::to_string(y);
    if (idioma == "en") return std::string(MESES_EN[m - 1]) + " " + std::to_string(dia) + ", " + std::to_string(y);
    throw std::out_of_range("no hay nombres de meses en el idioma '" + std::string(idioma) + "'");
}

namespace {

struct Nombre {
    std::string_view codigo, es, en;
};
constexpr std::array<Nombre, 7> IDIOMAS = {{{"es", "español", "Spanish"},
                                             {"en", "inglés", "English"},
                                             {"he", "hebreo", "Hebrew"},
                                             {"pt", "portugués", "Portuguese"},
                                             {"fr", "francés", "French"},
                                             {"it", "italiano", "Italian"},
                                             {"de", "alemán", "German"}}};
constexpr std::array<Nombre, 14> GRUPOS = {{{"movido", "Movido", "Shaky"},
                                            {"desenfocado", "Desenfocado", "Out of focus"},
                                            {"luz", "Luz", "Lighting"},
                                            {"sin_gente", "Sin gente", "No people"},
                                            {"menos_interesante", "Menos interesante", "Less interesting"},
                                            {"sin_candidatos", "Sin candidatos", "No usable take"},
                                            {"limite_por_clip", "Límite por clip", "Per-clip limit"},
                                            {"no_se_pudo_leer", "No se pudo leer", "Could not be read"},
                                            {"muy_corto", "Muy corto", "Too short"},
                                            {"ya_en_discurso", "Ya va en el discurso", "Already in the speech"},
                                            {"fuera_de_tramo", "No era el mejor fragmento", "Not the best fragment"},
                                            {"separado", "Separado del plano anterior",
                                             "Kept apart from the previous shot"},
                                            {"quitado", "Quitado por ti", "Removed by you"},
                                            {"calidad", "Calidad de la escena", "Scene quality"}}};

template <std::size_t N>
std::string_view buscar(const std::array<Nombre, N>& tabla, std::string_view idioma, std::string_view codigo) {
    if (idioma != "es" && idioma != "en") throw std::out_of_range("sin nombres en el idioma " + std::string(idioma));
    for (const Nombre& n : tabla)
        if (n.codigo == codigo) return idioma == "es" ? n.es : n.en;
    return {};
}

}  // namespace

std::string_view nombre_idioma(std::string_view idioma, std::string_view codigo) {
    return buscar(IDIOMAS, idioma, codigo);
}
std::string_view etiqueta_grupo(std::string_view idioma, std::string_view codigo) {
    return buscar(GRUPOS, idioma, codigo);
}

}  // namespace vion::confianza
