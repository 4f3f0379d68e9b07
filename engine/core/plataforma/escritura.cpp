// Opening the project's files for writing. A project folder is copied, shared and downloaded, so what it holds is
// someone else's: a link planted as one of its files or folders must never carry a write out of it (a journal
// linked to a shell's start-up file would run what a clip's name says). Every writer opens through here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/plataforma.h"

namespace vion::plataforma {

namespace fs = std::filesystem;

namespace {

std::mutex g_proyecto_m;
fs::path g_proyecto;  // as given, for the names in the errors
fs::path g_proyecto_abs;

fs::path absoluta(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

struct Bajo {
    fs::path raiz, raiz_abs;
    std::vector<std::string> partes;
};

// The folders from the project down to `carpeta` (included), as names below the project; nullopt when `carpeta`
// is not inside it or no project is set.
std::optional<Bajo> bajo_proyecto(const fs::path& carpeta) {
    fs::path raiz, raiz_abs;
    {
        std::lock_guard<std::mutex> l(g_proyecto_m);
        raiz = g_proyecto;
        raiz_abs = g_proyecto_abs;
    }
    if (raiz.empty()) return std::nullopt;
    // Names only: the empty one a trailing "/" leaves and "." say nothing.
    auto nombres = [](const fs::path& p) {
        std::vector<std::string> v;
        for (const auto& x : p)
            if (!x.empty() && x != ".") v.push_back(x.string());
        return v;
    };
    const auto r = nombres(raiz_abs), c = nombres(absoluta(carpeta));
    if (c.size() < r.size() || !std::equal(r.begin(), r.end(), c.begin())) return std::nullopt;
    std::vector<std::string> partes(c.begin() + static_cast<std::ptrdiff_t>(r.size()), c.end());
    for (const auto& p : partes)
        if (p == "..") return std::nullopt;  // lexically_normal leaves none inside; kept out all the same
    return Bajo{raiz, raiz_abs, std::move(partes)};
}

[[noreturn]] void fallo_de(const fs::path& ruta, int e, const char* que) {
    throw fs::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
}

bool es_enlace(int dirfd, const char* nombre) {
    struct stat st{};
    return ::fstatat(dirfd, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A folder reached from the project without passing a link (the project folder itself is followed), or the working
// folder outside the project, where paths are opened by their whole name.
struct Carpeta {
    int fd = AT_FDCWD;
    bool abierta = false;
    ~Carpeta() {
        if (abierta) ::close(fd);
    }
};

// Walks to `carpeta` inside the project; false when some folder on the way is missing (nothing more to check: the
// write itself meets the absence). Outside the project it leaves `c` as the working folder and answers true.
bool recorrer(const fs::path& carpeta, Carpeta& c, bool* dentro) {
    *dentro = false;
    const auto bajo = bajo_proyecto(carpeta);
    if (!bajo) return true;
    *dentro = true;
    const auto& [raiz, raiz_abs, partes] = *bajo;
    c.fd = ::open(raiz_abs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (c.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        fallo_de(raiz, errno, "abrir la carpeta del proyecto");
    }
    c.abierta = true;
    fs::path hecha = raiz;
    for (const auto& p : partes) {
        hecha /= p;
        if (es_enlace(c.fd, p.c_str())) throw EnlaceEnProyecto(hecha);
        const int sig = ::openat(c.fd, p.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sig < 0) {
            const int e = errno;
            if (es_enlace(c.fd, p.c_str())) throw EnlaceEnProyecto(hecha);  // put there since the look
            if (e == ENOENT) return false;
            fallo_de(hecha, e, "abrir la carpeta");
        }
        ::close(c.fd);
        c.fd = sig;
    }
    return true;
}

}  // namespace

EnlaceEnProyecto::EnlaceEnProyecto(const fs::path& ruta)
    : fs::filesystem_error("es un enlace donde el proyecto guarda lo suyo", ruta,
                           std::error_code(EINVAL, std::generic_category())) {}

void poner_proyecto(const fs::path& carpeta) {
    std::lock_guard<std::mutex> l(g_proyecto_m);
    g_proyecto = carpeta;
    g_proyecto_abs = carpeta.empty() ? fs::path() : absoluta(carpeta);
}

void revisar_carpeta(const fs::path& carpeta) {
    Carpeta c;
    bool dentro = false;
    recorrer(carpeta, c, &dentro);
}

namespace {

// The folder of `ruta` walked to as `recorrer` does; whether it is inside the project. A folder on the way that is
// missing: ENOENT naming `ruta`.
bool a_su_carpeta(const fs::path& ruta, Carpeta& c, const char* que) {
    fs::path padre = ruta.parent_path();
    if (padre.empty()) padre = ".";
    bool dentro = false;
    if (!recorrer(padre, c, &dentro) && dentro) fallo_de(ruta, ENOENT, que);
    return dentro;
}

}  // namespace

int abrir_escritura(const fs::path& ruta, int banderas, mode_t modo) {
    const fs::path nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") fallo_de(ruta, EISDIR, "no es un archivo");
    Carpeta c;
    const bool dentro = a_su_carpeta(ruta, c, "abrir para escribir");
    const int fd = dentro ? ::openat(c.fd, nombre.c_str(), banderas | O_NOFOLLOW | O_CLOEXEC, modo)
                          : ::open(ruta.c_str(), banderas | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd >= 0) return fd;
    const int e = errno;
    // ELOOP for a link, EEXIST when O_EXCL met one: either way the link is the answer, dangling or not.
    if (dentro ? es_enlace(c.fd, nombre.c_str()) : es_enlace(AT_FDCWD, ruta.c_str())) throw EnlaceEnProyecto(ruta);
    // A FIFO with no reader (opened without waiting) or a socket in the file's place: not a regular file, its
    // damage as registro_danado reads it.
    fallo_de(ruta, e == ENXIO ? EINVAL : e, "abrir para escribir");
}

bool crear_carpeta(const fs::path& carpeta) {
    const fs::path nombre = carpeta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") {
        revisar_carpeta(carpeta);
        return false;
    }
    Carpeta c;
    const bool dentro = a_su_carpeta(carpeta, c, "crear la carpeta");
    const int dirfd = dentro ? c.fd : AT_FDCWD;
    const char* n = dentro ? nombre.c_str() : carpeta.c_str();
    if (::mkdirat(dirfd, n, 0777) == 0) return true;
    const int e = errno;
    if (dentro && es_enlace(dirfd, n)) throw EnlaceEnProyecto(carpeta);
    if (e != EEXIST) fallo_de(carpeta, e, "crear la carpeta");
    struct stat st{};
    // Outside the project a link to a folder is that place's own arrangement and is followed.
    if (::fstatat(dirfd, n, &st, 0) != 0 || !S_ISDIR(st.st_mode)) fallo_de(carpeta, EEXIST, "crear la carpeta");
    return false;
}

namespace {

void copiar_archivo(const fs::path& origen, const fs::path& destino) {
    const int src = ::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0) fallo_de(origen, errno, "abrir para copiar");
    const int fd = [&] {
        try {
            return abrir_escritura(destino, O_WRONLY | O_CREAT | O_TRUNC);
        } catch (...) {
            ::close(src);
            throw;
        }
    }();
    std::vector<char> buf(1 << 16);
    int e = 0;
    for (;;) {
        const ssize_t n = ::read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        if (!escribir_todo(fd, std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
            e = errno;
            break;
        }
    }
    ::close(src);
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    if (e != 0) fallo_de(destino, e, "copiar");
}

}  // namespace

void copiar_carpeta(const fs::path& origen, const fs::path& destino) {
    crear_carpeta(destino);
    for (const auto& x : fs::directory_iterator(origen)) {
        const fs::file_status st = x.symlink_status();
        const fs::path a = destino / x.path().filename();
        if (fs::is_directory(st))
            copiar_carpeta(x.path(), a);
        else if (fs::is_regular_file(st))
            copiar_archivo(x.path(), a);
    }
}

}  // namespace vion::plataforma
