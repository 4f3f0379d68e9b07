// The records file `speechpins.json` and the edit context of a change.
#include <exception>
#include <system_error>

#include "core/atomico.h"
#include "core/plataforma.h"
#include "speech/speechpins/interno.h"

namespace vion::speechpins {

// The pointer is tested on each call, so a clock put in place between two calls counts from the
// next one.
double _ahora() { return reloj ? reloj() : plataforma::ahora(); }

// A missing file and a damaged one part ways here: the first means that there are no records yet,
// the second must stop a save, which would otherwise overwrite what the file still holds.
Valor _crudo(const std::filesystem::path& d) {
    const auto p = d / ARCHIVO;
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(p));
    } catch (const std::system_error& e) {
        // system_error derives from std::exception, so its handler has to come first or this test
        // would never run. throw_with_nested is called inside the handlers because it attaches the
        // exception being handled.
        if (e.code() == std::errc::no_such_file_or_directory) return Valor::lista();
        std::throw_with_nested(Ilegible(p.string()));
    } catch (const std::exception&) {
        std::throw_with_nested(Ilegible(p.string()));
    }
    const Valor* discursos = doc.es_mapa() ? doc.buscar("discursos") : nullptr;
    if (!discursos || !discursos->es_lista()) throw Ilegible(p.string());
    return *discursos;
}

bool _valido(const Valor& r) {
    if (!r.es_mapa()) return false;
    const Valor* id = r.buscar("id");
    if (!id || !id->es_texto() || id->como_texto().empty()) return false;
    const Valor* piezas = r.buscar("piezas");
    if (!piezas || !piezas->es_lista() || piezas->vacio()) return false;
    for (const Valor& p : piezas->elementos()) {
        const Valor* vf = p.es_mapa() ? p.buscar("video_file") : nullptr;
        if (!vf || !vf->es_texto() || vf->como_texto().empty()) return false;
    }
    return true;
}

Valor _cargar(const std::filesystem::path& d) {
    Valor out = Valor::lista();
    // The list gets a name so that it outlives the loop, which walks references into it.
    const Valor crudo = _crudo(d);
    for (const Valor& r : crudo.elementos())
        if (_valido(r)) out.agregar(r);
    return out;
}

const Valor& _guardar(const std::filesystem::path& d, const Valor& lista) {
    const Valor crudo = _crudo(d);  // before anything is written: an unreadable file stays as it is
    Valor discursos = Valor::lista();
    // The broken records go into a fresh list, so `lista` does not gain them. With A, broken, B in
    // the file and A, B passed in, the file becomes A, B, broken. The file is read again here
    // without taking the lock, so the caller has to hold it.
    for (const Valor& r : lista.elementos()) discursos.agregar(r);
    for (const Valor& r : crudo.elementos())
        if (!_valido(r)) discursos.agregar(r);
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(d / ARCHIVO, Valor::mapa({{"version", 1}, {"discursos", discursos}}), op);
    return lista;
}

// An empty result can mean no records or an unreadable file; `aviso`, which may be left empty, is
// told of the second case.
Valor leer(const std::filesystem::path& dir, const std::function<void(const std::string&)>& aviso) {
    try {
        return _cargar(dir);
    } catch (const Ilegible&) {
        if (aviso) aviso("discursos_ilegibles");
        return Valor::lista();
    }
}

// False for a missing file, and also for a readable one with broken records, which `rotos` counts.
bool ilegible(const std::filesystem::path& dir) {
    try {
        _crudo(dir);
        return false;
    } catch (const Ilegible&) {
        return true;
    }
}

// An unreadable file counts as 1, the same as a single broken record; `ilegible` tells the two
// apart.
int rotos(const std::filesystem::path& dir) {
    try {
        int n = 0;
        const Valor crudo = _crudo(dir);
        for (const Valor& r : crudo.elementos()) n += _valido(r) ? 0 : 1;
        return n;
    } catch (const Ilegible&) {
        return 1;
    }
}

std::set<std::string> archivos(const Valor& registros) {
    std::set<std::string> out;
    if (!registros.es_lista()) return out;
    for (const auto& r : registros.elementos()) {
        const auto piezas = r.obtener("piezas");
        if (!piezas.es_lista()) continue;
        for (const auto& p : piezas.elementos()) {
            const auto v = p.obtener("video_file");
            if (v.es_texto()) out.insert(v.como_texto());
        }
    }
    return out;
}

Valor _json(const std::filesystem::path& p) {
    try {
        Valor v = herramientas::json_leer(plataforma::leer_texto(p));
        return v.es_mapa() ? v : Valor();
    } catch (const std::exception&) {
        return Valor();
    }
}

std::pair<Valor, std::set<std::string>> _contexto(const std::filesystem::path& d) {
    Valor fa;
    try {
        // The parsed value is not checked to be an object here; `_es_video` does that when it
        // tests a path.
        fa = herramientas::json_leer(plataforma::leer_texto(d / "footage_analysis.json"));
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) throw SinAnalizar("footage_analysis.json");
        throw;
    }
    std::set<std::string> negados;
    const Valor respuestas = _json(d / "speech_overrides.json").obtener("files");
    // A boolean false is what counts as a No; a true or a value of another type leaves the file
    // free to join a chain.
    if (respuestas.verdad())
        for (const auto& [ruta, v] : respuestas.entradas())
            if (v.es_bool() && !v.como_bool()) negados.insert(ruta);
    return {fa, negados};
}

void _es_video(const Valor& fa, const Valor& v, const std::optional<std::filesystem::path>& d) {
    if (!fa.es_mapa()) throw std::invalid_argument("el análisis de las tomas no es un objeto");
    if (v.es_texto()) {
        const Valor e = fa.obtener(v.como_texto());
        // A truthy entry of the wrong type is a fault of the analysis and raises invalid_argument,
        // while an unsuitable path ends in SinAnalizar or Invalido.
        if (e.verdad() && !e.es_mapa())
            throw std::invalid_argument("la entrada de " + v.como_texto() + " no es un objeto");
        if (e.verdad() && e.obtener("type") == Valor("video")) return;
        if (d) {
            // The queue files are read only for a path the analysis does not know, the second only when needed.
            for (const char* cola : {"provisorios.json", "cola_meta.json"})
                if (_json(*d / cola).contiene(v.como_texto())) throw SinAnalizar(v.como_texto());
        }
        throw Invalido(v.como_texto());
    }
    throw Invalido(herramientas::repr(v));
}

}  // namespace vion::speechpins
