// The useful parts of a failing shot, the discard records of what it loses, the pieces left short after joining
// and the interval subtraction the discard accounting is built on.
#include <algorithm>
#include <utility>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

}  // namespace

// Cuts the shot into n near-equal slices, judges each one by its own profile, and merges
// neighbours with the same outcome into runs. Passing runs of at least md seconds go to `buenos`
// and everything else to `resto`, so together the two cover the whole shot. `paso` must be above
// zero, since it divides the length.
Partes _partes_utiles(const std::string& video_file, const Valor& seg, double md, double paso) {
    const double s = seg["start"].como_real(), fin = seg["end"].como_real();
    const double largo = fin - s;
    const std::int64_t n = std::max<std::int64_t>(1, redondear(largo / paso));
    // The step is stretched or shrunk so that the slices end exactly at `fin`: 3.2 s with a paso
    // of 0.5 gives 6 slices of about 0.533 s. A shot shorter than paso is still measured, as one
    // slice.
    const double dt = (fin - s) / static_cast<double>(n);
    std::vector<Veredicto> mal;
    mal.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k)
        mal.push_back(_gate_medida(_perfil(video_file, s + k * dt, s + (k + 1) * dt), false, video_file));

    // Runs of slices in one state; failing slices with different reasons share a run, which takes its first's.
    Partes out;
    for (std::int64_t i = 0; i < n;) {
        const bool pasa = !mal[i].motivo.has_value();
        std::int64_t j = i;
        while (j + 1 < n && !mal[j + 1].motivo.has_value() == pasa) ++j;
        // A run's end and the next run's start come from the same expression, so they round to the
        // same value and leave no gap or overlap.
        const double a = redondear(s + i * dt, 3), b = redondear(s + (j + 1) * dt, 3);
        if (pasa && b - a >= md)
            out.buenos.emplace_back(a, b);
        else if (pasa)
            out.resto.push_back({a, b, "muy corto", Valor()});
        else
            out.resto.push_back({a, b, *mal[i].motivo, mal[i].exceso});
        i = j + 1;
    }
    return out;
}

Valor _descartes_de_partes(const std::string& video_file, const std::vector<Resto>& resto, const Valor& scene_index,
                           const Valor& section, const Valor& score) {
    Valor out = Valor::lista();
    for (const auto& r : resto) {
        Valor d = Valor::mapa({{"video_file", video_file},
                               {"scene_index", scene_index},
                               {"section", section},
                               {"score", score},
                               {"start", r.start},
                               {"end", r.end},
                               {"duration", redondear(r.end - r.start, 3)}});
        // This text must match the one _partes_utiles writes for a short passing run; otherwise
        // the piece would be recorded as "ventana_mala".
        if (r.motivo == "muy corto") {
            d.poner("reason", "quality_or_motion");
            d.poner("quality", "too_short");
        } else {
            d.poner("reason", "ventana_mala");
            d.poner("detail", r.motivo);
            d.poner("exceso", r.exceso);
        }
        out.agregar(std::move(d));
    }
    return out;
}

// Changes `c` in place, keeping the segments of at least md seconds, and returns a record for each
// one dropped.
Valor _cortos_tras_unir(Valor& c, double md) {
    const Valor segs = c.obtener("segments", Valor::lista());
    Valor quedan = Valor::lista(), out = Valor::lista();
    for (const auto& s : segs.elementos()) {
        const double a = s["start"].como_real(), b = s["end"].como_real();
        if (b - a >= md) {
            quedan.agregar(s);
            continue;
        }
        out.agregar(Valor::mapa({{"video_file", std::as_const(c)["video_file"]},
                                 {"scene_index", c.obtener("scene_index", 0)},
                                 {"section", c.obtener("scene_type", "")},
                                 {"reason", "corto_tras_unir"},
                                 {"start", s["start"]},
                                 {"end", s["end"]},
                                 {"duration", redondear(b - a, 3)},
                                 {"falla", _exceso("duracion", b - a, md, "menor")}}));
    }
    // Written even when nothing is left: the clip then holds an empty list.
    c.poner("segments", quedan);
    return out;
}

// Takes each cut out of the pieces the earlier ones left, so cuts may overlap or come unsorted:
// 0–10 less 2–4 and 3–6 leaves 0–2 and 6–10. Each cut needs s <= e.
std::vector<Ventana> _restar(double a, double b, const std::vector<Ventana>& cortes) {
    std::vector<Ventana> out{{a, b}};
    for (const auto& [s, e] : cortes) {
        std::vector<Ventana> nuevo;
        for (const auto& [x0, x1] : out) {
            const Ventana izq{x0, std::min(x1, s)}, der{std::max(x0, e), x1};
            // A cut beyond one end of the piece gives one side whole and the other with negative
            // length, which this drops along with rounding slivers.
            if (izq.second - izq.first > 1e-6) nuevo.push_back(izq);
            if (der.second - der.first > 1e-6) nuevo.push_back(der);
        }
        out = std::move(nuevo);
    }
    return out;
}

}  // namespace vion::cutlist
