// The one JSON reader: strict JSON plus NaN/Infinity, key order kept; the keeping aside of unreadable files.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/herramientas.h"
#include "core/herramientas/interno.h"
#include "core/plataforma.h"

namespace vion::herramientas {

ErrorJson::ErrorJson(const std::string& mensaje, std::size_t posicion)
    : std::invalid_argument(mensaje + " (byte " + std::to_string(posicion) + ")"), posicion_(posicion) {}

namespace {

// Deep enough for any record the engine writes; a deeper text is refused before the stack runs out.
constexpr int PROFUNDIDAD_MAX = 2000;

class Lector {
public:
    explicit Lector(std::string_view s, bool estricto = false)
        : s_(s), p_(s.data()), fin_(s.data() + s.size()), estricto_(estricto) {}

    Valor documento() {
        // Editors on some systems save a file people edit with a leading byte-order mark; it is no part of the
        // value. A peer speaking plain JSON sends none.
        if (!estricto_ && std::string_view(p_, static_cast<std::size_t>(fin_ - p_)).starts_with("\xEF\xBB\xBF")) p_ += 3;
        blancos();
        Valor v = valor(0);
        blancos();
        if (p_ != fin_) fallo("sobra texto después del valor");
        return v;
    }

    // A top-level object with only the members named in `claves` built; the others are read through (checked as
    // strictly as if built) and dropped.
    // With `en_cada`, every member of the top-level object is kept, and of each of them that is an object only
    // the members named in `claves`.
    Valor miembros(const std::vector<std::string_view>& claves, bool en_cada = false, bool fuera = false) {
        Valor v = Valor::mapa();
        const bool es_objeto = superior([&](std::string& clave) {
            if (en_cada)
                v.como_mapa().poner(clave, p_ != fin_ && *p_ == '{' ? solo(claves, 1, fuera) : valor(1));
            else if (std::find(claves.begin(), claves.end(), std::string_view(clave)) != claves.end())
                v.como_mapa().poner(clave, valor(1));
            else
                saltar(1);
        });
        return es_objeto ? v : Valor();
    }

    // Each member of a top-level object handed to `cada` in the text's order as it is read (of each that is an
    // object only the members named in `claves`), none kept here; false, with nothing handed, when the document is
    // no object.
    bool recorrer(const std::vector<std::string_view>& claves,
                  const std::function<void(std::string&& nombre, Valor&& registro)>& cada) {
        return superior([&](std::string& clave) {
            Valor v = p_ != fin_ && *p_ == '{' ? solo(claves, 1) : valor(1);
            cada(std::move(clave), std::move(v));
        });
    }

    // A top-level object with every member built, but `miembro`, when it is an object, with every name kept and of
    // each of its records that is an object only the members named in `claves`.
    Valor con_cada(std::string_view miembro, const std::vector<std::string_view>& claves) {
        Valor v = Valor::mapa();
        const bool es_objeto = superior([&](std::string& clave) {
            if (clave == miembro && p_ != fin_ && *p_ == '{')
                v.como_mapa().poner(clave, cada(claves, 1));
            else
                v.como_mapa().poner(clave, valor(1));
        });
        return es_objeto ? v : Valor();
    }

private:
    // The document read as a top-level object, each member's key handed to `leer` with the text at its value,
    // which `leer` reads or reads through; false, the value read through, when the document is no object.
    template <class F>
    bool superior(F&& leer) {
        if (!estricto_ && std::string_view(p_, static_cast<std::size_t>(fin_ - p_)).starts_with("\xEF\xBB\xBF")) p_ += 3;
        blancos();
        const bool es_objeto = p_ != fin_ && *p_ == '{';
        if (es_objeto) {
            ++p_;
            miembros_de_objeto(leer);
        } else {
            saltar(0);
        }
        blancos();
        if (p_ != fin_) fallo("sobra texto después del valor");
        return es_objeto;
    }

    // The members of the object whose '{' was just passed, each key handed to `leer` with the text at its value.
    template <class F>
    void miembros_de_objeto(F&& leer) {
        blancos();
        if (p_ != fin_ && *p_ == '}') {
            ++p_;
            return;
        }
        std::string clave;
        for (;;) {
            blancos();
            if (p_ == fin_ || *p_ != '"') fallo("se esperaba una clave entre comillas");
            clave.clear();
            texto(clave);
            blancos();
            if (p_ == fin_ || *p_ != ':') fallo("se esperaba ':'");
            ++p_;
            blancos();
            leer(clave);
            blancos();
            if (p_ == fin_) fallo("objeto sin cerrar");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return;
            }
            fallo("se esperaba ',' o '}'");
        }
    }

