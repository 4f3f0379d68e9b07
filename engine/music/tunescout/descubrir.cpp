// The search driver: one page of ranked song links for the brief, written as music_links.json; and the command
// line of build/tunescout.
#include <algorithm>
#include <iostream>

#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "music/likevault.h"
#include "music/tunelore.h"
#include "music/tunescout.h"
#include "music/wordvectors.h"

namespace vion::tunescout {

namespace {

// A missing key, a null and a value of another type all read as an empty text, so callers need
// only test for emptiness.
std::string texto(const Valor& v, std::string_view k) {
    const Valor* x = v.buscar(k);
    return x && x->es_texto() ? x->como_texto() : std::string();
}

// Removes, keeping the order of the rest, the candidates `quitar` says so of; returns how many went.
template <class F>
std::size_t quitar_si(std::vector<Valor>& xs, F&& quitar) {
    // remove_if only moves the survivors to the front. The count has to be taken from `fin` before
    // the erase, which invalidates that iterator.
    const auto fin = std::remove_if(xs.begin(), xs.end(), quitar);
    const auto n = static_cast<std::size_t>(xs.end() - fin);
    xs.erase(fin, xs.end());
    return n;
}

}  // namespace

// Throws std::invalid_argument at the first field of the wrong type. The readers elsewhere take a
// non-text value as empty, so without this check a mistyped field would be ignored silently.
// Missing and null fields pass, and keys not named here are not looked at.
void _check_brief(const Valor& brief) {
    if (!brief.es_mapa())
        throw std::invalid_argument(std::string("music_brief.json debe ser un objeto JSON, no ") + brief.nombre_tipo());
    for (const char* k : {"event_type", "language", "era", "popularity", "vocal"}) {
        const Valor* v = brief.buscar(k);
        if (v && !v->es_nulo() && !v->es_texto())
            throw std::invalid_argument(std::string("music_brief.json: '") + k + "' debe ser un texto, no " +
                                        v->nombre_tipo());
    }
    for (const char* k : {"wants", "references", "avoid"}) {
        const Valor* v = brief.buscar(k);
        if (!v || v->es_nulo()) continue;
        bool ok = v->es_lista();
        // The elements are visited only once the value is known to be a list. An empty list
        // passes.
        if (ok)
            for (const Valor& x : v->elementos()) ok = ok && x.es_texto();
        if (!ok)
            throw std::invalid_argument(std::string("music_brief.json: '") + k +
                                        "' debe ser una lista de textos");
    }
}

// Runs gather, filter, rank, enrich and rank again, then tops the page up from the near misses if
// it is short. `exclude_ids` holds the songs not to show again, and `prev_raw` the raw count of an
// earlier search, with 0 standing for none.
Valor discover(const Valor& brief, const std::filesystem::path& data_dir, tunequery::MusicSource& source, int page,
               const std::set<std::string>& exclude_ids, std::int64_t prev_raw) {
    _check_brief(brief);
    const auto& M = config::MUSIC;
    std::vector<std::string> warnings;
    // The last argument grows with the page and stops at 4: page 0 passes 1, and page 3 and all
    // later ones pass 4.
    const std::vector<Valor> raw = _gather(brief, source, warnings, std::min(page + 1, 4));
    Filtrado f = _filter(raw, brief, warnings);
    std::vector<Valor>& kept = f.kept;
    std::vector<Valor>& near = f.near_misses;
    auto mostrada = [&](const Valor& c) { return exclude_ids.count(texto(c, "id")) > 0; };
    // Songs already shown leave both lists, or the rescue could bring them back. References are
    // not exempt from this.
    quitar_si(kept, mostrada);
    quitar_si(near, mostrada);
    const std::set<std::string> black = likevault::blacklist_ids();
    if (!black.empty()) {
        // A song the user gave as a reference stays even if it is blacklisted.
        auto odiada = [&](const Valor& c) { return texto(c, "origin") != "reference" && black.count(texto(c, "id")); };
        const std::size_t n = quitar_si(kept, odiada) + quitar_si(near, odiada);
        // The "disliked" counter exists only when something was removed, unlike the counters that
        // _filter sets to zero beforehand.
        if (n > 0) f.drops["disliked"] = n;
    }
    std::cout << kept.size() << " candidatas tras filtros" << std::endl;
    const std::map<std::string, double> taste = likevault::score_links(kept, brief);
    std::optional<std::vector<float>> tvec;
    // Without an embedding result `tvec` stays empty and the ranking gets no theme vector.
    if (const auto t = wordvectors::embed({_theme_text(texto(brief, "event_type"))})) tvec = (*t)[0];

    // One and a half pages go to enrichment, to leave room for what the lyrics and artist laws
    // drop. With a page of 10 that is 15.
    const std::size_t tam_pool = static_cast<std::size_t>(M.links_page + M.links_page / 2);
    std::map<std::string, Valor> por_id;
    // _rank hands back links, while _enrich needs the full candidates, so they are fetched again
    // by id. `emplace` keeps the first record of a repeated id.
    for (const Valor& c : kept) por_id.emplace(texto(c, "id"), c);
    std::vector<Valor> elegidas;
    for (const Valor& l : _rank(kept, brief, taste, tvec)) {
        if (elegidas.size() >= tam_pool) break;
        elegidas.push_back(por_id.at(l["id"].como_texto()));
    }
    const std::vector<Valor> pool = _enrich(elegidas, brief, warnings);
    // Enrichment may have dropped records and has added lyrics to the rest, so the order is worked
    // out afresh before the cut to one page.
    std::vector<Valor> links = _rank(pool, brief, taste, tvec);
    if (links.size() > static_cast<std::size_t>(M.links_page)) links.resize(static_cast<std::size_t>(M.links_page));
    // The rescue starts only below the minimum, but then aims at a full page: with a page of 10, a
    // minimum of 5 and 3 links it gets 7 slots. The slot count is computed once, before the loop
    // appends to `links`.
    if (static_cast<int>(links.size()) < M.min_links_warn && !near.empty())
        for (Valor& l : _rescue(near, brief, taste, tvec, M.links_page - static_cast<int>(links.size()), warnings))
            links.push_back(l);

    if (raw.empty())
        warnings.push_back("YouTube no devolvió nada \u2014 problema de red o de yt-dlp, no del brief");
    else if (static_cast<int>(links.size()) < M.min_links_warn) {
        // A later page whose raw pool is no larger than the previous one means that searching
        // further brings nothing new, so the advice is to change the brief. On page 0, or with no
        // earlier count, the milder message is used.
        if (page != 0 && prev_raw != 0 && static_cast<std::int64_t>(raw.size()) <= prev_raw)
            warnings.push_back("YouTube no da más para estas queries \u2014 cambiá qué música quieres, el idioma o "
                               "agrega una referencia");
        else
            warnings.push_back("pocos resultados \u2014 completa qué música quieres, agrega una referencia o relajá "
                               "el idioma");
    }

    // The shown ids accumulate: the ones excluded now plus this page's links. Saving only the new
    // ones would let songs from earlier pages return.
    std::set<std::string> shown(exclude_ids.begin(), exclude_ids.end());
    for (const Valor& l : links) shown.insert(l["id"].como_texto());
    Valor rec = Valor::mapa();
    rec["generated"] = plataforma::hora_local_iso();
    rec["page"] = page;
    rec["search_offset"] = page * M.links_page;
    rec["brief_hash"] = _brief_hash(brief);
    rec["raw_count"] = raw.size();
    rec["drops"] = f.drops;
    rec["shown_ids"] = Valor::lista_de(std::vector<std::string>(shown.begin(), shown.end()));
    rec["brief"] = brief;
    rec["warnings"] = Valor::lista_de(warnings);
    rec["links"] = Valor::lista_de(links);
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    // The page is written first, then the cache and the record of shown songs. If the write
    // throws, the links are not recorded as shown.
    herramientas::escribir_json(data_dir / "music_links.json", rec, o);
    tunelore::flush_cache();
    likevault::record_shown(links, brief);
    std::cout << "OK: " << links.size() << " links \u2192 music_links.json" << std::endl;
    // The completion sound is a macOS program: nothing to start here, and the page is complete already.
    return rec;
}

// Returns 1 if the brief is missing and 0 once a page is written. A malformed brief surfaces as
// the exception thrown by _check_brief, which is not caught here.
int main(const std::vector<std::string>& argv) {
    using herramientas::Argumento;
    using herramientas::ClaseArgumento;
    herramientas::LineaDeOrdenes l;
    l.programa = "tunescout";
    l.descripcion = "Fase Buscar: links de canciones candidatas";
    l.argumentos = {
        Argumento{"data_folder", ClaseArgumento::posicional, "carpeta de datos del proyecto", "", ""},
        Argumento{"--more", ClaseArgumento::bandera, "la página siguiente de la búsqueda anterior", "", ""},
    };
    const Valor a = herramientas::leer_argumentos(l, argv);
    const std::filesystem::path data = proyecto::absoluta(a["data_folder"].como_texto());
    const std::filesystem::path ruta = data / "music_brief.json";
    std::error_code ec;
    // With the error code, a path that can't be examined doesn't throw but counts as missing.
    if (!std::filesystem::exists(ruta, ec)) {
        std::cout << "ERROR: falta music_brief.json (llenar formulario en el panel): " << ruta.string() << std::endl;
        return 1;
    }
    const Valor brief = herramientas::json_leer(plataforma::leer_texto(ruta));
    EstadoMas e;
    // Only `--more` reads the previous music_links.json, and the brief goes along with it.
    // Otherwise the search runs on the default state.
    if (a["more"].bool_o(false)) e = _more_state(data / "music_links.json", brief);
    tunequery::YouTubeSource fuente;
    discover(brief, data, fuente, e.page, e.excluded, e.raw_count);
    return 0;
}

}  // namespace vion::tunescout
