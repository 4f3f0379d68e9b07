// The review table's shot controls on the plan rows: the duration cap and raised minimum, and the fragments per
// file cap. Speeches and hand-added shots are exempt from both.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "analysis/shotsense.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace {

// Unset and 0 both mean that the control is off; a negative value counts as set.
bool puesto(const std::optional<double>& x) { return x && *x != 0.0; }

// The shared head of both discard entries.
Valor descarte(const Valor& c, const char* motivo) {
    return Valor::mapa({{"video_file", c["video_file"]},
                        {"scene_index", c.obtener("scene_index", 0)},
                        {"section", c.obtener("scene_type", "")},
                        {"reason", motivo}});
}

// Completes a discard entry. The duration comes from the bounds passed in, so after a trim it is
// the trimmed length and not the segment's earlier one.
void cerrar(Valor& d, const Valor& sg, double inicio, double fin) {
    const Valor rv = sg.obtener("r_ventana");
    if (rv.verdad()) d.poner("r_ventana", rv);
    d.poner("duration", herramientas::redondear(fin - inicio, 3));
}

// Returns 0 when the frame rate is missing or not a number; callers test for fps > 0 before
// dividing by it.
double fps_de(const Valor& footage_analysis, const std::string& vf) {
    const Valor fps = footage_analysis.obtener(vf).obtener("metadata").obtener("fps");
    return fps.es_numero() ? fps.como_real() : 0.0;
}

}  // namespace

// The exemption can come from the clip or from its segment: either may carry the user's rescue
// mark, and a segment reason need only begin with "full_speech".
bool _exento_de_controles(const Valor& c, const Valor& sg) {
    if (c.obtener("is_speech").verdad()) return true;
    const Valor r = sg.obtener("reason", "");
    if (r.es_texto() && r.como_texto().starts_with("full_speech")) return true;
    return sg.obtener("rescatado_usuario").verdad() || c.obtener("rescatado_usuario").verdad();
}

// Places a stretch of the given length on whole frames, moving it earlier if it would pass fin.
// With inicio 1.03, fin 3.0, largo 2.0 and 25 fps, n is 50 and k starts at 26; frame 76 is 3.04,
// past 3.02, so k drops to 25 and the result is 1.0 to 3.0.
std::pair<double, double> _en_cuadros(double inicio, double fin, double largo, double fps) {
    using herramientas::redondear;
    // Without a frame rate the times are only rounded to milliseconds, and fin is not checked.
    if (!(fps > 0)) return {redondear(inicio, 3), redondear(inicio + largo, 3)};
    const std::int64_t n = std::max<std::int64_t>(1, redondear(largo * fps));
    std::int64_t k = redondear(inicio * fps);
    // Half a frame of slack absorbs rounding. The loop below stops at frame 0, so a length that
    // does not fit before fin keeps its size and ends later.
    const double medio = 0.5 / fps;
    while (k > 0 && static_cast<double>(k + n) / fps > fin + medio) --k;
    return {redondear(static_cast<double>(k) / fps, 3), redondear(static_cast<double>(k + n) / fps, 3)};
}

// Applies the cap first and the minimum second, so the minimum judges the trimmed length: a row
// cut to 2 s is discarded under a minimum of 3.
std::pair<std::vector<Fila>, Valor> _duracion_elegida(const std::vector<Fila>& filas, std::optional<double> minimo,
                                                      std::optional<double> tope, const Valor& footage_analysis,
                                                      const FuncionPerfil& perfil, const TopeDeFila& tope_de) {
    if (!puesto(tope) && !puesto(minimo) && !tope_de) return {filas, Valor::lista()};
    const FuncionPerfil fuente = perfil ? perfil : FuncionPerfil(_perfil);
    std::vector<Fila> quedan;
    Valor descartes = Valor::lista();
    for (const auto& fila : filas) {
        const Valor& c = fila.first;
        Valor s = fila.second;
        // Photos are exempt here, but the fragment limit below does not test for them.
        if (_exento_de_controles(c, s) || c.obtener("is_photo").verdad()) {
            quedan.push_back(fila);
            continue;
        }
        const std::string& vf = c["video_file"].como_texto();
        const double fps = fps_de(footage_analysis, vf);
        const double medio = fps > 0 ? 0.5 / fps : 0.0;
        double i = std::as_const(s)["start"].como_real();
        double f = std::as_const(s)["end"].como_real();
        // A cap set for the whole run wins; the per-row function is asked only when there is none,
        // and it may also answer with no cap.
        const std::optional<double> cap = puesto(tope) ? tope : tope_de ? tope_de(c) : std::nullopt;
        // The margin keeps rows that are over by mere frame rounding: with a cap of 3 at 25 fps,
        // 3.02 s stays and 3.04 s is trimmed.
        if (puesto(cap) && f - i > *cap + medio + 0.001) {
            std::optional<double> w0;
            try {
                Valor prof = fuente(vf, i, f);
                if (!prof.verdad()) prof = Valor::mapa();
                if (auto w = shotsense::pick_window(Valor::mapa({{"start", i}, {"end", f}}), prof, *cap, true))
                    w0 = w->ini;
            } catch (const std::exception& e) {
                // Stop signals go on up; any other failure in measuring only loses the chosen
                // window.
                if (detail::es_parada(e)) throw;
                w0.reset();
            }
            // With no window the cut is centred: 10 to 16 with a cap of 4 starts at 11.
            const double inicio = w0 ? *w0 : i + (f - i - *cap) / 2.0;
            std::tie(i, f) = _en_cuadros(std::max(i, inicio), f, *cap, fps);
            Valor nuevo = s.copia();
            nuevo.poner("start", i);
            nuevo.poner("end", f);
            // Records the cap asked for, which can differ slightly from the length in whole
            // frames.
            nuevo.poner("recortado_a", *cap);
            s = nuevo;
        }
        if (puesto(minimo) && f - i < *minimo - medio - 0.001) {
            Valor d = descarte(c, "corto_tras_unir");
            d.poner("start", i);
            d.poner("end", f);
            d.poner("score", c.obtener("score", 0));
            cerrar(d, s, i, f);
            descartes.agregar(d);
            continue;
        }
        quedan.emplace_back(c, s);
    }
    return {quedan, descartes};
}

