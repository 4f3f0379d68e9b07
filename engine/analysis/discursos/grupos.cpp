// Which files are one speech seen by several cameras, and the key that names each group.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "analysis/discursos.h"
#include "speech/splicer.h"

namespace vion::discursos {

namespace {

// What a camera's start, stamped to the second, may be off by.
constexpr double SELLO_S = 1.0;

// A field without a number counts as 0, so a clip with no duration ends where it starts.
double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

double comienzo(const Valor& x) { return num0(x, "absolute_start"); }
double final_de(const Valor& x) { return num0(x, "absolute_start") + num0(x, "duration"); }

}  // namespace

// Greedy: clips are taken by start time and each joins the first group that accepts it, or opens a
// new one. The members of each group are then ordered so that its front is the leader.
std::vector<GrupoAngulos> agrupar_discursos(const Valor& clips, double solape_min_s) {
    // Sorts a copy, so the caller's list keeps its order.
    std::vector<Valor> orden(clips.elementos().begin(), clips.elementos().end());
    std::stable_sort(orden.begin(), orden.end(),
                     [](const Valor& a, const Valor& b) { return comienzo(a) < comienzo(b); });
    std::vector<GrupoAngulos> grupos;
    for (const auto& c : orden) {
        const double ini = comienzo(c), fin = final_de(c);
        const Valor cam = c.obtener("camera_id");
        GrupoAngulos* destino = nullptr;
        for (auto& g : grupos) {
            // A group refuses a file it already holds and a clip that one of its own cameras was
            // recording at the same time. If one file ends at 100 and the same camera's next
            // starts at 99.5, the overlap of 0.5 is tolerated; a start at 98 is a clash.
            const bool choque = std::any_of(g.begin(), g.end(), [&](const Valor& x) {
                if (x["video_file"] == c["video_file"]) return true;
                // Consecutive files of one camera, their starts stamped to the second, may seem to overlap by less.
                return x.obtener("camera_id") == cam && std::min(fin, final_de(x)) > std::max(ini, comienzo(x)) + SELLO_S;
            });
            if (choque) continue;
            // Infinite limits are replaced by the first member, and a group is never empty.
            double g_ini = std::numeric_limits<double>::infinity(), g_fin = -g_ini;
            for (const auto& x : g) {
                g_ini = std::min(g_ini, comienzo(x));
                g_fin = std::max(g_fin, final_de(x));
            }
            // Overlap is measured against the whole extent of the group, not each member. A clip
            // at 90-200 overlaps a group at 0-100 by 10 s, even if some members ended long before
            // 90.
            if (std::min(fin, g_fin) - std::max(ini, g_ini) >= solape_min_s) {
                destino = &g;
                break;
            }
        }
        // destino points into grupos, so it is used before the vector can grow and is looked up
        // afresh for each clip; push_back may move the groups.
        if (destino)
            destino->push_back(c);
        else
            grupos.push_back({c});
    }
    for (auto& g : grupos) {
        double g_ini = std::numeric_limits<double>::infinity(), g_fin = -g_ini;
        for (const auto& x : g) {
            g_ini = std::min(g_ini, comienzo(x));
            g_fin = std::max(g_fin, final_de(x));
        }
        const double span = g_fin - g_ini;
        // With a group extent of 100 s, a clip of 90 s or more covers it.
        const auto cubre = [&](const Valor& x) { return num0(x, "duration") >= 0.9 * span; };
        const auto valor = [](const Valor& x) { return num0(x, "speaker_presence") + num0(x, "_calidad"); };
        // Clips that cover the group come first, ranked among themselves by presence plus quality;
        // duration decides ties and orders the rest. A short clip therefore cannot lead on quality
        // while another covers the group.
        std::stable_sort(g.begin(), g.end(), [&](const Valor& a, const Valor& b) {
            const bool ca = cubre(a), cb = cubre(b);
            if (ca != cb) return ca;
            if (ca && valor(a) != valor(b)) return valor(a) > valor(b);
            return num0(a, "duration") > num0(b, "duration");
        });
    }
    return grupos;
}

// Maps each file to the video_file of its group's leader. The records carry neither
// speaker_presence nor _calidad, so here the longest clip leads, and equal ones keep their start
// order.
Valor _grupos(const std::vector<std::string>& archivos, const Valor& fa) {
    Valor registros = Valor::lista();
    for (const auto& vf : archivos) {
        const Valor e = fa.obtener(vf).o(Valor::mapa());
        const Valor inicio = e.obtener("recording_start_time");
        // A file with an absent or zero start cannot be placed in time. It gets no record and,
        // unless a chain says otherwise, is its own group in the result.
        if (!inicio.verdad()) continue;
        if (!inicio.es_numero())
            throw std::invalid_argument("recording_start_time de " + vf + " no es un número");
        const Valor cam = e.obtener("camera_id");
        // Without a camera id the file name stands in, so two files of unknown cameras are never
        // taken for the same camera.
        registros.agregar(Valor::mapa({{"video_file", vf},
                                       {"camera_id", cam.verdad() ? cam : Valor(vf)},
                                       {"absolute_start", inicio},
                                       {"duration", _duracion(e)}}));
    }
    // A path listed twice lands in two groups: the later group's leader is the one kept.
    std::unordered_map<std::string, std::string> lider;
    for (const auto& g : agrupar_discursos(registros))
        for (const auto& r : g) lider[r["video_file"].como_texto()] = g.front()["video_file"].como_texto();

    // Read now, not at start-up: the chains are those of the last preparation in this process.
    const auto& cadenas = splicer::GRUPO;
    Valor out = Valor::mapa();
    for (const auto& f : archivos) {
        if (out.buscar(f)) continue;
        const auto c = cadenas.find(f);
        // A file found in the chains takes the group of the file it is mapped to. If the chain
        // maps B to A and A's leader is C, B gets C; if A has no leader, B gets A.
        const std::string& cabeza = c != cadenas.end() ? c->second : f;
        const auto l = lider.find(cabeza);
        out.poner(f, l != lider.end() ? l->second : cabeza);
    }
    return out;
}

}  // namespace vion::discursos
