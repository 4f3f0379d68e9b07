// The project's job lock `.vion.lock`: an exclusive create decides who holds it; its text names the holder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOMBRE_LOCK = ".vion.lock";
// An empty lock file younger than this may be a taker between its create and its first write.
constexpr double GRACIA_VACIO_S = 10.0;
// A process that started later than this after the mark is another process with the same number.
constexpr double HOLGURA_INICIO_S = 2.0;

double ahora() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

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

// The judgement of an open lock file: raises Ocupado while held, returns when stale.
void juzgar(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return;
    const std::string texto = leer_todo(fd);
    const double edad = ahora() - (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    const auto f = campos(texto);
    if (!f.empty()) {
        const Valor desde = f.size() > 1 ? Valor(f[1]) : Valor();
        if (vivo(Valor(f[0]), desde)) throw Ocupado(entero_de(f[0]).value_or(0));
        return;
    }
    if (edad < GRACIA_VACIO_S) throw Ocupado(0);
}

// A few dozen bytes in one write; the file is closed whatever happens.
void escribir_y_cerrar(int fd, const std::string& texto, const fs::path& ruta, const char* que) {
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    const int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(texto.size()))
        throw fs::filesystem_error(que, ruta, std::error_code(n < 0 ? err : EIO, std::generic_category()));
}

std::string marca_nueva() {
    return std::to_string(static_cast<long long>(::getpid())) + " " +
           std::to_string(static_cast<long long>(herramientas::redondear(ahora())));
}

}  // namespace

Bloqueo::Bloqueo(const Ruta& dir) : path(Ruta(dir) / NOMBRE_LOCK) {}

Bloqueo::~Bloqueo() { liberar(); }

std::optional<std::string> Bloqueo::marca() const {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    return marca_;
}

Bloqueo& Bloqueo::tomar() {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    fs::create_directories(path.parent_path());
    for (int intento = 0; intento < 2; ++intento) {
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            marca_ = marca_nueva();
            escribir_y_cerrar(fd, *marca_, path, "escribir el bloqueo");
            return *this;
        }
        if (errno != EEXIST)
            throw fs::filesystem_error("tomar el bloqueo", path, std::error_code(errno, std::generic_category()));
        int rfd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (rfd < 0) continue;  // gone in between: free
        try {
            juzgar(rfd);
        } catch (...) {
            ::close(rfd);
            throw;
        }
        // Stale. Two takers may judge the same file at once: only the one holding its flock, while the path
        // still names that very file, removes it; the other starts over and meets the winner's fresh lock.
        try {
            plataforma::bloquear(rfd, false);
            struct stat mio{}, ahora_en_ruta{};
            if (::fstat(rfd, &mio) == 0 && ::lstat(path.c_str(), &ahora_en_ruta) == 0 &&
                mio.st_dev == ahora_en_ruta.st_dev && mio.st_ino == ahora_en_ruta.st_ino)
                ::unlink(path.c_str());
        } catch (const std::system_error&) {
        }
        ::close(rfd);
    }
    throw Ocupado(0);
}

void Bloqueo::avance(double global_) {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    if (!marca_) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        throw fs::filesystem_error("avance del bloqueo", path, std::error_code(errno, std::generic_category()));
    }
    escribir_y_cerrar(fd, *marca_ + " " + herramientas::repr_real(herramientas::redondear(global_, 4)), path,
                      "avance del bloqueo");
}

void Bloqueo::liberar() noexcept {
    std::lock_guard<std::recursive_mutex> l(cerrojo_);
    if (!marca_) return;
    marca_.reset();
    ::unlink(path.c_str());
}

void _si_ocupado(const Ruta& lock) {
    int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (pid <= 0) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string texto((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields start after the last ")".
    auto cierre = texto.rfind(')');
    if (cierre == std::string::npos) return std::nullopt;
    const auto f = campos(texto.substr(cierre + 1));
    // After ")" come field 3 (state) onward; field 22 is the start time in clock ticks since boot.
    if (f.size() < 20) return std::nullopt;
    const auto ticks = entero_de(f[19]);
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

std::optional<double> avance_guardado(const Ruta& dir) {
    std::ifstream in(Ruta(dir) / NOMBRE_LOCK);
    if (!in) return std::nullopt;
    std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto f = campos(texto);
    if (f.size() < 3) return std::nullopt;
    auto v = real_de(f[2]);
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool _tomado(const Ruta& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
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
