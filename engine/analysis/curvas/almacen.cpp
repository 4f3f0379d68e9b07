// The curve store: every clip's record in the project's curvas.npz, cached per container signature.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "analysis/curvas.h"
#include "analysis/sellos.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "core/proyecto.h"

namespace vion::curvas {

namespace fs = std::filesystem;

namespace {

struct EntradaCache {
    std::optional<Firma> firma;
    std::shared_ptr<Tabla> tabla;  // given out read-only; a save may take it over when nobody else holds it
    bool ilegible = false;  // the container was there but could not be read
    bool escrita = false;   // the container is this table as _escribir writes it: new records may be appended
};

std::mutex g_cache_mutex;
std::map<std::string, EntradaCache> g_cache;
std::set<std::string> g_migrado;
// One migration at a time: two threads must not both write the migrated container.
std::mutex g_migracion_mutex;

// The most one field of a real curve holds: a day of video at the finest step, eight bytes a point, four
// columns (the people boxes) is 55 MB.
constexpr std::uint64_t CAMPO_MAX = std::uint64_t(64) << 20;

// The store's records, each member inflated only when its record holds every field a record needs: what belongs
// to no record is never read, and no field may claim more than a real curve holds.
Tabla leer_tabla(const std::string& ruta) {
    npz::Lector l(ruta, CAMPO_MAX);
    std::vector<std::pair<std::string, std::vector<std::size_t>>> por_clip;
    std::unordered_map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < l.nombres().size(); ++i) {
        const std::string& nombre = l.nombres()[i];
        const std::string h = nombre.substr(0, nombre.find('/'));
        auto it = pos.find(h);
        if (it == pos.end()) {
            it = pos.emplace(h, por_clip.size()).first;
            por_clip.emplace_back(h, std::vector<std::size_t>());
        }
        por_clip[it->second].second.push_back(i);
    }
    Tabla t;
    for (const auto& [h, miembros] : por_clip) {
        std::set<std::string> campos;
        for (std::size_t i : miembros) {
            const std::string& nombre = l.nombres()[i];
            const auto barra = nombre.find('/');
            campos.insert(barra == std::string::npos ? std::string() : nombre.substr(barra + 1));
        }
        bool completo = true;
        for (auto campo : CAMPOS) completo = completo && campos.count(std::string(campo));
        if (!completo) continue;
        Curva c;
        for (std::size_t i : miembros) {
            const std::string& nombre = l.nombres()[i];
            const auto barra = nombre.find('/');
            c.poner(barra == std::string::npos ? std::string() : nombre.substr(barra + 1), l.leer(i));
        }
        if (_valida(c)) t.poner(h, c);
    }
    return t;
}

Curva de_entradas(const npz::Entradas& e) {
    Curva c;
    for (const auto& [k, a] : e) c.poner(k, a);
    return c;
}

void guardar_cache(const std::string& ruta, EntradaCache e) {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    g_cache[ruta] = std::move(e);
}

}  // namespace

// --- Tabla -----------------------------------------------------------------------------------------------------

namespace {

void agregar_bytes(std::vector<std::uint8_t>& b, const void* p, std::size_t n) {
    if (n == 0) return;
    const std::size_t en = b.size();
    b.resize(en + n);
    std::memcpy(b.data() + en, p, n);
}

template <class T>
void escribir_pod(std::vector<std::uint8_t>& b, T v) {
    agregar_bytes(b, &v, sizeof(T));
}

template <class T>
T leer_pod(const std::vector<std::uint8_t>& b, std::size_t& i) {
    if (b.size() - i < sizeof(T)) throw npz::ErrorNpz("registro empacado corto");
    T v;
    std::memcpy(&v, b.data() + i, sizeof(T));
    i += sizeof(T);
    return v;
}

// The arrays' bytes start on 8-byte boundaries of the block, so their typed views stay aligned.
void alinear(std::vector<std::uint8_t>& b) { b.resize((b.size() + 7) / 8 * 8, 0); }
std::size_t alineado(std::size_t i) { return (i + 7) / 8 * 8; }

}  // namespace

