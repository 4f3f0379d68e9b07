// Recipe hashes, row stamps and the run records of sellos.json.
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include "analysis/sellos.h"
#include "core/plataforma.h"
#include "core/sha1.h"
#include "core/version.h"


namespace vion::sellos {
namespace {

namespace fs = std::filesystem;

void depurar(std::string_view texto) {
    std::string linea = "DEBUG sellos: ";
    linea += texto;
    linea += "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

std::string nombre_base() {
    const char* v = std::getenv("CORVELLE_BASE");
    if (!v || !*v) return "";
    fs::path p(v);
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p.filename().string();
}

// The shared writer leaves no room for non-finite numbers; the hashed text names them as NaN, Infinity and
// -Infinity, so they travel as marked texts and are put back in the text.
constexpr std::string_view MARCA = "\x01sellos-no-finito:";

Valor marcar(const Valor& v, bool& hubo) {
    if (v.es_real() && !std::isfinite(v.como_real())) {
        hubo = true;
        const double d = v.como_real();
        return Valor(std::string(MARCA) + (std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity"));
    }
    if (v.es_lista()) {
        Valor out = Valor::lista();
        for (const auto& x : v.elementos()) out.agregar(marcar(x, hubo));
        return out;
    }
    if (v.es_mapa()) {
        Valor out = Valor::mapa();
        for (const auto& [k, x] : v.entradas()) out.poner(k, marcar(x, hubo));
        return out;
    }
    return v;
}

std::string texto_hash(const Valor& receta) {
    herramientas::OpcionesJson op;
    op.sort_keys = true;
    op.ensure_ascii = true;
    op.separators = std::make_pair(std::string(", "), std::string(": "));
    bool hubo = false;
    const Valor marcado = marcar(receta, hubo);
    std::string t = herramientas::json_texto(marcado, op);
    if (!hubo) return t;
    const std::string marca_json = "\"\\u0001sellos-no-finito:";
    for (size_t i = t.find(marca_json); i != std::string::npos; i = t.find(marca_json, i)) {
        const size_t fin = t.find('"', i + marca_json.size());
        const std::string nombre = t.substr(i + marca_json.size(), fin - i - marca_json.size());
        t.replace(i, fin + 1 - i, nombre);
        i += nombre.size();
    }
    return t;
}


}  // namespace

namespace {

// The digest of `bytes` in lower-case hexadecimal; `nombre` names the algorithm when the library lacks it.
std::string resumen_hex(std::string_view bytes, const EVP_MD* algoritmo, const char* nombre) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), d, &n, algoritmo, nullptr) != 1)
        throw std::runtime_error(std::string(nombre) + " no disponible");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return herramientas::sha1_hex(bytes); }

std::string md5_hex(std::string_view bytes) { return resumen_hex(bytes, EVP_md5(), "MD5"); }

std::string hash_receta(const Valor& receta) { return sha1_hex(texto_hash(receta)).substr(0, 12); }

const std::string& version_app() {
    static const std::string v = VERSION_CORVELLE;
    return v;
}

void _actualizar(const Ruta& carpeta, const std::function<bool(Valor&)>& cambio) {
    const fs::path archivo = carpeta / ARCHIVO;
    try {
        // Two engine processes may stamp one project at once: the whole read-change-write holds the lock.
        auto cerrojo = plataforma::bloquear_archivo(fs::path(archivo.string() + ".lock"));
        Valor s = Valor::mapa();
        std::error_code ec;
        if (fs::exists(archivo, ec)) s = herramientas::json_leer(plataforma::leer_texto(archivo));
        if (!s.es_mapa()) throw std::invalid_argument("sellos.json no es un objeto");
        if (s.contiene("recetas") && !s["recetas"].es_mapa())
            throw std::invalid_argument("recetas no es un objeto");
        if (s.contiene("corridas") && !s["corridas"].es_lista())
            throw std::invalid_argument("corridas no es una lista");
        if (!cambio(s)) return;
        herramientas::OpcionesJson op;
        op.indent = 2;
        op.ensure_ascii = false;
        herramientas::escribir_json(archivo, s, op);
    } catch (const std::exception& e) {
        depurar(std::string("sellos: ") + e.what());
    }
}

Valor recetas(const Ruta& carpeta, const Datos& datos) {
    Valor rs = Valor::mapa();
    if (datos.empty()) return rs;
    const Valor comun = Valor::mapa({{"analisis_v", ANALISIS_V}, {"base", nombre_base()}});
    std::vector<std::pair<std::string, Valor>> registros;  // hash -> recipe record, in the given order
    for (const auto& [dato, params] : datos) {
        Valor completa = comun.copia();
        if (params.es_mapa())
            for (const auto& [k, v] : params.entradas()) completa.poner(k, v);
        const std::string h = hash_receta(completa);
        rs.poner(dato, h);
        Valor registro = Valor::mapa({{"dato", dato}});
        for (const auto& [k, v] : completa.entradas()) registro.poner(k, v);
        registros.emplace_back(h, registro);
    }
    _actualizar(carpeta, [&](Valor& s) {
        Valor existentes = s.obtener("recetas", Valor::mapa());
        Valor nuevas = Valor::mapa();
        for (const auto& [h, r] : registros)
            if (!existentes.contiene(h)) nuevas.poner(h, r);  // the later of two data sharing a hash wins
        if (nuevas.vacio()) return false;
        Valor& dest = s.por_defecto("recetas", Valor::mapa());
        for (const auto& [h, r] : nuevas.entradas()) dest.poner(h, r);
        return true;
    });
    return rs;
}

Valor fila(const Valor& rs, std::uintmax_t bytes, const std::vector<std::string>& nombres) {
    Valor s = Valor::mapa({{"motor", version_app()}, {"bytes", bytes}});
    for (const auto& n : nombres) {
        const Valor* h = rs.buscar(n);
        if (!h) throw std::out_of_range("sellos: dato sin receta: " + n);
        s.poner(n, *h);
    }
    return s;
}

void transcripcion(Valor fila_fa, const Valor& t, const std::string& receta) {
    if (t.obtener("error").verdad()) return;
    Valor* s = fila_fa.buscar("sello");
    if (!s || !s->es_mapa()) {
        fila_fa.poner("sello", Valor::mapa({{"motor", version_app()}}));
        s = fila_fa.buscar("sello");
    }
    s->poner("transcripcion", receta);
}

void corrida(const Ruta& carpeta, const std::vector<std::string>& salteadas) {
    const Valor r = Valor::mapa({{"fin", plataforma::hora_local_iso()}, {"motor", version_app()}, {"salteadas", Valor::lista_de(salteadas)}});
    _actualizar(carpeta, [&](Valor& s) {
        s.por_defecto("corridas", Valor::lista()).agregar(r);
        return true;
    });
}

}  // namespace vion::sellos
