// Enrichment: the artist look-ups behind the voice and genre laws, the lyrics of the survivors, and the laws that
// read the lyrics (their language, their likeness to what the brief avoids).
#include <algorithm>
#include <iostream>

#include "core/config.h"
#include "core/pool.h"
#include "music/tonguegate.h"
#include "music/tunelore.h"
#include "music/tunescout.h"
#include "music/wordvectors.h"

namespace vion::tunescout {

namespace {

// `_lyrics` is null when no lyrics were found, and this reads it as an empty text, which the laws
// below take as "no lyrics".
std::string texto(const Valor& v, std::string_view k) {
    const Valor* x = v.buscar(k);
    return x && x->es_texto() ? x->como_texto() : std::string();
}

// References are the user's own examples. Each law in _enrich lets them through.
bool es_referencia(const Valor& c) { return texto(c, "origin") == "reference"; }

std::string unir(const std::vector<std::string>& xs, std::string_view sep) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) r += (i ? std::string(sep) : std::string()) + xs[i];
    return r;
}

// The first n code points of a text.
std::string cortar_caracteres(const std::string& s, int n) {
    // `fin` steps over a lead byte and then over its continuation bytes (those of the form
    // 10xxxxxx), so a character is never split. For "ñu" and n = 1 it moves from 0 to 2 and the
    // result is "ñ". With n at zero or below the result is empty.
    std::size_t fin = 0;
    for (int k = 0; fin < s.size() && k < n; ++k) {
        ++fin;
        while (fin < s.size() && (static_cast<unsigned char>(s[fin]) & 0xc0) == 0x80) ++fin;
    }
    return s.substr(0, fin);
}

std::vector<std::string> avoid_terms(const Valor& brief) {
    std::vector<std::string> avoid;
    // Terms that name a genre are left out, because the genre laws judge them by the artist's
    // tags. What remains is compared with the lyrics by meaning.
    for (const std::string& a : tunelore::vocal_gender_laws(brief).second)
        if (!herramientas::recortar(a).empty() && !tunelore::has_genre_term(a)) avoid.push_back(a);
    return avoid;
}

}  // namespace

