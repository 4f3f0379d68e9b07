// Reading, moving and appending to what a project holds without a link or a second name carrying the bytes
// elsewhere: a project folder comes from others, and what is read here is copied or packed into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/plataforma.h"

namespace vion::plataforma {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fallo_de(const fs::path& ruta, int e, const char* que) {
    throw fs::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
}

bool es_enlace(int dirfd, const char* nombre) {
    struct stat st{};
    return ::fstatat(dirfd, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An open folder descriptor, closed at the end.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The names of `relativa`; ".." and an absolute path would leave `base`, so they are refused.
std::vector<std::string> nombres_de(const fs::path& base, const fs::path& relativa) {
    if (relativa.is_absolute()) fallo_de(base / relativa, EINVAL, "no es una ruta dentro de la carpeta");
    std::vector<std::string> v;
    for (const auto& x : relativa) {
        if (x.empty() || x == ".") continue;
        if (x == "..") fallo_de(base / relativa, EINVAL, "no es una ruta dentro de la carpeta");
        v.push_back(x.string());
    }
    if (v.empty()) fallo_de(base / relativa, EISDIR, "no es un archivo");
    return v;
}

// The folder holding the last name of `partes`, walked from `base` (followed: the project folder may be a link)
// without passing a link below it.
void a_la_carpeta(const fs::path& base, const std::vector<std::string>& partes, Fd& c) {
    c.fd = ::open(base.empty() ? "." : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (c.fd < 0) fallo_de(base, errno, "abrir la carpeta");
    fs::path hecha = base;
    for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
        hecha /= partes[i];
        const int sig = ::openat(c.fd, partes[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sig < 0) {
            const int e = errno;
            if (es_enlace(c.fd, partes[i].c_str())) throw EnlaceEnProyecto(hecha);
            fallo_de(hecha, e, "abrir la carpeta");
        }
        ::close(c.fd);
        c.fd = sig;
    }
}

}  // namespace

int abrir_lectura_propia(const fs::path& base, const fs::path& relativa) {
    const auto partes = nombres_de(base, relativa);
    const fs::path ruta = base / relativa;
    Fd c;
    a_la_carpeta(base, partes, c);
    // O_NONBLOCK: a FIFO in the file's place must not hold the open.
    const int fd = ::openat(c.fd, partes.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (es_enlace(c.fd, partes.back().c_str())) throw EnlaceEnProyecto(ruta);
        fallo_de(ruta, e == ENXIO ? EINVAL : e, "abrir para leer");
    }
    struct stat st{};
    const int banderas = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || banderas < 0) {
        const int e = errno;
        ::close(fd);
        fallo_de(ruta, e, "abrir para leer");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fallo_de(ruta, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "no es un archivo común");
    }
    if (::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        fallo_de(ruta, e, "abrir para leer");
    }
    return fd;
}

std::string leer_propio(const fs::path& base, const fs::path& relativa, std::uint64_t tope) {
    const fs::path ruta = base / relativa;
    const int fd = abrir_lectura_propia(base, relativa);
    std::string datos;
    char buf[65536];
    for (;;) {
        const ssize_t k = ::read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            const int e = errno;
            ::close(fd);
            fallo_de(ruta, e, "leer");
        }
        if (k == 0) break;
        if (datos.size() + static_cast<std::size_t>(k) > tope) {
            ::close(fd);
            fallo_de(ruta, EFBIG, "demasiado grande");
        }
        datos.append(buf, static_cast<std::size_t>(k));
    }
    ::close(fd);
    return datos;
}

void mover_propio(const fs::path& base, const fs::path& de, const fs::path& a) {
    const auto pd = nombres_de(base, de), pa = nombres_de(base, a);
    Fd cd, ca;
    a_la_carpeta(base, pd, cd);
    a_la_carpeta(base, pa, ca);
    if (::renameat(cd.fd, pd.back().c_str(), ca.fd, pa.back().c_str()) != 0) {
        const int e = errno;
        throw fs::filesystem_error("mover", base / de, base / a, std::error_code(e, std::generic_category()));
    }
}

int abrir_anexo(const fs::path& ruta, int banderas, mode_t modo) {
    const int fd = abrir_escritura(ruta, banderas, modo);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fallo_de(ruta, e, "fstat");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fallo_de(ruta, EINVAL, "no es un archivo común");
    }
    // Another name for the same bytes may lie outside the project: what is appended here would land there too. A
    // hard link is a link in the file's place like any other, and the writers' catch-alls pass it on.
    if (st.st_nlink > 1) {
        ::close(fd);
        throw EnlaceEnProyecto(ruta);
    }
    return fd;
}

namespace {

// Copies the folder open on `src` (named `origen`) into `destino`, every entry looked at and opened through the
// folder's descriptor without following a link: a folder swapped for a link while the copy runs is not entered.
void copiar_desde(int src, const fs::path& origen, const fs::path& destino) {
    crear_carpeta(destino);
    for (const auto& n : nombres_en(src)) {
        struct stat st{};
        if (::fstatat(src, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // a link inside is not the engine's
        const bool carpeta = S_ISDIR(st.st_mode);
        Fd f;
        f.fd = ::openat(src, n.c_str(), (carpeta ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (f.fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) continue;  // changed since the look
            fallo_de(origen / n, errno, "abrir para copiar");
        }
        if (::fstat(f.fd, &st) != 0) fallo_de(origen / n, errno, "abrir para copiar");
        if (carpeta != S_ISDIR(st.st_mode) || (!carpeta && !S_ISREG(st.st_mode))) continue;
        if (carpeta) {
            copiar_desde(f.fd, origen / n, destino / n);
            continue;
        }
        const int banderas = ::fcntl(f.fd, F_GETFL);
        if (banderas < 0 || ::fcntl(f.fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) fallo_de(origen / n, errno, "copiar");
        const fs::path a = destino / n;
        // Replaced by a new file: a hard link at the name (its bytes perhaps outside the project) is never
        // written through; a link there is refused as every writer refuses one.
        struct stat esta{};
        if (::lstat(a.c_str(), &esta) == 0 && S_ISLNK(esta.st_mode)) throw EnlaceEnProyecto(a);
        quitar_archivo(a);
        const int fd = abrir_escritura(a, O_WRONLY | O_CREAT | O_EXCL);
        std::vector<char> buf(1 << 16);
        int e = 0;
        for (;;) {
            const ssize_t k = ::read(f.fd, buf.data(), buf.size());
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) e = errno;
            if (k <= 0) break;
            if (!escribir_todo(fd, std::string_view(buf.data(), static_cast<std::size_t>(k)))) {
                e = errno;
                break;
            }
        }
        if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
        if (e != 0) fallo_de(a, e, "copiar");
    }
}

}  // namespace

void copiar_carpeta(const fs::path& origen, const fs::path& destino) {
    Fd src;
    src.fd = ::open(origen.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (src.fd < 0) {
        const int e = errno;
        if (es_enlace(AT_FDCWD, origen.c_str())) throw EnlaceEnProyecto(origen);
        fallo_de(origen, e, "abrir para copiar");
    }
    copiar_desde(src.fd, origen, destino);
}

}  // namespace vion::plataforma
