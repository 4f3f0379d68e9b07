// The base seal: one SHA-256 over the lines of every file and link, with the per-file digests cached in
// "sello.json" and reused while the listing shows the same size, times and inode.
#include "app/base.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/herramientas.h"
#include "core/plataforma.h"

namespace corvelle::base {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;

namespace {

std::atomic<std::uint64_t> hasheados{0};

std::int64_t ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

struct Sello {
    std::optional<std::uint64_t> tam;
    std::string contenido;
    std::uint64_t ino = 0;
    std::int64_t ctime = 0;
    std::int64_t ctime_ns = 0;
};

// A non-negative integer that fits: the reader keeps integers as 64-bit signed, so a larger one is a double and
// refused like a fraction.
bool entero(const hm::Valor& v, bool sin_signo, std::int64_t& out) {
    if (!v.es_entero()) return false;
    out = v.como_entero();
    return !(sin_signo && out < 0);
}

// The old seal by its strict reading; anything off makes it empty.
std::map<std::string, Sello> leer_sello(const fs::path& ruta) {
    std::map<std::string, Sello> r;
    std::string texto;
    try {
        texto = vion::plataforma::leer_bytes(ruta);
    } catch (const std::exception&) {
        return r;
    }
    hm::Valor v;
    try {
        v = json_sin_repetidas(texto);
    } catch (const std::exception&) {
        return r;
    }
    if (!v.es_mapa()) return {};
    for (const auto& [clave, registro] : v.como_mapa()) {
        if (!registro.es_mapa()) return {};
        Sello s;
        const hm::Valor* tam = registro.buscar("tam");
        const hm::Valor* contenido = registro.buscar("contenido");
        const hm::Valor* ino = registro.buscar("ino");
        const hm::Valor* ctime = registro.buscar("ctime");
        const hm::Valor* ctime_ns = registro.buscar("ctime_ns");
        if (contenido == nullptr || ino == nullptr || ctime == nullptr || ctime_ns == nullptr) return {};
        if (!contenido->es_texto()) return {};
        s.contenido = contenido->como_texto();
        std::int64_t x = 0;
        if (tam != nullptr && !tam->es_nulo()) {
            if (!entero(*tam, true, x)) return {};
            s.tam = static_cast<std::uint64_t>(x);
        }
        if (!entero(*ino, true, x)) return {};
        s.ino = static_cast<std::uint64_t>(x);
        if (!entero(*ctime, false, s.ctime) || !entero(*ctime_ns, false, s.ctime_ns)) return {};
        r[clave] = std::move(s);
    }
    return r;
}

std::string linea(const EntradaBase& e, const std::string& contenido) {
    return e.relativa + "\t" + (e.enlace ? std::string("enlace") : std::to_string(e.tam)) + "\t" + contenido + "\n";
}

void recorrer(int dirfd, const std::string& prefijo, bool tope, std::vector<EntradaBase>& entradas) {
    const int copia = ::dup(dirfd);
    if (copia < 0) throw FalloBase(texto_error(errno));
    DIR* d = ::fdopendir(copia);
    if (d == nullptr) {
        const int e = errno;
        ::close(copia);
        throw FalloBase(texto_error(e));
    }
    struct Cierre {
        DIR* d;
        ~Cierre() { ::closedir(d); }
    } cierre{d};
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(d);
        if (de == nullptr) {
            if (errno != 0) throw FalloBase(texto_error(errno));
            return;
        }
        const std::string nombre = de->d_name;
        if (nombre == "." || nombre == "..") continue;
        struct stat st {};
        if (::fstatat(dirfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) throw FalloBase(texto_error(errno));
        const std::string relativa = prefijo + vion::plataforma::utf8_con_reemplazo(nombre);
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirfd, de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) throw FalloBase(texto_error(errno));
            try {
                recorrer(sub, relativa + "/", false, entradas);
            } catch (...) {
                ::close(sub);
                throw;
            }
            ::close(sub);
            continue;
        }
        if (tope && (nombre == "listo" || nombre == "sello.json" || nombre == "sello.json.tmp")) continue;
        EntradaBase e;
        e.relativa = relativa;
        e.tam = static_cast<std::uint64_t>(st.st_size);
        e.escrito = ns(st.st_mtim);
        e.ino = static_cast<std::uint64_t>(st.st_ino);
        e.cambio = ns(st.st_ctim);
        e.enlace = S_ISLNK(st.st_mode);
        entradas.push_back(std::move(e));
    }
}

}  // namespace

