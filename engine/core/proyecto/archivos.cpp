// File-system work of the project module that the standard library does not do the way a project needs: copying a
// tree with its times and modes, mount points.
#include "core/proyecto/interno.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vion::proyecto::detail {
namespace {

// Keeps the errno value as the code of the exception. Since filesystem_error is a system_error,
// callers that catch the latter still read the same number through code().value().
[[noreturn]] void fallar(int err, const std::string& que, const fs::path& ruta) {
    throw fs::filesystem_error(que, ruta, std::error_code(err, std::generic_category()));
}

// Owns one descriptor, with -1 meaning nothing to close. Don't copy one: both copies would close
// the same number.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

void mirar_parada(const OpcionesCopia& op) {
    if (op.parar && op.parar->load()) throw Detenida();
}

// 64 MiB per call. The stop flag is looked at between calls, so a larger slice would make a stop
// wait longer.
constexpr size_t TRAMO = size_t(64) << 20;

// Contents of an open file into another: copy_file_range where the kernel can, plain reads and writes otherwise.
void copiar_contenido(int de, int a, const OpcionesCopia& op) {
    // Goes from true to false at most once. Both ways move the descriptors' own positions (the
    // null offsets below), so the plain loop carries on exactly where the range copy gave up.
    bool rango = true;
    std::vector<char> buf;
    for (;;) {
        mirar_parada(op);
        if (rango) {
            ssize_t n = ::copy_file_range(de, nullptr, a, nullptr, TRAMO, 0);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            // These errors say that the kernel or this pair of file systems can't do a range copy,
            // so the plain loop gets its try. Others, such as a full disk, end the copy.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
                rango = false;
                continue;
            }
            throw std::system_error(errno, std::generic_category());
        }
        if (buf.empty()) buf.resize(size_t(1) << 20);
        ssize_t n = ::read(de, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        if (n == 0) return;
        if (!plataforma::escribir_todo(a, std::string_view(buf.data(), static_cast<size_t>(n))))
            throw std::system_error(errno, std::generic_category());
    }
}

void escribir_todo(int fd, const std::string& s) {
    if (!plataforma::escribir_todo(fd, s)) throw std::system_error(errno, std::generic_category());
}

std::string leer_fd(int fd) {
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Expects st to come from an lstat of origen. O_NOFOLLOW refuses a link put there since, and
// O_EXCL makes an existing destination an error instead of overwriting it. The file stays 0600
// until its contents are in.
void copiar_archivo(const fs::path& origen, const fs::path& destino, const struct stat& st, const OpcionesCopia& op) {
    Fd de{::open(origen.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (de.fd < 0) throw std::system_error(errno, std::generic_category());
    Fd a{plataforma::abrir_escritura(destino, O_WRONLY | O_CREAT | O_EXCL, 0600)};
    bool hecho = false;
    if (op.reescribir && op.es_texto && op.es_texto(origen.filename().string())) {
        // Only the records that may hold paths are read whole; everything else streams.
        std::string bytes = leer_fd(de.fd);
        op.reescribir(bytes);
        escribir_todo(a.fd, bytes);
        hecho = true;
    }
    if (!hecho) copiar_contenido(de.fd, a.fd, op);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644. The times must follow the last write, which would otherwise move the
    // modification time.
    if (::fchmod(a.fd, st.st_mode & 07777) != 0) throw std::system_error(errno, std::generic_category());
    const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
    if (::futimens(a.fd, tiempos) != 0) throw std::system_error(errno, std::generic_category());
    // Closed by hand because close can report a late write error that the destructor would
    // swallow. The field is set to -1 first so the descriptor isn't closed twice.
    int fd = a.fd;
    a.fd = -1;
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
}

// Copies one entry and calls itself for the children of a directory. A system error is added to
// fallos rather than thrown, so one bad entry doesn't keep its siblings from being copied.
void copiar(const fs::path& origen, const fs::path& destino, const OpcionesCopia& op, std::vector<FalloCopia>& fallos) {
    mirar_parada(op);
    auto anotar = [&](int err) { fallos.push_back({origen.string(), destino.string(), motivo_errno(err)}); };
    struct stat st{};
    if (::lstat(origen.c_str(), &st) != 0) {
        anotar(errno);
        return;
    }
    try {
        if (S_ISLNK(st.st_mode)) {
            // The spare byte tells a whole target from a cut one: a 10-byte target gets 11 bytes,
            // and a result of 10 proves it fitted. A full buffer is doubled and read again. A
            // reported size of 0 starts with 257.
            std::string destino_enlace(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
            for (;;) {
                ssize_t n = ::readlink(origen.c_str(), destino_enlace.data(), destino_enlace.size());
                if (n < 0) throw std::system_error(errno, std::generic_category());
                if (static_cast<size_t>(n) < destino_enlace.size()) {
                    destino_enlace.resize(static_cast<size_t>(n));
                    break;
                }
                destino_enlace.resize(destino_enlace.size() * 2);
            }
            if (::symlink(destino_enlace.c_str(), destino.c_str()) != 0)
                throw std::system_error(errno, std::generic_category());
            const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
            if (::utimensat(AT_FDCWD, destino.c_str(), tiempos, AT_SYMLINK_NOFOLLOW) != 0)
                throw std::system_error(errno, std::generic_category());
        } else if (S_ISREG(st.st_mode)) {
            copiar_archivo(origen, destino, st, op);
        } else if (S_ISDIR(st.st_mode)) {
            // Written first with room for us; the source's mode and times go on once its contents are in.
            if (::mkdir(destino.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category());
            std::vector<std::string> nombres;
            {
                // The inner block closes the directory before the recursion, so a deep tree
                // doesn't hold one descriptor per level.
                Fd d{::open(origen.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
                if (d.fd < 0) throw std::system_error(errno, std::generic_category());
                nombres = plataforma::nombres_en(d.fd);
            }
            std::sort(nombres.begin(), nombres.end());
            // Children record their own system errors, so the directory still gets its mode and
            // times when some of them failed.
            for (const auto& n : nombres) copiar(origen / n, destino / n, op, fallos);
            if (::chmod(destino.c_str(), st.st_mode & 07777) != 0) throw std::system_error(errno, std::generic_category());
            const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
            if (::utimensat(AT_FDCWD, destino.c_str(), tiempos, AT_SYMLINK_NOFOLLOW) != 0)
                throw std::system_error(errno, std::generic_category());
        } else {
            // Pipes, sockets and devices have no contents to carry over.
            anotar(ENOTSUP);
        }
    } catch (const std::system_error& e) {
        anotar(e.code().value());
    }
}

// Turns a backslash and three octal digits into one byte: \040 gives 4 << 3 = 32, a space. A
// backslash without three such digits after it is kept as it is.
std::string decodificar_octal(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i + 1), s.begin() + static_cast<std::ptrdiff_t>(i + 4),
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Failures are appended and the list isn't cleared first. The parent of destino must exist, and
// destino itself must not.
void copiar_arbol(const fs::path& origen, const fs::path& destino, const OpcionesCopia& op,
                  std::vector<FalloCopia>& fallos) {
    copiar(origen, destino, op, fallos);
}

std::string motivo_errno(int err) {
    return "[Errno " + std::to_string(err) + "] " + std::strerror(err);
}

// The mount point is the fifth field. Splitting on blanks works because the kernel writes spaces
// inside paths as octal escapes, decoded afterwards. If the file can't be opened the list is
// empty.
std::vector<std::string> puntos_de_montaje() {
    std::vector<std::string> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string linea;
    while (std::getline(in, linea)) {
        std::istringstream ss(linea);
        std::string id, padre, mm, raiz, punto;
        if (ss >> id >> padre >> mm >> raiz >> punto) out.push_back(decodificar_octal(punto));
    }
    return out;
}

// Compares text exactly, so ruta must be absolute and have no trailing slash.
bool es_punto_de_montaje(const fs::path& ruta) {
    const std::string r = ruta.string();
    for (const auto& m : puntos_de_montaje())
        if (m == r) return true;
    return false;
}

// Resolves links in the part of the path that exists and normalises the rest by text, so a path
// not yet created works too. On error it falls back to the unresolved absolute form.
fs::path real(const fs::path& ruta) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(absoluta(ruta), ec);
    if (ec) return absoluta(ruta);
    return absoluta(r);
}

// True when entrada is a camera folder or one of its ancestors: /media/a holds /media/a/DCIM, but
// not the reverse. Comparing whole components keeps /media/a from matching /media/ab. Only entrada
// is resolved here; the camera paths are compared as given.
bool guarda_camara(const fs::path& entrada, const std::vector<fs::path>& camaras) {
    const fs::path e = real(entrada);
    for (const auto& c : camaras) {
        auto [fin_e, fin_c] = std::mismatch(e.begin(), e.end(), c.begin(), c.end());
        if (fin_e == e.end()) return true;
    }
    return false;
}

// The root counts as the first part, so /media/u/disk/clip has five and gives /media/u/disk. A
// path too short to name a disk, such as /media/u, gives an empty path.
fs::path carpeta_de_disco(const fs::path& r) {
    std::vector<std::string> partes;
    for (const auto& c : r) partes.push_back(c.string());
    if (partes.size() >= 4 && partes[1] == "media") return fs::path("/media") / partes[2] / partes[3];
    if (partes.size() >= 5 && partes[1] == "run" && partes[2] == "media")
        return fs::path("/run/media") / partes[3] / partes[4];
    if (partes.size() >= 3 && partes[1] == "mnt") return fs::path("/mnt") / partes[2];
    return {};
}

fs::path absoluta(const fs::path& ruta) {
    std::error_code ec;
    fs::path a = fs::absolute(ruta, ec);
    if (ec) a = ruta;
    // Works on text alone: ".." removes the name before it even if that name is a link. /a/b/../c/
    // becomes /a/c/, and the loop below drops the final slash but leaves a lone "/" whole.
    a = a.lexically_normal();
    std::string s = a.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// Adds the path to a read error while keeping its code. No return is needed after the catch
// because fallar never returns.
std::string leer_bytes(const fs::path& ruta) {
    try {
        return plataforma::leer_bytes(ruta);
    } catch (const std::system_error& e) {
        fallar(e.code().value(), "leer", ruta);
    }
}

}  // namespace vion::proyecto::detail
