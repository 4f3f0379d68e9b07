// Trimming one chosen clip against the measured quality of its windows: the gate pass with the movement rescue,
// useful parts and window discards, then growth and trim, then the split at jerks. Runs on the trimming pool's
// threads: it changes only its own clip and returns its discards.
#include <string>
#include <vector>

#include "analysis/trimming.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// The checked reads: a segment without its span is bad input and ends the build.
double inicio(const Valor& seg) { return std::as_const(seg)["start"].como_real(); }
double fin(const Valor& seg) { return std::as_const(seg)["end"].como_real(); }

void poner_tramo(Valor& seg, double a, double b) {
    seg.poner("start", a);
    seg.poner("end", b);
}

// With sin_mov the movement ratio is written as 0.0 instead of the measured one; focus and light
// are copied as they came.
Valor r_ventana(const Valor& r, bool sin_mov) {
    return Valor::mapa({{"mov", sin_mov ? Valor(0.0) : r.obtener("mov")}, {"foc", r.obtener("foc")},
                        {"luz", r.obtener("luz")}});
}

// True for rescued and drone segments. Growth, trim and the jerk split pass over them, so they
// keep the span the gate pass left.
bool sin_mover(const Valor& seg) { return seg.obtener("rescatado").verdad() || seg.obtener("drone").verdad(); }

}  // namespace

