// The reactions of many clips, kept per project in CACHE_FILE and measured again only when a file changes.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>

#include "analysis/cheerdetect/interno.h"
#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/pool.h"

namespace vion::cheerdetect {

namespace fs = std::filesystem;

std::string _stamp(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), p.string());
    const auto mtime = static_cast<std::int64_t>(std::nearbyint(rushscan::segundos_de(st.st_mtim)));
    return std::to_string(mtime) + "|" + std::to_string(static_cast<std::int64_t>(st.st_size));
}

namespace {

// The cached entries of a previous call, or an empty map (another version, or a file that does not read).
Valor cargar(const fs::path& archivo) {
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return Valor::mapa();
    try {
        const Valor datos = herramientas::json_leer(plataforma::leer_texto(archivo));
        if (!datos.es_mapa()) throw std::runtime_error("el caché no es un objeto JSON");
        if (!(datos.obtener("version") == Valor(config::AUDIO.version))) return Valor::mapa();
        const Valor files = datos.obtener("files", Valor::mapa());
        // A hand-edited `files` that is not a map reads like a file that does not parse.
        if (!files.es_mapa()) throw std::runtime_error("\"files\" no es un objeto");
        return files;
    } catch (const std::exception& e) {
        depurar(std::string("cheerdetect: ") + e.what());
        return Valor::mapa();
    }
}

}  // namespace

Valor ensure_cheerdetect(const std::vector<std::string>& video_paths, const fs::path& output_dir, bool force,
                         int max_workers, const std::function<void(int, int, const std::string&)>& progress,
                         const std::function<void(const std::vector<std::string>&)>& a_medir) {
    const fs::path archivo = output_dir / CACHE_FILE;
    Valor cache = force ? Valor::mapa() : cargar(archivo);

    std::vector<std::string> trabajo;
    for (const std::string& p : video_paths) {
        const Valor* entrada = cache.buscar(p);
        if (entrada && entrada->verdad()) {
            try {
                if (Valor(_stamp(p)) == entrada->obtener("stamp")) continue;
            } catch (const std::system_error&) {
                // Gone or out of reach (a disk not plugged in): its cached reactions still answer.
                continue;
            }
        }
        trabajo.push_back(p);
    }

    if (a_medir) a_medir(trabajo);
    if (!trabajo.empty()) {
        std::vector<Valor> resultados(trabajo.size());
        int hechos = 0;
        const int total = static_cast<int>(trabajo.size());
        pool::Opciones opciones;
        opciones.trabajadores = std::max(1, max_workers);
        pool::por_llegada(
            trabajo.size(),
            [&](std::size_t i) {
                // The read pass heard the file already: its measures stand for a decode while it is unchanged.
                if (auto e = _tomar_escucha(trabajo[i]); e && e->stamp == _stamp(trabajo[i]))
                    resultados[i] = _reacciones_de(e->rasgos, e->muestras);
                else
                    resultados[i] = extract_reactions(trabajo[i]);
            },
            [&](std::size_t i, std::exception_ptr fallo) {
                const std::string& p = trabajo[i];
                try {
                    const std::string sello = _stamp(p);
                    if (fallo) std::rethrow_exception(fallo);
                    cache.poner(p, Valor::mapa({{"stamp", sello}, {"events", resultados[i]}}));
                } catch (const std::exception& e) {
                    depurar(std::string("cheerdetect: ") + e.what());
                    // Cached empty, so that a file that cannot be measured is not decoded again until it changes.
                    // A stamp that fails again ends the call, unless the file alone left a folder that is still
                    // there (moved or renamed during the run): the analysis leaves that one out and goes on.
                    std::error_code ec;
                    const fs::path f(p);
                    if (!fs::exists(fs::symlink_status(f, ec)) && fs::is_directory(f.parent_path(), ec))
                        cache.borrar(p);
                    else
                        cache.poner(p, Valor::mapa({{"stamp", _stamp(p)}, {"events", Valor::lista()}}));
                }
                ++hechos;
                if (progress) progress(hechos, total, p);
            },
            opciones);

        // Through the atomic writer: the speech rows may read this file while an analysis writes it.
        try {
            herramientas::OpcionesJson como;
            como.indent = 2;
            como.ensure_ascii = true;
            herramientas::escribir_json(
                archivo, Valor::mapa({{"version", config::AUDIO.version}, {"files", cache}}), como);
        } catch (const std::exception& e) {
            depurar(std::string("cheerdetect: ") + e.what());
        }
    }

    Valor respuesta = Valor::mapa();
    for (const std::string& p : video_paths) {
        const Valor* entrada = cache.buscar(p);
        Valor eventos = entrada && entrada->es_mapa() ? entrada->obtener("events") : Valor();
        respuesta.poner(p, eventos.es_lista() ? eventos : Valor::lista());
    }
    return respuesta;
}

}  // namespace vion::cheerdetect
