// Sections of the cut and their clean-up: duplicates, stray footage of speech files, whole speeches joined, the
// final order.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/rushscan.h"
#include "plan/cutlist.h"
#include "plan/cutlist/aritmetica.h"

namespace vion::cutlist {

namespace {

using detail::req;

void log(const std::string& linea) { rushscan::tprint({linea}); }

// Serves the log text only, so 12.34 prints as "12.3"; snprintf cuts an overlong number at the
// buffer's end instead of running past it.
std::string un_decimal(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
}

// A number as the exact key Python's tuple equality compares (1 == 1.0, -0.0 == 0.0).
void con_numero(std::string& k, const Valor& x) {
    // Adding 0.0 turns -0.0 into 0.0. The key is made of raw bytes, and without this step the two
    // zeros would give two different keys.
    const double d = x.como_real() + 0.0;
    char b[sizeof d];
    std::memcpy(b, &d, sizeof d);
    k.append(b, sizeof d);
}

// The times go in unrounded, so in points of 1.0 and 1.0001 make two different shots; the segment
// key below is the looser one.
std::string clave_clip(const Valor& c) {
    const Valor& vf = req(c, "video_file");
    std::string k = herramientas::json_texto(vf);
    // The zero byte separates the text, whose length varies, from the fixed-width numbers after
    // it.
    k.push_back('\0');
    con_numero(k, req(c, "in_point"));
    con_numero(k, req(c, "out_point"));
    return k;
}

// Starts of 1.0001 and 1.0004 both round to 1.0 and so match. Score and reason take no part: two
// segments with the same times count as one even if their reasons differ.
std::string clave_segmento(const Valor& s) {
    std::string k;
    con_numero(k, Valor(herramientas::redondear(req(s, "start").como_real(), 3)));
    con_numero(k, Valor(herramientas::redondear(req(s, "end").como_real(), 3)));
    return k;
}

// Has to run after every change to a section's clips, since the count and duration stored beside
// the list do not follow it by themselves. `target_duration` stays as it was.
void recontar(Valor& sec) {
    const Valor& clips = sec["clips"];
    sec.poner("clip_count", static_cast<std::int64_t>(clips.tamano()));
    sec.poner("estimated_duration", detail::redondear(detail::suma(clips, "estimated_duration"), 2));
}

// Adds up the clips again instead of the sections' `estimated_duration`, which is already rounded:
// two sections of 1.004 s total 2.008 here, not 2.0.
double duracion_total(const Valor& sections) {
    Valor t = std::int64_t{0};
    for (const Valor& sec : sections.elementos()) t = detail::sumar(t, detail::suma(req(sec, "clips"), "estimated_duration"));
    return t.como_real();
}

// A clip's `segments`, an absent or null list counting as empty.
Valor segmentos_de(const Valor& c) {
    const Valor* s = c.buscar("segments");
    return (s == nullptr || s->es_nulo()) ? Valor::lista() : *s;
}

}  // namespace

// For example "dia1/C0012.take2.MP4" gives "C0012". A name without a dot stays whole, and one that
// begins with a dot gives an empty string.
std::string _nombre_corto(std::string_view video_file) {
    const auto barra = video_file.rfind('/');
    std::string_view n = barra == std::string_view::npos ? video_file : video_file.substr(barra + 1);
    return std::string(n.substr(0, n.find('.')));
}

// The totals are added to and never reset here, so the caller's starting values count.
Valor _armar_secciones(const Valor& all_selected, const Valor& adjusted_targets, std::int64_t& total_clips,
                       double& total_duration) {
    std::vector<std::pair<Valor, Valor>> por_tipo;  // scene type -> its clips, in first-appearance order
    std::unordered_map<std::string, std::size_t> indice;
    for (const Valor& c : all_selected.elementos()) {
        const Valor& st = req(c, "scene_type");
        // `indice` holds each type's position in `por_tipo`. The size is read before the new entry
        // is appended, so it is the slot that entry will take: dance, speech, dance give 0, 1, 0.
        auto [it, nuevo] = indice.try_emplace(herramientas::json_texto(st), por_tipo.size());
        if (nuevo) por_tipo.emplace_back(st, Valor::lista());
        por_tipo[it->second].second.agregar(c);
    }
    Valor sections = Valor::lista();
    for (auto& [st, clips] : por_tipo) {
        const Valor suma = detail::suma(clips, "estimated_duration");
        // A type that is not text, or that has no entry in the targets, gets 30 seconds. An entry
        // that is present but null is passed on as null.
        const Valor* meta = st.es_texto() && adjusted_targets.es_mapa() ? adjusted_targets.buscar(st.como_texto())
                                                                         : nullptr;
        sections.agregar(Valor::mapa({{"section", st},
                                      {"clip_count", static_cast<std::int64_t>(clips.tamano())},
                                      {"estimated_duration", detail::redondear(suma, 2)},
                                      {"target_duration", meta ? *meta : Valor(std::int64_t{30})},
                                      {"clips", clips}}));
        total_clips += static_cast<std::int64_t>(clips.tamano());
        total_duration += suma.como_real();
    }
    return sections;
}

// The steps depend on their order: duplicates go first, so that the later steps count and merge
// each shot once, and the returned list is gathered only when no more clips will be removed. Only
// the speech-file step writes to `all_discards`; duplicates and merged pieces leave just a log
// line.
Valor _limpiar_secciones(Valor& sections, Valor& all_discards, std::int64_t& total_clips, double& total_duration,
                         const Valor& footage_analysis) {
    // 1. The same shot in two sections stays in the first; repeated segments of one clip keep the first.
    std::unordered_set<std::string> seen_clips;
    std::int64_t dedup_removed = 0;
    for (Valor& sec : sections.elementos()) {
        Valor unique = Valor::lista();
        for (const Valor& clip : req(sec, "clips").elementos()) {
            // The set spans all sections, so the section that comes first in the list keeps the
            // shot.
            if (!seen_clips.insert(clave_clip(clip)).second) {
                ++dedup_removed;
                continue;
            }
            // Starts empty for each clip, so equal segments in two different clips both stay.
            std::unordered_set<std::string> seen_segs;
            Valor kept = Valor::lista();
            const Valor segs = segmentos_de(clip);
            for (const Valor& s : segs.elementos())
                if (seen_segs.insert(clave_segmento(s)).second) kept.agregar(s);
            Valor c = clip;  // shares the record
            // Writing through `c` changes `clip` too, and `clip` is what goes into `unique`;
            // without the shared record the filtered segments would be lost. A clip whose segments
            // were absent or null ends up with an empty list.
            c.poner("segments", std::move(kept));
            unique.agregar(clip);
        }
        sec.poner("clips", std::move(unique));
        recontar(sec);
    }
    if (dedup_removed > 0) {
        total_clips -= dedup_removed;
        total_duration = duracion_total(sections);
        log("  [Plan] Dedup: removed " + std::to_string(dedup_removed) + " duplicate clip(s) across sections");
    }

    // 2. A file that holds a whole speech gives no other footage.
    Textos speech_files;
    // The files are collected over all sections before anything is removed, because a speech found
    // in a later section also decides about shots in an earlier one.
    for (const Valor& sec : sections.elementos())
        for (const Valor& c : sec["clips"].elementos())
            if (_has_full_speech(c)) speech_files.insert(req(c, "video_file").como_texto());
    if (!speech_files.empty()) {
        std::int64_t speech_removed = 0;
        for (Valor& sec : sections.elementos()) {
            const Valor orig = sec["clips"];
            Valor quedan = Valor::lista();
            for (const Valor& c : orig.elementos()) {
                if (!_se_borra(c, speech_files)) {
                    quedan.agregar(c);
                    continue;
                }
                // The file, the in and out points and the duration are required fields, while a
                // missing scene index or score is written as 0 and a missing scene type as an
                // empty string.
                all_discards.agregar(Valor::mapa({
                    {"video_file", req(c, "video_file")},
                    {"scene_index", c.obtener("scene_index", std::int64_t{0})},
                    {"section", c.obtener("scene_type", "")},
                    {"reason", "speech_file_broll"},
                    {"start", req(c, "in_point")},
                    {"end", req(c, "out_point")},
                    {"score", detail::redondear(c.obtener("score", std::int64_t{0}), 1)},
                    {"duration", req(c, "estimated_duration")},
                }));
            }
            speech_removed += static_cast<std::int64_t>(orig.tamano() - quedan.tamano());
            sec.poner("clips", std::move(quedan));
            recontar(sec);
        }
        if (speech_removed > 0) {
            total_clips -= speech_removed;
            total_duration = duracion_total(sections);
            log("  [Plan] Speech-file filter: removed " + std::to_string(speech_removed) +
                " b-roll clip(s) from speech source files");
        }
    }

    // 3. The pieces of one file's whole speech become one clip, from the earliest start to the latest end.
    std::vector<std::pair<std::string, std::vector<std::pair<std::size_t, Valor>>>> speech_pairs;
    std::unordered_map<std::string, std::size_t> por_archivo;
    for (std::size_t i = 0; i < sections.tamano(); ++i)
        for (const Valor& c : sections[i]["clips"].elementos())
            if (_has_full_speech(c)) {
                const std::string& vf = req(c, "video_file").como_texto();
                auto [it, nuevo] = por_archivo.try_emplace(vf, speech_pairs.size());
                if (nuevo) speech_pairs.emplace_back(vf, std::vector<std::pair<std::size_t, Valor>>{});
                // The section index is kept so the piece can be found again for removal. Pieces
                // arrive in section-then-clip order, which makes `pares[0]` the one that survives.
                speech_pairs[it->second].second.emplace_back(i, c);
            }
    std::int64_t speech_merge_count = 0;
    for (auto& [vf, pares] : speech_pairs) {
        // A speech in a single piece is left alone: its points are not rounded and its segments
        // are not replaced.
        if (pares.size() < 2) continue;
        // The span starts as the first piece and only widens: pieces 10–20, 40–55 and 18–30 give
        // 10–55, gaps included.
        Valor in = req(pares[0].second, "in_point"), out = req(pares[0].second, "out_point");
        for (const auto& [i, c] : pares) {
            const Valor& a = req(c, "in_point");
            const Valor& b = req(c, "out_point");
            if (a.como_real() < in.como_real()) in = a;
            if (b.como_real() > out.como_real()) out = b;
        }
        // `primero` refers to the record already in its section's list, so the changes below show
        // up there without putting it back.
        Valor primero = pares[0].second;
        const Valor ini = detail::redondear(in, 3), fin = detail::redondear(out, 3);
        primero.poner("in_point", ini);
        primero.poner("out_point", fin);
        // Taken from the unrounded ends. As it covers the gaps between pieces, it can exceed the
        // sum of their durations, so the total is recomputed afterwards instead of reduced.
        primero.poner("estimated_duration", detail::redondear(detail::restar(out, in), 3));
        primero.poner("segments", Valor::lista({Valor::mapa(
                                      {{"start", ini}, {"end", fin}, {"score", nullptr}, {"reason", "full_speech"}})}));
        // Starts at 1 to spare the surviving piece. The stored section indexes stay valid because
        // clips are erased, never sections.
        for (std::size_t k = 1; k < pares.size(); ++k) {
            auto& lista = sections[pares[k].first]["clips"].como_lista();
            for (std::size_t j = 0; j < lista.size(); ++j)
                if (lista[j].mismo(pares[k].second)) {
                    // The loop must stop here, as the erase has shifted the later elements; each
                    // piece is therefore removed and counted at most once.
                    lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(j));
                    ++speech_merge_count;
                    break;
                }
        }
        log("  [Speech-merge] " + _nombre_corto(vf) + ": " + std::to_string(pares.size()) + " scenes → 1 clip (" +
            un_decimal(in.como_real()) + "s–" + un_decimal(out.como_real()) + "s)");
    }
    // All sections are recounted, including those that lost nothing, because the surviving clip's
    // duration has changed too.
    if (speech_merge_count > 0) {
        for (Valor& sec : sections.elementos()) recontar(sec);
        total_clips -= speech_merge_count;
        total_duration = duracion_total(sections);
    }

