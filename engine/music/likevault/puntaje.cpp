// Taste scores of new links and candidates against the earlier choices of the same niche.
#include <algorithm>
#include <map>

#include "core/config.h"
#include "music/likevault/interno.h"
#include "music/tonguegate.h"
#include "music/tunelore.h"
#include "music/wordvectors.h"

namespace fs = std::filesystem;

namespace vion::likevault {

namespace {

using detail::texto;

// Scores new songs by their closest match among earlier events. The profile is filtered to events
// that carry the needed embedding, _scope narrows them to the brief's niche, and _context_mults
// weighs each one by shared context. The vectors and the multipliers must keep the order of the
// niche list, because they are matched by index. Link scores start at a neutral 0.5 and audio
// scores at 0.0, which stand wherever nothing can be compared. Nothing here writes the profile.
const std::map<std::string, std::string>& familia() {
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> r;
        // A genre listed under several families ends up in the last one visited.
        for (const auto& [fam, generos] : config::GENRE_FAMILIES)
            for (std::string_view g : generos) r[std::string(g)] = std::string(fam);
        return r;
    }();
    return m;
}

std::vector<std::string> textos_de(const Valor& v) {
    std::vector<std::string> r;
    if (v.es_lista())
        for (const Valor& x : v.elementos())
            if (x.es_texto()) r.push_back(x.como_texto());
    return r;
}

// An event whose language cannot be resolved does not match. With a code in the brief the codes
// decide; without one the terms are compared regardless of case.
bool same_lang(const Valor& ev, const tonguegate::Lengua& brief) {
    const auto l = tonguegate::resolve(texto(ev, "language"));
    if (!l) return false;
    if (brief.code) return l->code == brief.code;
    return herramientas::minusculas(l->term) == herramientas::minusculas(brief.term);
}

std::vector<float> vector_de(const Valor& v) {
    std::vector<float> r;
    // An element that is not a number becomes 0, which keeps the length intact; mejor relies on
    // the length to tell which vectors are comparable.
    for (const Valor& x : v.elementos()) r.push_back(static_cast<float>(x.numero_o(0.0)));
    return r;
}

// max over the niche of (e_i . v x m_i + 1) / 2, in single precision; none when no event has v's length.
std::optional<float> mejor(const std::vector<std::vector<float>>& es, const std::vector<float>& ms,
                           const std::vector<float>& v) {
    std::optional<float> r;
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (es[i].size() != v.size()) continue;  // another model's vector cannot be compared
        float dot = 0.0f;
        for (std::size_t k = 0; k < v.size(); ++k) dot += es[i][k] * v[k];
        // The multiplier acts around the neutral 0.5: a dot product of 0.8 gives 0.9 at full
        // weight and 0.7 at a multiplier of 0.5, while -0.4 moves from 0.3 up to 0.4.
        const float s = (dot * ms[i] + 1.0f) / 2.0f;
        if (!r || s > *r) r = s;
    }
    return r;
}

std::vector<Valor> con_vector(const Valor& perfil, std::string_view clave) {
    std::vector<Valor> r;
    // The weight admits or excludes an event but does not scale its likeness. A missing weight
    // reads as 0 and excludes it.
    for (const Valor& ev : perfil["events"].elementos())
        if (ev.es_mapa() && ev.obtener("weight").numero_o(0.0) > 0 && detail::lista_llena(ev, clave)) r.push_back(ev);
    return r;
}

}  // namespace

std::set<std::string> _families(const std::vector<std::string>& genres) {
    std::set<std::string> r;
    for (const std::string& g : genres) {
        const auto it = familia().find(g);
        // A genre outside the known families forms a family of its own, so it still matches the
        // very same genre.
        r.insert(it == familia().end() ? g : it->second);
    }
    return r;
}

std::vector<Valor> _scope(const std::vector<Valor>& events, const Valor& brief) {
    std::vector<Valor> r = events;
    // A brief whose language cannot be resolved skips this filter, just as one without genres
    // skips the next.
    if (const auto l = tonguegate::resolve(texto(brief, "language"))) {
        std::vector<Valor> k;
        for (const Valor& ev : r)
            if (same_lang(ev, *l)) k.push_back(ev);
        r = k;
    }
    const std::set<std::string> fams = _families(tunelore::genre_laws(brief).first);
    if (!fams.empty()) {
        std::vector<Valor> k;
        for (const Valor& ev : r) {
            // An event without genres has no family to share, so it drops out as soon as the brief
            // names a genre.
            const std::set<std::string> propias = _families(textos_de(ev.obtener("genres")));
            if (std::any_of(propias.begin(), propias.end(), [&](const std::string& f) { return fams.count(f) > 0; }))
                k.push_back(ev);
        }
        r = k;
    }
    const std::string tipo = texto(brief, "event_type");
    std::vector<Valor> mismos;
    for (const Valor& ev : r) {
        const Valor* t = ev.buscar("event_type");
        if (t && t->es_texto() && t->como_texto() == tipo) mismos.push_back(ev);
    }
    // The event type narrows the niche only if something is left: of 10 events, 3 of the same type
    // are used alone, but with none of that type all 10 stay.
    return mismos.empty() ? r : mismos;
}

