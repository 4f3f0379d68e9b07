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
// The same folder with its links resolved, as plataforma::resolver spells it: the analysis and the plan step build
// their paths so, and a project under a link (~/Videos -> /mnt/data) is reached by either spelling. Resolved again
// while the folder does not exist yet (a link made at its place later changes what it resolves to).
fs::path g_proyecto_res;
bool g_proyecto_existe = false;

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
    fs::path raiz, raiz_abs, raiz_res;
    {
        std::lock_guard<std::mutex> l(g_proyecto_m);
        if (!g_proyecto.empty() && !g_proyecto_existe) {
            std::error_code ec;
            g_proyecto_existe = fs::is_directory(g_proyecto_abs, ec);
            g_proyecto_res = resolver(g_proyecto.string());
        }
        raiz = g_proyecto;
        raiz_abs = g_proyecto_abs;
        raiz_res = g_proyecto_res;
    }
    if (raiz.empty()) return std::nullopt;
    // Names only: the empty one a trailing "/" leaves and "." say nothing.
    auto nombres = [](const fs::path& p) {
        std::vector<std::string> v;
        for (const auto& x : p)
            if (!x.empty() && x != ".") v.push_back(x.string());
        return v;
    };
    const auto c = nombres(absoluta(carpeta));
    for (const fs::path& base : {raiz_abs, raiz_res}) {
        const auto r = nombres(base);
        if (r.empty() || c.size() < r.size() || !std::equal(r.begin(), r.end(), c.begin())) continue;
        std::vector<std::string> partes(c.begin() + static_cast<std::ptrdiff_t>(r.size()), c.end());
        for (const auto& p : partes)
            if (p == "..") return std::nullopt;  // lexically_normal leaves none inside; kept out all the same
        return Bajo{raiz, base, std::move(partes)};
    }
    return std::nullopt;
}

// `ruta` as the command names it: inside the project, spelt from the project folder as given (a resolved spelling
// of its own would name a file the command's answer cannot place in the project).
fs::path como_dada(const fs::path& ruta) {
    const auto bajo = bajo_proyecto(ruta);
    if (!bajo || bajo->raiz_abs == absoluta(bajo->raiz)) return ruta;  // already in the given spelling
    fs::path r = bajo->raiz;
    for (const auto& p : bajo->partes) r /= p;
    return r;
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
    g_proyecto_res = carpeta.empty() ? fs::path() : resolver(carpeta.string());
    std::error_code ec;
    g_proyecto_existe = !carpeta.empty() && fs::is_directory(g_proyecto_abs, ec);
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

// The folder of `ruta` walked to, or the working folder outside the project (the path then used whole); false
// when a folder on the way inside the project is missing.
bool a_su_carpeta_o_falta(const fs::path& ruta, Carpeta& c) {
    fs::path padre = ruta.parent_path();
    if (padre.empty()) padre = ".";
    bool dentro = false;
    return recorrer(padre, c, &dentro) || !dentro;
}

}  // namespace

int abrir_escritura(const fs::path& ruta, int banderas, mode_t modo) {
    const fs::path nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") fallo_de(ruta, EISDIR, "no es un archivo");
    Carpeta c;
    const bool dentro = a_su_carpeta(ruta, c, "abrir para escribir");
    // Inside the project never waiting in the open (a FIFO planted at a lock's or a record's name would hold it for
    // good), and only a regular file is written.
    const int fd = dentro ? ::openat(c.fd, nombre.c_str(), banderas | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, modo)
                          : ::open(ruta.c_str(), banderas | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd >= 0 && dentro) {
        struct stat st{};
        int e = 0;
        if (::fstat(fd, &st) != 0)
            e = errno;
        else if (!S_ISREG(st.st_mode))
            e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        else if (!(banderas & O_NONBLOCK)) {
            const int b = ::fcntl(fd, F_GETFL);
            if (b < 0 || ::fcntl(fd, F_SETFL, b & ~O_NONBLOCK) != 0) e = errno;
        }
        if (e != 0) {
            ::close(fd);
            fallo_de(como_dada(ruta), e, e == EINVAL ? "no es un archivo común" : "abrir para escribir");
        }
    }
    if (fd >= 0) return fd;
    const int e = errno;
    // ELOOP for a link, EEXIST when O_EXCL met one: either way the link is the answer, dangling or not.
    if (dentro ? es_enlace(c.fd, nombre.c_str()) : es_enlace(AT_FDCWD, ruta.c_str()))
        throw EnlaceEnProyecto(como_dada(ruta));
    // A FIFO with no reader (opened without waiting) or a socket in the file's place: not a regular file, its
    // damage as registro_danado reads it.
    fallo_de(como_dada(ruta), e == ENXIO ? EINVAL : e, "abrir para escribir");
}

std::string sello_nuevo() {
    // 48 bits: a name no one guesses, short enough for the room NOMBRE_USUARIO_MAX leaves beside a target's name.
    std::uint64_t n = 0;
    for (const unsigned char b : bytes_aleatorios(6)) n = n << 8 | b;
    return std::to_string(::getpid()) + "-" + std::to_string(n);
}