// Returns the survivors of `pool` in their order, each with `_lyrics` set. The artist laws run
// first, so no lyrics are fetched for a song they have dropped.
std::vector<Valor> _enrich(const std::vector<Valor>& pool, const Valor& brief, std::vector<std::string>& warnings) {
    const std::set<std::string> laws = tunelore::vocal_gender_laws(brief).first;
    const std::vector<std::string> avoid = avoid_terms(brief);
    const auto [want_genres, avoid_genres] = tunelore::genre_laws(brief);
    const bool por_genero = !want_genres.empty() || !avoid_genres.empty();
    std::vector<Valor> lista = pool;

    // The voice and genre laws: one artist look-up per record answers both.
    if ((!laws.empty() || por_genero) && !lista.empty()) {
        std::cout << "Verificando artistas (MusicBrainz)\u2026" << std::endl;
        int dropped_gender = 0, dropped_genre = 0, unv_voice = 0, unv_genre = 0;
        std::vector<Valor> quedan;
        for (const Valor& c : lista) {
            if (es_referencia(c)) {
                quedan.push_back(c);
                continue;
            }
            // A failed look-up becomes an empty artist, with no gender and no tags. The voice law
            // then can't drop the song, which is counted as unverified.
            const tunelore::Artista a = tunelore::artist_info(c).value_or(tunelore::Artista{});
            // Laws are spelled "no_" plus the gender: an artist with gender "female" is dropped
            // when the set holds "no_female".
            if (!laws.empty() && a.gender && laws.count("no_" + *a.gender)) {
                ++dropped_gender;
                continue;
            }
            if (por_genero) {
                const auto veredicto = tunelore::genre_from_tags(a.tags, want_genres, avoid_genres);
                if (veredicto == "drop") {
                    ++dropped_genre;
                    continue;
                }
                // No verdict is different from "drop": the song stays and the message reports it
                // as unverified.
                if (!veredicto) ++unv_genre;
            }
            // Counted only after both laws have passed, so the unverified figure covers songs that
            // are really kept.
            if (!laws.empty() && !a.gender) ++unv_voice;
            quedan.push_back(c);
        }
        lista = quedan;
        // The message is added even when nothing was dropped, since the unverified count matters
        // too.
        if (!laws.empty())
            warnings.push_back(std::to_string(dropped_gender) + " descartada(s) por voz " +
                               (laws.count("no_female") ? "femenina" : "masculina") + "; " +
                               std::to_string(unv_voice) + " sin verificar (se revisan al Analizar)");
        if (por_genero) {
            std::vector<std::string> nombres = want_genres;
            nombres.insert(nombres.end(), avoid_genres.begin(), avoid_genres.end());
            warnings.push_back(std::to_string(dropped_genre) + " descartada(s) por género (" + unir(nombres, ", ") +
                               " = ley); " + std::to_string(unv_genre) + " sin verificar (se revisan al Analizar)");
        }
    }

    // The lyrics, ten at a time. Each task hands its text back and this thread sets `_lyrics` in order, so no
    // record is written from two threads.
    if (!lista.empty()) {
        std::cout << "Buscando letras (LRCLIB) para top " << lista.size() << "\u2026" << std::endl;
        pool::Opciones o;
        o.trabajadores = 10;
        const std::vector<std::optional<std::string>> letras = pool::mapear(
            lista,
            [](const Valor& e) -> std::optional<std::string> {
                const auto [artistas, pista] = tunelore::parse_artist_track(e);
                // Without both an artist and a track title there is nothing to look up, and the
                // song simply goes on without lyrics.
                if (artistas.empty() || !pista) return std::nullopt;
                return tunelore::get_lyrics(artistas.front(), *pista);
            },
            o);
        // `letras[i]` belongs to `lista[i]`, so the list must not be reordered or filtered between
        // the mapping and this loop.
        for (std::size_t i = 0; i < lista.size(); ++i) lista[i]["_lyrics"] = letras[i] ? Valor(*letras[i]) : Valor();
    }

    // The language of the lyrics: a record without lyrics passes.
    if (const auto spec = tonguegate::resolve(texto(brief, "language"))) {
        // The size beforehand gives the number dropped, and the message appears only if it
        // changed.
        const std::size_t antes = lista.size();
        std::vector<Valor> quedan;
        for (const Valor& c : lista)
            if (es_referencia(c) || tonguegate::lyrics_lang_ok(texto(c, "_lyrics"), spec)) quedan.push_back(c);
        lista = quedan;
        if (antes != lista.size())
            warnings.push_back(std::to_string(antes - lista.size()) + " descartada(s) por letra en otro idioma (" +
                               spec->term + " = ley)");
    }

    // The embeddings below are skipped when there is nothing to avoid or nobody left to check.
    if (avoid.empty() || lista.empty()) return lista;

    // What the brief avoids, against the lyrics by meaning (no message).
    const auto avecs = wordvectors::embed(avoid);
    std::vector<std::string> textos;
    // Songs without lyrics still contribute an empty text, which keeps row i of `lvecs` in step
    // with `lista[i]`.
    for (const Valor& c : lista) textos.push_back(cortar_caracteres(texto(c, "_lyrics"), config::KNOWLEDGE.lyrics_max_chars));
    const auto lvecs = wordvectors::embed(textos);
    // Without vectors this law can't be applied, and every song left passes.
    if (!avecs || !lvecs) return lista;
    std::vector<Valor> quedan;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const Valor& c = lista[i];
        // A song with no lyrics gives no evidence against itself, so it stays whatever the vector
        // of its empty text says.
        bool queda = es_referencia(c) || texto(c, "_lyrics").empty();
        if (!queda) {
            double mayor = 0.0;
            for (std::size_t k = 0; k < avecs->size(); ++k) {
                const double s = wordvectors::cos((*avecs)[k], (*lvecs)[i]);
                // The first similarity sets the maximum instead of competing with 0.0, because
                // cosines can be negative: -0.3 and -0.1 must give -0.1.
                mayor = k ? std::max(mayor, s) : s;
            }
            // One avoided term that is close enough is sufficient to drop the song. A similarity
            // exactly at the threshold still passes.
            queda = mayor <= config::KNOWLEDGE.avoid_lyrics_threshold;
        }
        if (queda) quedan.push_back(c);
    }
    return quedan;
}