Tabla::Bloque Tabla::empacar(const Curva& c) {
    std::size_t tam = 8;
    for (const auto& [nombre, a] : c.campos())
        tam += 8 + nombre.size() + 8 * a.dimensiones() + 24 + a.bytes().size();
    auto b = std::make_shared<std::vector<std::uint8_t>>();
    b->reserve(tam);
    escribir_pod<std::uint32_t>(*b, static_cast<std::uint32_t>(c.size()));
    for (const auto& [nombre, a] : c.campos()) {
        escribir_pod<std::uint32_t>(*b, static_cast<std::uint32_t>(nombre.size()));
        agregar_bytes(*b, nombre.data(), nombre.size());
        escribir_pod<std::uint8_t>(*b, static_cast<std::uint8_t>(a.tipo()));
        escribir_pod<std::uint8_t>(*b, static_cast<std::uint8_t>(a.dimensiones()));
        escribir_pod<std::uint64_t>(*b, a.ancho_texto());
        for (std::size_t d : a.forma()) escribir_pod<std::uint64_t>(*b, d);
        escribir_pod<std::uint64_t>(*b, a.bytes().size());
        alinear(*b);
        agregar_bytes(*b, a.bytes().data(), a.bytes().size());
    }
    b->shrink_to_fit();
    return b;
}

Curva Tabla::desempacar(const Bloque& b) {
    Curva c;
    std::size_t i = 0;
    const auto n = leer_pod<std::uint32_t>(*b, i);
    for (std::uint32_t k = 0; k < n; ++k) {
        const auto largo = leer_pod<std::uint32_t>(*b, i);
        if (b->size() - i < largo) throw npz::ErrorNpz("registro empacado corto");
        std::string nombre(reinterpret_cast<const char*>(b->data() + i), largo);
        i += largo;
        const auto tipo = static_cast<npz::Tipo>(leer_pod<std::uint8_t>(*b, i));
        const auto dims = leer_pod<std::uint8_t>(*b, i);
        const auto ancho = static_cast<std::size_t>(leer_pod<std::uint64_t>(*b, i));
        std::vector<std::size_t> forma;
        for (std::uint8_t d = 0; d < dims; ++d) forma.push_back(static_cast<std::size_t>(leer_pod<std::uint64_t>(*b, i)));
        const auto bytes = static_cast<std::size_t>(leer_pod<std::uint64_t>(*b, i));
        i = alineado(i);
        if (i > b->size() || b->size() - i < bytes) throw npz::ErrorNpz("registro empacado corto");
        // The arrays keep the block alive: a record read back costs its field list only.
        c.poner(nombre, npz::Arreglo(tipo, std::move(forma), ancho, npz::detail::Almacen{b, b->data() + i, bytes}));
        i += bytes;
    }
    return c;
}

std::vector<Tabla::Fila> Tabla::filas() const {
    std::vector<Fila> r;
    r.reserve(filas_.size());
    for (const auto& f : filas_) r.emplace_back(f.h, desempacar(f.b));
    return r;
}

CurvaO Tabla::buscar(const std::string& h) const {
    auto it = pos_.find(h);
    if (it == pos_.end()) return std::nullopt;
    return desempacar(filas_[it->second].b);
}

Curva Tabla::en(std::size_t i) const { return desempacar(filas_.at(i).b); }

void Tabla::poner(const std::string& h, const Curva& c) {
    Bloque b = empacar(c);
    auto it = pos_.find(h);
    if (it != pos_.end()) {
        filas_[it->second].b = std::move(b);
        return;
    }
    pos_.emplace(h, filas_.size());
    filas_.push_back({h, std::move(b)});
}

// --- store -----------------------------------------------------------------------------------------------------

std::string _h(const std::string& clave) { return sellos::sha1_hex(clave).substr(0, 16); }

std::string _ruta(const std::string& data_folder) { return (fs::path(data_folder) / "curvas.npz").string(); }

