// Paths as the user types them and as records hold them: every reader works from wherever it is run, so what a
// record stores is absolute.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::proyecto {

namespace {

std::vector<std::string> piezas(std::string_view ruta) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= ruta.size()) {
        std::size_t j = ruta.find('/', i);
        if (j == std::string_view::npos) j = ruta.size();
        const std::string_view p = ruta.substr(i, j - i);
        if (!p.empty() && p != ".") r.emplace_back(p);
        i = j + 1;
    }
    return r;
}

// The working folder as the user's shell spells it (PWD, through the links the user went by) while it still names
// the folder this process works in; else the system's spelling.
std::string trabajo_actual() {
    if (const char* pwd = std::getenv("PWD"); pwd && pwd[0] == '/') {
        struct stat a {}, b {};
        if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return pwd;
    }
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return buf.c_str();
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string absoluta(std::string_view ruta) {
    if (ruta.empty() || ruta.front() == '/') return std::string(ruta);
    const std::string aqui = trabajo_actual();
    // A working folder that is gone leaves nothing to join with: the path stays as typed and fails where it is used.
    if (aqui.empty()) return std::string(ruta);
    std::string r = (std::filesystem::path(aqui) / std::string(ruta)).lexically_normal().string();
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

std::optional<std::string> guardada_en(std::string_view guardada, const Ruta& dir) {
    if (guardada.empty()) return std::nullopt;
    if (guardada.front() == '/') return std::string(guardada);
    std::vector<std::string> g = piezas(guardada);
    // The spelling of a run from a folder beside or below the project's ("../p/boda"): what names the project
    // starts after the climbs.
    std::size_t desde = 0;
    while (desde < g.size() && g[desde] == "..") ++desde;
    const std::vector<std::string> d = piezas(dir.string());
    const std::string base = plataforma::texto_de_ruta(dir.string());
    for (std::size_t k = std::min(d.size(), g.size() - desde - (g.size() > desde ? 1 : 0)); k >= 1; --k) {
        bool igual = true;
        for (std::size_t i = 0; i < k && igual; ++i) igual = d[d.size() - k + i] == g[desde + i];
        if (!igual) continue;
        std::string r = base;
        for (std::size_t i = desde + k; i < g.size(); ++i) r += "/" + g[i];
        return r;
    }
    // A run from inside the project ("--proyecto .") stored the rest alone.
    if (desde == 0 && !g.empty()) {
        std::string r = base;
        for (const std::string& p : g) r += "/" + p;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(r, ec))) return r;
    }
    return std::nullopt;
}

}  // namespace vion::proyecto
