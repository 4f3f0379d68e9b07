// Resolve on this machine: where it is installed, whether it runs, starting it, and the request folders.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/plataforma.h"
#include "export/lumaport.h"

namespace vion::lumaport {

namespace fs = std::filesystem;

namespace {

// Finds Resolve's folders and application, tells whether it is running, starts it, and prunes old
// request folders. Environment variables take precedence over the built-in locations and the
// process list, and they are read anew on each call. podar relies on es_pedido to leave other
// folders alone.
std::optional<std::string> variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// Looks at the entry itself without following a symbolic link; an error counts as absent.
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

}  // namespace

fs::path carpeta() {
    if (auto v = variable("VION_RESOLVE_DIR"); v && !v->empty()) return *v;
    return plataforma::carpeta_datos() / "Corvelle" / "resolve";
}

fs::path soporte() {
    if (auto v = variable("VION_RESOLVE_SOPORTE"); v && !v->empty()) return *v;
    return plataforma::carpeta_personal() / ".local" / "share" / "DaVinciResolve";
}

std::optional<fs::path> app() {
    // Once the variable is set, it decides alone: an empty value or a path that does not exist
    // means no application, and APPS is not searched.
    if (auto v = variable("VION_RESOLVE_APP")) {
        if (!v->empty() && existe(*v)) return fs::path(*v);
        return std::nullopt;
    }
    for (std::string_view a : APPS)
        if (existe(fs::path(a))) return fs::path(a);
    return std::nullopt;
}

bool abierto() {
    // Any value other than "1", even an empty one, reports Resolve as closed without looking at
    // the processes.
    if (auto v = variable("VION_RESOLVE_ABIERTO")) return *v == "1";
    for (const auto& p : plataforma::procesos_y_padres())
        if (p.nombre == "resolve") return true;
    return false;
}

void abrir_app(const fs::path& a) { plataforma::iniciar_suelto({a.string()}); }

bool es_pedido(std::string_view nombre) {
    return nombre.size() == 32 && std::all_of(nombre.begin(), nombre.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void podar(const fs::path& base, const std::string& actual) {
    struct Viejo {
        struct timespec t;
        std::string nombre;
    };
    std::vector<Viejo> otros;
    // A missing base is the caller's error; only real folders named like a request take part.
    for (const fs::directory_entry& e : fs::directory_iterator(base)) {
        const std::string nombre = e.path().filename().string();
        if (nombre == actual || !es_pedido(nombre)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is skipped even when its
        // name fits.
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        otros.push_back({st.st_mtim, nombre});
    }
    std::sort(otros.begin(), otros.end(), [](const Viejo& a, const Viejo& b) {
        if (a.t.tv_sec != b.t.tv_sec) return a.t.tv_sec < b.t.tv_sec;
        if (a.t.tv_nsec != b.t.tv_nsec) return a.t.tv_nsec < b.t.tv_nsec;
        return a.nombre < b.nombre;
    });
    // The extra one leaves room for actual, which is not in otros. If GUARDADOS were 5 and there
    // were 7 others, 7 - 5 + 1 = 3 of the oldest would go, leaving 4 plus the current one. A
    // result of zero or less removes nothing.
    const std::ptrdiff_t quitar = static_cast<std::ptrdiff_t>(otros.size()) - GUARDADOS + 1;
    for (std::ptrdiff_t i = 0; i < quitar; ++i) plataforma::borrar_arbol(base / otros[static_cast<std::size_t>(i)].nombre);
}

}  // namespace vion::lumaport
