// The hard laws of the brief on the gathered pool: metadata laws, the language law by script or by meaning, the
// avoid law by meaning.
#include <algorithm>
#include <iostream>

#include "core/config.h"
#include "music/tonguegate.h"
#include "music/tunelore.h"
#include "music/tuneorder.h"
#include "music/tunescout.h"
#include "music/wordvectors.h"

namespace vion::tunescout {

namespace {

std::string texto(const Valor& v, std::string_view k) {
    const Valor* x = v.buscar(k);
    return x && x->es_texto() ? x->como_texto() : std::string();
}

// The rival languages for the test by meaning. A brief's language is skipped if it is in this
// list, or it would compete with itself.
constexpr std::string_view COMPARADAS[] = {"spanish", "english", "portuguese", "french", "italian"};

}  // namespace

// Groups the digits in threes: 1234567 has seven digits, so commas fall before positions 1 and 4
// and give "1,234,567". The test on `i` prevents a leading comma when the length is a multiple of
// three, as in 123456.
std::string con_comas(std::int64_t n) {
    std::string d = std::to_string(n < 0 ? -n : n), r;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) r += ',';
        r += d[i];
    }
    return n < 0 ? "-" + r : r;
}

// Applies the laws from the cheapest to the dearest, plain metadata before embeddings. Candidates
// failing the popularity or language law become near misses, with the reason in `_nm_reason` and
// the user's text in `_nm`. The other failures are only counted.
Filtrado _filter(const std::vector<Valor>& pool, const Valor& brief, std::vector<std::string>& warnings) {
    // Built once, at the first call, and reused by later ones.
    static const herramientas::Patron instrumental(INSTRUMENTAL_RE, true);
    const auto spec = tonguegate::resolve(texto(brief, "language"));
    std::vector<std::string> avoid;
    // Avoided genres are handled by `avoid_genres`, so only the other terms are searched for in
    // titles and compared by meaning.
    for (const std::string& a : tunelore::vocal_gender_laws(brief).second)
        if (!herramientas::recortar(a).empty() && !tunelore::has_genre_term(a)) avoid.push_back(a);
    const std::vector<std::string> avoid_genres = tunelore::genre_laws(brief).second;
    const bool vocals = texto(brief, "vocal") == "vocal";
    const bool hits = texto(brief, "popularity") == "hits";
    const auto& M = config::MUSIC;

    Filtrado f;
    f.drops = Valor::mapa();
    // Each counter starts at 0 because `contar` reads the old value as an integer before adding
    // one.
    for (const char* k : {"versión", "instrumental", "duración", "avoid", "género", "hits", "idioma"}) f.drops[k] = 0;
    auto contar = [&](const char* k) { f.drops[k] = f.drops[k].como_entero() + 1; };
    std::vector<Valor> kept;

    // Stage 1: the laws of the metadata, the first failed one deciding.
    for (const Valor& c : pool) {
        // References skip the whole of stage 1, and stages 3 and 4 exempt them again.
        const bool ref = texto(c, "origin") == "reference";
        const std::string title = texto(c, "title"), channel = texto(c, "channel");
        if (!ref) {
            // A missing duration reads as 0 and so fails any positive minimum. Missing views also
            // read as 0.
            const double dur = c.obtener("duration").numero_o(0.0);
            const std::int64_t views = c.obtener("view_count").entero_o(0);
            const std::string bajo = herramientas::minusculas(title);
            if (tuneorder::is_bad_version(title, channel)) {
                contar("versión");
                continue;
            }
            if (vocals && instrumental.busca(title)) {
                contar("instrumental");
                continue;
            }
            if (dur < M.min_song_duration || dur > M.max_song_duration) {
                contar("duración");
                continue;
            }
            // A plain substring search on lowercased text, so a term also matches inside a longer
            // word.
            if (std::any_of(avoid.begin(), avoid.end(), [&](const std::string& a) {
                    return bajo.find(herramientas::minusculas(a)) != std::string::npos;
                })) {
                contar("avoid");
                continue;
            }
            const std::string norm = tunelore::_norm_text(title);
            if (std::any_of(avoid_genres.begin(), avoid_genres.end(),
                            [&](const std::string& g) { return tunelore::genero_en(g, norm); })) {
                contar("género");
                continue;
            }
            // An official upload needs the minimum views and any other needs four times as many.
            // With a floor of 1,000,000, a song with 1,500,000 views passes only if it is
            // official. The 4LL makes the product 64 bits wide. This law comes last, so its near
            // misses have already met the other metadata laws.
            if (hits && (views < M.hits_min_views ||
                         (!tuneorder::is_official(title, channel) && views < 4LL * M.hits_min_views))) {
                contar("hits");
                // The pool is const, so the reason is written on a copy.
                Valor nm = c;
                nm["_nm_reason"] = "hits";
                nm["_nm"] = "no verificada como hit (" + con_comas(views) + " vistas" +
                            (tuneorder::is_official(title, channel) ? "" : ", canal no oficial") + ")";
                f.near_misses.push_back(nm);
                continue;
            }
        }
        kept.push_back(c);
    }
    if (hits && f.drops["hits"].como_entero() != 0)
        warnings.push_back(std::to_string(f.drops["hits"].como_entero()) + " descartada(s) por hits = ley (piso " +
                           con_comas(M.hits_min_views) + " vistas + subida oficial)");

    // Stage 2: one embedding call for the kept candidates.
    std::optional<wordvectors::Matriz> vecs;
    if (!kept.empty()) {
        std::vector<std::string> textos;
        // Row i of `vecs` belongs to `kept[i]`. The later stages filter both side by side to keep
        // it so.
        for (const Valor& c : kept) textos.push_back(texto(c, "title") + " " + texto(c, "channel"));
        vecs = wordvectors::embed(textos);
    }

    // Stage 3: the language law.
    if (spec) {
        // Stays empty when the language has a script of its own or when vectors are missing. Stage
        // 3 then falls back on tonguegate::matches.
        std::optional<std::vector<bool>> semantico;
        if (!spec->script && vecs) {
            std::vector<std::string> otras;
            for (std::string_view l : COMPARADAS)
                if (l != spec->term) otras.push_back("a song in " + std::string(l) + " language");
            const auto objetivo = wordvectors::embed({"a song in " + spec->term + " language"});
            const auto comparadas = wordvectors::embed(otras);
            if (objetivo && comparadas) {
                semantico.emplace();
                for (const auto& v : *vecs) {
                    double mejor_otra = 0.0;
                    for (std::size_t k = 0; k < comparadas->size(); ++k)
                        mejor_otra = k ? std::max(mejor_otra, wordvectors::cos((*comparadas)[k], v))
                                       : wordvectors::cos((*comparadas)[k], v);
                    // The target language may trail the best rival by up to the margin, since
                    // short titles give close values. With 0.30 against 0.32 and a margin of 0.05,
                    // 0.30 >= 0.27 passes, while 0.25 would not.
                    semantico->push_back(wordvectors::cos((*objetivo)[0], v) >= mejor_otra - M.lang_margin);
                }
            }
        }
        // The message is for languages that needed the model. Those with a script never use it, so
        // they get no such notice.
        if (!spec->script && !semantico)
            warnings.push_back("filtro de idioma '" + spec->term + "' aproximado (sin modelo de embeddings)");
        std::vector<Valor> quedan;
        wordvectors::Matriz filas;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            Valor& c = kept[i];
            const bool ok = semantico ? (*semantico)[i] : tonguegate::matches(c, spec, std::nullopt, M.lang_sim_threshold);
            if (texto(c, "origin") != "reference" && !ok) {
                contar("idioma");
                c["_nm_reason"] = "idioma";
                c["_nm"] = "idioma " + spec->term + " no confirmado en el título";
                f.near_misses.push_back(c);
                continue;
            }
            quedan.push_back(c);
            // The vector is kept together with its candidate. Leaving it out would shift every
            // later row against `kept`.
            if (vecs) filas.push_back((*vecs)[i]);
        }
        kept = quedan;
        if (vecs) vecs = filas;
        if (!spec->known) warnings.push_back("idioma '" + spec->term + "' no reconocido — filtro aproximado");
    }

    // Stage 4: the avoid law by meaning.
    if (!avoid.empty() && vecs) {
        // If the avoided terms can't be embedded this stage is skipped, and only the title search
        // of stage 1 has applied them.
        if (const auto av = wordvectors::embed(avoid)) {
            std::vector<Valor> quedan;
            wordvectors::Matriz filas;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                // Holds the similarity to the closest avoided term, and one close term is enough
                // to drop a song. Both this stage and the title search count under "avoid".
                double mayor = 0.0;
                for (std::size_t k = 0; k < av->size(); ++k)
                    mayor = k ? std::max(mayor, wordvectors::cos((*av)[k], (*vecs)[i]))
                              : wordvectors::cos((*av)[k], (*vecs)[i]);
                if (texto(kept[i], "origin") != "reference" && mayor > M.avoid_sim_threshold) {
                    contar("avoid");
                    continue;
                }
                quedan.push_back(kept[i]);
                filas.push_back((*vecs)[i]);
            }
            // Candidates and vectors are replaced together, so stage 5 can still pair them by
            // index.
            kept = quedan;
            vecs = filas;
        }
    }

    // Stage 5: the vectors go with the kept candidates, for the ranking.
    if (vecs)
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i]["_emb"] = Valor::lista_de((*vecs)[i]);
    // Copied only now, after the vectors are attached, so that the ranking finds `_emb` in the
    // result.
    f.kept = kept;

    std::string linea;
    // Laws that dropped nothing are left out of the printed line, and "nada" stands for no drops
    // at all.
    for (const auto& [k, v] : f.drops.entradas())
        if (v.como_entero() != 0) linea += (linea.empty() ? "" : ", ") + k + " \u2212" + std::to_string(v.como_entero());
    std::cout << "Filtros: " << (linea.empty() ? "nada" : linea) << std::endl;
    return f;
}

}  // namespace vion::tunescout
