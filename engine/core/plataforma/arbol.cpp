// Removing a tree without following links and past errors.
#include "core/plataforma.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vion::plataforma {

std::vector<std::string> nombres_en(int dirfd) {
    std::vector<std::string> out;
    int copia = ::dup(dirfd);
    if (copia < 0) return out;
    DIR* d = ::fdopendir(copia);
    if (!d) {
        ::close(copia);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

namespace {

// Everything inside an open folder, each entry looked at through the folder's descriptor so that a link swapped
// in meanwhile is removed as a link.
void vaciar(int dirfd) noexcept {
    std::vector<std::string> nombres;
    try {
        nombres = nombres_en(dirfd);
    } catch (...) {
        return;
    }
    for (const auto& n : nombres) {
        struct stat st{};
        if (::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                vaciar(sub);
                ::close(sub);
            }
            ::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirfd, n.c_str(), 0);
        }
    }
}

}  // namespace

bool borrar_arbol_en(int dirfd, const std::string& nombre) noexcept {
    struct stat st{};
    if (::fstatat(dirfd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirfd, nombre.c_str(), 0) == 0 || errno == ENOENT;
    int fd = ::openat(dirfd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        vaciar(fd);
        ::close(fd);
    }
    return ::unlinkat(dirfd, nombre.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool borrar_arbol(const std::filesystem::path& ruta) noexcept {
    try {
        std::filesystem::path p = ruta;
        if (p.filename().empty()) p = p.parent_path();
        const std::string nombre = p.filename().string();
        if (nombre.empty() || nombre == "." || nombre == "..") return false;
        const std::filesystem::path padre = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
        const int dirfd = abrir_carpeta(padre);
        if (dirfd < 0) return errno == ENOENT;
        const bool r = borrar_arbol_en(dirfd, nombre);
        ::close(dirfd);
        return r;
    } catch (...) {
        return false;  // a link on the way: nothing of what it points at is touched
    }
}

}  // namespace vion::plataforma