// Fills up to `n_slots` places from the near misses, best ranked first. They must still pass the
// artist and lyrics laws of _enrich.
std::vector<Valor> _rescue(const std::vector<Valor>& near, const Valor& brief,
                           const std::map<std::string, double>& taste,
                           const std::optional<std::vector<float>>& tvec, int n_slots,
                           std::vector<std::string>& warnings) {
    const auto spec = tonguegate::resolve(texto(brief, "language"));
    std::vector<std::string> textos;
    for (const Valor& c : near) textos.push_back(texto(c, "title") + " " + texto(c, "channel"));
    if (const auto vecs = wordvectors::embed(textos))
        for (std::size_t i = 0; i < near.size(); ++i) {
            Valor c = near[i];
            c["_emb"] = Valor::lista_de((*vecs)[i]);
        }
    std::map<std::string, Valor> por_id;
    for (const Valor& c : near) por_id[texto(c, "id")] = c;

    std::vector<Valor> cola;
    for (const Valor& l : _rank(near, brief, taste, tvec)) cola.push_back(por_id.at(l["id"].como_texto()));
    std::vector<Valor> rescatadas;
    std::vector<std::string> propios;  // the batches' enrichment messages are not shown
    std::size_t siguiente = 0;
    // Enrichment costs network look-ups, so it goes in batches of ten and stops once there are
    // enough survivors. For 7 slots, a first batch that leaves 4 calls for a second. 25 candidates
    // would make batches of 10, 10 and 5 at most.
    while (static_cast<int>(rescatadas.size()) < n_slots && siguiente < cola.size()) {
        const std::size_t fin = std::min(cola.size(), siguiente + 10);
        const std::vector<Valor> tanda(cola.begin() + static_cast<std::ptrdiff_t>(siguiente),
                                       cola.begin() + static_cast<std::ptrdiff_t>(fin));
        siguiente = fin;
        for (Valor c : _enrich(tanda, brief, propios)) {
            const std::string letra = texto(c, "_lyrics");
            if (texto(c, "_nm_reason") == "idioma" && !letra.empty() && tonguegate::lyrics_lang_ok(letra, spec))
                c["_nm"] = Valor();
            rescatadas.push_back(c);
        }
    }

    // The survivors of all the batches are ranked together, since a batch can leave more of them
    // than there are slots.
    std::vector<Valor> links = _rank(rescatadas, brief, taste, tvec);
    for (Valor& l : links) {
        const auto it = por_id.find(l["id"].como_texto());
        if (it == por_id.end()) continue;
        const Valor nm = it->second.obtener("_nm");
        if (nm.es_texto() && !nm.como_texto().empty()) l["law_warning"] = nm;
    }
    auto avisada = [](const Valor& l) {
        const Valor* w = l.buscar("law_warning");
        return w && w->es_texto() && !w->como_texto().empty();
    };
    // Links without a warning come first, and within each group the higher score leads. The stable
    // sort leaves equal scores in the order of _rank.
    std::stable_sort(links.begin(), links.end(), [&](const Valor& a, const Valor& b) {
        const bool wa = avisada(a), wb = avisada(b);
        if (wa != wb) return !wa;
        return -a["score"].como_real() < -b["score"].como_real();
    });
    // A negative count cast to size_t would become huge and the cut would never happen, so it is
    // raised to zero first.
    if (n_slots < 0) n_slots = 0;
    if (links.size() > static_cast<std::size_t>(n_slots)) links.resize(static_cast<std::size_t>(n_slots));
    // Counted after the cut, so the message speaks only of links that are really on the page.
    const auto con_aviso = std::count_if(links.begin(), links.end(), [](const Valor& l) { return l.contiene("law_warning"); });
    if (con_aviso > 0)
        warnings.push_back(std::to_string(con_aviso) +
                           " casi-aprobada(s) con \u26a0 para completar la lista \u2014 no cumplen todo lo pedido");
    return links;
}

}  // namespace vion::tunescout
