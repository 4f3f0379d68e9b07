// Candidate gathering: references, their mixes and the brief's searches, merged by id.
#include <iostream>
#include <unordered_map>

#include "core/config.h"
#include "core/pool.h"
#include "music/tunelore.h"
#include "music/tuneorder.h"
#include "music/tunescout.h"

namespace vion::tunescout {

namespace {

// The origin is written on a copy, leaving the source's own entry as it was.
Valor con_origen(const Valor& e, const char* origin) {
    Valor c = e.copia();
    c["origin"] = origin;
    return c;
}

}  // namespace

// A lower rank wins when one id arrives from several origins; an unknown origin loses to the three
// named ones.
int ORIGIN_RANK(std::string_view origin) {
    if (origin == "reference") return 0;
    if (origin == "mix") return 1;
    if (origin == "search") return 2;
    return 3;
}

// Works in two rounds, because a mix needs the id of an upload: first each reference is resolved
// to its best upload, then the mixes and the brief's searches are fetched together. A larger depth
// asks for proportionally more of both.
std::vector<Valor> _gather(const Valor& brief, tunequery::MusicSource& source, std::vector<std::string>& warnings,
                           int depth) {
    std::vector<std::string> references;
    for (const std::string& r : tunelore::lista_textos(brief, "references")) {
        // Blank references are dropped here, so a list holding only blanks takes the branch
        // without references.
        const std::string t = herramientas::recortar(r);
        if (!t.empty()) references.push_back(t);
    }
    std::vector<Valor> pool;
    if (!references.empty()) {
        std::cout << "Buscando " << references.size() << " referencia(s)…" << std::endl;
        std::vector<std::string> qs;
        // qs[i] belongs to references[i], and the results are matched back below by this exact
        // text, suffix included.
        for (const std::string& r : references) qs.push_back(r + " song");
        const std::vector<Valor> found = source.search_metadata(qs, 5);
        const std::vector<std::string> avoid = tunelore::lista_textos(brief, "avoid");
        // An absent or null avoid is passed on as no list at all, which stays distinct from an
        // empty list.
        const bool hay_avoid = brief.buscar("avoid") && !brief["avoid"].es_nulo();
        for (std::size_t i = 0; i < references.size(); ++i) {
            std::vector<Valor> cands;
            for (const Valor& e : found)
                if (e.obtener("query").texto_o("") == qs[i]) cands.push_back(e);
            const std::vector<Valor> best = tuneorder::shortlist(
                cands, 1, config::MUSIC.min_song_duration, config::MUSIC.max_song_duration,
                hay_avoid ? std::optional<std::vector<std::string>>(avoid) : std::nullopt);
            // A reference with no usable upload adds a warning and no mix task; the others go on.
            if (best.empty()) {
                warnings.push_back("referencia sin resultados: " + references[i]);
                continue;
            }
            pool.push_back(con_origen(best.front(), "reference"));
        }
    } else {
        warnings.push_back("sin referencias — agrega una canción o artista para mejores resultados");
    }
    const std::vector<std::string> queries = build_queries_v2(brief);
    // Eight queries get 240 / 8 = 30 results each, or metadata_per_query if that is larger, times
    // depth. The inner max keeps an empty query list from dividing by zero.
    const int per_query =
        std::max(config::MUSIC.metadata_per_query, 240 / std::max<int>(static_cast<int>(queries.size()), 1)) * depth;
    const int mix = config::MUSIC.mix_per_reference * depth;
    // One task per reference upload (its mix), then the brief's search; results collected in hand-over order.
    std::vector<std::size_t> tareas(pool.size() + 1);
    // Indices below n_mix are mixes; the last one is the search, so there is one task even without
    // references.
    for (std::size_t i = 0; i < tareas.size(); ++i) tareas[i] = i;
    const std::size_t n_mix = pool.size();
    pool::Opciones o;
    o.trabajadores = 4;
    // The tasks read the pool vector by reference while they run, so it must not grow until mapear
    // has returned; the lists are appended only afterwards.
    const std::vector<std::vector<Valor>> listas = pool::mapear(
        tareas,
        [&](std::size_t i) {
            return i < n_mix ? source.mix_entries(pool[i].obtener("id").texto_o(""), mix)
                             : source.search_metadata(queries, per_query);
        },
        o);
    for (std::size_t i = 0; i < listas.size(); ++i)
        for (const Valor& e : listas[i]) pool.push_back(con_origen(e, i < n_mix ? "mix" : "search"));

    // by_id holds each id's position in orden. A better-ranked duplicate replaces the entry in
    // place, so the order of first appearance is kept.
    std::vector<Valor> orden;
    std::unordered_map<std::string, std::size_t> by_id;
    for (const Valor& e : pool) {
        const std::string id = herramientas::str(e.obtener("id"));
        const auto it = by_id.find(id);
        if (it == by_id.end()) {
            by_id.emplace(id, orden.size());
            orden.push_back(e);
        } else if (ORIGIN_RANK(e["origin"].como_texto()) < ORIGIN_RANK(orden[it->second]["origin"].como_texto())) {
            orden[it->second] = e;
        }
    }
    return orden;
}

}  // namespace vion::tunescout
