// Disk failures during a command: a full disk or a camera disk that went away becomes the catalogue error the
// application can explain.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/eventos.h"
#include "core/trabajo.h"

namespace vion::trabajo {

namespace fs = std::filesystem;

namespace {

constexpr double CASI_LLENO = 52428800.0;  // below this on the project's disk, any failure is the disk's
constexpr double CASI_SIN_ARCHIVOS = 64.0;  // new files a disk still takes below which it is out of them

std::mutex g_libre_mutex;
std::function<double(const std::string&)> g_libre;

Valor con_mitad(Valor datos, bool largo) {
    if (largo) datos.poner("mitad", true);
    return datos;
}

std::string sin_barra_final(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The operating system's number of a failure, or 0 when it is none (another category's numbers say nothing here).
int numero_de(const std::exception& e) {
    const auto* s = dynamic_cast<const std::system_error*>(&e);
    if (!s || (s->code().category() != std::generic_category() && s->code().category() != std::system_category()))
        return 0;
    return s->code().value();
}

// A drive that is full and one over its quota are the same for the user (no more room there), and both are said.
bool es_lleno(int n) { return n == ENOSPC || n == EDQUOT; }

bool cuota_excedida(const std::exception& e) {
    if (const auto* c = dynamic_cast<const proyecto::ErrorCopia*>(&e)) {
        const std::string marca = "[Errno " + std::to_string(EDQUOT) + "]";
        for (const auto& f : c->fallos)
            if (f.motivo.find(marca) != std::string::npos) return true;
        return false;
    }
    return numero_de(e) == EDQUOT;
}

// The data of a quota that ran out: which drive, never its free bytes (a quota leaves the drive's own room as it
// is, and a figure of free gigabytes would contradict the message).
Valor de_cuota(const Valor& datos) {
    Valor d = Valor::mapa();
    for (const char* k : {"disco", "del_proyecto"})
        if (datos.contiene(k)) d.poner(k, datos[k]);
    d.poner("cuota", true);
    return d;
}

// A write that failed, named by the file it was writing: inside the project by its path there.
std::string nombre_escrito(const fs::path& destino, const std::optional<std::string>& dir) {
    if (dir) {
        std::error_code ec;
        const fs::path base = fs::absolute(*dir, ec).lexically_normal();
        const fs::path rel = fs::absolute(destino, ec).lexically_normal().lexically_relative(base);
        if (!ec && !rel.empty() && *rel.begin() != ".." && rel != ".") return rel.string();
    }
    return destino.string();
}

// The symbolic name of an error number the messages explain ("EIO"), or "errno N".
std::string simbolo(int n) {
    switch (n) {
        case EIO: return "EIO";
        case EFBIG: return "EFBIG";
        case ENOENT: return "ENOENT";
        case ENOTDIR: return "ENOTDIR";
        case EBUSY: return "EBUSY";
        case ETXTBSY: return "ETXTBSY";
        case EMFILE: return "EMFILE";
        case ENFILE: return "ENFILE";
        case ESTALE: return "ESTALE";
        case EXDEV: return "EXDEV";
        default: return "errno " + std::to_string(n);
    }
}

}  // namespace

void fijar_libre(std::function<double(const std::string&)> f) {
    std::lock_guard<std::mutex> g(g_libre_mutex);
    g_libre = std::move(f);
}

double _libre(const std::string& ruta) {
    {
        std::lock_guard<std::mutex> g(g_libre_mutex);
        if (g_libre) return g_libre(ruta);
    }
    try {
        return static_cast<double>(plataforma::espacio_libre_bytes(ruta));
    } catch (const std::system_error&) {
        return std::numeric_limits<double>::infinity();  // an unreadable disk never counts as full
    }
}

double _archivos_libres(const std::string& ruta) {
    const auto n = plataforma::archivos_libres(ruta);
    return n ? static_cast<double>(*n) : std::numeric_limits<double>::infinity();
}

std::optional<std::string> _lleno_en(const std::exception& e) {
    if (const auto* c = dynamic_cast<const proyecto::ErrorCopia*>(&e)) {
        for (const int n : {ENOSPC, EDQUOT}) {
            const std::string marca = "[Errno " + std::to_string(n) + "]";
            for (const auto& f : c->fallos)
                if (f.motivo.find(marca) != std::string::npos) return f.destino;
        }
        return std::nullopt;
    }
    if (!es_lleno(numero_de(e))) return std::nullopt;
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
        if (!f->path2().empty()) return f->path2().string();
        return f->path1().string();
    }
    return std::string();
}

std::optional<eventos::ErrorMotor> _escritura_fallida(const std::exception& e, const std::optional<std::string>& dir) {
    const auto* w = dynamic_cast<const herramientas::FalloEscritura*>(&e);
    const int n = numero_de(e);
    // Room (above), a refusal and a path too long have errors of their own; a folder or a non-regular file in the
    // target's place is that file's damage.
    if (!w || n == 0 || es_lleno(n) || es_permiso(e) || es_ruta_larga(e) || n == EISDIR || n == EINVAL || n == ENXIO)
        return std::nullopt;
    return eventos::ErrorMotor("escritura_fallida",
                               Valor::mapa({{"archivo", nombre_escrito(w->destino(), dir)},
                                            {"error", simbolo(n)},
                                            {"detalle", std::generic_category().message(n)}}));
}