std::optional<Firma> _firma(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Firma{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                 static_cast<std::int64_t>(st.st_size)};
}

bool _valida(const Curva& c) {
    for (auto campo : CAMPOS)
        if (!c.tiene(campo)) return false;
    std::int64_t v = 0;
    try {
        v = c.entero("version");
    } catch (const std::exception&) {
        return false;
    }
    if (v != VERSIONES[0] && v != VERSIONES[1]) return false;
    return v == 1 ? c.tiene("zoomlog4") : c.tiene("zoom4");
}

npz::Entradas _leer_npz(const std::string& f) { return npz::leer_npz(f); }

TablaP _leer(const std::string& data_folder) {
    std::string ruta = _ruta(data_folder);
    std::optional<Firma> firma = _firma(ruta);
    TablaP res;
    {
        std::lock_guard<std::mutex> g(g_cache_mutex);
        auto it = g_cache.find(ruta);
        if (it != g_cache.end() && it->second.firma == firma) res = it->second.tabla;
    }
    if (!res) {
        EntradaCache e;
        e.firma = firma;
        Tabla tabla;
        if (firma) {
            try {
                tabla = leer_tabla(ruta);
            } catch (const std::exception&) {
                tabla = Tabla();
                e.ilegible = true;
            }
        }
        e.tabla = std::make_shared<Tabla>(std::move(tabla));
        res = e.tabla;
        guardar_cache(ruta, std::move(e));
    }
    fs::path viejo = fs::path(data_folder) / "curvas";
    std::error_code ec;
    if (!fs::is_directory(viejo, ec)) return res;
    std::lock_guard<std::mutex> gm(g_migracion_mutex);
    {
        std::lock_guard<std::mutex> g(g_cache_mutex);
        if (g_migrado.count(viejo.string())) return res;
    }
    Tabla copia = *res;
    for (fs::directory_iterator it(viejo, ec), fin; !ec && it != fin; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".npz") continue;
        try {
            Curva c = de_entradas(_leer_npz(p.string()));
            if (_valida(c)) {
                std::string h = _h(c.clave());
                copia.poner(h, std::move(c));
            }
        } catch (const std::exception&) {
            // one unreadable legacy file is skipped; the others still move over
        }
    }
    _escribir(data_folder, copia);
    fs::remove_all(viejo, ec);
    {
        std::lock_guard<std::mutex> g(g_cache_mutex);
        g_migrado.insert(viejo.string());
    }
    return std::make_shared<const Tabla>(std::move(copia));
}

namespace {

// Writes the table's records into the container: all of them, or only those from `desde` on after the records of
// the container there, which already holds the first `desde` as this writes them (the same bytes either way).
std::string escribir_desde(const std::string& data_folder, Tabla&& d, std::size_t desde) {
    fs::create_directories(data_folder);
    std::string ruta = _ruta(data_folder);
    // A container the last read could not decode is kept aside before it is replaced: a passing read error
    // (an external disk) must not silently cost a project its curves.
    if (desde == 0) {
        bool ilegible = false;
        std::optional<Firma> actual = _firma(ruta);
        {
            std::lock_guard<std::mutex> g(g_cache_mutex);
            auto it = g_cache.find(ruta);
            ilegible = it != g_cache.end() && it->second.ilegible && actual && it->second.firma == actual;
        }
        if (ilegible && herramientas::apartar_ilegible(ruta)) {
            std::printf("  [Curvas] curvas.npz ilegible: guardado aparte antes de reescribirlo\n");
            std::fflush(stdout);
        }
    }
    std::optional<npz::Escritor> w;
    if (desde > 0) {
        try {
            w.emplace(ruta, ruta);
        } catch (const npz::ErrorNpz&) {
            desde = 0;  // not a container this writes (another program's): written whole
        }
    }
    if (!w) w.emplace(ruta);
    for (std::size_t i = desde; i < d.size(); ++i) {
        const std::string& h = d.hash_en(i);
        const Curva c = d.en(i);
        bool con_zoom = c.tiene("zoom4");
        for (const auto& [campo, a] : c.campos()) {
            if (con_zoom && campo == "zoomlog4") continue;
            w->agregar(h + "/" + campo, a);
        }
    }
    w->cerrar();
    EntradaCache e;
    e.firma = _firma(ruta);
    e.tabla = std::make_shared<Tabla>(std::move(d));
    e.escrita = true;
    guardar_cache(ruta, std::move(e));
    return ruta;
}

}  // namespace

