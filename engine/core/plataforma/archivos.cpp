// File replacement, whole-file reading and cross-process locks.
#include "core/plataforma.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vion::plataforma {

namespace {

[[noreturn]] void fallo(const std::string& que) { throw std::system_error(errno, std::generic_category(), que); }

// A failure about one file, naming it: the command's end can tell whose record it was.
[[noreturn]] void fallo_de(const std::filesystem::path& ruta, int e, const std::string& que = "") {
    throw std::filesystem::filesystem_error(que.empty() ? ruta.string() : ruta.string() + ": " + que, ruta,
                                            std::error_code(e, std::generic_category()));
}

}  // namespace

void sincronizar(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) fallo("fsync");
    }
}

bool escribir_todo(int fd, std::string_view datos) {
    while (!datos.empty()) {
        ssize_t k = ::write(fd, datos.data(), datos.size());
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        datos.remove_prefix(static_cast<std::size_t>(k));
    }
    return true;
}

void sincronizar_carpeta(const std::filesystem::path& carpeta) {
    int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fallo(carpeta.string());
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    if (r != 0 && e != EINVAL && e != EROFS) throw std::system_error(e, std::generic_category(), carpeta.string());
}

int abrir_lectura(const std::filesystem::path& ruta, std::uint64_t* tam) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fallo_de(ruta, errno);
    auto cerrar_con = [&](int e, const char* que) {
        ::close(fd);
        fallo_de(ruta, e, que);
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0) cerrar_con(errno, "fstat");
    if (S_ISDIR(st.st_mode)) cerrar_con(EISDIR, "es una carpeta");
    if (!S_ISREG(st.st_mode)) cerrar_con(EINVAL, "no es un archivo común");
    const int banderas = ::fcntl(fd, F_GETFL);
    if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) cerrar_con(errno, "fcntl");
    if (tam) *tam = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

int abrir_registro(const std::filesystem::path& ruta, std::uint64_t* tam) {
    std::uint64_t t = 0;
    const int fd = abrir_lectura(ruta, &t);
    if (t > tope_registro(ruta)) {
        ::close(fd);
        fallo_de(ruta, EFBIG, "demasiado grande para un registro");
    }
    if (tam) *tam = t;
    return fd;
}

std::string leer_bytes(const std::filesystem::path& ruta, std::uint64_t tope) {
    tope = std::min(tope, tope_registro(ruta));
    std::uint64_t tam = 0;
    int fd = abrir_registro(ruta, &tam);
    if (tam > tope) {
        ::close(fd);
        fallo_de(ruta, EFBIG, "demasiado grande");
    }
    std::string datos;
    datos.reserve(static_cast<std::size_t>(tam));
    char buf[65536];
    for (;;) {
        ssize_t k = ::read(fd, buf, sizeof buf);
        if (k < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            fallo_de(ruta, e);
        }
        if (k == 0) break;
        // A file that grows while it is read (or a /proc-like file with no size) still stops at the bound.
        if (datos.size() + static_cast<std::size_t>(k) > tope) {
            ::close(fd);
            fallo_de(ruta, EFBIG, "demasiado grande para un registro");
        }
        datos.append(buf, static_cast<std::size_t>(k));
    }
    ::close(fd);
    return datos;
}

bool registro_danado(const std::error_code& e) noexcept {
    if (e.category() != std::generic_category() && e.category() != std::system_category()) return false;
    // ENXIO: a socket in the file's place, which no open reads.
    return e.value() == EISDIR || e.value() == EINVAL || e.value() == EFBIG || e.value() == ENXIO;
}

std::string leer_texto(const std::filesystem::path& ruta) {
    const std::string datos = leer_bytes(ruta);
    if (!es_utf8(datos)) throw std::invalid_argument(ruta.string() + ": el texto no es UTF-8");
    std::string res;
    res.reserve(datos.size());
    for (std::size_t i = 0; i < datos.size(); ++i) {
        char c = datos[i];
        if (c == '\r') {
            res.push_back('\n');
            if (i + 1 < datos.size() && datos[i + 1] == '\n') ++i;
        } else {
            res.push_back(c);
        }
    }
    return res;
}

void bloquear(int fd, bool esperar) {
    int op = LOCK_EX | (esperar ? 0 : LOCK_NB);
    while (::flock(fd, op) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) throw std::system_error(EWOULDBLOCK, std::generic_category(), "lo tiene otro proceso");
        fallo("flock");
    }
}

Bloqueo& Bloqueo::operator=(Bloqueo&& otro) noexcept {
    if (this != &otro) {
        soltar();
        fd_ = std::exchange(otro.fd_, -1);
    }
    return *this;
}

Bloqueo::~Bloqueo() { soltar(); }

void Bloqueo::soltar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Bloqueo bloquear_archivo(const std::filesystem::path& ruta, bool esperar) {
    // O_NONBLOCK: a FIFO in the lock's place must not hold the open; only a regular file is a lock.
    Bloqueo b(abrir_escritura(ruta, O_RDWR | O_CREAT | O_NONBLOCK, 0644));
    const int fd = b.fd();
    struct stat st{};
    if (::fstat(fd, &st) != 0) fallo_de(ruta, errno, "fstat");
    if (!S_ISREG(st.st_mode)) fallo_de(ruta, EINVAL, "no es un archivo común");
    bloquear(fd, esperar);
    return b;
}

std::string texto_de_ruta(std::string_view ruta) {
    std::string r = ruta.substr(0, 1) == "/" ? "/" : "";
    const std::size_t raiz = r.size();
    std::size_t i = 0;
    while (i <= ruta.size()) {
        std::size_t j = ruta.find('/', i);
        if (j == std::string_view::npos) j = ruta.size();
        std::string_view pieza = ruta.substr(i, j - i);
        if (!pieza.empty() && pieza != ".") {
            if (r.size() > raiz) r += '/';
            r.append(pieza);
        }
        i = j + 1;
    }
    return r.empty() ? "." : r;
}

std::string orden_ruta(const std::filesystem::path& ruta) { return ruta.string(); }

bool ruta_angosta(const std::filesystem::path&) { return false; }

}  // namespace vion::plataforma
