// The scene cache (scenes and metadata per unchanged video) and the partial quality of a paused quality phase.
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "analysis/rushscan/interno.h"
#include "core/atomico.h"
#include "core/escaneo.h"
#include "core/plataforma.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

std::string leer_todo(const Ruta& p) { return plataforma::leer_bytes(p); }

}  // namespace

Valor _cache_escenas_leer(const Ruta& output_dir) {
    const Ruta archivo = output_dir / ARCHIVO_CACHE_ESCENAS;
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return Valor::mapa();
    try {
        Valor v = herramientas::json_leer(leer_todo(archivo));
        if (!v.verdad()) return Valor::mapa();
        // Only a hand-edited file holds anything but an object of objects: read like an unreadable one.
        if (!v.es_mapa()) throw std::invalid_argument(std::string("no es un objeto sino ") + v.nombre_tipo());
        for (const auto& [k, e] : v.entradas())
            if (!e.es_mapa()) throw std::invalid_argument("la entrada de " + k + " no es un objeto");
        return v;
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        tprint(std::string("[cache] ") + ARCHIVO_CACHE_ESCENAS + " ilegible (" + e.what() + ") — se detecta de nuevo");
        return Valor::mapa();
    }
}

namespace {

herramientas::OpcionesJson como_el_archivo() {
    herramientas::OpcionesJson op;
    op.indent = 2;
    return op;
}

// A record's text one level down in the file: every line after its first moved in by one indent step (a JSON
// text holds no line feed but those of its layout).
std::string un_nivel_adentro(const std::string& texto) {
    std::string r;
    r.reserve(texto.size() + texto.size() / 8);
    for (char c : texto) {
        r += c;
        if (c == '\n') r += "  ";
    }
    return r;
}

}  // namespace

void _cache_escenas_guardar(const Ruta& output_dir, const Valor& cache) {
    if (output_dir.empty() || !cache.es_mapa() || cache.vacio()) return;
    bool con_textos = false;
    for (const auto& [k, e] : cache.entradas()) con_textos = con_textos || e.es_texto();
    if (!con_textos) {
        _flush_json(cache, output_dir / ARCHIVO_CACHE_ESCENAS);
        return;
    }
    // The same bytes as _flush_json of the records: each entry's text where it is held as one.
    const Ruta path = output_dir / ARCHIVO_CACHE_ESCENAS;
    auto registros = bloquear_registros();
    const auto op = como_el_archivo();
    herramientas::escribir_atomico(path, [&](std::ostream& s) {
        s << '{';
        bool primera = true;
        for (const auto& [k, e] : cache.entradas()) {
            s << (primera ? "\n  " : ",\n  ") << herramientas::json_texto(Valor(k), op) << ": "
              << (e.es_texto() ? e.como_texto() : un_nivel_adentro(herramientas::json_texto(e, op)));
            primera = false;
        }
        s << "\n}";
    });
    tprint("  \u2192 Guardado: " + path.filename().string() + " (" + std::to_string(cache.tamano()) + " entradas)",
           Impresion{.flush = true});
}

Valor _cache_escenas_texto(const Valor& entrada) {
    if (!entrada.es_mapa()) return entrada;
    try {
        std::string texto = herramientas::json_texto(entrada, como_el_archivo());
        if (!(herramientas::json_leer(texto) == entrada)) return entrada;
        return Valor(un_nivel_adentro(texto));
    } catch (const std::exception&) {
        return entrada;
    }
}

Valor _cache_escenas_entrada(const Valor& guardada) {
    return guardada.es_texto() ? herramientas::json_leer(guardada.como_texto()) : guardada;
}

bool _cache_escenas_sirve(const Valor& entrada, const Ruta& path) {
    const Valor actual = _sello(path);
    if (actual.vacio()) return false;
    if (!entrada.es_mapa() || entrada.vacio()) return false;
    const Valor* m = entrada.buscar("mtime");
    if (!m || !m->es_numero() || m->como_real() != actual["mtime"].como_real()) return false;
    const Valor* s = entrada.buscar("size");
    if (!s || !s->es_numero() || !(*s == actual["size"])) return false;
    // Another clip of the same size and time under the name: its first and last bytes differ.
    if (const Valor* h = entrada.buscar("huella"); h && h->es_texto() && !h->como_texto().empty()) {
        const auto ahora = escaneo::firma(path);
        if (!ahora || ahora->huella != h->como_texto()) return false;
    }
    const Valor* sc = entrada.buscar("scenes");
    return sc && !sc->es_nulo();
}

void _calidad_parcial_guardar(const Ruta& output_dir, const MapaCalidad& calidad) {
    // 1. The map as it stands now; later additions are not this save's.
    const std::vector<std::pair<MapaCalidad::Clave, Valor>> copia = calidad.entradas();
    Valor grupos = Valor::mapa();
    for (const auto& [k, rec] : copia) {
        Valor* g = grupos.buscar(k.first);
        if (!g) {
            const auto f = escaneo::firma(k.first, false);
            g = &grupos.poner(k.first, Valor::mapa({{"m", f ? Valor(f->mtime) : Valor()},
                                                    {"b", f ? Valor(f->bytes) : Valor()},
                                                    {"escenas", Valor::mapa()}}));
        }
        (*g)["escenas"].poner(std::to_string(k.second), rec);
    }
    if (grupos.vacio()) return;
    herramientas::escribir_json(output_dir / ARCHIVO_CALIDAD_PARCIAL, grupos);
}

MapaCalidad _calidad_parcial_leer(const Ruta& output_dir) {
    MapaCalidad r;
    Valor v;
    try {
        v = herramientas::json_leer(leer_todo(output_dir / ARCHIVO_CALIDAD_PARCIAL));
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception&) {
        return r;
    }
    if (!v.es_mapa()) return r;
    for (const auto& [video, g] : v.entradas()) {
        if (!g.es_mapa()) continue;
        const Valor m = g.obtener("m");
        if (!m.es_numero()) continue;
        const auto ahora = _mtime(video);
        if (!ahora || !(std::fabs(*ahora - m.como_real()) < 1.0)) continue;
        // A clip of another size is another clip: its scenes are not these.
        if (const Valor b = g.obtener("b"); b.es_numero()) {
            const auto f = escaneo::firma(video, false);
            if (!f || static_cast<double>(f->bytes) != b.como_real()) continue;
        }
        const Valor escenas = g.obtener("escenas");
        if (!escenas.es_mapa()) continue;
        for (const auto& [idx, rec] : escenas.entradas()) {
            std::int64_t i = 0;
            try {
                size_t usado = 0;
                i = std::stoll(idx, &usado);
                if (usado != idx.size()) continue;
            } catch (const std::exception&) {
                continue;
            }
            r.poner({video, i}, rec);
        }
    }
    return r;
}

}  // namespace vion::rushscan
