// Completing the curves of projects analysed before the current curve version.
#include <set>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"

namespace vion::curvas {

bool _sin_personas(const CurvaO& c) {
    if (!c) return false;
    try {
        return c->version() >= 2 && !c->tiene("pers_t");
    } catch (const std::exception&) {
        return false;
    }
}

std::pair<std::vector<std::string>, std::vector<std::string>> _pendientes_v2(const std::string& data_folder,
                                                                             const std::vector<std::string>& videos,
                                                                             double paso, bool personas) {
    std::vector<std::string> remedir, solas;
    std::set<std::string> vistos;
    for (const auto& v : videos) {
        if (!vistos.insert(v).second) continue;
        CurvaO c = cargar_curva(data_folder, v, paso);
        if (_falta(c, true))
            remedir.push_back(v);
        else if (personas && _sin_personas(c))
            solas.push_back(v);
    }
    return {remedir, solas};
}

int faltan_v2(const std::string& data_folder, const Valor& footage_analysis, bool personas) {
    std::vector<std::pair<std::string, int>> rot;
    std::vector<std::string> videos;
    if (footage_analysis.es_mapa()) {
        for (const auto& [v, e] : footage_analysis.entradas()) {
            Valor meta = e.obtener("metadata");
            int r = meta.es_mapa() ? static_cast<int>(meta.obtener("video_rotation").entero_o(0)) : 0;
            rot.emplace_back(v, r);
            if (e.obtener("type").texto_o("") != "photo") videos.push_back(v);
        }
    }
    shotsense::set_rotations(rot);
    auto [a, b] = _pendientes_v2(data_folder, videos, paso_carpeta(data_folder), personas);
    return static_cast<int>(a.size() + b.size());
}

int ensure_v2(const std::string& data_folder, const std::vector<std::string>& videos, double paso, bool personas,
              const AlFaltar& al_faltar, const std::function<void()>& al_personas,
              const std::function<void(std::int64_t, std::int64_t)>& progreso) {
    auto [remedir, solas] = _pendientes_v2(data_folder, videos, paso, personas);
    if (remedir.empty() && solas.empty()) return 0;
    if (al_faltar) al_faltar(static_cast<int>(remedir.size() + solas.size()));
    // Measuring again with the views, the view-only read and the detector over all of them.
    return _completar_v2(data_folder, remedir, solas, paso, personas, al_personas, progreso);
}

}  // namespace vion::curvas
