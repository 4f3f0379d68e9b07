// Each camera on its own: its pauses and the jumps of its file numbers propose where its sessions change, without
// trusting one camera's clock against another's.
#include <algorithm>
#include <optional>

#include "analysis/datesplit/interno.h"

namespace vion::datesplit {
namespace {

// The clips of each camera, cameras in the order of their first clip, clips in input order. An entry without
// `camera_id` belongs to "cam_0"; a null id is a camera of its own.
template <class T>
std::vector<std::vector<T>> por_camara(const Valor& video_clips, T (*elemento)(const std::string&, const Valor&)) {
    std::vector<Valor> camaras;
    std::vector<std::vector<T>> grupos;
    for (const auto& [path, entrada] : video_clips.entradas()) {
        const Valor cam = entrada.obtener("camera_id", "cam_0");
        std::size_t g = 0;
        while (g < camaras.size() && !(camaras[g] == cam)) ++g;
        if (g == camaras.size()) {
            camaras.push_back(cam);
            grupos.emplace_back();
        }
        grupos[g].push_back(elemento(path, entrada));
    }
    return grupos;
}

struct Tramo {
    double start, end;
    std::string path;
};

Tramo tramo_de(const std::string& path, const Valor& entrada) {
    const double s = inicio_de(entrada);
    return {s, s + duracion_de(entrada), path};
}

struct Numerado {
    double numero;
    std::string path;
};

Numerado numerado_de(const std::string& path, const Valor&) { return {numero_de_archivo(path), path}; }

// How many boundaries lie at or before `x`.
std::int64_t contar(const std::vector<double>& bounds, double x) {
    std::int64_t n = 0;
    for (double b : bounds)
        if (x >= b) ++n;
    return n;
}

}  // namespace

Valor _cam_gap_signals(const Valor& video_clips, double gap_s) {
    Valor result = Valor::mapa();
    for (auto& grupo : por_camara<Tramo>(video_clips, tramo_de)) {
        std::stable_sort(grupo.begin(), grupo.end(), [](const Tramo& a, const Tramo& b) { return a.start < b.start; });
        std::vector<double> cam_bounds;
        std::optional<double> prev_end;
        for (const Tramo& t : grupo) {
            if (prev_end && t.start - *prev_end > gap_s) cam_bounds.push_back(*prev_end + (t.start - *prev_end) / 2.0);
            prev_end = std::max(prev_end.value_or(0.0), t.end);
        }
        for (const Tramo& t : grupo)
            result.poner(t.path, cam_bounds.empty() ? Valor() : Valor(contar(cam_bounds, t.start)));
    }
    return result;
}

Valor _sequence_signals(const Valor& video_clips) {
    Valor result = Valor::mapa();
    for (auto& grupo : por_camara<Numerado>(video_clips, numerado_de)) {
        if (grupo.size() < 2) {
            for (const Numerado& c : grupo) result.poner(c.path, Valor());
            continue;
        }
        std::stable_sort(grupo.begin(), grupo.end(),
                         [](const Numerado& a, const Numerado& b) { return a.numero < b.numero; });
        // The jumps are part of the mean step, so a camera of six clips or fewer can never be cut.
        const double avg_step = (grupo.back().numero - grupo.front().numero) /
                                static_cast<double>(std::max<std::size_t>(grupo.size() - 1, 1));
        const double gap_threshold = std::max(avg_step * 5.0, 20.0);
        std::vector<double> cam_bounds;
        for (std::size_t i = 1; i < grupo.size(); ++i) {
            const double diff = grupo[i].numero - grupo[i - 1].numero;
            if (diff > gap_threshold) cam_bounds.push_back(grupo[i - 1].numero + diff / 2.0);
        }
        for (const Numerado& c : grupo)
            result.poner(c.path, cam_bounds.empty() ? Valor() : Valor(contar(cam_bounds, c.numero)));
    }
    return result;
}

}  // namespace vion::datesplit
