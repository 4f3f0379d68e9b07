// The forced check of an unchanged downloaded base of 5,000 files (the seal read, the listing walked, nothing
// hashed) against a bare walk of the same listing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/base.h"
#include "comun.h"

namespace {

namespace fs = std::filesystem;

std::size_t caminar(const fs::path& p) {
    std::size_t n = 0;
    DIR* d = ::opendir(p.c_str());
    if (d == nullptr) return 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string nombre = e->d_name;
        if (nombre == "." || nombre == "..") continue;
        struct stat st {};
        ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
        if (S_ISDIR(st.st_mode)) {
            n += caminar(p / nombre);
        } else {
            ++n;
        }
    }
    ::closedir(d);
    return n;
}

}  // namespace

int main() {
    const fs::path datos = fs::temp_directory_path() / ("corvelle-banco-base-" + std::to_string(::getpid()));
    const fs::path b = datos / "base" / corvelle::base::ETIQUETA;
    for (int i = 0; i < 5000; ++i) {
        const fs::path f = b / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".bin");
        fs::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << std::string(4096, static_cast<char>(i));
    }
    fs::create_directories(b / "bin");
    std::ofstream(b / "bin/vion") << "#!/bin/sh\n";
    corvelle::base::Lugares l;
    l.datos_locales = datos;
    l.ajustes.digesto = corvelle::base::sello_base(b);
    std::ofstream(b / "listo") << corvelle::base::ETIQUETA;
    (void)corvelle::base::comprobar_base(l, true);  // writes the seal
    const int vueltas = 20;
    const double comprobar = vion::banco::segundos([&] {
        for (int i = 0; i < vueltas; ++i)
            if (corvelle::base::comprobar_base(l, true)) std::printf("check failed\n");
    });
    std::size_t n = 0;
    const double desnudo = vion::banco::segundos([&] {
        for (int i = 0; i < vueltas; ++i) n = caminar(b);
    });
    fs::remove_all(datos);
    std::printf("forced check of an unchanged base of %zu files: %.2f ms, bare walk %.2f ms, ratio %.2f\n", n,
                comprobar / vueltas * 1e3, desnudo / vueltas * 1e3, comprobar / desnudo);
    return 0;
}
