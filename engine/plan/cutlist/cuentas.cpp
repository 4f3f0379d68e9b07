// Nothing is lost silently: every stretch of a scene the cut left out is listed, and without a length cap every
// good uncovered second of a file in the cut enters it.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;
using PorArchivo = std::map<std::string, std::vector<Ventana>, std::less<>>;

Ventana bordes(const Valor& r) { return {r["start"].como_real(), r["end"].como_real()}; }

// Discards may lack bounds, so this is asked before bordes reads them.
bool con_bordes(const Valor& r) { return r.es_mapa() && r.contiene("start") && r.contiene("end"); }

// The file a discard is filed under; a missing or non-text one matches no media file.
const std::string* archivo_de(const Valor& r) {
    const Valor* v = r.buscar("video_file");
    return v && v->es_texto() ? &v->como_texto() : nullptr;
}

const std::vector<Ventana>& de(const PorArchivo& m, const std::string& vf) {
    // One shared empty list lets the function return a reference for an unknown file without
    // adding a key to the map.
    static const std::vector<Ventana> nada;
    const auto it = m.find(vf);
    return it == m.end() ? nada : it->second;
}

Valor escenas_de(const Valor& footage_analysis, const std::string& vf) {
    const Valor* e = footage_analysis.es_mapa() ? footage_analysis.buscar(vf) : nullptr;
    if (!e || !e->es_mapa()) return Valor::lista();
    const Valor s = e->obtener("scenes");
    return s.es_lista() ? s : Valor::lista();
}

}  // namespace

// Works in three steps that depend on their order: rescued time is taken out of the discards, the
// cover is built from the shots plus the discards left, and whatever part of a scene that cover
// misses is added as a new discard.
void _fuera_de_tramo(const Valor& footage_analysis, const std::vector<Fila>& filas, Valor& all_discards,
                     const Valor& sin_cobertura, double min_hueco) {
    PorArchivo usado, resc;
    for (const auto& [clip, seg] : filas) {
        const std::string& vf = clip["video_file"].como_texto();
        const Ventana v = bordes(seg);
        usado[vf].push_back(v);
        if (seg.obtener("rescatado").verdad()) resc[vf].push_back(v);
    }

    // What an automatic rescue put back leaves the discards: the same list, rebuilt.
    herramientas::Lista nueva;
    for (const auto& r : all_discards.elementos()) {
        const std::string* vf = con_bordes(r) ? archivo_de(r) : nullptr;
        const auto it = vf ? resc.find(*vf) : resc.end();
        // A discard without bounds or a file name, or from a file with no rescued shot, passes
        // through unchanged.
        if (it == resc.end()) {
            nueva.push_back(r);
            continue;
        }
        const auto [a, b] = bordes(r);
        // One discard can become several: 10-20 with a rescue at 12-15 leaves 10-12 and 15-20,
        // with durations 2 and 5. One that was rescued whole leaves nothing.
        for (const auto& [x, y] : _restar(a, b, it->second)) {
            Valor p = r.copia();
            p.poner("start", redondear(x, 3));
            p.poner("end", redondear(y, 3));
            p.poner("duration", redondear(y - x, 3));
            nueva.push_back(std::move(p));
        }
    }
    all_discards.como_lista() = std::move(nueva);

    // The remaining discards count as covered too, so a stretch already listed with its own reason
    // is not listed again.
    PorArchivo cubierto = usado;
    for (const auto& r : all_discards.elementos())
        if (con_bordes(r))
            if (const std::string* vf = archivo_de(r)) cubierto[*vf].push_back(bordes(r));
    std::set<std::string, std::less<>> sin;
    for (const auto& r : sin_cobertura.elementos()) sin.insert(r["video_file"].como_texto());
    std::set<std::pair<std::string, double>> sep;
    for (const auto& [clip, seg] : filas) {
        const Valor claves = seg.obtener("separado");
        if (!claves.es_lista()) continue;
        // The names stored by separar are used as keys here, so the set holds the present time of
        // each edge that was moved.
        for (const auto& k : claves.elementos())
            sep.emplace(clip["video_file"].como_texto(), seg[k.como_texto()].como_real());
    }

    for (const auto& [path, entry] : footage_analysis.entradas()) {
        if (!entry.es_mapa() || entry.obtener("type") == Valor("photo") || sin.count(path)) continue;
        const Valor escenas = entry.obtener("scenes");
        if (!escenas.es_lista()) continue;
        for (const auto& sc : escenas.elementos()) {
            const double a = sc.obtener("start_time").numero_o(0.0), b = sc.obtener("end_time").numero_o(0.0);
            for (const auto& [x, y] : _restar(a, b, de(cubierto, path))) {
                // Written as a negation so that a NaN length is dropped too.
                if (!(y - x >= min_hueco)) continue;
                // The times are compared exactly, so a rounding of x or y before this test would
                // lose the match. If a start was moved from 14.2 to 15.0, the gap that ends at
                // 15.0 is labelled separado_del_plano.
                const bool junto = sep.count({path, x}) || sep.count({path, y});
                all_discards.agregar(Valor::mapa({{"video_file", path},
                                                  {"scene_index", sc.obtener("scene_index", 0)},
                                                  {"section", sc.obtener("scene_type", "")},
                                                  {"reason", junto ? "separado_del_plano" : "fuera_de_tramo"},
                                                  {"start", redondear(x, 3)},
                                                  {"end", redondear(y, 3)},
                                                  {"duration", redondear(y - x, 3)},
                                                  {"quality", sc.obtener("quality", "good")}}));
            }
        }
    }
}