std::string texto_error(int codigo) {
    return std::string(std::strerror(codigo)) + " (os error " + std::to_string(codigo) + ")";
}

std::string hex_minusculas(const unsigned char bytes[32]) {
    static const char* h = "0123456789abcdef";
    std::string r(64, '0');
    for (int i = 0; i < 32; ++i) {
        r[2 * i] = h[bytes[i] >> 4];
        r[2 * i + 1] = h[bytes[i] & 15];
    }
    return r;
}

std::optional<std::string> sha256_archivo(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Cierre {
        int fd;
        ~Cierre() { ::close(fd); }
    } cierre{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    crypto_hash_sha256_state h;
    crypto_hash_sha256_init(&h);
    unsigned char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crypto_hash_sha256_update(&h, buf, static_cast<unsigned long long>(n));
    }
    unsigned char d[32];
    crypto_hash_sha256_final(&h, d);
    return hex_minusculas(d);
}

void recorrer_base(const fs::path& base, const fs::path& carpeta, std::vector<EntradaBase>& entradas) {
    std::string prefijo;
    const fs::path rel = carpeta.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") throw FalloBase("fuera de la base: " + carpeta.string());
    if (rel != ".") prefijo = vion::plataforma::utf8_con_reemplazo(rel.generic_string()) + "/";
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FalloBase(texto_error(errno));
    try {
        recorrer(fd, prefijo, prefijo.empty(), entradas);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::uint64_t archivos_hasheados() { return hasheados.load(); }

std::string sello_base(const fs::path& base) {
    const std::map<std::string, Sello> viejo = leer_sello(base / "sello.json");
    std::vector<EntradaBase> entradas;
    recorrer_base(base, base, entradas);
    std::sort(entradas.begin(), entradas.end(),
              [](const EntradaBase& a, const EntradaBase& b) { return a.relativa < b.relativa; });
    crypto_hash_sha256_state h;
    crypto_hash_sha256_init(&h);
    bool calculado = false;
    hm::Valor nuevo = hm::Valor::mapa();
    std::size_t registros = 0;
    for (const auto& e : entradas) {
        std::string contenido;
        auto it = viejo.find(e.relativa);
        const bool reusar = it != viejo.end() &&
                            (e.enlace ? !it->second.tam.has_value() : it->second.tam == e.tam) &&
                            it->second.ino == e.ino && it->second.ctime == e.escrito && it->second.ctime_ns == e.cambio;
        if (reusar) {
            contenido = it->second.contenido;
        } else {
            calculado = true;
            const fs::path ruta = base / fs::path(e.relativa);
            if (e.enlace) {
                std::error_code ec;
                const fs::path destino = fs::read_symlink(ruta, ec);
                if (ec) throw FalloBase(texto_error(ec.value()));
                contenido = vion::plataforma::utf8_con_reemplazo(destino.string());
            } else {
                hasheados.fetch_add(1);
                std::optional<std::string> d = sha256_archivo(ruta);
                if (!d) throw FalloBase("no se pudo leer la base");
                contenido = *d;
            }
        }
        const std::string l = linea(e, contenido);
        crypto_hash_sha256_update(&h, reinterpret_cast<const unsigned char*>(l.data()), l.size());
        if (!nuevo.como_mapa().contiene(e.relativa)) ++registros;
        nuevo.como_mapa().poner(
            e.relativa, hm::Valor::mapa({{"tam", e.enlace ? hm::Valor() : hm::Valor(e.tam)},
                                         {"contenido", hm::Valor(contenido)},
                                         {"ino", hm::Valor(e.ino)},
                                         {"ctime", hm::Valor(e.escrito)},
                                         {"ctime_ns", hm::Valor(e.cambio)}}));
    }
    if (calculado || registros != viejo.size()) {
        hm::OpcionesJson o;
        o.ensure_ascii = false;
        o.separators = std::make_pair(std::string(","), std::string(":"));
        const std::string texto = hm::json_texto(nuevo, o);
        const fs::path tmp = base / "sello.json.tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) throw FalloBase(texto_error(errno));
        const bool ok = vion::plataforma::escribir_todo(fd, texto);
        const int e = errno;
        ::close(fd);
        if (!ok) throw FalloBase(texto_error(e));
        if (::rename(tmp.c_str(), (base / "sello.json").c_str()) != 0) throw FalloBase(texto_error(errno));
    }
    unsigned char d[32];
    crypto_hash_sha256_final(&h, d);
    return hex_minusculas(d);
}

}  // namespace corvelle::base
