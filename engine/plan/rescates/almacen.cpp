// The rescues store: reading, checking, setting and clearing the entries of `rescates.json`.
#include <cmath>
#include <ctime>
#include <system_error>

#include "core/plataforma.h"
#include "plan/rescates.h"
#include "plan/rescates/interno.h"

namespace vion::rescates {

namespace fs = std::filesystem;

namespace {

fs::path archivo(const fs::path& d) { return d / ARCHIVO; }

// Every change reads, changes and rewrites the whole file: the flock keeps a second process's change from being
// overwritten with the list it did not see.
plataforma::Bloqueo cerrar(const fs::path& d) {
    return plataforma::bloquear_archivo(d / (std::string(ARCHIVO) + ".lock"));
}

// Overlap of an entry with (start, end) of `video_file`: strict on both sides, so touching stretches stay.
bool solapa(const Valor& r, const std::string& video_file, double start, double end) {
    const Valor* vf = r.buscar("video_file");
    if (!vf || !vf->es_texto() || vf->como_texto() != video_file) return false;
    return r["start"].como_real() < end && r["end"].como_real() > start;
}

}  // namespace

std::exception_ptr Ilegible::causa() const noexcept {
    const auto* anidada = dynamic_cast<const std::nested_exception*>(this);
    return anidada ? anidada->nested_ptr() : nullptr;
}

bool _valido(const Valor& r) {
    if (!r.es_mapa()) return false;
    const Valor* vf = r.buscar("video_file");
    const Valor* s = r.buscar("start");
    const Valor* e = r.buscar("end");
    if (!vf || !vf->es_texto() || vf->como_texto().empty()) return false;
    if (!s || !e || !s->es_numero() || !e->es_numero()) return false;
    return e->como_real() > s->como_real();
}

Valor _cargar(const fs::path& d) {
    const fs::path ruta = archivo(d);
    Valor datos;
    try {
        std::string texto;
        try {
            texto = plataforma::leer_texto(ruta);
        } catch (const std::system_error& e) {
            // Not there yet (nor, perhaps, its project folder): an empty store.
            if (e.code() == std::errc::no_such_file_or_directory) return Valor::lista();
            throw;
        }
        datos = herramientas::json_leer(texto);
    } catch (const std::system_error&) {
        std::throw_with_nested(Ilegible(ruta));
    } catch (const std::invalid_argument&) {
        // Bytes that are not UTF-8, or text that is not JSON (an empty file).
        std::throw_with_nested(Ilegible(ruta));
    }
    if (!datos.es_lista()) throw Ilegible(ruta);
    Valor validas = Valor::lista();
    for (const Valor& r : datos.elementos())
        if (_valido(r)) validas.agregar(r);
    return validas;
}

Valor leer(const fs::path& d) {
    try {
        return _cargar(d);
    } catch (const Ilegible&) {
        return Valor::lista();
    }
}

Valor _guardar(const fs::path& d, const Valor& lista) {
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(archivo(d), lista, op);
    return lista;
}

bool _igual(const Valor& r, std::string_view vf, double s, double e) {
    const Valor* v = r.buscar("video_file");
    if (!v || !v->es_texto() || v->como_texto() != vf) return false;
    const Valor* rs = r.buscar("start");
    if (!rs || !rs->es_numero() || !(std::fabs(rs->como_real() - s) <= TOL)) return false;
    const Valor* re = r.buscar("end");
    return re && re->es_numero() && std::fabs(re->como_real() - e) <= TOL;
}

Valor fijar(const fs::path& d, const std::string& video_file, double start, double end, std::string_view estado) {
    if (estado != "libre" && estado != "dentro" && estado != "fuera") throw std::invalid_argument(std::string(estado));
    auto cerrojo = cerrar(d);
    const Valor previas = _cargar(d);
    if (estado == "libre") {
        // Releasing a stretch that was set as such takes back that decision alone: an older one it covered (a
        // whole shot taken out before a part of it was added back) holds again, as it did before. A stretch the
        // table shows joined has no entry of its own: every entry over it goes.
        bool propia = false;
        for (const Valor& r : previas.elementos()) propia = propia || _igual(r, video_file, start, end);
        Valor lista = Valor::lista();
        for (const Valor& r : previas.elementos())
            if (propia ? !_igual(r, video_file, start, end) : !solapa(r, video_file, start, end)) lista.agregar(r);
        return _guardar(d, lista);
    }
    Valor lista = Valor::lista();
    bool propia = false;
    for (const Valor& r : previas.elementos()) {
        if (!_igual(r, video_file, start, end))
            lista.agregar(r);
        else
            propia = true;
    }
    // A later entry holds over the stretch it covers. A stretch set back to what the last entry over it, covering
    // all of it, says (an add over part of a removal, undone) loses its own entry and gets none: the wider one
    // holds there again as it did before, and releasing it later frees that part too.
    const Valor* ultima = nullptr;
    if (propia)
        for (const Valor& r : lista.elementos())
            if (solapa(r, video_file, start, end)) ultima = &r;
    if (ultima != nullptr) {
        const Valor* e = ultima->buscar("estado");
        const std::string suyo = e != nullptr && e->es_texto() ? e->como_texto() : "dentro";
        if (suyo == estado && (*ultima)["start"].como_real() <= start + TOL && (*ultima)["end"].como_real() >= end - TOL)
            return _guardar(d, lista);
    }
    lista.agregar(Valor::mapa({{"video_file", video_file},
                               {"start", start},
                               {"end", end},
                               {"estado", std::string(estado)},
                               {"ts", static_cast<std::int64_t>(std::time(nullptr))}}));
    return _guardar(d, lista);
}

Valor sumar(const fs::path& d, const std::string& video_file, double start, double end) {
    return fijar(d, video_file, start, end, "dentro");
}

Valor quitar(const fs::path& d, const std::string& video_file, double start, double end) {
    auto cerrojo = cerrar(d);
    const Valor previas = _cargar(d);
    Valor lista = Valor::lista();
    for (const Valor& r : previas.elementos())
        if (!solapa(r, video_file, start, end)) lista.agregar(r);
    return _guardar(d, lista);
}

std::int64_t renombrar(const fs::path& d, const std::map<std::string, std::string>& nuevo_de) {
    auto cerrojo = cerrar(d);
    Valor lista = _cargar(d);
    std::int64_t n = 0;
    for (Valor& r : lista.elementos()) {
        const auto it = nuevo_de.find(r["video_file"].como_texto());
        if (it == nuevo_de.end()) continue;
        r.poner("video_file", it->second);
        ++n;
    }
    if (n > 0) _guardar(d, lista);
    return n;
}

}  // namespace vion::rescates
