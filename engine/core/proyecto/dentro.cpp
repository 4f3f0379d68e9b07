// What the program writes inside its own folders of a project, by name. A user keeps files there too (a Premiere
// project saved among the viewer copies, notes beside the run logs): cancelling and freeing space delete only the
// program's, and say which of the user's they left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <regex>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

// Whole-name patterns of the files each program folder holds (earlier versions' names included), and of the
// folders the program makes below it.
struct Reglas {
    std::vector<std::regex> archivos, carpetas;
};

const std::map<std::string, Reglas, std::less<>>& reglas() {
    static const std::map<std::string, Reglas, std::less<>> r = [] {
        auto re = [](std::initializer_list<const char*> l) {
            std::vector<std::regex> v;
            for (const char* p : l) v.emplace_back(p);
            return v;
        };
        std::map<std::string, Reglas, std::less<>> m;
        m["registros"] = {re({R"(\d{8}-\d{6}-[A-Za-z0-9_-]+\.(log|tiempos\.json))"}), {}};
        m["proxies"] = {re({R"([0-9a-f]{16}\.mp4)"}), {}};
        m["ondas"] = {re({R"(ondas-\d+\.u8)"}), {}};
        m["voicestand"] = {re({R"(.+-[0-9a-f]{8}\.mp4)"}), {}};
        m["speech_audio"] = {re({R"(.+-[0-9a-f]{8}\.wav)"}), {}};
        m["speech_thumbs"] = {re({R"(.+-[0-9a-f]{8}\.jpg)"}), {}};
        m["reacciones_audio"] = {re({R"(.+\.wav)"}), {}};
        m["curvas"] = {re({R"(.+\.npz)"}), {}};
        m["music_candidates"] = {re({R"([A-Za-z0-9_-]+\.m4a)", R"(\..+\.\d+-\d+\.tmp\.[A-Za-z0-9]+)"}), {}};
        m["miniaturas"] = {re({R"(hoja-\d+\.mjpeg)", R"(hoja\.json)", R"(hoja\.lock)", R"(\.sin_migrar)", R"(\.completas)",
                               R"([0-9a-f]{16}-360\.jpg)"}),
                           re({"cuadros"})};
        m["miniaturas/cuadros"] = {{}, re({R"([0-9a-f]{16}-\d+)"})};
        return m;
    }();
    return r;
}

bool alguno(const std::vector<std::regex>& l, const std::string& n) {
    return std::any_of(l.begin(), l.end(), [&](const std::regex& r) { return std::regex_match(n, r); });
}

// The name a program file has when `n` is one of its companions or copies: a "._" companion, a partial (".parcial",
// sealed or not), a writer's temporary, the copy kept aside of an unreadable one (NAME.ilegible-<epoch>). `n` itself
// otherwise.
std::string sin_envoltura(std::string n) {
    if (n.starts_with("._") && n.size() > 2) n.erase(0, 2);
    static const std::regex parcial(R"((\.\d+-\d+)?\.parcial)"), apartado(R"(\.ilegible-\d+$)");
    if (n.find(".parcial") != std::string::npos) n = std::regex_replace(n, parcial, "");
    if (auto d = herramientas::destino_de_temporal(n)) n = *d;
    if (n.find(".ilegible-") != std::string::npos) n = std::regex_replace(n, apartado, "");
    return n;
}

// A strip folder's own files: the strips and the temporaries of strips being written.
bool de_tira(const std::string& n) {
    static const std::regex tramo(R"(tramo-\d+\.mjpeg|\.t\d+-\d+\.mjpeg)");
    return std::regex_match(n, tramo);
}