// The flag is true when the clip has nothing to use: no segments on entry, or none left after the
// passes. Photos and speech return at once with false, unmeasured.
std::pair<Valor, bool> _calidad_clip(Valor& clip, double min_dur) {
    Valor discards = Valor::lista();
    if (clip.obtener("is_photo").verdad() || clip.obtener("is_speech").verdad()) return {discards, false};
    const Valor segs = clip.obtener("segments");
    if (!segs.es_lista() || segs.vacio()) return {discards, true};

    const std::string vf = clip.obtener("video_file").texto_o("");
    // The two minimums are not interchangeable: md_habla bounds the reframing and the useful
    // parts, md_ctx the edge trim and the jerk split.
    const double md_habla = _min_dur_de(vf, min_dur);
    const double md_ctx = _ctx_min_dur(vf, min_dur);
    const Valor* scene_start = clip.buscar("scene_start");
    const Valor* scene_end = clip.buscar("scene_end");
    // Outer limit for the first segment. Without a numeric scene_start it falls back to the
    // segment's own start, which leaves no room on that side.
    auto borde_ini = [&](const Valor& seg) {
        return scene_start && scene_start->es_numero() ? scene_start->como_real() : inicio(seg);
    };
    auto borde_fin = [&](const Valor& seg) {
        return scene_end && scene_end->es_numero() ? scene_end->como_real() : fin(seg);
    };
    const double gap = trimming::VISIBLE_CUT_GAP;

    // 1. Gate pass.
    const herramientas::Lista& lista = segs.elementos();
    const std::size_t n = lista.size();
    std::vector<Valor> kept;
    bool reshaped = false;
    for (std::size_t k = 0; k < n; ++k) {
        Valor seg = lista[k];  // the clip's own record
        const bool drone = seg.obtener("drone").verdad();
        Valor prof = _perfil(vf, inicio(seg), fin(seg));
        Veredicto ver = _gate_medida(prof, drone, vf, drone);
        // An empty motivo means the window passed. Of the failures, the two movement verdicts
        // alone get a second window, searched between the neighbouring segments less the gap.
        if (ver.motivo && (*ver.motivo == MOVEMENT_VERDICTS[0] || *ver.motivo == MOVEMENT_VERDICTS[1])) {
            const double lo = k > 0 ? fin(lista[k - 1]) + gap : borde_ini(seg);
            const double hi = k + 1 < n ? inicio(lista[k + 1]) - gap : borde_fin(seg);
            if (auto r = _rewindow(vf, seg, md_habla, lo, hi, *ver.motivo == MOVEMENT_VERDICTS[0])) {
                const auto [tramo, rescatado] = *r;
                poner_tramo(seg, tramo.first, tramo.second);
                seg.poner("reason", rescatado ? "rescatado" : "reencuadrado");
                seg.poner("rescatado", rescatado);
                // Profile and verdict are taken again for the new window, because the ratios, the
                // useful parts test and the discard record below must describe that window and not
                // the old one.
                prof = _perfil(vf, tramo.first, tramo.second);
                ver = _gate_medida(prof, rescatado, vf);
            }
        }
        if (!ver.motivo) {
            seg.poner("r_ventana", r_ventana(_razones(prof, vf), sin_mover(seg)));
            kept.push_back(seg);
            continue;
        }
        // A drone segment that fails is not cut into useful parts; it goes whole to the discards.
        if (!drone) {
            Partes partes = _partes_utiles(vf, seg, md_habla);
            if (!partes.buenos.empty()) {
                for (const auto& [a, b] : partes.buenos) {
                    // One segment can give several parts, so each gets its own copy to hold its
                    // span, reason and ratios.
                    Valor c = seg.copia();
                    poner_tramo(c, a, b);
                    c.poner("reason", "parte útil");
                    c.poner("rescatado", false);
                    c.poner("r_ventana", r_ventana(_razones(_perfil(vf, a, b), vf), false));
                    kept.push_back(std::move(c));
                }
                discards.extender(_descartes_de_partes(vf, partes.resto, clip.obtener("scene_index", 0),
                                                       clip.obtener("scene_type", ""), clip.obtener("score", 0)));
                // The count alone would not show this change: one segment replaced by one part
                // still leaves n segments.
                reshaped = true;
                continue;
            }
        }
        const double a = inicio(seg), b = fin(seg);
        Valor x = Valor::mapa({{"video_file", vf},
                               {"scene_index", clip.obtener("scene_index", 0)},
                               {"section", clip.obtener("scene_type", "")},
                               {"reason", "ventana_mala"},
                               {"detail", *ver.motivo},
                               {"exceso", ver.exceso},
                               {"start", a},
                               {"end", b}});
        if (drone) x.poner("drone", true);
        x.poner("score", clip.obtener("score", 0));
        x.poner("duration", redondear(b - a, 3));
        for (const char* clave : {"shake", "exposure_bad", "zoom_max", "bright_std", "motion_med"})
            x.poner(clave, prof.es_mapa() ? prof.obtener(clave) : Valor());
        discards.agregar(std::move(x));
    }

    // 2. Growth into clean neighbouring material, then the dirty edges off.
    const std::size_t m = kept.size();
    // Runs left to right on references into kept, so lo starts from the previous segment's end
    // after its growth and trim. Two neighbours therefore cannot both claim the stretch between
    // them.
    for (std::size_t k = 0; k < m; ++k) {
        Valor& e = kept[k];
        if (sin_mover(e)) continue;
        const double lo = k > 0 ? fin(kept[k - 1]) + gap : borde_ini(e);
        const double hi = k + 1 < m ? inicio(kept[k + 1]) - gap : borde_fin(e);
        if (auto w = _extend_useful(vf, e, lo, hi)) {
            poner_tramo(e, w->first, w->second);
            reshaped = true;
        }
        // A short take marked whole may grow but keeps its edges. The trim comes after the growth,
        // so it also judges the material just added.
        if (!e.obtener("entera").verdad())
            if (auto t = _trim_edges(vf, e, md_ctx)) {
                poner_tramo(e, t->first, t->second);
                reshaped = true;
            }
    }

    // 3. Split at jerks.
    Valor nuevos = Valor::lista();
    for (const Valor& e : kept) {
        if (sin_mover(e)) {
            nuevos.agregar(e);
            continue;
        }
        const auto piezas = _split_jerks(vf, e, md_ctx);
        if (!piezas) {
            nuevos.agregar(e);
            continue;
        }
        for (std::size_t i = 0; i < piezas->size(); ++i) {
            Valor c = e.copia();
            poner_tramo(c, (*piezas)[i].first, (*piezas)[i].second);
            // The first piece keeps the reason of its segment; the later ones say that they come
            // from a jerk split.
            c.poner("reason", i == 0 ? e.obtener("reason").texto_o("") : std::string("partido en el tirón"));
            nuevos.agregar(std::move(c));
        }
        reshaped = true;
    }

    // 4. The result.
    if (nuevos.vacio()) return {discards, true};
    // A plain discard does not set reshaped, but the count shows it: 3 segments with one dropped
    // give 2, and the clip is rewritten.
    if (reshaped || nuevos.tamano() != n) {
        clip.poner("segments", nuevos);
        const double in = inicio(nuevos[0]), out = fin(nuevos[-1]);
        clip.poner("in_point", in);
        clip.poner("out_point", out);
        // This is the span from first start to last end, gaps included: segments 2-5 and 8-10 give
        // 8, not 5.
        clip.poner("estimated_duration", redondear(out - in, 3));
    }
    return {discards, false};
}

// Measures the span anew from the file, so a caller can test a window that belongs to no clip
// record.
bool ventana_ok(const std::string& video_file, double start, double end) {
    return !_bad_window(_perfil(video_file, start, end), false, video_file);
}

}  // namespace vion::cutlist
