// The footage scan of a camera folder, and the signature of a clip as a read found it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/escaneo.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/sha1.h"
#include "core/solo.h"

namespace vion::escaneo {

using herramientas::minusculas;
using herramientas::Valor;
namespace {

namespace fs = std::filesystem;

// The last dot-suffix of a name, dot included; none for a name without a dot, one whose only dot leads, or one
// ending in its dot.
std::string_view extension(std::string_view nombre) {
    auto i = nombre.rfind('.');
    if (i == std::string_view::npos || i == 0 || i + 1 == nombre.size()) return {};
    return nombre.substr(i);
}

std::string_view tallo(std::string_view nombre) {
    auto e = extension(nombre);
    return nombre.substr(0, nombre.size() - e.size());
}

// Components of a path written with forward slashes, split at every slash.
std::vector<std::string> componentes(const Ruta& p) {
    std::vector<std::string> out;
    const std::string s = p.generic_string();
    size_t a = 0;
    for (;;) {
        size_t b = s.find('/', a);
        out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    return out;
}

// The project predicate over the components of a path relative to the scanned folder.
class Proyectos {
public:
    explicit Proyectos(Ruta carpeta) : carpeta_(std::move(carpeta)) {}

    bool operator()(const std::vector<std::string>& rel) {
        Ruta dir = carpeta_;
        for (size_t i = 0; i + 1 < rel.size(); ++i) {
            if (proyecto::_del_programa(rel[i]) && tiene_registro(dir)) return true;
            dir /= rel[i];
        }
        return false;
    }

private:
    bool tiene_registro(const Ruta& dir) {
        const std::string clave = dir.string();
        auto it = memo_.find(clave);
        if (it != memo_.end()) return it->second;
        std::error_code ec;
        bool si = fs::is_regular_file(dir / proyecto::ARCHIVO, ec) && !ec;
        memo_.emplace(clave, si);
        return si;
    }

    Ruta carpeta_;
    std::unordered_map<std::string, bool> memo_;
};

std::vector<std::string> relativos(const Ruta& f, const Ruta& carpeta) {
    std::vector<std::string> out;
    Ruta base = carpeta;
    if (!base.empty() && !base.has_filename() && base.has_relative_path()) base = base.parent_path();
    for (const auto& c : f.lexically_relative(base))
        if (!c.empty()) out.push_back(c.string());
    return out;
}

// Paths this long are refused by every call that takes a path (PATH_MAX counts the final NUL).
bool demasiado_larga(const Ruta& p) { return p.native().size() >= static_cast<std::size_t>(PATH_MAX); }

// Says once per process, for each place the system cannot name (longer than it allows), that what is there is
// left out: the user sees why a clip is missing instead of a smaller count.
void avisar_larga(const Ruta& p) {
    static std::mutex m;
    static std::set<std::string> dichas;
    {
        std::lock_guard<std::mutex> g(m);
        if (!dichas.insert(p.native()).second) return;
    }
    std::fprintf(stderr, "ruta demasiado larga, queda fuera: %s\n", p.c_str());
    eventos::aviso(
        "ruta_larga",
        {{"archivo", Valor(p.string())},
         {"mensaje", Valor::mapa({{"es", "Un video o una carpeta de las cámaras queda fuera del proyecto: su ruta es más "
                                         "larga de lo que el sistema permite. Muévelo a una carpeta de ruta más corta."},
                                  {"en", "A video or folder of the cameras is left out of the project: its path is longer "
                                         "than the system allows. Move it to a folder with a shorter path."}})}});
}

// Walks below `dir` without following links to folders; unreadable folders give nothing (one whose path is too
// long for the system is said so).
void recorrer(const Ruta& dir, std::vector<std::string>& rel, const std::function<void(const Ruta&,
              const std::vector<std::string>&)>& visitar) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), fin;
    if (ec) {
        if (ec == std::errc::filename_too_long) avisar_larga(dir);
        return;
    }
    for (; it != fin; it.increment(ec)) {
        if (ec) return;
        const Ruta p = it->path();
        rel.push_back(p.filename().string());
        visitar(p, rel);
        std::error_code e2;
        if (it->is_directory(e2) && !it->is_symlink(e2)) recorrer(p, rel, visitar);
        rel.pop_back();
    }
}

// Whether the first bytes are those of a video or photo container the scan lists (MP4 and MOV, AVI, Matroska,
// MPEG transport and program streams, MXF, FLV, ASF, JPEG, PNG, GIF, TIFF and the raw formats built on it).
bool cabecera_de_medio(std::string_view b) {
    const auto en = [&](std::size_t i, std::string_view x) { return b.size() >= i + x.size() && b.substr(i, x.size()) == x; };
    for (std::string_view caja : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
        if (en(4, caja)) return true;
    for (std::string_view x : {std::string_view("RIFF"), std::string_view("\x1a\x45\xdf\xa3"), std::string_view("\x00\x00\x01\xba", 4),
                               std::string_view("\x06\x0e\x2b\x34"), std::string_view("FLV"), std::string_view("\x30\x26\xb2\x75"),
                               std::string_view("\xff\xd8\xff"), std::string_view("\x89PNG"), std::string_view("GIF8"),
                               std::string_view("II*\x00", 4), std::string_view("MM\x00*", 4)})
        if (en(0, x)) return true;
    // A transport stream's sync byte, at the head of its packets (188 bytes; 192 with a timestamp before each).
    return (en(0, "G") && b.size() > 188 && b[188] == 'G') || (en(4, "G") && b.size() > 196 && b[196] == 'G');
}

bool es_ajena(const std::string& componente) {
    const std::string c = minusculas(componente);
    for (auto a : CARPETAS_AJENAS)
        if (c == minusculas(std::string(a))) return true;
    return false;
}

}  // namespace

bool _enlace_ajeno(const Ruta& p, std::span<const std::string_view> extensiones) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return false;
    const Ruta destino = fs::canonical(p, ec);
    if (ec) return false;
    const std::string nombre = destino.filename().string();
    const std::string ext = minusculas(std::string(extension(nombre)));
    if (!ext.empty() && std::find(extensiones.begin(), extensiones.end(), ext) != extensiones.end()) return false;
    const int fd = plataforma::abrir_metraje(destino);
    if (fd < 0) return false;
    std::string b(200, '\0');
    std::size_t hecho = 0;
    while (hecho < b.size()) {
        const ssize_t r = ::pread(fd, b.data() + hecho, b.size() - hecho, static_cast<off_t>(hecho));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        hecho += static_cast<std::size_t>(r);
    }
    ::close(fd);
    b.resize(hecho);
    return !cabecera_de_medio(b);
}