// Deletes below the open folder `fd` (the project's `rel`) what the program wrote there, appending the user's
// entries left to `quedan`; whether the folder is now empty. Nothing is followed: a link is an entry like any other
// (removed, when it carries a program name, as a link), and only the program's own subfolders are entered.
bool vaciar(int fd, const std::string& rel, const std::set<std::string>& nombrados, bool borrar,
            std::vector<std::string>& quedan) {
    bool vacia = true;
    std::vector<std::string> nombres = plataforma::nombres_en(fd);
    std::sort(nombres.begin(), nombres.end());
    for (const std::string& n : nombres) {
        struct stat st{};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        const bool carpeta = S_ISDIR(st.st_mode);
        const std::string sub = rel + "/" + n;
        if (!_escrito_en(rel, n, carpeta, nombrados)) {
            quedan.push_back(sub);
            vacia = false;
            continue;
        }
        if (carpeta) {
            const int h = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (h < 0) {
                vacia = false;
                continue;
            }
            const bool v = vaciar(h, sub, nombrados, borrar, quedan);
            ::close(h);
            if (!borrar || !v || ::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0) vacia = false;
        } else if (!borrar || (::unlinkat(fd, n.c_str(), 0) != 0 && errno != ENOENT)) {
            vacia = false;
        }
    }
    return vacia;
}

// The program folder `rel` of the project, opened from the project folder without following a link; -1 when it
// is not there as a folder.
int abrir_de_proyecto(const Ruta& dir, const std::string& rel) {
    int fd = ::open(fs::path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& c : fs::path(rel)) {
        if (fd < 0) return -1;
        const int sig = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = sig;
    }
    return fd;
}

}  // namespace

bool _escrito_en(std::string_view carpeta, std::string_view nombre, bool es_carpeta,
                 const std::set<std::string>& nombrados) {
    const std::string n(nombre);
    if (n.empty() || n == "." || n == "..") return false;
    const std::string c(carpeta);
    if (nombrados.count(c + "/" + n)) return true;
    if (c == "vista" || c == ".vista") return !es_carpeta && es_vista_del_motor(n);
    // Inside a strip folder of the scrub strips: its strips alone.
    if (const auto barra = c.rfind('/'); barra != std::string::npos && c.substr(0, barra) == "miniaturas/cuadros")
        return !es_carpeta && _escrito_en("miniaturas/cuadros", c.substr(barra + 1), true) && de_tira(n);
    const auto it = reglas().find(c);
    if (it == reglas().end()) return false;
    if (es_carpeta) return alguno(it->second.carpetas, n);
    return alguno(it->second.archivos, sin_envoltura(n));
}

std::set<std::string> _nombrados(const Ruta& dir) {
    std::set<std::string> r;
    try {
        const auto& vc = vecinos();
        const Valor catalogo = vc.medios_leer ? vc.medios_leer(dir) : Valor::mapa();
        for (const auto& [k, e] : catalogo.entradas())
            for (const char* campo : {"proxy", "onda"}) {
                const Valor v = e.obtener(campo);
                if (!v.es_texto()) continue;
                const fs::path p = fs::path(v.como_texto().substr(0, v.como_texto().find('#'))).lexically_normal();
                const std::string padre = p.parent_path().generic_string();
                if ((padre == "proxies" || padre == "ondas") && p.has_filename()) r.insert(p.generic_string());
            }
    } catch (const std::exception&) {
        // A catalogue that cannot be read names nothing: its loose files are judged by their names alone.
    }
    return r;
}

bool _vaciar_carpeta(const Ruta& dir, const std::string& rel, const std::set<std::string>& nombrados,
                     std::vector<std::string>& quedan) {
    const int fd = abrir_de_proyecto(dir, rel);
    if (fd < 0) return false;
    const bool vacia = vaciar(fd, rel, nombrados, true, quedan);
    ::close(fd);
    if (!vacia) return false;
    const fs::path r(rel);
    const int padre = abrir_de_proyecto(dir, r.parent_path().string());
    if (padre < 0) return false;
    const bool hecho = ::unlinkat(padre, r.filename().c_str(), AT_REMOVEDIR) == 0;
    ::close(padre);
    return hecho;
}

std::vector<std::string> _ajenos_en(const Ruta& dir, const std::string& rel) {
    std::vector<std::string> quedan;
    const int fd = abrir_de_proyecto(dir, rel);
    if (fd < 0) return quedan;
    vaciar(fd, rel, {}, false, quedan);
    ::close(fd);
    return quedan;
}

}  // namespace vion::proyecto
