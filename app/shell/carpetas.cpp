// The application's folders and the system's error texts.
#include "app/shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "core/plataforma.h"

namespace corvelle::shell {

namespace fs = std::filesystem;

namespace {

// An XDG folder variable when it holds an absolute path, else the default under the home folder.
fs::path xdg(const char* variable, const char* defecto) {
    const char* v = std::getenv(variable);
    if (v != nullptr && v[0] == '/') return fs::path(v);
    return vion::plataforma::carpeta_personal() / defecto;
}

}  // namespace

Carpetas carpetas_de_app() {
    Carpetas c;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) c.recursos = exe.parent_path();
    c.datos_locales = xdg("XDG_DATA_HOME", ".local/share") / IDENTIFICADOR;
    c.datos_itinerantes = xdg("XDG_CONFIG_HOME", ".config") / IDENTIFICADOR;
    return c;
}

std::string texto_sistema(int codigo) {
    char buf[256];
    // The GNU strerror_r answers the text, which may not be the buffer.
    const char* t = ::strerror_r(codigo, buf, sizeof buf);
    return std::string(t) + " (os error " + std::to_string(codigo) + ")";
}

bool nombre_de_evento_valido(std::string_view nombre) {
    if (nombre.empty()) return false;
    for (char c : nombre) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace corvelle::shell
