// The views of clips whose curve was measured before a pause left them without people, read without measuring,
// and the people half of completing the curves of projects analysed earlier.
#include <filesystem>
#include <set>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"

namespace fs = std::filesystem;

namespace vion::curvas {

// Returns the subfolders it wrote to. A path listed twice is handled once, and a clip whose
// subfolder already exists is passed over and left out of the result.
std::vector<std::string> vista_sola(const std::string& data_folder, const std::vector<std::string>& videos,
                                    const std::string& carpeta, std::optional<double> paso,
                                    const std::function<bool()>& seguir) {
    std::vector<std::string> hechas;
    std::set<std::string> vistos;
    for (const auto& v : videos) {
        if (!vistos.insert(v).second) continue;
        CurvaO c = cargar_curva(data_folder, v, paso);
        std::string sub = (fs::path(carpeta) / carpeta_personas(v, shotsense::rotacion(v))).string();
        if (seguir && !seguir()) return hechas;
        std::error_code ec;
        // The lines below dereference c, so _sin_personas has to be false for an empty curve. The
        // error_code form of is_directory reports a failed lookup as false instead of throwing.
        if (!_sin_personas(c) || fs::is_directory(sub, ec)) continue;
        Indices idx = (*c)["idx"].como_i64();
        double fps = c->real("fps");
        // Grid points per second: a paso of 0.25 gives 4, so k runs 0, 4, 8. The floor of 1 keeps
        // the loop below advancing when paso is longer than a second.
        int cada = std::max<int>(1, static_cast<int>(herramientas::redondear(1.0 / c->real("paso"))));
        std::vector<std::int64_t> ks;
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(idx.size()); k += cada) ks.push_back(k);
        cv::VideoCapture cap = config::abrir_video(v);
        try {
            for (std::size_t i = 0; i < ks.size(); i += TANDA) {
                if (seguir && !seguir()) break;
                std::size_t fin = std::min(ks.size(), i + TANDA);
                Indices pedidos;
                // ks holds grid positions and idx turns them into frame numbers. The view is saved
                // under the grid position, the same naming that _guardar_vista uses while
                // measuring.
                for (std::size_t j = i; j < fin; ++j) pedidos.push_back(idx[static_cast<std::size_t>(ks[j])]);
                std::vector<cv::Mat> frames = shotsense::frames_en_indices(v, pedidos, fps, &cap);
                // Fewer frames than requested may come back, so pairing by position stops at the
                // shorter of the two.
                for (std::size_t j = 0; j < frames.size() && i + j < fin; ++j)
                    _vista_jpeg(v, sub, ks[i + j], _a_640(v, frames[j]));
            }
        } catch (...) {
            cap.release();
            throw;
        }
        cap.release();
        hechas.push_back(sub);
    }
    return hechas;
}

// Returns the curves counted by ensure_curvas plus the size of solas. One temporary folder serves
// both groups and is deleted on success and on failure alike, so its views don't outlive the call.
int _completar_v2(const std::string& data_folder, const std::vector<std::string>& remedir,
                  const std::vector<std::string>& solas, double paso, bool personas,
                  const std::function<void()>& al_personas,
                  const std::function<void(std::int64_t, std::int64_t)>& progreso) {
    std::string carpeta = carpeta_temporal();
    try {
        int n = 0;
        if (!remedir.empty()) {
            OpcionesCurvas o;
            o.paso = paso;
            o.v2 = true;
            if (personas) o.vista = carpeta;
            n = ensure_curvas(data_folder, remedir, o);
        }
        // With nothing remeasured and no solas there are no views to read, so the people stage and
        // its al_personas notice are skipped.
        if (personas && (n > 0 || !solas.empty())) {
            vista_sola(data_folder, solas, carpeta, paso);
            if (al_personas) al_personas();
            std::vector<std::string> todos = remedir;
            todos.insert(todos.end(), solas.begin(), solas.end());
            ensure_personas(data_folder, todos, carpeta, std::nullopt, true, progreso, PROCESOS_PERSONAS_SOLA);
        }
        borrar_temporal(carpeta);
        return n + static_cast<int>(solas.size());
    } catch (...) {
        borrar_temporal(carpeta);
        throw;
    }
}

}  // namespace vion::curvas
