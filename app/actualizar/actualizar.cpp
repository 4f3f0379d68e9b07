// The application's updates: the manifest, the package's download and checks, and the switch of "actual".
#include "app/actualizar.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/base.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace corvelle::actualizar {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;
using base::FalloBase;

namespace {

[[noreturn]] void fallar(Motivo m, const std::string& texto, const std::string& en) { throw Fallo(m, texto, en); }
// The system's text is the C library's, the same in both languages.
[[noreturn]] void fallar_sistema(int error, Motivo otro = Motivo::otro) {
    fallar(motivo_de_error(error, otro), base::texto_error(error), base::texto_error(error));
}

// The unpacker's reasons in English; one it may add later reads as it comes.
std::string razon_en(const std::string& motivo) {
    static const std::pair<const char*, const char*> tabla[] = {
        {"entrada sin nombre", "entry without a name"},
        {"nombre absoluto", "absolute name"},
        {"sale de la carpeta", "goes outside the folder"},
        {"enlace duro", "hard link"},
        {"la raíz no es una carpeta", "the root is not a folder"},
        {"pasa por un enlace o un archivo", "goes through a link or a file"},
        {"repetida con otro tipo", "repeated with another type"},
        {"enlace que sale de la carpeta", "link that goes outside the folder"},
        {"repetida", "repeated"},
        {"ni archivo, ni carpeta, ni enlace", "neither file, folder nor link"},
        {"no se pudo leer", "could not be read"},
        {"no se pudo escribir", "could not be written"},
        {"paquete dañado", "damaged package"},
    };
    for (const auto& [es, en] : tabla) {
        if (motivo == es) return en;
        // "paquete dañado (the archive library's words)"
        if (motivo.rfind(std::string(es) + " (", 0) == 0) return std::string(en) + motivo.substr(std::string(es).size());
    }
    return motivo;
}

std::string desempaque_en(const base::Desempaque& f) {
    std::string t = f.entrada.empty() ? razon_en(f.motivo) : "«" + f.entrada + "»: " + razon_en(f.motivo);
    if (f.error != 0) t += ": " + base::texto_error(f.error);
    return t;
}

// A version: its three numbers, its pre-release fields; nothing when the text is not one.
struct Version {
    unsigned long long n[3] = {0, 0, 0};
    std::vector<std::string> previa;
};

bool solo_digitos(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string> partir(const std::string& s, char sep) {
    std::vector<std::string> r;
    std::size_t i = 0;
    for (;;) {
        const std::size_t j = s.find(sep, i);
        r.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) return r;
        i = j + 1;
    }
}

std::optional<Version> leer_version(const std::string& texto) {
    if (texto.empty() || texto.size() > 64) return std::nullopt;
    for (char c : texto)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == '+'))
            return std::nullopt;
    std::string t = texto.substr(0, texto.find('+'));
    Version v;
    const std::size_t guion = t.find('-');
    if (guion != std::string::npos) {
        v.previa = partir(t.substr(guion + 1), '.');
        for (const auto& p : v.previa)
            if (p.empty() || (solo_digitos(p) && p.size() > 1 && p[0] == '0')) return std::nullopt;
        t = t.substr(0, guion);
    }
    const auto numeros = partir(t, '.');
    if (numeros.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        const std::string& x = numeros[i];
        if (!solo_digitos(x) || (x.size() > 1 && x[0] == '0') || x.size() > 18) return std::nullopt;
        v.n[i] = std::stoull(x);
    }
    return v;
}

int comparar_campo(const std::string& a, const std::string& b) {
    const bool na = solo_digitos(a), nb = solo_digitos(b);
    if (na && nb) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na != nb) return na ? -1 : 1;  // numeric fields sort below texts
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// What the download streams into its file.
struct Bajada {
    int fd = -1;
    std::uint64_t limite = 0, recibido = 0, sin_avisar = 0, paso = 0;
    int error = 0;
    bool cortado = false;
    const Progreso* progreso = nullptr;
    std::chrono::steady_clock::time_point ultimo_dato = std::chrono::steady_clock::now();
};