std::vector<float> _context_mults(const std::vector<Valor>& scoped, const Valor& brief) {
    const std::set<std::string> propios = infer_contexts(brief.obtener("wants", Valor::lista()));
    std::vector<float> r;
    for (const Valor& ev : scoped) {
        // A brief without context tags has nothing to prefer, so the events all keep full weight.
        if (propios.empty()) {
            r.push_back(1.0f);
            continue;
        }
        // The event's wants were stored as one joined text, so its tags are inferred afresh. An
        // event without tags gets the lower weight.
        const std::set<std::string> suyos = infer_contexts(Valor(texto(ev, "wants")));
        const bool comparte =
            std::any_of(suyos.begin(), suyos.end(), [&](const std::string& t) { return propios.count(t) > 0; });
        r.push_back(comparte ? 1.0f : static_cast<float>(config::TASTE.context_other_weight));
    }
    return r;
}

std::set<std::string> blacklist_ids(const fs::path& path) {
    std::set<std::string> r;
    const Valor perfil = _load(path);
    for (const auto& [id, v] : perfil["votes"].entradas())
        if (texto(v, "vote") == "disliked") r.insert(id);
    return r;
}

int taste_confidence(std::string_view event_type, const fs::path& path) {
    int todos = 0, mismos = 0;
    const Valor perfil = _load(path);
    for (const Valor& ev : perfil["events"].elementos()) {
        if (texto(ev, "kind") != "liked") continue;
        ++todos;
        const Valor* t = ev.buscar("event_type");
        if (t && t->es_texto() && t->como_texto() == event_type) ++mismos;
    }
    // With 7 liked events, 2 of them for the type asked, the answer is 2; for a type without likes
    // it is 7.
    return mismos > 0 ? mismos : todos;
}

std::map<std::string, double> score_links(const std::vector<Valor>& entries, const Valor& brief, const fs::path& path) {
    std::map<std::string, double> r;
    // Filled first, so an entry without an id throws before other work is done, and each early
    // return below still has a score for every id.
    for (const Valor& e : entries) r[detail::id_de(e)] = 0.5;
    const std::vector<Valor> nicho = _scope(con_vector(_load(path), "emb"), brief);
    if (nicho.empty() || entries.empty()) return r;
    std::vector<std::string> textos;
    for (const Valor& e : entries) textos.push_back(texto(e, "title") + " " + texto(e, "channel"));
    const auto vecs = wordvectors::embed(textos);
    if (!vecs) return r;
    const std::vector<float> ms = _context_mults(nicho, brief);
    std::vector<std::vector<float>> es;
    for (const Valor& ev : nicho) es.push_back(vector_de(ev["emb"]));
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const std::optional<float> s = mejor(es, ms, (*vecs)[j]);
        // No niche event has a vector of this length, so the entry stays at 0.5 and gets no
        // channel boost either.
        if (!s) continue;
        double x = static_cast<double>(*s);
        // The channel of a comparable niche event earns the boost.
        const std::string canal = texto(entries[j], "channel");
        // An empty channel would equal that of events stored without one, so it earns nothing. The
        // boost is added once, however many events match, and capped at 1.0.
        if (!canal.empty())
            for (std::size_t i = 0; i < nicho.size(); ++i)
                if (es[i].size() == (*vecs)[j].size() && texto(nicho[i], "channel") == canal) {
                    x = std::min(1.0, x + config::TASTE.channel_boost);
                    break;
                }
        r[detail::id_de(entries[j])] = herramientas::redondear(x, 3);
    }
    return r;
}

std::map<std::string, double> score_audio(const std::vector<Valor>& entries, const Valor& brief, const fs::path& path) {
    std::map<std::string, double> r;
    for (const Valor& e : entries) r[detail::id_de(e)] = 0.0;
    const std::vector<Valor> nicho = _scope(con_vector(_load(path), "clap_emb"), brief);
    if (nicho.empty()) return r;
    const std::vector<float> ms = _context_mults(nicho, brief);
    std::vector<std::vector<float>> es;
    for (const Valor& ev : nicho) es.push_back(vector_de(ev["clap_emb"]));
    for (const Valor& e : entries) {
        // Without its own audio embedding an entry keeps 0.0, which stands apart from a compared
        // but unrelated song: a dot product of 0 gives 0.5.
        if (!detail::lista_llena(e, "clap_emb")) continue;
        if (const auto s = mejor(es, ms, vector_de(e["clap_emb"])))
            r[detail::id_de(e)] = herramientas::redondear(static_cast<double>(*s), 3);
    }
    return r;
}

}  // namespace vion::likevault
