// The strict reading of the seal and the manifest: the shared reader, and a scan for keys given twice.
#include <set>
#include <stdexcept>
#include <vector>

#include "app/base.h"

namespace corvelle::base {

namespace hm = vion::herramientas;

namespace {

// Walks a text the reader already accepted: strings are skipped whole, and each object's keys (decoded by the
// reader itself) are collected at their depth.
void buscar_repetidas(std::string_view s) {
    std::vector<std::set<std::string>> objetos;
    std::vector<bool> es_objeto;
    bool espera_clave = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            if (espera_clave && !es_objeto.empty() && es_objeto.back()) {
                const hm::Valor clave = hm::json_leer(s.substr(i, j - i + 1));
                if (!objetos.back().insert(clave.como_texto()).second)
                    throw std::invalid_argument("JSON no válido: clave repetida: " + clave.como_texto());
            }
            espera_clave = false;
            i = j;
        } else if (c == '{') {
            objetos.emplace_back();
            es_objeto.push_back(true);
            espera_clave = true;
        } else if (c == '[') {
            objetos.emplace_back();
            es_objeto.push_back(false);
        } else if (c == '}' || c == ']') {
            objetos.pop_back();
            es_objeto.pop_back();
        } else if (c == ',') {
            espera_clave = !es_objeto.empty() && es_objeto.back();
        }
    }
}

}  // namespace

hm::Valor json_sin_repetidas(std::string_view texto) {
    hm::OpcionesLectura o;
    o.estricto = true;
    hm::Valor v = hm::json_leer(texto, o);
    buscar_repetidas(texto);
    return v;
}

const hm::Valor& miembro(const hm::Valor& objeto, const char* clave) {
    const hm::Valor* v = objeto.es_mapa() ? objeto.buscar(clave) : nullptr;
    if (v == nullptr) throw FalloBase(std::string("JSON no válido: falta el miembro ") + clave);
    return *v;
}

std::string texto_de(const hm::Valor& objeto, const char* clave) {
    const hm::Valor& v = miembro(objeto, clave);
    if (!v.es_texto()) throw FalloBase(std::string("JSON no válido: ") + clave + " no es un texto");
    return v.como_texto();
}

std::uint64_t bytes_de(const hm::Valor& objeto, const char* clave) {
    const hm::Valor& v = miembro(objeto, clave);
    if (!v.es_entero() || v.como_entero() < 0)
        throw FalloBase(std::string("JSON no válido: ") + clave + " no es un entero sin signo");
    return static_cast<std::uint64_t>(v.como_entero());
}

}  // namespace corvelle::base