std::size_t al_trozo(char* p, std::size_t s, std::size_t n, void* u) {
    auto* b = static_cast<Bajada*>(u);
    const std::size_t t = s * n;
    b->ultimo_dato = std::chrono::steady_clock::now();
    const std::size_t toma = static_cast<std::size_t>(std::min<std::uint64_t>(t, b->limite - b->recibido));
    if (toma > 0 && !vion::plataforma::escribir_todo(b->fd, std::string_view(p, toma))) {
        b->error = errno != 0 ? errno : EIO;
        return 0;
    }
    b->recibido += toma;
    b->sin_avisar += toma;
    // Every chunk is counted; the events go out about a hundred times in a whole download.
    if (*b->progreso && b->sin_avisar >= b->paso) {
        (*b->progreso)(std::nullopt, b->sin_avisar);
        b->sin_avisar = 0;
    }
    if (toma < t) {
        b->cortado = true;
        return 0;
    }
    return t;
}

struct Curl {
    CURL* c = curl_easy_init();
    ~Curl() {
        if (c != nullptr) curl_easy_cleanup(c);
    }
};

void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The channel's files come by http or https only, and a redirect may lead only to https.
void solo_http(CURL* c) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
}

// A redirect the channel may not follow: every one but to https (on a channel served over http, each one to
// http too). libcurl ends it as an unsupported protocol after one redirect, with the refused address as the
// effective one.
void redireccion_rechazada(CURL* c, CURLcode rc, const std::string& url, const char* que_es, const char* what) {
    long redirecciones = 0;
    if (rc != CURLE_UNSUPPORTED_PROTOCOL || curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirecciones) != CURLE_OK ||
        redirecciones == 0)
        return;
    char* efectiva = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &efectiva);
    const std::string a = efectiva != nullptr ? efectiva : "?";
    if (url.rfind("http://", 0) == 0)
        fallar(Motivo::redireccion,
               std::string("el canal se sirve por http, y de él no se sigue ninguna redirección sino a https: ") + que_es +
                   " se redirigió a " + a,
               std::string("the channel is served over http, and no redirect from it is followed but to https: ") + what +
                   " was redirected to " + a);
    fallar(Motivo::redireccion,
           std::string(que_es) + " se redirigió a una dirección que no es segura (solo se sigue una redirección a https): " + a,
           std::string(what) + " was redirected to an address that is not safe (only a redirect to https is followed): " + a);
}

// The manifest and its signature are small: what passes its bound is refused as such, not cut and then taken
// for a bad signature.
constexpr std::size_t MANIFIESTO_MAX = 1048576;
constexpr std::size_t FIRMA_MAX = 4096;

struct Texto {
    std::string datos;
    std::size_t limite = 0;
    bool excedido = false;
};

std::size_t al_texto(char* p, std::size_t s, std::size_t n, void* u) {
    auto* t = static_cast<Texto*>(u);
    const std::size_t k = s * n;
    if (k > t->limite - t->datos.size()) {
        t->excedido = true;
        return 0;
    }
    t->datos.append(p, k);
    return k;
}