    // 4. Every clip left, in recording order; equal keys keep the section-then-clip order.
    Valor all_selected = Valor::lista();
    for (const Valor& sec : sections.elementos())
        for (const Valor& c : sec["clips"].elementos()) all_selected.agregar(c);
    _ordenar_clips(all_selected, footage_analysis);
    return all_selected;
}

// Sections without clips do not count: targets of 45 (3 clips), 90 (none) and 40 (1 clip) give 85.
// A plan that is not a map, or whose sections are not a list, gives 0.
double _meta_del_corte(const Valor& plan) {
    const Valor secciones = plan.es_mapa() ? plan.obtener("sections") : Valor();
    double meta = 0.0;
    if (secciones.es_lista())
        for (const Valor& s : secciones.elementos())
            if (s.es_mapa() && s.obtener("clip_count").numero_o(0.0) > 0)
                meta += s.obtener("target_duration").numero_o(0.0);
    return meta;
}

bool _corte_desmedido(const Valor& plan) {
    const Valor m = plan.es_mapa() ? plan.obtener("metadata") : Valor();
    if (!m.es_mapa()) return false;
    const double meta = _meta_del_corte(plan);
    // Without the check for a positive target, any cut with some length would exceed ten times
    // zero. The comparison is strict: with a target of 85, a cut of 850 s passes and one of 850.1
    // s is reported.
    return meta > 0.0 && m.obtener("estimated_total_duration_seconds").numero_o(0.0) > LARGO_AVISO_VECES * meta;
}

}  // namespace vion::cutlist
