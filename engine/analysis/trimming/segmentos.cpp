// The clip segments of a scene and the cutting of an over-long region.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "analysis/trimming/interno.h"

namespace vion::trimming {

using herramientas::redondear;
using namespace detail;

namespace {

// Turns a scene's highlight regions, seen through a given in and out point, into the list of clip
// segments. get_clip_segments sorts the regions by start, clips them to the window and gives each
// to the first treatment that applies: moments, valley pieces, widening, splitting, or the region
// as it is. The working list is then merged, sorted again and spaced so that the cuts show. The
// order of these steps matters: the `_reg` mark set while building is read by the merge and
// removed in the last pass.
double r3(double x) { return redondear(x, 3); }

// Times are rounded here, so the later steps compare values of 3 decimals. The score may be null,
// as it is for the fallback and dance segments.
Valor segmento(double a, double b, Valor score, std::string reason) {
    return Valor::mapa({{"start", r3(a)}, {"end", r3(b)}, {"score", std::move(score)}, {"reason", std::move(reason)}});
}

// The fallback: the whole window, or one capped window of it (the picker's when it has a cleaner one).
Valor respaldo(double s, double e, std::optional<double> tope, const WindowPicker& picker, const char* reason) {
    if (tope && e - s > *tope) {
        RespuestaVentana r;
        if (picker) r = picker(s, e, *tope, ModoVentana::window);
        // The picker may move the window anywhere it likes. Runs in answer to a window request
        // break its contract and throw; with neither kind of answer the head is kept, so 0 to 40
        // with a cap of 15 becomes 0 to 15.
        if (const Tramo* w = std::get_if<Tramo>(&r)) {
            std::tie(s, e) = *w;
        } else if (std::holds_alternative<std::vector<Tramo>>(r)) {
            throw std::invalid_argument("el selector de ventana respondió tramos a un pedido de ventana");
        } else {
            e = s + *tope;
        }
    }
    return Valor::lista({segmento(s, e, Valor(), reason)});
}

// ", momento" after the region's reason, without leading commas or blanks (Python's lstrip(", ")).
std::string razon_momento(const std::string& reason) {
    // "risa" gives "risa, momento", and an empty reason gives "momento" because the leading comma
    // and blank are stripped.
    const std::string r = reason + ", momento";
    return r.substr(std::min(r.find_first_not_of(", "), r.size()));
}

}  // namespace

Valor get_clip_segments(const Valor& scene, double in_point, double out_point, double min_dur,
                        std::optional<double> max_seg_dur, std::string_view scene_type,
                        const WindowPicker& window_picker, const Valor& reacciones) {
    // Read at every call, so that a build can switch it without restarting the engine.
    const char* modo = std::getenv("VION_MOMENTOS");
    // Unset means "2", the valley cut. "1" selects moments, and any other value turns both off,
    // leaving long regions to the cap alone.
    const std::string_view m = modo != nullptr ? std::string_view(modo) : std::string_view("2");
    const bool momentos = m == "1";
    const bool valles = m == "2";
    // Zero is no cap.
    const std::optional<double> tope = max_seg_dur && *max_seg_dur != 0 ? max_seg_dur : std::nullopt;

    const Valor* lista = scene.como_mapa().buscar("highlight_regions");
    if (lista == nullptr || !lista->verdad())
        return respaldo(in_point, out_point, tope, window_picker, "full_clip");

    struct Region {
        double start;
        const Valor* h;
    };
    std::vector<Region> regiones;
    for (const Valor& h : lista->elementos()) regiones.push_back({h["start"].como_real(), &h});
    std::stable_sort(regiones.begin(), regiones.end(),
                     [](const Region& a, const Region& b) { return menor(a.start, b.start); });

    // Dance stays one continuous segment from the first region to the last, gaps included. It
    // returns before the cap, the picker and the spacing, so `tope` does not limit it.
    if (scene_type == "dance") {
        const double ms = std::max(regiones.front().start, in_point);
        const double me = std::min((*regiones.back().h)["end"].como_real(), out_point);
        if (me - ms >= min_dur) return Valor::lista({segmento(ms, me, Valor(), "dance_merged")});
        return Valor::lista({segmento(in_point, out_point, Valor(), "dance_full_fallback")});
    }

    const Valor* serie_escena = scene.como_mapa().buscar("highlight_series");
    const Valor serie = serie_escena != nullptr && serie_escena->verdad() ? *serie_escena : Valor::lista();

    Valor trabajo = Valor::lista();
    for (std::size_t k = 0; k < regiones.size(); ++k) {
        const Valor& h = *regiones[k].h;
        const double ss = std::max(regiones[k].start, in_point);
        const double se = std::min(h["end"].como_real(), out_point);
        const double largo = se - ss;
        const Valor score = h.obtener("score");
        const std::string reason = h.obtener("reason").texto_o("");
        const Valor* reaccion = h.como_mapa().buscar("audio_reaction");
        // The returned reference lets the caller add its mark ("momento", "pieza") at once. `_reg`
        // records which region a segment came from, so that the merge can tell runs of one region
        // from neighbouring regions.
        auto agregar = [&](double a, double b, const std::string& razon) -> Valor& {
            Valor& seg = trabajo.agregar(segmento(a, b, score, razon));
            seg.poner("_reg", static_cast<std::int64_t>(k));
            if (reaccion != nullptr && reaccion->verdad()) seg.poner("audio_reaction", *reaccion);
            return seg;
        };

        // No moments found is not an end: the region goes on to the widening, cap and plain steps
        // below.
        if (momentos && largo > MOMENTOS_REGION_MIN) {
            const auto ms = elegir_momentos(serie, ss, se, reacciones, min_dur);
            if (!ms.empty()) {
                for (const auto& [a, b] : ms) agregar(a, b, razon_momento(reason)).poner("momento", true);
                continue;
            }
        }
        if (valles && largo > MOMENTOS_REGION_MIN) {
            const auto piezas = partir_en_valles(serie, ss, se, min_dur);
            // A single piece means no cut to use, so it is discarded and the region's own span
            // goes on to the cap below. Several pieces are taken as they are, without applying
            // `tope`.
            if (piezas.size() > 1) {
                for (const auto& [a, b] : piezas) agregar(a, b, reason).poner("pieza", true);
                continue;
            }
        }
        if (largo < min_dur) {
            // Growth stays inside the in and out points, so a window shorter than min_dur yields
            // too little and the region adds nothing.
            const auto [a, b] = _expand_to(ss, se, min_dur, in_point, out_point);
            if (b - a >= min_dur) agregar(a, b, "region_expandida");
            continue;
        }
        if (tope && largo > *tope) {
            const auto pico = instante(h, "audio_peak_t");
            if (pico && ss <= *pico && *pico <= se) {
                // The window around the reaction stays whole; the settled material around it is used with a
                // visible gap on both sides.
                const auto [ws, we] = _window_around(*pico, ss, se, *tope);
                agregar(ws, we, reason);
                // The runs are computed over the whole region and then cut back around the window.
                // A run that spans it gives two segments: with the window at 20 to 30, a run of 5
                // to 40 leaves 5 to 20 minus the gap, and 30 plus the gap to 40.
                for (const auto& [rs, re] : _split_region(ss, se, *tope, min_dur, window_picker)) {
                    const double antes = std::min(re, ws - VISIBLE_CUT_GAP);
                    if (antes - rs >= min_dur) agregar(rs, antes, reason);
                    const double despues = std::max(rs, we + VISIBLE_CUT_GAP);
                    if (re - despues >= min_dur) agregar(despues, re, reason);
                }
            } else {
                for (const auto& [a, b] : _split_region(ss, se, *tope, min_dur, window_picker)) agregar(a, b, reason);
            }
            continue;
        }
        agregar(ss, se, reason);
    }

    // Reached when no region left a segment, for example when the window itself is shorter than
    // min_dur.
    if (trabajo.vacio()) return respaldo(in_point, out_point, tope, window_picker, "no_highlights_in_window");

    // Segments of two regions that nearly touch become one; moments, valley pieces that lead and the runs of one
    // region stay apart.
    if (trabajo.tamano() >= 2) {
        Valor unidos = Valor::lista({trabajo[0].copia()});
        for (std::size_t i = 1; i < trabajo.tamano(); ++i) {
            const Valor& seg = trabajo[i];
            Valor& prev = unidos[-1];
            const bool aparte = prev.obtener("_reg") == seg.obtener("_reg") || prev.obtener("momento").verdad() ||
                                seg.obtener("momento").verdad() || prev.obtener("pieza").verdad();
            const double ps = prev["start"].como_real(), pe = prev["end"].como_real();
            const double s = seg["start"].como_real(), e = seg["end"].como_real();
            // An overlap gives a negative distance and so counts as touching. The cap is tested on
            // the joined span, from the first start to the second end, so merging cannot undo it.
            if (!aparte && s - pe <= ADJACENT_MERGE_GAP && (!tope || e - ps <= *tope)) {
                Valor score;
                double suma = 0.0;
                int n = 0;
                // Null scores are left out of the mean: 0.8 with null stays 0.8, and two nulls
                // stay null. In a chain the running mean meets the next score, so 0.8, 0.6 and 0.2
                // give 0.7 and then 0.45.
                for (const Valor& x : {prev.obtener("score"), seg.obtener("score")})
                    if (!x.es_nulo()) suma += x.como_real(), ++n;
                if (n > 0) score = r3(suma / n);
                prev = Valor::mapa({{"start", prev["start"]},
                                    {"end", seg["end"]},
                                    {"score", score},
                                    {"reason", "merged_adjacent"}});
            } else {
                unidos.agregar(seg.copia());
            }
        }
        trabajo = unidos;
    }

    // Sorted again because the window around a peak is added before the runs that precede it. The
    // spacing below needs rising starts.
    std::vector<Valor> orden(trabajo.elementos().begin(), trabajo.elementos().end());
    std::stable_sort(orden.begin(), orden.end(), [](const Valor& a, const Valor& b) {
        return menor(a["start"].como_real(), b["start"].como_real());
    });

    // Every cut at least VISIBLE_CUT_GAP wide, then the segments left too short dropped; a dropped segment pushes
    // nothing.
    Valor respuesta = Valor::lista();
    std::optional<double> techo;
    for (Valor& seg : orden) {
        seg.borrar("_reg");
        double s = seg["start"].como_real();
        // `techo` is the latest end kept so far. A start closer than the gap is pushed later while
        // its end stays, so the segment pays for the gap with its own length and may then fail the
        // min_dur test.
        if (techo && *techo > s - VISIBLE_CUT_GAP) {
            s = r3(*techo + VISIBLE_CUT_GAP);
            seg.poner("start", s);
        }
        const double e = seg["end"].como_real();
        if (e - s >= min_dur) {
            respuesta.agregar(seg);
            techo = techo ? std::max(*techo, e) : e;
        }
    }
    return respuesta;
}

std::vector<Tramo> _split_region(double s, double e, double max_dur, double min_dur,
                                 const WindowPicker& window_picker) {
    if (window_picker) {
        // In runs mode the picker receives min_dur, not the cap as in window mode.
        const RespuestaVentana r = window_picker(s, e, min_dur, ModoVentana::runs);
        if (std::holds_alternative<Tramo>(r))
            throw std::invalid_argument("el selector de ventana respondió una ventana a un pedido de tramos");
        // Runs from the picker replace the even split entirely and are sorted here; their lengths
        // are not checked against max_dur. An empty list falls back to the even split.
        if (const auto* tramos = std::get_if<std::vector<Tramo>>(&r); tramos != nullptr && !tramos->empty()) {
            std::vector<Tramo> v = *tramos;
            std::sort(v.begin(), v.end(), [](const Tramo& a, const Tramo& b) {
                return menor(a.first, b.first) || (!menor(b.first, a.first) && menor(a.second, b.second));
            });
            return v;
        }
    }
    const double gap = std::max(VISIBLE_CUT_GAP, max_dur * 0.3);
    // The largest count of full pieces that fits with gaps between them. With max_dur 10 and a gap
    // of 3, 40 s gives floor(43 / 13) = 3 pieces, starting 13.333 apart and 10 long; 12 s gives
    // one piece, its first 10 s.
    auto n = static_cast<std::int64_t>(std::floor((e - s + gap) / (max_dur + gap)));
    n = std::max<std::int64_t>(n, 1);
    double width = (e - s) / static_cast<double>(n);
    if (width < min_dur) {
        n = 1;
        width = e - s;
    }
    std::vector<Tramo> piezas;
    for (std::int64_t i = 0; i < n; ++i) {
        const double a = s + static_cast<double>(i) * width;
        // `width` is the distance between starts and max_dur the length limit, so the difference
        // is the unused gap after a piece. The min with `e` keeps the last piece inside the
        // region.
        piezas.emplace_back(r3(a), r3(std::min(e, a + std::min(max_dur, width))));
    }
    return piezas;
}

}  // namespace vion::trimming