// A small file of the channel: Fallo "conexion" when it cannot be fetched, "danado" when it passes `limite`.
std::string leer_pequeno(const std::string& url, std::size_t limite, const char* que_es, const char* what) {
    iniciar_curl();
    Curl c;
    if (c.c == nullptr) fallar(Motivo::otro, "libcurl no se pudo iniciar: " + url, "libcurl could not start: " + url);
    Texto t;
    t.limite = limite;
    curl_easy_setopt(c.c, CURLOPT_URL, url.c_str());
    solo_http(c.c);
    curl_easy_setopt(c.c, CURLOPT_WRITEFUNCTION, al_texto);
    curl_easy_setopt(c.c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c.c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c.c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.c, CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(c.c);
    if (t.excedido) {
        const std::string l = std::to_string(limite);
        fallar(Motivo::manifiesto, std::string(que_es) + " pasa de " + l + " bytes, su límite: " + url,
               std::string(what) + " is over its limit of " + l + " bytes: " + url);
    }
    redireccion_rechazada(c.c, rc, url, que_es, what);
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long estado = 0;
        curl_easy_getinfo(c.c, CURLINFO_RESPONSE_CODE, &estado);
        const std::string e = "HTTP " + std::to_string(estado) + ": " + url;
        fallar(Motivo::conexion, e, e);
    }
    if (rc != CURLE_OK) {
        const std::string e = std::string(curl_easy_strerror(rc)) + ": " + url;
        fallar(Motivo::conexion, e, e);
    }
    return t.datos;
}

void bajar(const Paquete& p, const fs::path& destino, const Progreso& progreso, const Ganchos& ganchos) {
    iniciar_curl();
    Bajada b;
    b.fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (b.fd < 0) fallar_sistema(errno);
    base::Descriptor cierre(b.fd);
    // One byte more than announced is read, so that a longer package is seen as such.
    b.limite = p.bytes == UINT64_MAX ? UINT64_MAX : p.bytes + 1;
    b.paso = std::max<std::uint64_t>(65536, p.bytes / 100);
    b.progreso = &progreso;
    if (progreso) progreso(p.bytes, 0);
    Curl c;
    if (c.c == nullptr) fallar(Motivo::otro, "libcurl no se pudo iniciar: " + p.url, "libcurl could not start: " + p.url);
    curl_easy_setopt(c.c, CURLOPT_URL, p.url.c_str());
    solo_http(c.c);
    curl_easy_setopt(c.c, CURLOPT_WRITEFUNCTION, al_trozo);
    curl_easy_setopt(c.c, CURLOPT_WRITEDATA, &b);
    curl_easy_setopt(c.c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled download ends: less than a byte a second for a minute; a trickle ends at the deadline.
    curl_easy_setopt(c.c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(ganchos.sin_datos.count()));
    curl_easy_setopt(c.c, CURLOPT_TIMEOUT, static_cast<long>(ganchos.plazo.count()));
    curl_easy_setopt(c.c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.c, CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(c.c);
    if (b.error != 0) fallar_sistema(b.error);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        // The stall's limit and the deadline end the transfer with the same code: the time since the last data tells.
        const auto quieta = std::chrono::steady_clock::now() - b.ultimo_dato;
        if (quieta >= ganchos.sin_datos) {
            const std::string s = std::to_string(ganchos.sin_datos.count());
            fallar(Motivo::conexion, "la descarga se detuvo: " + s + " s sin recibir datos: " + p.url,
                   "the download stalled: no data for " + s + " s: " + p.url);
        }
        const std::string s = std::to_string(ganchos.plazo.count());
        fallar(Motivo::conexion, "la descarga no terminó en " + s + " s: " + p.url,
               "the download did not finish within " + s + " s: " + p.url);
    }
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long estado = 0;
        curl_easy_getinfo(c.c, CURLINFO_RESPONSE_CODE, &estado);
        const std::string e = std::to_string(estado);
        // The signed manifest names a package the server does not hold: the network is fine, the release is not.
        if (estado == 404 || estado == 410)
            fallar(Motivo::danado,
                   "el servidor no tiene el paquete que anuncia el manifiesto (HTTP " + e +
                       "): la versión publicada está rota: " + p.url,
                   "the server does not have the package the manifest names (HTTP " + e +
                       "): the release on the server is broken: " + p.url);
        fallar(Motivo::conexion, "el servidor respondió HTTP " + e + ": " + p.url,
               "the server answered HTTP " + e + ": " + p.url);
    }
    redireccion_rechazada(c.c, rc, p.url, "el paquete", "the package");
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && b.cortado))
        fallar(Motivo::conexion, std::string(curl_easy_strerror(rc)) + ": " + p.url,
               std::string(curl_easy_strerror(rc)) + ": " + p.url);
    if (progreso && b.sin_avisar > 0) progreso(std::nullopt, b.sin_avisar);
    if (b.recibido != p.bytes) {
        const std::string r = std::to_string(b.recibido), t = std::to_string(p.bytes);
        // The transfer ended as the server meant it to (a cut one fails above): what it serves is not the release
        // the signed manifest names, and trying again gets the same bytes.
        fallar(Motivo::danado,
               "el paquete no tiene el tamaño anunciado (" + r + " bytes de " + t + "): la versión publicada está rota",
               "the package is not the size announced (" + r + " bytes of " + t + "): the release on the server is broken");
    }
}