std::string _escribir(const std::string& data_folder, Tabla&& d) { return escribir_desde(data_folder, std::move(d), 0); }

std::string _escribir(const std::string& data_folder, const Tabla& d) { return _escribir(data_folder, Tabla(d)); }

std::string _agregar(const std::string& data_folder, std::vector<std::pair<std::string, Curva>> nuevas) {
    TablaP leida = _leer(data_folder);
    const std::string ruta = _ruta(data_folder);
    const std::optional<Firma> firma = _firma(ruta);
    std::shared_ptr<Tabla> propia;
    bool escrita = false;
    {
        std::lock_guard<std::mutex> g(g_cache_mutex);
        auto it = g_cache.find(ruta);
        // Taken out of the cache: a read meanwhile decodes the container again instead of sharing a table
        // that is being changed.
        if (it != g_cache.end() && it->second.tabla == leida) {
            escrita = it->second.escrita && firma && it->second.firma == firma;
            propia = std::move(it->second.tabla);
        }
    }
    Tabla t;
    if (propia && leida.use_count() == 2) {
        leida.reset();
        t = std::move(*propia);
    } else {
        t = *leida;  // a reader still holds it (or it was just migrated): it must stay as it is
    }
    propia.reset();
    leida.reset();
    // Only new records: they are appended to the container there instead of the whole store being written again
    // every few clips (a big event's store is tens of megabytes).
    const std::size_t antes = t.size();
    std::set<std::string> vistas;
    bool solo_nuevas = escrita && antes > 0;
    for (const auto& [h, c] : nuevas) solo_nuevas = solo_nuevas && !t.contiene(h) && vistas.insert(h).second;
    for (const auto& [h, c] : nuevas) t.poner(h, c);
    nuevas.clear();
    return escribir_desde(data_folder, std::move(t), solo_nuevas ? antes : 0);
}

std::string guardar_curva(const std::string& data_folder, const Curva& curva) {
    return _agregar(data_folder, {{_h(curva.clave()), curva}});
}

double paso_de(const Valor& p) {
    std::string precision = "normal";
    if (const Valor* v = p.buscar("precision"); v != nullptr && !v->es_nulo()) precision = v->texto_o("");
    if (auto s = paso(precision)) return *s;
    throw std::invalid_argument("precisión desconocida: " + precision);
}

double paso_carpeta(const std::string& data_folder) {
    try {
        return paso_de(proyecto::leer(data_folder));
    } catch (...) {
        return PASO;
    }
}

CurvaO cargar_curva(const std::string& data_folder, const std::string& video_file, std::optional<double> paso) {
    std::string clave = shotsense::_wp_file_key(video_file);
    TablaP t = _leer(data_folder);
    const CurvaO c = t->buscar(_h(clave));
    if (!c) return std::nullopt;
    try {
        if (c->clave() != clave) return std::nullopt;
        if (paso && std::fabs(c->real("paso") - *paso) > 1e-9) return std::nullopt;
        Curva r = *c;
        r.poner("version", npz::Arreglo::escalar<std::int64_t>(c->entero("version")));
        r.poner("clave", npz::Arreglo::texto(clave));
        r.poner("paso", npz::Arreglo::escalar<double>(c->real("paso")));
        r.poner("fps", npz::Arreglo::escalar<double>(c->real("fps")));
        return con_zoomlog(r);
    } catch (const npz::ErrorNpz&) {
        return std::nullopt;  // a field of the wrong kind (a text "paso"): no usable curve
    }
}

void _olvidar_cache() {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    g_cache.clear();
    g_migrado.clear();
}

}  // namespace vion::curvas
