// The user's manual split: each camera, in recording order, cut at one named file into sessions 0 and 1.
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <system_error>

#include "analysis/datesplit/interno.h"
#include "core/plataforma.h"

namespace vion::datesplit {
namespace {

namespace fs = std::filesystem;

// The file is the user's explicit override: a fault in it stops the assignment rather than quietly restoring
// the sessions it overruled.
Valor leer_division(const fs::path& archivo) {
    const std::string donde = std::string(ARCHIVO_DIVISION) + " (" + archivo.string() + ")";
    std::string texto;
    try {
        texto = plataforma::leer_texto(archivo);
    } catch (const std::system_error&) {
        throw;  // names the path already; a missing access right stays recognisable as one
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(donde + " cannot be read: " + e.what());
    }
    try {
        return herramientas::json_leer(texto);
    } catch (const herramientas::ErrorJson& e) {
        // The reader's own text, without the byte offset that the new error puts back.
        std::string que = e.what();
        if (const auto k = que.rfind(" (byte "); k != std::string::npos) que.resize(k);
        throw herramientas::ErrorJson(donde + ": " + que, e.posicion());
    }
}

}  // namespace

Valor _apply_override(const Valor& video_clips, const fs::path& override_file) {
    const std::string donde = std::string(ARCHIVO_DIVISION) + " (" + override_file.string() + ")";
    const Valor split = leer_division(override_file);
    if (!split.es_mapa())
        throw std::invalid_argument(donde + ": the top level is " + split.nombre_tipo() +
                                    ", not an object of cameras");

    // (camera id, boundary file name) in file order; an empty or false value is no boundary.
    std::vector<std::pair<std::string, Valor>> bounds;
    for (const auto& [cam, rec] : split.entradas()) {
        if (!rec.es_mapa())
            throw std::invalid_argument(donde + ": the value of camera \"" + cam + "\" is " + rec.nombre_tipo() +
                                        ", not an object");
        const Valor b = rec.obtener("session_boundary_at_file");
        if (b.verdad()) bounds.emplace_back(cam, b);
    }
    auto boundary_de = [&](const std::string& cam) -> const Valor* {
        for (const auto& [c, b] : bounds)
            if (c == cam) return &b;
        return nullptr;
    };

    // Per camera (by its id text): its clips in recording order and the boundary's position among them.
    struct Orden {
        std::vector<std::string> paths;
        std::optional<std::size_t> boundary;
    };
    std::deque<std::pair<std::string, Orden>> ordenes;
    auto orden_de = [&](const std::string& cam, const Valor& boundary) -> const Orden& {
        for (const auto& [c, o] : ordenes)
            if (c == cam) return o;
        Clips clips;
        for (const auto& [path, entrada] : video_clips.entradas())
            if (entrada.obtener("camera_id") == Valor(cam)) clips.emplace_back(path, entrada);
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip& a, const Clip& b) { return inicio_de(a.second) < inicio_de(b.second); });
        Orden o;
        for (const auto& [path, e] : clips) {
            // Only a text can name a file; the first match in recording order is the boundary.
            if (!o.boundary && boundary.es_texto() && nombre_de(path) == boundary.como_texto())
                o.boundary = o.paths.size();
            o.paths.push_back(path);
        }
        ordenes.emplace_back(cam, std::move(o));
        return ordenes.back().second;
    };

    Valor result = Valor::mapa();
    for (const auto& [path, entrada] : video_clips.entradas()) {
        const Valor cam = entrada.obtener("camera_id", "cam_0");
        std::int64_t session = 0;
        const Valor* b = cam.es_texto() ? boundary_de(cam.como_texto()) : nullptr;
        if (b) {
            const Orden& o = orden_de(cam.como_texto(), *b);
            // An entry without `camera_id` looks up cam_0's boundary but is not among cam_0's clips: it stays 0.
            const auto own = std::find(o.paths.begin(), o.paths.end(), path);
            if (o.boundary && own != o.paths.end() && static_cast<std::size_t>(own - o.paths.begin()) >= *o.boundary)
                session = 1;
        }
        result.poner(path, Valor::mapa({{"session_index", session},
                                        {"confidence", 1.0},
                                        {"signals", Valor::lista({"manual_override"})},
                                        {"uncertain", false}}));
    }
    return result;
}

}  // namespace vion::datesplit
