// The scene detector over-splits: a speech or a ceremony into scenes with no real break, a party take into scenes of
// a second when the lights change. These join them back before any shot is chosen; stored scenes never change.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// A key without a number reads as 0: a scene with no start_time sorts as if it began at 0, and one
// with no duration adds nothing to a sum.
double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

const Valor& escena(const EntradaPool& e) { return std::get<1>(e); }

// The entries of each file, files in order of first appearance, each file's entries in pool order.
std::vector<std::vector<EntradaPool>> por_archivo(const PoolEscenas& pool) {
    std::vector<std::vector<EntradaPool>> grupos;
    // File -> its group, so that grouping stays linear in the pool.
    std::unordered_map<std::string, std::size_t> indice;
    for (const auto& e : pool) {
        // The size before insertion is the index the new group is about to take, so the map and
        // the vector must grow together: a file seen for the first time gets its empty group at
        // once, and a later entry finds it by index.
        const auto [it, nuevo] = indice.try_emplace(std::get<0>(e), grupos.size());
        if (nuevo) grupos.emplace_back();
        grupos[it->second].push_back(e);
    }
    return grupos;
}

// Both joins compare a scene only with the one before it, so a file's entries have to be in start
// order first. The sort is stable: scenes with the same start keep their pool order.
void por_inicio(std::vector<EntradaPool>& es) {
    std::stable_sort(es.begin(), es.end(), [](const EntradaPool& a, const EntradaPool& b) {
        return num0(escena(a), "start_time") < num0(escena(b), "start_time");
    });
}

// Anything but a list becomes an empty one, so a member with no segments or regions adds nothing
// to the joined lists.
Valor lista0(const Valor& m, std::string_view k) {
    const Valor v = m.obtener(k);
    return v.es_lista() ? v : Valor::lista();
}

// The keys both joins set alike, after their own: end, duration, the means, the most faces and the joined lists.
void comunes(Valor& u, const std::vector<Valor>& ms, bool con_timecode) {
    // `ms` must hold at least one scene and come in start order, since the joined span runs from
    // the first member's start to the last one's end.
    const Valor& primera = ms.front();
    const Valor& ultima = ms.back();
    u.poner("end_time", ultima.contiene("end_time") ? ultima["end_time"] : primera.obtener("end_time", 0));
    if (con_timecode && ultima.contiene("timecode_end")) u.poner("timecode_end", ultima["timecode_end"]);
    // The length is the span, gaps included: members at 0-2 and 2.5-4 give 4.0, not the 3.5 their
    // own durations add up to.
    u.poner("duration", redondear(num0(ultima, "end_time") - num0(primera, "start_time"), 3));
    double mov = 0.0, blur = 0.0;
    Valor caras = Valor(0), estables = Valor::lista(), regiones = Valor::lista();
    for (const auto& m : ms) {
        mov += num0(m, "motion_score");
        blur += num0(m, "blur_score");
        const Valor fc = m.obtener("face_count", 0);
        // The member's own value is kept rather than its conversion to a real, so an integer count
        // stays one. With no face in any member the 0 set above remains.
        if (fc.numero_o(0.0) > caras.numero_o(0.0)) caras = fc;
        estables.extender(lista0(m, "stable_segments"));
        regiones.extender(lista0(m, "highlight_regions"));
    }
    const auto n = static_cast<double>(ms.size());
    // A plain mean, where length carries no weight: a score of 10 over 1 s and one of 20 over 9 s
    // give 15. A member without a score still counts in `n`, as 0.
    u.poner("motion_score", redondear(mov / n, 2));
    u.poner("blur_score", redondear(blur / n, 2));
    u.poner("face_count", caras);
    u.poner("stable_segments", estables);
    u.poner("highlight_regions", regiones);
}

}  // namespace