bool _es_fantasma(const Ruta& f) { return f.filename().string().starts_with("."); }

bool _es_salida(const Ruta& f) {
    for (const auto& c : f)
        if (c.string() == CARPETA_SALIDA) return true;
    return false;
}

bool _dentro_de_salida(const Ruta& carpeta) {
    const auto base = componentes(carpeta);
    return std::find(base.begin(), base.end(), std::string(CARPETA_SALIDA)) != base.end();
}

bool _es_proxy_ajeno(const Ruta& f) {
    const auto partes = componentes(f);
    for (size_t i = 0; i + 1 < partes.size(); ++i)
        if (es_ajena(partes[i])) return true;
    return minusculas(std::string(tallo(partes.back()))).ends_with("_proxy");
}

std::function<bool(const Ruta&)> _de_un_proyecto(const Ruta& carpeta) {
    auto memo = std::make_shared<Proyectos>(carpeta);
    return [memo, carpeta](const Ruta& f) { return (*memo)(relativos(f, carpeta)); };
}

std::vector<Ruta> _archivos(const Ruta& carpeta, std::span<const std::string_view> extensiones) {
    Proyectos del_proyecto(carpeta);
    // The folder the user chose and its parents are the user's footage, whatever they are called ("Proxies" among
    // them): only the engine's own output folder is never footage. Below it, the relative components are tested.
    if (_dentro_de_salida(carpeta)) return {};
    std::vector<std::pair<std::vector<std::string>, Ruta>> hallados;
    std::vector<std::string> rel;
    recorrer(carpeta, rel, [&](const Ruta& p, const std::vector<std::string>& r) {
        const std::string& nombre = r.back();
        const std::string ext = minusculas(std::string(extension(nombre)));
        if (ext.empty() || std::find(extensiones.begin(), extensiones.end(), ext) == extensiones.end()) return;
        if (nombre.starts_with(".") || nombre == CARPETA_SALIDA) return;
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (r[i] == CARPETA_SALIDA || es_ajena(r[i])) return;
        if (minusculas(std::string(tallo(nombre))).ends_with("_proxy") || del_proyecto(r)) return;
        // A folder, a FIFO or a device with a clip's name is no clip (its contents, if a folder, are walked).
        if (plataforma::no_es_archivo(p) || _enlace_ajeno(p, extensiones)) return;
        // No reader could open it by this name.
        if (demasiado_larga(p)) {
            avisar_larga(p);
            return;
        }
        // Every path shares the scanned folder's components, so the relative ones order them alike.
        hallados.emplace_back(r, p);
    });
    // Component lists compare as UTF-8 bytes, which is code-point order; a prefix comes first.
    std::sort(hallados.begin(), hallados.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Ruta> out;
    out.reserve(hallados.size());
    for (auto& h : hallados) out.push_back(std::move(h.second));
    return solo::filtrar(carpeta, out);
}

std::vector<Ruta> get_video_files(const Ruta& carpeta) { return _archivos(carpeta, VIDEO_EXTENSIONS); }

std::vector<Ruta> get_image_files(const Ruta& carpeta) { return _archivos(carpeta, IMAGE_EXTENSIONS); }

namespace {

// `n` bytes from `desde`, fewer at the end of the file or on a read error.
std::string leer_en(int fd, std::int64_t desde, std::int64_t n) {
    std::string b(static_cast<std::size_t>(n), '\0');
    std::size_t hecho = 0;
    while (hecho < b.size()) {
        const ssize_t r = ::pread(fd, b.data() + hecho, b.size() - hecho, static_cast<off_t>(desde) + static_cast<off_t>(hecho));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        hecho += static_cast<std::size_t>(r);
    }
    b.resize(hecho);
    return b;
}

}  // namespace

std::optional<Firma> firma(const Ruta& f, bool con_huella) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Firma r;
    r.bytes = static_cast<std::int64_t>(st.st_size);
    r.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
    if (!con_huella || r.bytes <= 0) return r;
    const int fd = plataforma::abrir_metraje(f);
    if (fd < 0) return r;
    // The head holds the container's header, the tail its index or last frames: another clip differs in both.
    std::string bytes = leer_en(fd, 0, std::min(r.bytes, HUELLA_BYTES));
    if (r.bytes > HUELLA_BYTES) bytes += leer_en(fd, std::max(HUELLA_BYTES, r.bytes - HUELLA_BYTES), HUELLA_BYTES);
    ::close(fd);
    r.huella = herramientas::sha1_hex(bytes).substr(0, 16);
    return r;
}

void poner_firma(Valor& entrada, const Firma& f) {
    entrada.poner("file_mtime", f.mtime);
    entrada.poner("file_size", f.bytes);
    if (!f.huella.empty()) entrada.poner("file_huella", f.huella);
}

bool misma(const Valor& e, const Firma& ahora) {
    if (!e.es_mapa()) return false;
    const Valor m = e.obtener("file_mtime");
    if (!m.es_numero() || !(std::abs(m.como_real() - ahora.mtime) < 1.0)) return false;
    Valor b = e.obtener("file_size");
    if (!b.es_numero()) b = e.obtener("sello").obtener("bytes");
    if (b.es_numero() && b.como_real() != static_cast<double>(ahora.bytes)) return false;
    const Valor h = e.obtener("file_huella");
    return !(h.es_texto() && !ahora.huella.empty() && h.como_texto() != ahora.huella);
}

}  // namespace vion::escaneo
