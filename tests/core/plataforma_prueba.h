// Small helpers shared by the plataforma tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vion::prueba {

// A fresh folder in the system's temporary folder (the suite's own, under the build tree), removed with everything
// in it.
struct CarpetaTemporal {
    std::filesystem::path ruta;
    CarpetaTemporal() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "plataforma_prueba_XXXXXX").string();
        ruta = ::mkdtemp(plantilla.data());
    }
    ~CarpetaTemporal() { std::filesystem::remove_all(ruta); }
};

// The errno of the std::system_error that `f` throws; 0 when it returns.
inline int errno_de(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

// Runs `f` in a forked child (process state changes stay there); 0 when it returned true.
inline int en_hijo(const std::function<bool()>& f) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(f() ? 0 : 1);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

}  // namespace vion::prueba