// Walks each file in start order and replaces every run of neighbouring scenes of a narrative type
// with one scene. Other scenes break a run and pass through as they are, in their place.
PoolEscenas _merge_narrative_scenes(const PoolEscenas& scenes_pool, const Textos& narrative_types, double max_gap,
                                    const Textos& demoted) {
    const auto narrativa = [&](const Valor& s) {
        const Valor t = s.obtener("scene_type", "");
        return t.es_texto() && narrative_types.count(t.como_texto()) > 0;
    };
    PoolEscenas out;
    for (auto& es : por_archivo(scenes_pool)) {
        // A demoted file is copied whole before the sort, so its scenes keep both their cuts and
        // their pool order.
        if (demoted.count(std::get<0>(es.front()))) {
            out.insert(out.end(), es.begin(), es.end());
            continue;
        }
        por_inicio(es);
        for (std::size_t i = 0; i < es.size();) {
            if (!narrativa(escena(es[i]))) {
                out.push_back(es[i++]);
                continue;
            }
            std::size_t j = i + 1;
            // The gap is measured from the previous member, not from the start of the run, so a
            // run may grow to any length. With `max_gap` at 1.0 and a scene ending at 10.0, one
            // starting at 11.0 joins and one at 11.2 does not; overlapping scenes give a negative
            // gap and join.
            while (j < es.size() && narrativa(escena(es[j])) &&
                   !(num0(escena(es[j]), "start_time") - num0(escena(es[j - 1]), "end_time") > max_gap))
                ++j;
            if (j - i == 1) {
                out.push_back(es[i++]);
                continue;
            }
            std::vector<Valor> ms;
            for (std::size_t k = i; k < j; ++k) ms.push_back(escena(es[k]));
            // Keys that are not set below, scene_type among them, stay as the first member has
            // them.
            Valor u = ms.front().copia();
            comunes(u, ms, false);
            // Presence weighted by duration, a member without a length weighing 1; members without a value abstain.
            double suma = 0.0, pesos = 0.0;
            bool alguna = false;
            for (const auto& m : ms) {
                const Valor sp = m.obtener("speaker_presence");
                if (sp.es_nulo()) continue;
                // A presence of 0.8 over 4 s and one of 0.2 without a length give (3.2 + 0.2) / 5
                // = 0.68.
                const double d = num0(m, "duration"), w = d != 0.0 ? d : 1.0;
                suma += sp.como_real() * w;
                pesos += w;
                alguna = true;
            }
            // Without this check a run where no member has a presence would divide 0 by 0.
            if (alguna) u.poner("speaker_presence", redondear(suma / pesos, 3));
            out.emplace_back(std::get<0>(es[i]), u, std::get<2>(es[i]));
            i = j;
        }
    }
    return out;
}

// Joins scenes that are already in start order into one; the list must not be empty. Quality and
// type are chosen here, and `comunes` then sets the keys shared with the narrative join.
Valor _escena_unida(const std::vector<Valor>& scenes) {
    const Valor& primera = scenes.front();
    Valor u = primera.copia();
    Valor calidad = "good";
    for (const auto& m : scenes) {
        const Valor q = m.obtener("quality", "good");
        // "too_short" judges a length that the join changes, so it is passed over: the first other
        // quality wins, and when every member is too short the result is "good".
        if (!(q == Valor("too_short"))) {
            calidad = q;
            break;
        }
    }
    u.poner("quality", calidad);
    // The longest member names the type, so a brief fragment at the front does not label the
    // whole. Equal lengths keep the earlier one, and a longest member without a type falls back to
    // the first member's.
    const Valor* mayor = &scenes.front();
    for (const auto& m : scenes)
        if (num0(m, "duration") > num0(*mayor, "duration")) mayor = &m;
    u.poner("scene_type", mayor->contiene("scene_type") && !(*mayor)["scene_type"].es_nulo()
                              ? (*mayor)["scene_type"]
                              : primera.obtener("scene_type"));
    comunes(u, scenes, true);
    return u;
}

// Greedy, from left to right: a scene under the file's threshold takes in its followers until
// their durations add up to it. With a threshold of 3, lengths 1, 1.5, 1 and 4 become one scene of
// the first three (sum 3.5) and the 4 alone.
PoolEscenas _merge_short_scenes(const PoolEscenas& scenes_pool, double min_dur, double max_gap) {
    PoolEscenas out;
    for (auto& es : por_archivo(scenes_pool)) {
        por_inicio(es);
        const double umbral = _min_dur_de(std::get<0>(es.front()), min_dur);
        for (std::size_t i = 0; i < es.size();) {
            double suma = num0(escena(es[i]), "duration");
            std::size_t j = i + 1;
            // A scene that already reaches the threshold never enters this loop and passes through
            // untouched. A gap over `max_gap` or the end of the file also stops it, so a group may
            // still come out under the threshold.
            while (suma < umbral && j < es.size() &&
                   !(num0(escena(es[j]), "start_time") - num0(escena(es[j - 1]), "end_time") > max_gap)) {
                suma += num0(escena(es[j]), "duration");
                ++j;
            }
            if (j - i == 1) {
                out.push_back(es[i++]);
                continue;
            }
            std::vector<Valor> ms;
            for (std::size_t k = i; k < j; ++k) ms.push_back(escena(es[k]));
            out.emplace_back(std::get<0>(es[i]), _escena_unida(ms), std::get<2>(es[i]));
            i = j;
        }
    }
    return out;
}

}  // namespace vion::cutlist
