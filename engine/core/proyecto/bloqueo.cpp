// The project's job lock `.vion.lock`: an exclusive create decides who takes it, the taker's flock on it says that
// it is held, and its text names the holder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/plataforma.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOMBRE_LOCK = ".vion.lock";
// An empty lock file younger than this may be a taker between its create and its first write.
constexpr double GRACIA_VACIO_S = 10.0;
// A process that started later than this after the mark is another process with the same number.
constexpr double HOLGURA_INICIO_S = 2.0;

std::vector<std::string> campos(const std::string& texto) {
    std::istringstream ss(texto);
    std::vector<std::string> out;
    for (std::string c; ss >> c;) out.push_back(c);
    return out;
}

std::string leer_todo(int fd) {
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "leer el bloqueo");
        }
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Python's int() and float() of a text: blanks around, an optional sign, then the whole rest is the number.
template <class T>
std::optional<T> numero_de(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}
std::optional<std::int64_t> entero_de(std::string_view s) { return numero_de<std::int64_t>(s); }
std::optional<double> real_de(std::string_view s) { return numero_de<double>(s); }

std::optional<std::int64_t> pid_de(const Valor& v) {
    if (v.es_texto()) return entero_de(v.como_texto());
    if (v.es_entero() || v.es_bool()) return v.como_entero();
    if (v.es_real() && std::isfinite(v.como_real())) return v.como_entero();
    return std::nullopt;
}

// Whether the path still names the very file open on `fd`.
bool mismo_archivo(int fd, const fs::path& ruta) {
    struct stat abierto{}, en_ruta{};
    return ::fstat(fd, &abierto) == 0 && ::lstat(ruta.c_str(), &en_ruta) == 0 && abierto.st_dev == en_ruta.st_dev &&
           abierto.st_ino == en_ruta.st_ino;
}

// flock without waiting: 0 when taken, else the errno (EWOULDBLOCK: someone holds it).
int probar_flock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// A lock file opened to be judged or read: without waiting for a FIFO's writer, and refused (the record's damage,
// as plataforma::abrir_registro refuses it) when it is not a regular file. -1 when it is gone.
int abrir_lock(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        const int err = errno == ELOOP ? EINVAL : errno;
        throw fs::filesystem_error("abrir el bloqueo", ruta, std::error_code(err, std::generic_category()));
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw fs::filesystem_error("el bloqueo no es un archivo común", ruta, std::error_code(err, std::generic_category()));
    }
    return fd;
}

// The judgement of an open lock file: raises Ocupado while it is held; returns when it is stale, with its flock
// then held by this process (when the disk has file locks).
void juzgar(int fd) {
    const int flock = probar_flock(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return;
    const std::string texto = leer_todo(fd);
    const double edad = plataforma::ahora() - (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    const auto f = campos(texto);
    const std::int64_t pid = f.empty() ? 0 : std::max<std::int64_t>(0, entero_de(f[0]).value_or(0));
    if (flock == EWOULDBLOCK) throw Ocupado(pid);
    // Nobody holds it. An empty file may be a taker between its create and its flock.
    if (f.empty()) {
        if (edad < GRACIA_VACIO_S) throw Ocupado(0);
        return;
    }
    if (flock == 0) return;  // the holder has let go, whatever the text says
    // A disk without file locks: the text is all there is.
    const Valor desde = f.size() > 1 ? Valor(f[1]) : Valor();
    if (vivo(Valor(f[0]), desde)) throw Ocupado(pid);
}

std::string marca_nueva() {
    return std::to_string(static_cast<long long>(::getpid())) + " " +
           std::to_string(static_cast<long long>(herramientas::redondear(plataforma::ahora())));
}

[[noreturn]] void fallo(const char* que, const fs::path& ruta, int err) {
    throw fs::filesystem_error(que, ruta, std::error_code(err, std::generic_category()));
}

}  // namespace

Bloqueo::Bloqueo(const Ruta& dir) : path(Ruta(dir) / NOMBRE_LOCK) {}

Bloqueo::~Bloqueo() { liberar(); }

std::optional<std::string> Bloqueo::marca() const {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    return marca_;
}

Bloqueo& Bloqueo::tomar() {
    std::unique_lock<std::recursive_mutex> l(cerrojo_);
    if (cerrado_) {
        l.unlock();
        std::mutex m;
        std::unique_lock<std::mutex> espera(m);
        std::condition_variable().wait(espera, [] { return false; });
    }
    if (fd_ >= 0) return *this;
    fs::create_directories(path.parent_path());
    for (int intento = 0; intento < 3; ++intento) {
        int fd = -1;
        try {
            fd = plataforma::abrir_escritura(path, O_CREAT | O_EXCL | O_RDWR, 0666);
        } catch (const fs::filesystem_error& e) {
            if (e.code().value() != EEXIST) throw;  // a link in the lock's place among them
        }
        if (fd >= 0) {
            // Only another taker's glance can hold the flock of a file this fresh: wait it out.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            if (!mismo_archivo(fd, path)) {  // that taker judged it stale and removed it
                ::close(fd);
                continue;
            }
            const std::string m = marca_nueva();
            const ssize_t n = ::pwrite(fd, m.data(), m.size(), 0);
            if (n != static_cast<ssize_t>(m.size())) {
                const int err = n < 0 ? errno : EIO;
                ::unlink(path.c_str());
                ::close(fd);
                fallo("escribir el bloqueo", path, err);
            }
            marca_ = m;
            fd_ = fd;
            vacio_ = false;
            return *this;
        }
        int rfd = abrir_lock(path);
        if (rfd < 0) continue;  // gone in between: free
        try {
            juzgar(rfd);
        } catch (...) {
            ::close(rfd);
            throw;
        }
        // Stale, its flock held here: removed only while the path still names that very file, so that of two
        // takers judging it at once only one removes it and the other meets the winner's fresh lock.
        if (mismo_archivo(rfd, path)) ::unlink(path.c_str());
        ::close(rfd);
    }
    throw Ocupado(0);
}