// Offers each uncovered stretch of a file's scenes to _partes_utiles: the good parts become
// segments of one of the file's clips, the rest go to the discards. The first loop must see every
// clip before the second adds anything, since one clip can exclude its whole file.
void _sumar_lo_bueno(Valor& clips, Valor& all_discards, const Valor& footage_analysis, double min_dur) {
    PorArchivo cubierto;
    // A vector rather than a map, so files are handled in the order in which their clips first
    // appear.
    std::vector<std::pair<std::string, std::vector<Valor>>> vivos;
    std::set<std::string, std::less<>> fuera(estado().habla.begin(), estado().habla.end());
    for (const auto& c : clips.elementos()) {
        const std::string& vf = c["video_file"].como_texto();
        const Valor segs = c.obtener("segments");
        const bool con_segs = segs.es_lista() && !segs.vacio();
        bool drone = false;
        if (segs.es_lista())
            for (const auto& s : segs.elementos()) {
                // Filled before the _cae test below, so footage of a clip with that mark also
                // counts as covered and is not brought back through another clip.
                cubierto[vf].push_back(bordes(s));
                drone = drone || s.obtener("drone").verdad();
            }
        // Every good second of a long take would be hours of a tripod's view: it keeps the shots it chose.
        if (c.obtener("is_photo").verdad() || c.obtener("is_speech").verdad() || drone || _toma_larga(vf))
            fuera.insert(vf);
        // A clip needs at least one segment to receive parts, because its first one serves as the
        // mould.
        if (con_segs && !c.obtener("_cae").verdad()) {
            auto it = std::find_if(vivos.begin(), vivos.end(), [&](const auto& v) { return v.first == vf; });
            if (it == vivos.end()) it = vivos.insert(vivos.end(), {vf, {}});
            it->second.push_back(c);
        }
    }
    // What was already discarded is covered as well, so it is not judged a second time.
    for (const auto& r : all_discards.elementos())
        if (con_bordes(r))
            if (const std::string* vf = archivo_de(r)) cubierto[*vf].push_back(bordes(r));

    for (auto& [vf, propios] : vivos) {
        if (fuera.count(vf)) continue;
        const std::vector<Ventana> cubre = de(cubierto, vf);  // fixed before anything is judged
        // The first segment of each clip as it stood before this step lends its keys to the new parts.
        std::vector<Valor> molde;
        for (const auto& c : propios) molde.push_back(c["segments"][0].copia());
        const Valor escenas = escenas_de(footage_analysis, vf);
        for (const auto& sc : escenas.elementos()) {
            const double st = sc.obtener("start_time").numero_o(0.0);
            for (const auto& [x, y] : _restar(st, sc.obtener("end_time").numero_o(0.0), cubre)) {
                // Remnants under half a second are passed over: they become neither segments nor
                // discards.
                if (y - x < 0.5) continue;
                const Partes p = _partes_utiles(vf, Valor::mapa({{"start", x}, {"end", y}}), _min_dur_de(vf, min_dur));
                // Picks the clip whose scene_start lies nearest to this scene's: with clips at 0
                // and 40, a scene at 30 goes to the second. On a tie the earlier clip keeps it.
                std::size_t k = 0;
                for (std::size_t i = 1; i < propios.size(); ++i)
                    if (std::fabs(propios[i].obtener("scene_start").numero_o(0.0) - st) <
                        std::fabs(propios[k].obtener("scene_start").numero_o(0.0) - st))
                        k = i;
                Valor& c = propios[k];
                for (const auto& [a, b] : p.buenos) {
                    const Valor raz = _razones(_perfil(vf, a, b), vf, std::nullopt, std::nullopt);
                    // The index k is valid in both lists because molde was filled from propios in
                    // the same order.
                    Valor s = molde[k].copia();
                    // These marks describe the mould's own shot and would be false for the new
                    // part.
                    for (const char* m : {"momento", "pieza", "entera", "rescatado"}) s.borrar(m);
                    s.poner("start", a);
                    s.poner("end", b);
                    s.poner("reason", "parte útil");
                    // Measured again over a-b, since the mould's values belong to another window.
                    s.poner("r_ventana", Valor::mapa({{"mov", raz["mov"]}, {"foc", raz["foc"]}, {"luz", raz["luz"]}}));
                    c["segments"].agregar(std::move(s));
                }
                all_discards.extender(_descartes_de_partes(vf, p.resto, sc.obtener("scene_index", 0),
                                                           sc.obtener("scene_type", ""), c.obtener("score", 0)));
            }
        }
        for (auto& c : propios) {
            // New parts were appended at the end, so the order by start has to be restored before
            // the first and last segments can give the clip's bounds. The list cannot be empty:
            // clips without segments were not admitted to vivos.
            auto& segs = c["segments"].como_lista();
            std::stable_sort(segs.begin(), segs.end(), [](const Valor& x, const Valor& y) {
                return x["start"].como_real() < y["start"].como_real();
            });
            const Valor in = std::as_const(segs.front())["start"], out = std::as_const(segs.back())["end"];
            c.poner("in_point", in);
            c.poner("out_point", out);
            // Runs from the first start to the last end, gaps included: 12.0 to 47.5 gives 35.5
            // even if the segments fill less.
            c.poner("estimated_duration", redondear(out.como_real() - in.como_real(), 3));
        }
    }
}

}  // namespace vion::cutlist