    // An object with every member kept, of each that is an object only the members named in `claves`.
    Valor cada(const std::vector<std::string_view>& claves, int nivel) {
        if (nivel >= PROFUNDIDAD_MAX) fallo("anidado demasiado hondo");
        ++p_;
        Valor v = Valor::mapa();
        miembros_de_objeto([&](std::string& clave) {
            v.como_mapa().poner(clave, p_ != fin_ && *p_ == '{' ? solo(claves, nivel + 1) : valor(nivel + 1));
        });
        return v;
    }

    // An object with only the members named in `claves` built.
    // `fuera`: the members named are the ones left out.
    Valor solo(const std::vector<std::string_view>& claves, int nivel, bool fuera = false) {
        if (nivel >= PROFUNDIDAD_MAX) fallo("anidado demasiado hondo");
        ++p_;
        Valor v = Valor::mapa();
        miembros_de_objeto([&](std::string& clave) {
            if ((std::find(claves.begin(), claves.end(), std::string_view(clave)) != claves.end()) != fuera)
                v.como_mapa().poner(clave, valor(nivel + 1));
            else
                saltar(nivel + 1);
        });
        return v;
    }

    // Reads a value through without building it.
    void saltar(int nivel) {
        if (p_ == fin_) fallo("falta un valor");
        if (*p_ == '"') {
            saltar_texto();
            return;
        }
        if (*p_ != '{' && *p_ != '[') {
            (void)valor(nivel);
            return;
        }
        if (nivel >= PROFUNDIDAD_MAX) fallo("anidado demasiado hondo");
        const bool es_objeto = *p_ == '{';
        const char cierre = es_objeto ? '}' : ']';
        ++p_;
        blancos();
        if (p_ != fin_ && *p_ == cierre) {
            ++p_;
            return;
        }
        for (;;) {
            blancos();
            if (es_objeto) {
                if (p_ == fin_ || *p_ != '"') fallo("se esperaba una clave entre comillas");
                saltar_texto();
                blancos();
                if (p_ == fin_ || *p_ != ':') fallo("se esperaba ':'");
                ++p_;
                blancos();
            }
            saltar(nivel + 1);
            blancos();
            if (p_ == fin_) fallo(es_objeto ? "objeto sin cerrar" : "lista sin cerrar");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == cierre) {
                ++p_;
                return;
            }
            fallo(es_objeto ? "se esperaba ',' o '}'" : "se esperaba ',' o ']'");
        }
    }

    // A text read through in pieces of plain characters; what needs checking goes through the full reader.
    void saltar_texto() {
        std::string t;
        texto(t);
    }

    [[noreturn]] void fallo(const char* que) const {
        throw ErrorJson(std::string("JSON no válido: ") + que, static_cast<std::size_t>(p_ - s_.data()));
    }