// Keeps the n best-scored rows of each file. Rows that are not exempt get their puntaje even when
// no limit is set.
std::pair<std::vector<Fila>, Valor> _limitar_fragmentos(const std::vector<Fila>& filas, std::optional<std::int64_t> n) {
    std::vector<Fila> filas2;
    filas2.reserve(filas.size());
    for (const auto& [c, sg] : filas) {
        if (_exento_de_controles(c, sg)) {
            filas2.emplace_back(c, sg);
            continue;
        }
        // Only a missing or null segment score falls back to the clip's; a segment score of 0 is
        // used as it is.
        const Valor* ps = sg.buscar("score");
        const Valor puntaje = (ps && !ps->es_nulo()) ? *ps : c.obtener("score", 0);
        Valor nuevo = sg.copia();
        nuevo.poner("puntaje", puntaje);
        filas2.emplace_back(c, nuevo);
    }
    if (!n || *n == 0) return {filas2, Valor::lista()};

    // The counted rows of each file, in timeline order.
    std::unordered_map<std::string, std::vector<const Fila*>> por_archivo;
    // Pointers to the map's values stay valid while it grows, because rehashing does not move its
    // elements.
    std::vector<std::vector<const Fila*>*> orden;
    for (const auto& fila : filas2) {
        if (!fila.second.contiene("puntaje")) continue;
        auto [it, nuevo] = por_archivo.try_emplace(fila.first["video_file"].como_texto());
        if (nuevo) orden.push_back(&it->second);
        // Points into filas2, which must not grow or be reordered from here on.
        it->second.push_back(&fila);
    }
    std::unordered_set<const void*> fuera;
    for (auto* grupo : orden) {
        // The stable sort makes the earlier row win a tie: with n = 2 and scores 5, 7, 5, the last
        // row goes.
        std::stable_sort(grupo->begin(), grupo->end(), [](const Fila* a, const Fila* b) {
            return a->second["puntaje"].como_real() > b->second["puntaje"].como_real();
        });
        // A negative limit is taken as 0 here, which drops all the counted rows.
        for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(*n, 0)); i < grupo->size(); ++i)
            fuera.insert((*grupo)[i]->second.identidad());
    }
    std::vector<Fila> quedan;
    Valor descartes = Valor::lista();
    // Walks the rows in their original order again, so the ranking decides who stays but not the
    // timeline order.
    for (const auto& fila : filas2) {
        if (!fuera.contains(fila.second.identidad())) {
            quedan.push_back(fila);
            continue;
        }
        const Valor& c = fila.first;
        const Valor& sg = fila.second;
        Valor d = descarte(c, "limite_por_clip");
        d.poner("start", sg["start"]);
        d.poner("end", sg["end"]);
        // Both numbers are logged: the clip's own score, and the puntaje that ranked the row.
        d.poner("score", c.obtener("score", 0));
        d.poner("puntaje", sg["puntaje"]);
        cerrar(d, sg, sg["start"].como_real(), sg["end"].como_real());
        descartes.agregar(d);
    }
    return {quedan, descartes};
}

}  // namespace vion::cutlist
