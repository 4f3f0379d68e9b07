// Finding the editor project the user saved beside the footage.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <tuple>

#include "core/plataforma.h"
#include "plan/likejournal.h"
#include "plan/likejournal/interno.h"

namespace vion::likejournal {

namespace fs = std::filesystem;

namespace {

// A path as the reader's pathlib gives it: absolute, without empty or "." components (".." is kept: it may
// cross a link).
fs::path normal(const fs::path& p) {
    const fs::path a = p.is_absolute() ? p : fs::absolute(p);
    fs::path out = a.root_path();
    for (const auto& c : a.relative_path()) {
        const std::string s = c.native();
        if (s.empty() || s == ".") continue;
        out /= c;
    }
    return out;
}

fs::path padre(const fs::path& p) {
    const fs::path q = p.parent_path();
    return q.empty() ? p : q;
}

// The epoch seconds of a modification time, as the reader's stat gives them.
double segundos(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

bool termina_en(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

struct Candidato {
    fs::path ruta;
    double mtime;
};

// One bounded walk over both roots: level by level, names sorted, links to folders not followed, what cannot
// be listed or examined skipped.
class Recorrido {
public:
    Recorrido(double despues, const LimitesBusqueda& l) : despues_(despues), limites_(l) {}

    void raiz(const fs::path& r, const fs::path& saltar) {
        std::vector<fs::path> nivel{r};
        for (int prof = 0; !nivel.empty() && !cortado_; ++prof) {
            std::vector<fs::path> siguiente;
            for (const fs::path& carpeta : nivel) {
                listar(carpeta, prof < limites_.niveles, saltar, siguiente);
                if (cortado_) break;
            }
            nivel = std::move(siguiente);
        }
    }

    bool cortado() const { return cortado_; }
    std::vector<Candidato>& candidatos() { return candidatos_; }

private:
    void listar(const fs::path& carpeta, bool bajar, const fs::path& saltar, std::vector<fs::path>& siguiente) {
        DIR* d = ::opendir(carpeta.c_str());
        if (!d) return;
        struct Entrada {
            std::string nombre;
            unsigned char tipo;
        };
        std::vector<Entrada> entradas;
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (++leidas_ > limites_.entradas) {
                cortado_ = true;
                break;
            }
            entradas.push_back({e->d_name, e->d_type});
        }
        ::closedir(d);
        std::sort(entradas.begin(), entradas.end(),
                  [](const Entrada& a, const Entrada& b) { return a.nombre < b.nombre; });
        for (const Entrada& e : entradas) {
            const fs::path ruta = carpeta / e.nombre;
            unsigned char tipo = e.tipo;
            if (tipo == DT_UNKNOWN) {
                struct stat st;
                if (::lstat(ruta.c_str(), &st) != 0) continue;
                tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (tipo == DT_DIR) {
                if (bajar && ruta != saltar) siguiente.push_back(ruta);
                continue;
            }
            if (!termina_en(e.nombre, ".prproj") || e.nombre.starts_with("._")) continue;
            // A link to a file is followed: the file is the candidate; a dangling one is skipped.
            struct stat st;
            if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const double t = segundos(st);
            if (!(t > despues_)) continue;
            if (!vistos_.emplace(st.st_dev, st.st_ino).second) continue;
            candidatos_.push_back({ruta, t});
        }
    }

    double despues_;
    LimitesBusqueda limites_;
    std::size_t leidas_ = 0;
    bool cortado_ = false;
    std::set<std::pair<dev_t, ino_t>> vistos_;
    std::vector<Candidato> candidatos_;
};

}  // namespace

namespace detail {

bool contiene(const fs::path& archivo, std::string_view aguja, std::size_t tope) {
    bool hallado = aguja.empty();
    if (hallado) return true;
    std::string cola;  // the last bytes of the previous chunk, shorter than the needle
    inflar(archivo, tope, [&](std::string_view t) {
        if (!cola.empty()) {
            std::string borde = cola;
            borde.append(t.substr(0, std::min(t.size(), aguja.size() - 1)));
            if (borde.find(aguja) != std::string::npos) {
                hallado = true;
                return false;
            }
        }
        if (t.find(aguja) != std::string_view::npos) {
            hallado = true;
            return false;
        }
        const std::size_t guardar = aguja.size() - 1;
        if (t.size() >= guardar) {
            cola.assign(t.substr(t.size() - guardar));
        } else {
            cola.append(t);
            if (cola.size() > guardar) cola.erase(0, cola.size() - guardar);
        }
        return true;
    });
    return hallado;
}

}  // namespace detail

std::optional<fs::path> find_project(const fs::path& data_folder, double despues, const LimitesBusqueda& limites) {
    const fs::path carpeta = normal(data_folder);
    const fs::path r1 = padre(carpeta);
    const fs::path r2 = padre(r1);
    // The text is searched decoded with replacement, which never holds a byte of an invalid sequence: a folder
    // name that is not UTF-8 is found in no project.
    const std::string nombre = r1.filename().native();
    if (!plataforma::es_utf8(nombre)) return std::nullopt;

    Recorrido rec(despues, limites);
    rec.raiz(r1, fs::path());
    // What lies under the first root was walked already, at every level the second one would reach.
    if (r2 != r1) rec.raiz(r2, r1);
    auto& cand = rec.candidatos();
    if (rec.cortado())
        std::cout << "  [Vazor] búsqueda del proyecto de Premiere cortada tras " << limites.entradas
                  << " entradas bajo " << r2.string() << ": se elige entre los " << cand.size() << " hallados"
                  << std::endl;
    std::stable_sort(cand.begin(), cand.end(),
                     [](const Candidato& a, const Candidato& b) { return a.mtime > b.mtime; });
    if (cand.size() > CANDIDATOS) cand.resize(CANDIDATOS);
    for (const Candidato& c : cand) {
        try {
            if (detail::contiene(c.ruta, nombre, limites.tope)) return c.ruta;
        } catch (const std::exception&) {
            // Unreadable, not gzip, cut short or too large: the next one.
        }
    }
    return std::nullopt;
}

}  // namespace vion::likejournal