bool _sin_archivos(const std::string& ruta) {
    return _archivos_libres(ruta) < CASI_SIN_ARCHIVOS && _libre(ruta) >= CASI_LLENO;
}

Valor _datos_lleno(const std::string& ruta, const std::optional<std::string>& dir, const Valor& p, bool completo) {
    double gb = 0.0;
    Valor rec;
    if (dir) {
        rec = p.es_nulo() ? proyecto::leer(*dir) : p;
        gb = proyecto::espacio_necesario_gb(*dir, rec, completo);
    }
    if (dir) {
        bool del_proyecto = !ruta.empty() ? proyecto::montaje(ruta) == proyecto::montaje(*dir)
                                          : _libre(*dir) < gb * 1073741824.0 || _sin_archivos(*dir);
        if (del_proyecto) {
            if (_sin_archivos(*dir)) return proyecto::datos_archivos(*dir, proyecto::archivos_necesarios(rec));
            return proyecto::datos_espacio(*dir, gb);
        }
    }
    if (!ruta.empty()) {
        Valor d = proyecto::datos_disco(ruta, false);
        const fs::path carpeta = fs::path(ruta).parent_path();
        if (!carpeta.empty() && _sin_archivos(carpeta.string())) d.poner("sin_archivos", true);
        return d;
    }
    return Valor::mapa();
}

Valor _volumen(const std::vector<std::string>& carpetas) {
    std::vector<std::string> discos;
    for (const auto& c : carpetas) {
        auto v = proyecto::volumen(c);
        if (!v) continue;
        if (std::find(discos.begin(), discos.end(), *v) == discos.end()) discos.push_back(*v);
    }
    Valor d = Valor::mapa();
    if (discos.empty()) return d;
    d.poner("volumen", discos.front());
    if (discos.size() >= 2) {
        Valor l = Valor::lista();
        for (const auto& x : discos) l.agregar(x);
        d.poner("volumenes", l);
    }
    return d;
}

std::optional<eventos::ErrorMotor> _a_mitad(const std::exception& e, const std::optional<std::string>& dir,
                                            const Valor& p, bool largo, bool completo) {
    if (dynamic_cast<const eventos::ErrorMotor*>(&e)) return std::nullopt;
    if (const auto* s = dynamic_cast<const herramientas::SalidaPedida*>(&e))
        if (std::string(s->what()).empty() && s->codigo() == 0) return std::nullopt;

    if (auto ruta = _lleno_en(e)) {
        Valor datos = _datos_lleno(*ruta, dir, p, completo);
        if (cuota_excedida(e)) datos = de_cuota(datos);
        return eventos::ErrorMotor("sin_espacio", con_mitad(datos, largo));
    }

    // A write that failed for another reason (an input/output error, a file-size limit): said with its cause, before
    // any guess from the project's state; the file it was writing is as it was.
    if (auto escrita = _escritura_fallida(e, dir)) return escrita;

    // A project file that is not a readable record (a folder, a FIFO, a device, a file past the records' bound in
    // its place): that record's damage, named, not an internal fault.
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e); f && dir && plataforma::registro_danado(f->code())) {
        std::error_code ec;
        const fs::path base = fs::absolute(*dir, ec).lexically_normal();
        const fs::path rel = fs::absolute(f->path1(), ec).lexically_normal().lexically_relative(base);
        if (!ec && !rel.empty() && *rel.begin() != ".." && rel != ".") return proyecto::registro_danado(rel.string());
    }

    if (!p.es_nulo() && p.es_mapa() && p.obtener("camaras").es_lista()) {
        std::string ruta;
        if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) ruta = f->path1().string();
        const Valor* sospechosa = nullptr;
        size_t mejor = 0;
        std::vector<const Valor*> faltan;
        for (const Valor& c : p["camaras"].elementos()) {
            if (!c.es_mapa()) continue;
            std::string carpeta = c.obtener("carpeta").texto_o("");
            std::string prefijo = sin_barra_final(carpeta) + "/";
            if (!ruta.empty() && ruta.rfind(prefijo, 0) == 0 && carpeta.size() > mejor) {
                sospechosa = &c;
                mejor = carpeta.size();
            }
            std::error_code ec;
            if (!fs::is_directory(carpeta, ec)) faltan.push_back(&c);
        }
        if (!sospechosa && !faltan.empty()) sospechosa = faltan.front();
        if (sospechosa && std::find(faltan.begin(), faltan.end(), sospechosa) != faltan.end()) {
            Valor datos = Valor::mapa({{"camara", sospechosa->obtener("nombre")}});
            Valor vol = _volumen({sospechosa->obtener("carpeta").texto_o("")});
            if (vol.contiene("volumen")) datos.poner("volumen", vol["volumen"]);
            return eventos::ErrorMotor("disco_desconectado", con_mitad(datos, largo));
        }
    }

    if (dir && (_libre(*dir) < CASI_LLENO || _archivos_libres(*dir) < CASI_SIN_ARCHIVOS)) {
        Valor datos = _datos_lleno(*dir, dir, p, completo);
        return eventos::ErrorMotor("sin_espacio", con_mitad(datos, largo));
    }
    return std::nullopt;
}

}  // namespace vion::trabajo
