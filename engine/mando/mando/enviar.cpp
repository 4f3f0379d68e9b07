// Pieces of the send command that every leg shares: the option check, the send label, the names of an XML's
// sequences and the send record.
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/mando.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

std::string recortar(std::string_view s) {
    const auto a = s.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string_view::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(a, b - a + 1));
}

}  // namespace

OpcionesEnvio _opciones_envio(const Linea& args) {
    OpcionesEnvio o;
    if (const auto t = args.texto("secuencias")) {
        std::set<std::string> s;
        std::size_t i = 0;
        while (true) {
            const std::size_t j = t->find(',', i);
            s.insert(recortar(std::string_view(*t).substr(i, j == std::string::npos ? std::string::npos : j - i)));
            if (j == std::string::npos) break;
            i = j + 1;
        }
        static const std::set<std::string> validas = {"seleccionados", "rechazados", "completa", "cambios"};
        const bool ajena = std::any_of(s.begin(), s.end(), [](const std::string& x) { return !validas.count(x); });
        if (ajena || args.bandera("solo_sumados")) throw eventos::ErrorMotor("secuencias_invalidas");
        o.secuencias = std::move(s);
    }
    if (const auto t = args.texto("fps")) {
        const std::optional<double> x = herramientas::a_real(*t);
        // NaN fails the range as well.
        if (!x || !(*x > 0.0 && *x < 1000.0)) throw eventos::ErrorMotor("fps_invalido");
        o.fps = *x;
    }
    return o;
}

std::string etiqueta_envio(const std::string& nombre, bool sumados) {
    std::string n = nombre;
    std::replace(n.begin(), n.end(), '/', '-');
    std::replace(n.begin(), n.end(), ':', '-');
    return "Corvelle · " + n + (sumados ? " · sumados" : "");
}

std::vector<std::string> _nombres_en_xml(const std::string& xml) {
    std::vector<std::string> r;
    pugi::xml_document doc;
    if (!doc.load_file(xml.c_str())) return r;
    for (const pugi::xpath_node& x : doc.select_nodes("//sequence")) {
        const std::string n = x.node().child("name").text().get();
        if (!n.empty()) r.push_back(n);
    }
    return r;
}

void registrar_envio(const std::string& d, const Valor& entrada) {
    const fs::path ruta = fs::path(d) / "envios.json";
    // Under the lock the record is read again, so that a change another process made meanwhile stays.
    plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(fs::path(d) / "envios.json.lock");
    bool ilegible = false;
    std::optional<Valor> leido = herramientas::leer_json(ruta, &ilegible);
    Valor lista = Valor::lista();
    if (leido && leido->es_lista()) {
        lista = *leido;
    } else if (ilegible || leido) {
        // Nothing the user made is lost to a bad file: it is kept aside before the one-entry list replaces it.
        herramientas::apartar_ilegible(ruta);
    }
    lista.agregar(entrada);
    herramientas::OpcionesJson sin_escapes;
    sin_escapes.ensure_ascii = false;
    herramientas::escribir_json(ruta, lista, sin_escapes);
}

}  // namespace vion::mando