// The package's Ed25519 signature over its bytes, read through a mapping rather than into memory.
bool paquete_firmado(const fs::path& archivo, const std::string& firma, const std::string& clave) {
    base::Descriptor f(::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size == 0) return base::firma_valida({}, firma, clave);
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, f.fd, 0);
    if (m == MAP_FAILED) return false;
    const bool ok =
        base::firma_valida(std::string_view(static_cast<const char*>(m), static_cast<std::size_t>(st.st_size)), firma,
                           clave);
    ::munmap(m, static_cast<std::size_t>(st.st_size));
    return ok;
}

bool es_programa(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// Points the link `nombre` in `raiz` at `destino` in one step: a new link renamed over the old one.
void enlazar(const fs::path& raiz, const std::string& nombre, const std::string& destino) {
    const fs::path nuevo = raiz / ("." + nombre + "-nuevo");
    ::unlink(nuevo.c_str());
    if (::symlink(destino.c_str(), nuevo.c_str()) != 0) fallar_sistema(errno);
    if (::rename(nuevo.c_str(), (raiz / nombre).c_str()) != 0) {
        const int e = errno;
        ::unlink(nuevo.c_str());
        fallar_sistema(e);
    }
}

// The lock of one installation across processes: the file ".instalando" in the versions' folder, held by flock
// (it goes with the process however it ends). Nothing when another process (or thread) holds it.
struct Candado {
    int fd = -1;
    ~Candado() {
        if (fd >= 0) ::close(fd);
    }
};
std::unique_ptr<Candado> tomar_candado(const fs::path& raiz) {
    auto c = std::make_unique<Candado>();
    c->fd = ::open((raiz / ".instalando").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (c->fd < 0) fallar_sistema(errno);
    if (::flock(c->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        fallar_sistema(errno);
    }
    return c;
}

bool empieza(const std::string& n, const char* p) { return n.rfind(p, 0) == 0; }

// What installations left: their downloads, unpacked folders and new links. Under the lock.
void borrar_restos(const fs::path& raiz) {
    DIR* dir = ::opendir(raiz.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> fuera;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (empieza(n, ".descarga-") || empieza(n, ".armando-") || n == ".actual-nuevo" || n == ".anterior-nuevo")
            fuera.push_back(n);
    }
    ::closedir(dir);
    for (const auto& n : fuera) vion::plataforma::borrar_arbol(raiz / n);
}

// Bytes of the files below `carpeta` (links not followed).
std::uint64_t tamano_de(const fs::path& carpeta) {
    std::uint64_t t = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(carpeta, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2) && !it->is_symlink(e2)) t += it->file_size(e2);
    }
    return t;
}

// The first line of the file "version" of an unpacked version folder (a regular file, not a link, a few bytes).
std::optional<std::string> version_del_paquete(const fs::path& carpeta) {
    base::Descriptor f(::open((carpeta / "version").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) return std::nullopt;
    char b[257];
    const ssize_t n = ::read(f.fd, b, sizeof b);
    if (n <= 0) return std::nullopt;
    std::string v(b, static_cast<std::size_t>(n));
    v = v.substr(0, v.find('\n'));
    if (!leer_version(v)) return std::nullopt;
    return v;
}

// The version folders of `raiz` that a running program lies inside (another copy's program, or an engine it
// started), read from /proc: they stay until no copy uses them. Processes of other users cannot be read, and are
// no copy of this user's installation.
std::set<std::string> versiones_en_uso(const fs::path& raiz) {
    std::set<std::string> r;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(raiz, ec);
    if (ec) return r;
    const std::string dentro = real.string() + "/";
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return r;
    while (const dirent* e = ::readdir(proc)) {
        if (!solo_digitos(e->d_name)) continue;
        char destino[4096];
        const ssize_t n = ::readlinkat(::dirfd(proc), (std::string(e->d_name) + "/exe").c_str(), destino, sizeof destino);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof destino) continue;
        const std::string exe(destino, static_cast<std::size_t>(n));
        if (exe.rfind(dentro, 0) != 0) continue;
        const std::string resto = exe.substr(dentro.size());
        const std::size_t barra = resto.find('/');
        if (barra != std::string::npos) r.insert(resto.substr(0, barra));
    }
    ::closedir(proc);
    return r;
}

// A version folder kept because a copy ran from it carries this mark beside it, and goes at a later start.
constexpr const char* RETIRAR = ".retirar-";

std::string destino_de(const fs::path& enlace) {
    std::error_code ec;
    const fs::path p = fs::read_symlink(enlace, ec);
    return ec ? std::string() : p.string();
}

// Removes the version folders of `raiz` other than `guardar` (and those "actual" and "anterior" name), or with
// `solo_marcadas` only those an earlier update kept: each one a running copy uses stays, marked for a later start.
// Under the lock.
void retirar_versiones(const fs::path& raiz, const std::set<std::string>& guardar, bool solo_marcadas) {
    std::set<std::string> quedan = guardar;
    quedan.insert(destino_de(raiz / "actual"));
    quedan.insert(destino_de(raiz / "anterior"));
    DIR* dir = ::opendir(raiz.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> versiones, marcas;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        struct stat st {};
        if (empieza(n, RETIRAR)) {
            marcas.push_back(n.substr(std::string(RETIRAR).size()));
        } else if (!quedan.count(n) && leer_version(n) &&
                   ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            versiones.push_back(n);
        }
    }
    ::closedir(dir);
    if (solo_marcadas)
        versiones.erase(std::remove_if(versiones.begin(), versiones.end(),
                                       [&](const std::string& v) {
                                           return std::find(marcas.begin(), marcas.end(), v) == marcas.end();
                                       }),
                        versiones.end());
    const std::set<std::string> en_uso = versiones.empty() ? std::set<std::string>{} : versiones_en_uso(raiz);
    for (const auto& v : versiones) {
        if (en_uso.count(v)) {
            base::Descriptor marca(
                ::open((raiz / (RETIRAR + v)).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        } else {
            vion::plataforma::borrar_arbol(raiz / v);
        }
    }
    // A mark outlives its folder only until here.
    for (const auto& v : marcas)
        if (!fs::is_directory(raiz / v) || quedan.count(v) || !en_uso.count(v)) ::unlink((raiz / (RETIRAR + v)).c_str());
}

// Room kept free beyond the package and its unpacked folder.
constexpr std::uint64_t MARGEN = 104857600;

struct Nuevo {
    std::mutex m;
    std::optional<fs::path> programa;
};
Nuevo& nuevo() {
    static Nuevo n;
    return n;
}

}  // namespace

const char* clave_de(Motivo m) {
    switch (m) {
        case Motivo::canal: return "canal";
        case Motivo::conexion: return "conexion";
        case Motivo::firma: return "firma";
        case Motivo::danado: return "danado";
        case Motivo::inseguro: return "inseguro";
        case Motivo::espacio: return "espacio";
        case Motivo::permiso: return "permiso";
        case Motivo::ocupado: return "ocupado";
        case Motivo::no_instalada: return "no_instalada";
        case Motivo::redireccion: return "redireccion";
        case Motivo::manifiesto: return "manifiesto";
        case Motivo::ya_instalada: return "ya_instalada";
        case Motivo::otro: break;
    }
    return "otro";
}

Fallo::Fallo(Motivo m, const std::string& texto, const std::string& texto_en)
    : base::FalloBase(std::string(clave_de(m)) + ": " + texto), motivo(m), en(std::string(clave_de(m)) + ": " + texto_en) {}

Motivo motivo_de_error(int error, Motivo otro) {
    if (error == ENOSPC || error == EDQUOT) return Motivo::espacio;
    if (error == EACCES || error == EPERM || error == EROFS) return Motivo::permiso;
    return otro;
}

std::optional<int> comparar_versiones(const std::string& a, const std::string& b) {
    const auto va = leer_version(a), vb = leer_version(b);
    if (!va || !vb) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (va->n[i] != vb->n[i]) return va->n[i] < vb->n[i] ? -1 : 1;
    // A release sorts above its pre-releases.
    if (va->previa.empty() != vb->previa.empty()) return va->previa.empty() ? 1 : -1;
    for (std::size_t i = 0; i < std::min(va->previa.size(), vb->previa.size()); ++i)
        if (const int c = comparar_campo(va->previa[i], vb->previa[i]); c != 0) return c;
    if (va->previa.size() != vb->previa.size()) return va->previa.size() < vb->previa.size() ? -1 : 1;
    return 0;
}

Manifiesto leer_manifiesto(const std::string& texto, const std::string& firma, const std::string& clave) {
    if (!base::firma_valida(texto, firma, clave))
        fallar(Motivo::firma, "manifiesto de actualización sin firma válida", "the update manifest has no valid signature");
    Manifiesto m;
    try {
        const hm::Valor v = base::json_sin_repetidas(texto);
        m.version = base::texto_de(v, "version");
        m.fecha = base::texto_de(v, "fecha");
        m.notas = base::texto_de(v, "notas");
        const hm::Valor& p = base::miembro(v, "paquete");
        m.paquete.url = base::texto_de(p, "url");
        m.paquete.sha256 = base::texto_de(p, "sha256");
        m.paquete.firma = base::texto_de(p, "firma");
        m.paquete.bytes = base::bytes_de(p, "bytes");
    } catch (const Fallo&) {
        throw;
    } catch (const std::exception& e) {
        fallar(Motivo::danado, e.what(), std::string("the manifest cannot be read: ") + e.what());
    }
    if (!leer_version(m.version))
        fallar(Motivo::danado, "versión no válida: " + m.version, "not a valid version: " + m.version);
    if (m.paquete.url.rfind("https://", 0) != 0 && m.paquete.url.rfind("http://", 0) != 0)
        fallar(Motivo::danado, "dirección del paquete no válida: " + m.paquete.url,
               "not a valid package address: " + m.paquete.url);
    return m;
}

std::optional<Manifiesto> buscar(const Ajustes& ajustes, const std::string& en_curso) {
    if (ajustes.vacios())
        fallar(Motivo::canal, "esta versión de Corvelle no tiene canal de actualizaciones",
               "this build of Corvelle has no update channel");
    const std::string texto = leer_pequeno(ajustes.url, MANIFIESTO_MAX, "el manifiesto", "the manifest");
    const std::string firma =
        leer_pequeno(ajustes.url + ".firma", FIRMA_MAX, "la firma del manifiesto", "the manifest's signature");
    Manifiesto m = leer_manifiesto(texto, firma, ajustes.clave);
    const std::optional<int> orden = comparar_versiones(m.version, en_curso);
    if (!orden) fallar(Motivo::otro, "versión en curso no válida: " + en_curso, "not a valid running version: " + en_curso);
    if (*orden <= 0) return std::nullopt;
    return m;
}

std::optional<Instalacion> instalacion_de(const fs::path& programa) {
    const fs::path carpeta = programa.parent_path();
    const fs::path raiz = carpeta.parent_path();
    const std::string version = carpeta.filename().string();
    std::error_code ec;
    const fs::path actual = fs::read_symlink(raiz / "actual", ec);
    if (ec) return std::nullopt;
    // The folder "actual" names, or one beside it named as a version (the one this copy started from).
    if (actual != version && !leer_version(version)) return std::nullopt;
    return Instalacion{raiz, version};
}

std::optional<Fallo> ya_cambiada(const Instalacion& donde) {
    std::error_code ec;
    if (fs::read_symlink(donde.raiz / "actual", ec) == donde.version && !ec) return std::nullopt;
    return Fallo(Motivo::ya_instalada, "otra copia de Corvelle ya instaló la actualización: reinicia Corvelle para usarla",
                 "another copy of Corvelle has installed the update already: restart Corvelle to use it");
}

std::optional<Fallo> no_actualizable(const Instalacion& donde) {
    // Each step writes in the versions' folder: the lock, the download, the new folder, the links.
    if (::access(donde.raiz.c_str(), W_OK) == 0) return std::nullopt;
    const int e = errno;
    const std::string r = donde.raiz.string(), t = " (" + base::texto_error(e) + ")";
    return Fallo(Motivo::permiso,
                 "esta instalación no se puede actualizar sola: " + r +
                     (e == EROFS ? " está en un disco de solo lectura" : " no es de este usuario") + t,
                 "this installation cannot update itself: " + r +
                     (e == EROFS ? " is on a read-only disk" : " does not belong to this user") + t);
}

void limpiar_restos(const fs::path& raiz) {
    try {
        if (const auto c = tomar_candado(raiz)) {
            borrar_restos(raiz);
            // The versions an update kept for a copy that ran from them, now that none does.
            retirar_versiones(raiz, {}, true);
        }
    } catch (const Fallo&) {
        // Not writable here: nothing of ours can have been left.
    }
}

fs::path instalar(const Manifiesto& m, const std::string& clave, const Instalacion& donde, const Progreso& progreso,
                  const Ganchos& ganchos) {
    if (!leer_version(m.version))
        fallar(Motivo::danado, "versión no válida: " + m.version, "not a valid version: " + m.version);
    if (m.version == donde.version)
        fallar(Motivo::otro, "esa versión es la que está en uso", "that version is the one in use");
    if (auto no = no_actualizable(donde)) throw *no;
    const auto candado = tomar_candado(donde.raiz);
    if (!candado) fallar(Motivo::ocupado, "otra instalación está en curso", "another installation is under way");
    // Another installation may have switched already: its folder is never touched again.
    if (auto cambiada = ya_cambiada(donde)) throw *cambiada;
    borrar_restos(donde.raiz);
    // The package, and a version folder about as large as the one running.
    const std::uint64_t tam = m.paquete.bytes > UINT64_MAX / 4 ? UINT64_MAX / 4 : m.paquete.bytes;
    const std::uint64_t necesario = tam + std::max(tamano_de(donde.raiz / donde.version), 2 * tam) + MARGEN;
    std::optional<std::uint64_t> libre;
    if (ganchos.espacio_libre) {
        libre = ganchos.espacio_libre(donde.raiz);
    } else {
        try {
            libre = vion::plataforma::espacio_libre_bytes(donde.raiz);
        } catch (const std::exception&) {
        }
    }
    if (libre && *libre < necesario)
        fallar(Motivo::espacio,
               "hacen falta " + std::to_string(necesario) + " bytes libres en " + donde.raiz.string() + " y hay " +
                   std::to_string(*libre),
               std::to_string(necesario) + " bytes must be free on " + donde.raiz.string() + " and there are " +
                   std::to_string(*libre));
    const std::string propio = m.version + "-" + std::to_string(::getpid());
    const fs::path descarga = donde.raiz / (".descarga-" + propio);
    const fs::path armado = donde.raiz / (".armando-" + propio);
    const fs::path destino = donde.raiz / m.version;
    try {
        bajar(m.paquete, descarga, progreso, ganchos);
        const std::optional<std::string> d = base::sha256_archivo(descarga);
        if (!d || *d != m.paquete.sha256)
            fallar(Motivo::danado, "el paquete llegó dañado (SHA-256)", "the package arrived damaged (SHA-256)");
        if (!paquete_firmado(descarga, m.paquete.firma, clave))
            fallar(Motivo::firma, "paquete sin firma válida", "the package has no valid signature");
        base::Desempaque fallo;
        bool bien = false;
        try {
            bien = base::desempacar({descarga}, armado, fallo);
        } catch (const Fallo&) {
            throw;
        } catch (const FalloBase& e) {
            fallar(Motivo::otro, e.what(), e.what());
        }
        if (!bien) {
            using C = base::Desempaque::Causa;
            const Motivo mo = fallo.causa == C::insegura ? Motivo::inseguro
                              : fallo.causa == C::danado ? Motivo::danado
                                                         : motivo_de_error(fallo.error, Motivo::otro);
            fallar(mo, "no se pudo desempacar el paquete: " + fallo.texto(),
                   "the package could not be unpacked: " + desempaque_en(fallo));
        }
        if (!es_programa(armado / "corvelle"))
            fallar(Motivo::danado, "el paquete no trae el programa", "the package does not hold the program");
        // The version the program inside answers must be the one the manifest announced: else it would run as
        // another version than installed, and be offered the same update at every check.
        const std::optional<std::string> dentro = version_del_paquete(armado);
        if (!dentro)
            fallar(Motivo::danado, "el paquete no dice su versión (archivo «version»)",
                   "the package does not state its version (file «version»)");
        if (*dentro != m.version)
            fallar(Motivo::danado, "el manifiesto anuncia la versión " + m.version + " y el paquete trae la " + *dentro,
                   "the manifest announces version " + m.version + " and the package holds " + *dentro);
        ::unlink(descarga.c_str());
        // A folder of this version left by an earlier installation that never switched to it, or the one a copy
        // still runs from (a later version was rolled back to this one's predecessor): that copy keeps it.
        if (versiones_en_uso(donde.raiz).count(m.version))
            fallar(Motivo::otro,
                   "otra copia de Corvelle usa la versión " + m.version + ": ciérrala y vuelve a intentar",
                   "another copy of Corvelle runs version " + m.version + ": close it and try again");
        vion::plataforma::borrar_arbol(destino);
        if (::rename(armado.c_str(), destino.c_str()) != 0) fallar_sistema(errno);
        try {
            enlazar(donde.raiz, "actual", m.version);
        } catch (...) {
            vion::plataforma::borrar_arbol(destino);
            throw;
        }
    } catch (...) {
        ::unlink(descarga.c_str());
        vion::plataforma::borrar_arbol(armado);
        throw;
    }
    // Switched: what follows only tidies. The version that ran stays for one rollback; older ones go, but those
    // another running copy uses (they go at a later start).
    try {
        enlazar(donde.raiz, "anterior", donde.version);
    } catch (const Fallo&) {
    }
    retirar_versiones(donde.raiz, {m.version, donde.version}, false);
    const fs::path programa = donde.raiz / "actual" / "corvelle";
    poner_programa_nuevo(programa);
    return programa;
}

std::optional<fs::path> programa_nuevo() {
    std::lock_guard l(nuevo().m);
    return nuevo().programa;
}

void poner_programa_nuevo(const fs::path& programa) {
    std::lock_guard l(nuevo().m);
    nuevo().programa = programa;
}

std::string version_en_curso(const std::string& compilada) {
    const char* prueba = std::getenv("CORVELLE_PRUEBA_VERSION");
    if (prueba == nullptr || std::string(prueba) != "1") return compilada;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return compilada;
    std::ifstream f(exe.parent_path() / "version");
    std::string v;
    if (!f || !std::getline(f, v) || v.empty()) return compilada;
    return v;
}

}  // namespace corvelle::actualizar