    void blancos() {
        while (p_ != fin_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view w) {
        if (static_cast<std::size_t>(fin_ - p_) >= w.size() && std::string_view(p_, w.size()) == w) {
            p_ += w.size();
            return true;
        }
        return false;
    }

    Valor valor(int nivel) {
        if (p_ == fin_) fallo("falta un valor");
        switch (*p_) {
            case '{': return objeto(nivel);
            case '[': return arreglo(nivel);
            case '"': {
                std::string t;
                texto(t);
                return Valor(std::move(t));
            }
            case 't':
                if (literal("true")) return Valor(true);
                break;
            case 'f':
                if (literal("false")) return Valor(false);
                break;
            case 'n':
                if (literal("null")) return Valor();
                break;
            case 'N':
                if (!estricto_ && literal("NaN")) return Valor(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (!estricto_ && literal("Infinity")) return Valor(std::numeric_limits<double>::infinity());
                break;
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return numero();
        }
        fallo("valor inesperado");
    }

    Valor numero() {
        const char* ini = p_;
        if (*p_ == '-') {
            ++p_;
            if (!estricto_ && literal("Infinity")) return Valor(-std::numeric_limits<double>::infinity());
        }
        if (p_ == fin_) fallo("número incompleto");
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != fin_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            fallo("número incompleto");
        }
        bool real = false;
        if (p_ != fin_ && *p_ == '.' && p_ + 1 != fin_ && p_[1] >= '0' && p_[1] <= '9') {
            real = true;
            ++p_;
            while (p_ != fin_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ != fin_ && (*p_ == 'e' || *p_ == 'E')) {
            const char* q = p_ + 1;
            if (q != fin_ && (*q == '+' || *q == '-')) ++q;
            if (q != fin_ && *q >= '0' && *q <= '9') {
                real = true;
                p_ = q;
                while (p_ != fin_ && *p_ >= '0' && *p_ <= '9') ++p_;
            }
        }
        if (!real) {
            std::int64_t i = 0;
            auto r = std::from_chars(ini, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) return Valor(i);
            // Beyond 64 bits: the nearest double.
        }
        double d = 0;
        auto r = std::from_chars(ini, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Python reads an overflowing literal as an infinity and an underflowing one as zero: strtod
            // in the "C" locale says which.
            static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            std::string t(ini, p_);
            double x = strtod_l(t.c_str(), nullptr, c);
            if (estricto_ && std::isinf(x)) fallo("número fuera del rango de un double");
            return Valor(x);
        }
        if (r.ec != std::errc() || r.ptr != p_) fallo("número no válido");
        return Valor(d);
    }

    static int hexdig(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    unsigned u4() {
        if (fin_ - p_ < 4) fallo("escape \\u incompleto");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = hexdig(p_[k]);
            if (h < 0) fallo("escape \\u no válido");
            v = (v << 4) | static_cast<unsigned>(h);
        }
        p_ += 4;
        return v;
    }

    void texto(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            const char* q = p_;
            while (q != fin_) {
                unsigned char c = static_cast<unsigned char>(*q);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++q;
            }
            out.append(p_, q);
            p_ = q;
            if (p_ == fin_) fallo("texto sin cerrar");
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return;
            }
            if (c < 0x20) fallo("carácter de control dentro de un texto");
            if (c >= 0x80) {
                std::size_t i = static_cast<std::size_t>(p_ - s_.data());
                std::size_t antes = i;
                char32_t cp;
                if (!detail::utf8_siguiente(s_, i, cp)) fallo("bytes que no son UTF-8");
                out.append(p_, i - antes);
                p_ += i - antes;
                continue;
            }
            // A backslash.
            ++p_;
            if (p_ == fin_) fallo("escape incompleto");
            char e = *p_++;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned v = u4();
                    if (v >= 0xD800 && v <= 0xDBFF && fin_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const char* guardado = p_;
                        p_ += 2;
                        unsigned w = u4();
                        if (w >= 0xDC00 && w <= 0xDFFF) {
                            detail::poner_utf8(out, 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00));
                            break;
                        }
                        p_ = guardado;
                    }
                    if (v >= 0xDC80 && v <= 0xDCFF) {
                        // An escaped byte of a name that is not UTF-8: the byte itself.
                        out.push_back(static_cast<char>(v & 0xFF));
                    } else if (v >= 0xD800 && v <= 0xDFFF) {
                        detail::poner_utf8(out, 0xFFFD);
                    } else {
                        detail::poner_utf8(out, v);
                    }
                    break;
                }
                default: --p_; fallo("escape no válido");
            }
        }
    }

    Valor arreglo(int nivel) {
        if (nivel >= PROFUNDIDAD_MAX) fallo("anidado demasiado hondo");
        ++p_;
        Valor v = Valor::lista();
        Lista& l = v.como_lista();
        blancos();
        if (p_ != fin_ && *p_ == ']') {
            ++p_;
            return v;
        }
        for (;;) {
            blancos();
            l.push_back(valor(nivel + 1));
            blancos();
            if (p_ == fin_) fallo("lista sin cerrar");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return v;
            }
            fallo("se esperaba ',' o ']'");
        }
    }

    Valor objeto(int nivel) {
        if (nivel >= PROFUNDIDAD_MAX) fallo("anidado demasiado hondo");
        ++p_;
        Valor v = Valor::mapa();
        Mapa& m = v.como_mapa();
        blancos();
        if (p_ != fin_ && *p_ == '}') {
            ++p_;
            return v;
        }
        std::string clave;
        for (;;) {
            blancos();
            if (p_ == fin_ || *p_ != '"') fallo("se esperaba una clave entre comillas");
            clave.clear();
            texto(clave);
            blancos();
            if (p_ == fin_ || *p_ != ':') fallo("se esperaba ':'");
            ++p_;
            blancos();
            m.poner(clave, valor(nivel + 1));
            blancos();
            if (p_ == fin_) fallo("objeto sin cerrar");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return v;
            }
            fallo("se esperaba ',' o '}'");
        }
    }

    std::string_view s_;
    const char* p_;
    const char* fin_;
    bool estricto_ = false;
};

}  // namespace

Valor json_leer(std::string_view texto) { return Lector(texto).documento(); }

Valor json_leer_miembros(std::string_view texto, const std::vector<std::string_view>& claves) {
    return Lector(texto).miembros(claves);
}

Valor json_leer_de_cada(std::string_view texto, const std::vector<std::string_view>& claves) {
    return Lector(texto).miembros(claves, true);
}

Valor json_leer_de_cada_sin(std::string_view texto, const std::vector<std::string_view>& fuera) {
    return Lector(texto).miembros(fuera, true, true);
}

bool json_recorrer_de_cada(std::string_view texto, const std::vector<std::string_view>& claves,
                           const std::function<void(std::string&& nombre, Valor&& registro)>& cada) {
    return Lector(texto).recorrer(claves, cada);
}