void Bloqueo::avance(double global_) {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    if (!marca_ || fd_ < 0 || vacio_) return;
    const std::string texto = *marca_ + " " + herramientas::repr_real(herramientas::redondear(global_, 4));
    if (::ftruncate(fd_, 0) != 0) fallo("avance del bloqueo", path, errno);
    const ssize_t n = ::pwrite(fd_, texto.data(), texto.size(), 0);
    if (n != static_cast<ssize_t>(texto.size())) fallo("avance del bloqueo", path, n < 0 ? errno : EIO);
}

void Bloqueo::vaciar() noexcept {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    if (fd_ < 0) return;
    vacio_ = true;
    (void)!::ftruncate(fd_, 0);
}

void Bloqueo::liberar() noexcept {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    marca_.reset();
    if (fd_ < 0) return;
    // Removed while the flock is still held, and only when the path still names the file taken.
    if (mismo_archivo(fd_, path)) ::unlink(path.c_str());
    ::close(fd_);
    fd_ = -1;
    vacio_ = false;
}

void Bloqueo::cerrar() noexcept {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    cerrado_ = true;
    liberar();
}

void _si_ocupado(const Ruta& lock) {
    int fd = abrir_lock(lock);
    if (fd < 0) return;
    try {
        juzgar(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

bool vivo(const Valor& pid, const Valor& desde, bool seguro) {
    const auto n = pid_de(pid);
    if (!n || *n <= 0) return false;
    try {
        plataforma::sondear_pid(*n);
    } catch (...) {
        return false;
    }
    std::optional<double> marca;
    if (desde.es_texto()) marca = real_de(desde.como_texto());
    else if (desde.es_numero() || desde.es_bool()) marca = desde.como_real();
    if (marca && (*marca == 0.0 || !std::isfinite(*marca))) marca.reset();
    std::optional<double> inicio;
    if (marca) inicio = _inicio_proceso(*n);
    if (!inicio) return !seguro;
    return *inicio <= *marca + HOLGURA_INICIO_S;
}

std::optional<double> _inicio_proceso(std::int64_t pid) {
    const auto ticks = plataforma::inicio_en_ticks(pid);
    if (!ticks) return std::nullopt;
    std::ifstream st("/proc/stat");
    std::optional<std::int64_t> btime;
    for (std::string linea; std::getline(st, linea);) {
        if (linea.rfind("btime ", 0) == 0) {
            btime = entero_de(linea.substr(6));
            break;
        }
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!btime || hz <= 0) return std::nullopt;
    return static_cast<double>(*btime) + static_cast<double>(*ticks) / static_cast<double>(hz);
}

std::optional<Identidad> identidad_proceso(std::int64_t pid) {
    const auto ticks = plataforma::inicio_en_ticks(pid);
    std::ifstream b("/proc/sys/kernel/random/boot_id");
    std::string arranque;
    if (!ticks || !std::getline(b, arranque) || arranque.empty()) return std::nullopt;
    return Identidad{static_cast<std::int64_t>(*ticks), arranque};
}

bool trabajo_vivo(const Valor& t, bool seguro) {
    const Valor ticks = t.obtener("inicio_ticks");
    const Valor arranque = t.obtener("arranque");
    if (!ticks.es_entero() || !arranque.es_texto()) {
        if (seguro) return false;
        return vivo(t.obtener("pid"), t.obtener("inicio"));
    }
    const Valor pid = t.obtener("pid");
    if (!pid.es_entero() || pid.como_entero() <= 0) return false;
    try {
        plataforma::sondear_pid(pid.como_entero());
    } catch (...) {
        return false;
    }
    const auto id = identidad_proceso(pid.como_entero());
    return id && id->ticks == ticks.como_entero() && id->arranque == arranque.como_texto();
}

bool tiene_el_bloqueo(const Ruta& dir, std::int64_t pid) {
    int fd = -1;
    try {
        fd = abrir_lock(Ruta(dir) / NOMBRE_LOCK);
    } catch (const fs::filesystem_error&) {
        return false;  // a link, a folder or a FIFO in its place: nobody's lock
    }
    if (fd < 0) return false;
    const bool suyo = plataforma::tiene_flock(pid, fd);
    ::close(fd);
    return suyo;
}

std::optional<double> avance_guardado(const Ruta& dir) {
    std::string texto;
    try {
        texto = plataforma::leer_bytes(Ruta(dir) / NOMBRE_LOCK);
    } catch (const std::system_error&) {
        return std::nullopt;  // missing, or not a file that holds progress
    }
    const auto f = campos(texto);
    if (f.size() < 3) return std::nullopt;
    auto v = real_de(f[2]);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool _tomado(const Ruta& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool tomado = false;
    try {
        plataforma::bloquear(fd, false);
    } catch (const std::system_error& e) {
        tomado = e.code().value() == EWOULDBLOCK;
    }
    ::close(fd);
    return tomado;
}

}  // namespace vion::proyecto