Nuevo crear_nuevo(const std::function<fs::path(const std::string&)>& nombre, int banderas, mode_t modo) {
    for (int intento = 0;; ++intento) {
        fs::path ruta = nombre(sello_nuevo());
        try {
            const int fd = abrir_escritura(ruta, banderas | O_CREAT | O_EXCL, modo);
            return {fd, std::move(ruta)};
        } catch (const EnlaceEnProyecto&) {
            throw;
        } catch (const fs::filesystem_error& e) {
            if (e.code().value() != EEXIST || intento >= 7) throw;
        }
    }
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
    if (dentro && es_enlace(dirfd, n)) throw EnlaceEnProyecto(como_dada(carpeta));
    if (e != EEXIST) fallo_de(como_dada(carpeta), e, "crear la carpeta");
    struct stat st{};
    // Outside the project a link to a folder is that place's own arrangement and is followed.
    if (::fstatat(dirfd, n, &st, 0) != 0 || !S_ISDIR(st.st_mode)) fallo_de(como_dada(carpeta), EEXIST, "crear la carpeta");
    return false;
}

bool crear_carpetas(const fs::path& carpeta) {
    const auto bajo = bajo_proyecto(carpeta);
    if (!bajo) {
        std::error_code ec;
        const bool hecha = fs::create_directories(carpeta, ec);
        if (ec) fallo_de(carpeta, ec.value(), "crear la carpeta");
        return hecha;
    }
    const auto& [raiz, raiz_abs, partes] = *bajo;
    // The project folder itself is the user's place, reached as its path says.
    std::error_code ec;
    bool hecha = fs::create_directories(raiz_abs, ec);
    if (ec) fallo_de(raiz, ec.value(), "crear la carpeta");
    Carpeta c;
    c.fd = ::open(raiz_abs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (c.fd < 0) fallo_de(raiz, errno, "abrir la carpeta del proyecto");
    c.abierta = true;
    fs::path hecho = raiz;
    for (const auto& p : partes) {
        hecho /= p;
        hecha = false;
        if (es_enlace(c.fd, p.c_str())) throw EnlaceEnProyecto(hecho);
        int sig = ::openat(c.fd, p.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sig < 0 && errno == ENOENT) {
            // Made here, then opened without following: whatever another process put there meanwhile is looked
            // at as any folder on the way is.
            if (::mkdirat(c.fd, p.c_str(), 0777) == 0)
                hecha = true;
            else if (errno != EEXIST)
                fallo_de(hecho, errno, "crear la carpeta");
            sig = ::openat(c.fd, p.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (sig < 0) {
            const int e = errno;
            if (es_enlace(c.fd, p.c_str())) throw EnlaceEnProyecto(hecho);
            fallo_de(hecho, e == ENOTDIR ? EEXIST : e, "crear la carpeta");
        }
        ::close(c.fd);
        c.fd = sig;
    }
    return hecha;
}

int abrir_carpeta(const fs::path& carpeta) {
    Carpeta c;
    bool dentro = false;
    if (!recorrer(carpeta, c, &dentro)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = dentro ? ::openat(c.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

bool quitar_archivo(const fs::path& ruta) {
    const fs::path nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") return false;
    Carpeta c;
    fs::path padre = ruta.parent_path();
    if (padre.empty()) padre = ".";
    bool dentro = false;
    if (!recorrer(padre, c, &dentro)) {
        errno = ENOENT;
        return false;
    }
    return dentro ? ::unlinkat(c.fd, nombre.c_str(), 0) == 0 : ::unlink(ruta.c_str()) == 0;
}

namespace {

// A failure about a file that names it (std::filesystem::filesystem_error) and reads as a plain system error.
class FalloNombrado : public fs::filesystem_error {
public:
    FalloNombrado(const std::string& que, const fs::path& uno, const fs::path& otro, int e)
        : fs::filesystem_error(que, uno, otro, std::error_code(e, std::generic_category())),
          texto_(std::system_error(e, std::generic_category(), que).what()) {}
    const char* what() const noexcept override { return texto_.c_str(); }

private:
    std::string texto_;
};

}  // namespace

void reemplazar(const fs::path& origen, const fs::path& destino) {
    // Naming the target, so that a folder in its place (EISDIR) is that file's damage; the text stays the
    // system error's.
    auto fallo = [&](int e) {
        throw FalloNombrado(origen.string() + " -> " + destino.string(), como_dada(destino), origen, e);
    };
    // Both folders walked as the writers walk them, and the rename made from their descriptors: a link put as a
    // folder on the way since the file was written is refused, never followed.
    Carpeta co, cd;
    if (!a_su_carpeta_o_falta(origen, co) || !a_su_carpeta_o_falta(destino, cd)) fallo(ENOENT);
    const fs::path no = origen.filename(), nd = destino.filename();
    const char* a = co.abierta ? no.c_str() : origen.c_str();
    const char* b = cd.abierta ? nd.c_str() : destino.c_str();
    if (::renameat(co.fd, a, cd.fd, b) != 0) fallo(errno);
}

}  // namespace vion::plataforma
