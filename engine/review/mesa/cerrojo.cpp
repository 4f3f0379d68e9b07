// The publication's lock, its revision, the build stamp and the controls a table shows.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "analysis/trimming.h"
#include "core/ajustes.h"
#include "review/mesa/interno.h"

namespace vion::mesa {

namespace {

std::function<plataforma::Bloqueo(const fs::path&)>& bloqueo() {
    static std::function<plataforma::Bloqueo(const fs::path&)> f;
    return f;
}

plataforma::Bloqueo tomar_archivo(const fs::path& ruta) {
    try {
        return bloqueo() ? bloqueo()(ruta) : plataforma::bloquear_archivo(ruta, true);
    } catch (const std::system_error& e) {
        // A disk without file locks: the process lock alone guards the publication. Failing to open the lock
        // file (a folder gone or read-only) is no such case and propagates.
        const int c = e.code().value();
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            if (c == ENOLCK || c == ENOTSUP || c == EOPNOTSUPP || c == ENOSYS) return {};
        throw;
    }
}

// The last table this process published: its file as written and its revision. A big event's table is tens of
// megabytes, published every few seconds through its analysis: the next revision is known without reading it all.
struct Publicada {
    std::mutex m;
    fs::path ruta;
    struct stat st {};
    std::int64_t rev = 0;
};

Publicada& publicada() {
    static Publicada p;
    return p;
}

bool igual(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

void _publicada(const fs::path& carpeta, std::int64_t rev) {
    struct stat st {};
    const fs::path ruta = carpeta / ARCHIVO;
    auto& p = publicada();
    std::lock_guard g(p.m);
    p.ruta.clear();
    if (rev <= 0 || ::stat(ruta.c_str(), &st) != 0) return;
    p.ruta = ruta;
    p.st = st;
    p.rev = rev;
}

std::mutex& _publicando() {
    static std::mutex m;
    return m;
}

void _poner_bloqueo(std::function<plataforma::Bloqueo(const fs::path&)> f) { bloqueo() = std::move(f); }

Cerrojo::Cerrojo(const fs::path& d) : proceso_(_publicando()), archivo_(tomar_archivo(d / CERROJO)) {}

Valor _json(const fs::path& f, const Valor& defecto) { return herramientas::leer_json_o(f, defecto); }

std::int64_t _rev_siguiente(const fs::path& carpeta) {
    const fs::path ruta = carpeta / ARCHIVO;
    {
        // The file this process wrote, untouched since (same inode, size and time): its revision is known.
        struct stat st {};
        auto& p = publicada();
        std::lock_guard g(p.m);
        if (!p.ruta.empty() && p.ruta == ruta && ::stat(ruta.c_str(), &st) == 0 && igual(st, p.st)) return p.rev + 1;
    }
    std::error_code ec;
    if (!fs::exists(ruta, ec) && !ec) return 1;
    const Valor m = _json(ruta);
    if (m.es_mapa()) {
        const Valor rev = m.obtener("rev");
        if (rev.es_entero() && rev.como_entero() > 0) return rev.como_entero() + 1;
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Valor _sello(const fs::path& d) {
    struct stat st {};
    if (::stat((d / "edit_plan.json").c_str(), &st) != 0) return Valor();
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return Valor::lista({ns, static_cast<std::int64_t>(st.st_size)});
}

double _dur_min() { return trimming::DEFAULT_SKILL()["min_clip_duration"].como_real(); }

Valor _controles_del_armado(const fs::path& d, const Valor& plan, const Valor& sello) {
    if (const Valor* c = plan.buscar("controles")) {
        try {
            return ajustes::validar(*c);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
    if (sello.verdad()) {
        const Valor t = _json(d / ARCHIVO);
        if (t.es_mapa() && t.obtener("armado_de") == sello) {
            try {
                return ajustes::validar(t.obtener("ajustes"));
            } catch (const std::invalid_argument&) {
            } catch (const std::out_of_range&) {
            }
        }
    }
    return ajustes::leer(d)["controles"];
}

}  // namespace vion::mesa