Valor json_leer_con_de_cada(std::string_view texto, std::string_view miembro, const std::vector<std::string_view>& claves) {
    return Lector(texto).con_cada(miembro, claves);
}

Valor json_leer(std::string_view texto, const OpcionesLectura& opciones) {
    return Lector(texto, opciones.estricto).documento();
}

namespace {

// The bytes of a file; nullopt when it does not exist.
std::optional<std::string> bytes_de(const std::filesystem::path& ruta) {
    try {
        return plataforma::leer_bytes(ruta);
    } catch (const std::system_error& e) {
        if (e.code().value() == ENOENT || e.code().value() == ENOTDIR) return std::nullopt;
        throw;
    }
}

}  // namespace

std::optional<Valor> leer_json(const std::filesystem::path& ruta, bool* ilegible) {
    if (ilegible) *ilegible = false;
    std::optional<std::string> bytes;
    try {
        bytes = bytes_de(ruta);
    } catch (const std::system_error& e) {
        // A folder, a FIFO or a device where a file was expected cannot be a record either.
        if (!plataforma::registro_danado(e.code())) throw;
        if (ilegible) *ilegible = true;
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    try {
        return json_leer(*bytes);
    } catch (const ErrorJson&) {
        if (ilegible) *ilegible = true;
        return std::nullopt;
    }
}

bool apartar_ilegible(const std::filesystem::path& ruta) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string nombre = ruta.filename().string();
    const std::string prefijo = nombre + ".ilegible-";
    const long long ahora = static_cast<long long>(std::time(nullptr));
    fs::path carpeta = ruta.parent_path().empty() ? fs::path(".") : ruta.parent_path();
    plataforma::revisar_carpeta(carpeta);  // the copy aside is written there
    if (!fs::is_regular_file(ruta, ec)) {
        // A folder, a FIFO or a link to a device where the record belongs: no writer's rename can replace it,
        // so it moves aside whole (a folder keeps what it holds).
        const auto estado = fs::symlink_status(ruta, ec);
        if (ec || !fs::exists(estado)) return false;
        fs::path destino = carpeta / (prefijo + std::to_string(ahora));
        for (int i = 1; fs::exists(fs::symlink_status(destino, ec)); ++i)
            destino = carpeta / (prefijo + std::to_string(ahora) + "-" + std::to_string(i));
        fs::rename(ruta, destino, ec);
        if (ec) throw std::system_error(ec, "no se pudo apartar " + ruta.string());
        return true;
    }
    // One copy a day is enough: a file that stays unreadable is not copied at every write.
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.size() <= prefijo.size() || n.compare(0, prefijo.size(), prefijo) != 0) continue;
        long long t = 0;
        auto r = std::from_chars(n.data() + prefijo.size(), n.data() + n.size(), t);
        if (r.ec != std::errc() || r.ptr != n.data() + n.size()) continue;
        if (ahora - t < 86400 && t - ahora < 86400) return false;
    }
    fs::path copia = carpeta / (prefijo + std::to_string(ahora));
    // A second name for the same bytes: the writer's rename then leaves the old content under it.
    fs::create_hard_link(ruta, copia, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(ruta, copia, fs::copy_options::overwrite_existing, ec);
        if (ec) throw std::system_error(ec, "no se pudo apartar " + ruta.string());
    }
    return true;
}

void apartar_si_ocupado(const std::filesystem::path& ruta) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ruta, ec)) apartar_ilegible(ruta);
}

bool cifras_sanas(const Valor& x) {
    if (x.es_numero() && !x.es_bool()) return std::fabs(x.como_real()) <= 9e18;
    if (x.es_mapa())
        for (const auto& [k, v] : x.entradas())
            if (!cifras_sanas(v)) return false;
    if (x.es_lista())
        for (const Valor& v : x.elementos())
            if (!cifras_sanas(v)) return false;
    return true;
}

}  // namespace vion::herramientas

#include "core/plataforma.h"

namespace vion::herramientas {

Valor leer_json_o(const std::filesystem::path& ruta, const Valor& defecto) {
    try {
        return json_leer(plataforma::leer_texto(ruta));
    } catch (const std::system_error&) {
        return defecto;
    } catch (const std::invalid_argument&) {
        return defecto;
    }
}

Valor leer_json_miembros_o(const std::filesystem::path& ruta, const std::vector<std::string_view>& claves,
                           const Valor& defecto, bool de_cada) {
    try {
        const std::string t = plataforma::leer_texto(ruta);
        return de_cada ? json_leer_de_cada(t, claves) : json_leer_miembros(t, claves);
    } catch (const std::system_error&) {
        return defecto;
    } catch (const std::invalid_argument&) {
        return defecto;
    }
}

}  // namespace vion::herramientas
