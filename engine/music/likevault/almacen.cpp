// The taste profile file, its events and votes.
#include <algorithm>
#include <iostream>
#include <system_error>

#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "music/likevault/interno.h"
#include "music/tunelore.h"
#include "music/wordvectors.h"

namespace fs = std::filesystem;

namespace vion::likevault {

namespace detail {

// Stores what the user was shown, chose and voted as a JSON profile of events and votes. A
// recording first turns songs into events with their embeddings, then goes through cambiar, which
// locks, loads, applies the change and saves in one go. Saving also strips the embeddings from the
// oldest events beyond a limit. Votes replace each other per song, while events are added at the
// end, and that order is what tells old from new.
std::string id_de(const Valor& entry) {
    // An id stored as null counts as missing. A number is turned into its text, so that it can
    // serve as a key in the score maps.
    const Valor* v = entry.buscar("id");
    if (!v || v->es_nulo()) throw std::invalid_argument("entrada sin id");
    return v->es_texto() ? v->como_texto() : herramientas::str(*v);
}

std::string texto(const Valor& v, std::string_view clave) {
    const Valor* x = v.es_mapa() ? v.buscar(clave) : nullptr;
    return x && x->es_texto() ? x->como_texto() : std::string();
}

bool lista_llena(const Valor& v, std::string_view clave) {
    const Valor* x = v.es_mapa() ? v.buscar(clave) : nullptr;
    return x && x->es_lista() && !x->vacio();
}

}  // namespace detail

namespace {

using detail::texto;

// The shape that cargar accepts: the current version, a list of events and a map of votes keyed by
// song id.
Valor fresco() { return Valor::mapa({{"version", VERSION}, {"events", Valor::lista()}, {"votes", Valor::mapa()}}); }

// The profile, and whether a file is there that could not be used (kept aside before a save replaces it).
Valor cargar(const fs::path& ruta, bool* inservible) {
    if (inservible) *inservible = false;
    std::error_code ec;
    // Looked up apart from the read, so that an unusable file can be told from a missing one; a
    // missing one needs no setting aside.
    const bool existe = fs::exists(ruta, ec);
    Valor d;
    try {
        d = herramientas::leer_json_o(ruta, Valor());
    } catch (const std::exception&) {
        d = Valor();
    }
    // Another version number or a missing events list makes the whole file unusable. The bool test
    // keeps out a version stored as true.
    if (d.es_mapa() && d.obtener("version") == Valor(VERSION) && !d.obtener("version").es_bool() &&
        d.obtener("events").es_lista()) {
        // Malformed votes cost just the votes: they start empty again and the events are kept.
        if (!d.obtener("votes").es_mapa()) d["votes"] = Valor::mapa();
        return d;
    }
    if (inservible) *inservible = existe;
    return fresco();
}

// The whole read-change-write of the profile under its lock file.
template <class F>
void cambiar(const fs::path& path, F&& cambio) {
    const fs::path ruta = _path(path);
    if (ruta.has_parent_path()) fs::create_directories(ruta.parent_path());
    // Taken before the load and held until the function ends, so the save cannot overwrite what
    // another writer added in between. The folder is made first because the lock file lies next to
    // the profile.
    plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(ruta.string() + ".lock");
    bool inservible = false;
    Valor d = cargar(ruta, &inservible);
    // If the change throws, the profile on disk is still the old one, because setting aside and
    // saving both come later.
    cambio(d);
    // The user's history is never replaced unseen: a file this reader could not use is kept beside it.
    if (inservible) herramientas::apartar_ilegible(ruta);
    _save(d, ruta);
}

std::string unir(const std::vector<std::string>& xs) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) r += (i ? " " : "") + xs[i];
    return r;
}

Valor lista_textos(const std::vector<std::string>& xs) { return Valor::lista_de(xs); }

// The events of one recording, built before the lock is taken (the embedding may load a model).
std::vector<Valor> eventos(std::string_view kind, const std::vector<Valor>& entries, const Valor& brief) {
    // Scoring uses the weight as a gate: an event whose weight is not above 0 is left out by
    // con_vector.
    const double weight = config::TASTE.event_weights[kind];
    const std::vector<std::string> genres = tunelore::genre_laws(brief).first;
    std::vector<std::string> textos;
    // score_links embeds the same text, title, blank, channel. The two must stay alike, or new
    // songs would be compared with vectors made from something else.
    for (const Valor& e : entries) textos.push_back(texto(e, "title") + " " + texto(e, "channel"));
    const auto vecs = wordvectors::embed(textos);
    std::vector<Valor> r;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Valor& e = entries[i];
        Valor ev = Valor::mapa();
        ev["kind"] = std::string(kind);
        ev["weight"] = weight;
        const Valor id = e.obtener("id");
        // An entry without an id is still recorded, with an empty one, where id_de would throw.
        ev["id"] = id.es_nulo() ? std::string() : id.es_texto() ? id.como_texto() : herramientas::str(id);
        ev["title"] = texto(e, "title");
        ev["channel"] = texto(e, "channel");
        ev["event_type"] = texto(brief, "event_type");
        ev["language"] = texto(brief, "language");
        ev["genres"] = lista_textos(genres);
        ev["wants"] = unir(tunelore::lista_textos(brief, "wants"));
        ev["ts"] = static_cast<std::int64_t>(plataforma::ahora());
        // Copied when present and not null. clap_emb is what score_audio later compares; an event
        // without it plays no part there.
        for (const char* k : {"bpm", "tempo_stability", "clap_emb"})
            if (const Valor* v = e.buscar(k); v && !v->es_nulo()) ev[k] = *v;
        // When no vectors come back the event is kept without emb. It still counts as history but
        // cannot influence score_links.
        if (vecs && i < vecs->size()) {
            Valor emb = Valor::lista();
            for (float x : (*vecs)[i]) emb.agregar(herramientas::redondear(static_cast<double>(x), 5));
            ev["emb"] = emb;
        }
        r.push_back(ev);
    }
    return r;
}

std::vector<std::string> ordenadas(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

// A JSON object of the project folder, or the description of why it is not one.
std::optional<Valor> objeto(const fs::path& ruta, std::string* fallo) {
    // Failures end up as text in fallo, not as exceptions. std::system_error derives from
    // std::exception, so its handler has to stand first to be reached.
    try {
        const std::string t = plataforma::leer_texto(ruta);
        Valor v = herramientas::json_leer(t);
        if (!v.es_mapa()) {
            *fallo = ruta.filename().string() + ": no es un objeto JSON";
            return std::nullopt;
        }
        return v;
    } catch (const std::system_error& e) {
        *fallo = ruta.filename().string() + ": " + e.code().message();
    } catch (const std::exception& e) {
        *fallo = ruta.filename().string() + ": " + e.what();
    }
    return std::nullopt;
}

void decir(const std::string& linea) { std::cout << linea << std::endl; }

}  // namespace

fs::path _path(const fs::path& path) { return path.empty() ? fs::path(config::TASTE.path()) : path; }

// Passing no flag means a reader does not learn that the file was unusable; it gets a fresh
// profile and leaves the file where it is.
Valor _load(const fs::path& path) { return cargar(_path(path), nullptr); }

void _save(Valor d, const fs::path& path) {
    // Events holding at least one of the two embeddings, in list order and therefore oldest first.
    // An event with both counts once towards the limit.
    std::vector<Valor> con;
    if (d["events"].es_lista())
        for (Valor& ev : d["events"].elementos())
            if (detail::lista_llena(ev, "emb") || detail::lista_llena(ev, "clap_emb")) con.push_back(ev);
    const int tope = config::TASTE.max_embedded;
    // The comparison comes before the subtraction because the sizes are unsigned and would wrap
    // around. A negative limit counts as 0. With a limit of 3 and 5 embedded events, 2 are
    // stripped.
    const std::size_t quitar = con.size() > static_cast<std::size_t>(std::max(0, tope))
                                   ? con.size() - static_cast<std::size_t>(std::max(0, tope))
                                   : 0;
    // The events themselves stay, so a stripped "liked" event is still counted by
    // taste_confidence.
    for (std::size_t i = 0; i < quitar; ++i) {
        con[i].borrar("emb");
        con[i].borrar("clap_emb");
    }
    const fs::path ruta = _path(path);
    if (ruta.has_parent_path()) fs::create_directories(ruta.parent_path());
    herramientas::escribir_json(ruta, d);
}

void _record(std::string_view kind, const std::vector<Valor>& entries, const Valor& brief, const fs::path& path) {
    // Leaves before the lock is taken, so an empty recording neither creates nor rewrites the
    // profile.
    if (entries.empty()) return;
    const std::vector<Valor> nuevos = eventos(kind, entries, brief);
    // New events go at the end, which keeps the list in the order that the pruning in _save
    // depends on.
    cambiar(path, [&](Valor& d) {
        for (const Valor& ev : nuevos) d["events"].agregar(ev);
    });
}

void record_shown(const std::vector<Valor>& links, const Valor& brief, const fs::path& path) {
    _record("shown", links, brief, path);
}

void record_analyzed(const std::vector<Valor>& cands, const Valor& brief, const fs::path& path) {
    _record("analyzed", cands, brief, path);
}

void record_applied(const fs::path& data_dir, const fs::path& path) {
    std::string fallo;
    const auto brief = objeto(data_dir / "music_brief.json", &fallo);
    // Each file is read only if the one before it was, so fallo describes the first failure. Past
    // the check on cands, brief and sel are known to hold values too.
    const auto sel = brief ? objeto(data_dir / "music_selection.json", &fallo) : std::nullopt;
    const auto cands = sel ? objeto(data_dir / "music_candidates.json", &fallo) : std::nullopt;
    if (!cands) {
        decir("taste: no se pudo registrar applied (" + fallo + ")");
        return;
    }
    // Candidates by id as text; if an id occurs twice, the later candidate replaces the earlier
    // one.
    std::map<std::string, Valor> indice;
    const Valor cs = cands->obtener("candidates");
    if (cs.es_lista())
        for (const Valor& c : cs.elementos())
            if (c.es_mapa() && c.buscar("id")) indice[c.obtener("id").es_texto() ? c["id"].como_texto() : herramientas::str(c["id"])] = c;
    std::vector<std::string> aprobados;
    // A non-empty approved list decides alone. Otherwise each text value at the top level of the
    // selection is tried as an id.
    const Valor ap = sel->obtener("approved");
    if (ap.es_lista() && !ap.vacio()) {
        for (const Valor& x : ap.elementos())
            if (x.es_texto()) aprobados.push_back(x.como_texto());
    } else {
        for (const auto& [k, v] : sel->entradas())
            if (v.es_texto()) aprobados.push_back(v.como_texto());
    }
    std::vector<Valor> entradas;
    // Texts that match no candidate drop out here, which is what lets the loop over all selection
    // values be so broad.
    for (const std::string& id : aprobados)
        if (auto it = indice.find(id); it != indice.end()) entradas.push_back(it->second);
    _record("applied", entradas, *brief, path);
}

// Rebuilds the event list without the song's "liked" events; its shown, analyzed and applied
// events remain. It returns nothing, so callers count on the change showing in the Valor they
// passed in.
void _purge_vote(Valor d, const std::string& song_id) {
    Valor& evs = d["events"];
    Valor quedan = Valor::lista();
    for (const Valor& ev : evs.elementos())
        if (!(texto(ev, "kind") == "liked" && texto(ev, "id") == song_id)) quedan.agregar(ev);
    evs = quedan;
    if (d["votes"].es_mapa()) d["votes"].borrar(song_id);
}

void record_vote(const fs::path& data_dir, const std::string& song_id, std::string_view vote, const fs::path& path) {
    if (vote != "liked" && vote != "disliked" && vote != "none")
        throw std::invalid_argument("voto desconocido: " + std::string(vote));
    std::string fallo;
    // A project without a usable brief can still take a vote; language, genres and contexts then
    // have nothing from a brief to draw on.
    Valor brief = objeto(data_dir / "music_brief.json", &fallo).value_or(Valor::mapa());
    std::optional<Valor> cancion;
    // Candidates are searched before links, and the first match ends the search, so a song found
    // in both is recorded from its candidate entry.
    for (const auto& [archivo, clave] : {std::pair{"music_candidates.json", "candidates"}, {"music_links.json", "links"}}) {
        const auto v = objeto(data_dir / archivo, &fallo);
        if (!v) continue;
        const Valor l = v->obtener(clave);
        if (l.es_lista())
            for (const Valor& x : l.elementos())
                if (x.es_mapa() && x.buscar("id") && herramientas::str(x["id"]) == song_id) {
                    cancion = x;
                    break;
                }
        if (cancion) break;
    }
    // An id found in neither file changes nothing, even for "none"; forget removes a vote without
    // needing the project.
    if (!cancion) {
        decir("taste: id " + song_id + " no está en links/candidatas");
        return;
    }
    // Only "liked" creates an event. A dislike lives in the votes alone, where blacklist_ids finds
    // it.
    const std::vector<Valor> gustado =
        vote == "liked" ? eventos("liked", {*cancion}, brief) : std::vector<Valor>{};
    cambiar(path, [&](Valor& d) {
        // Must come before the additions below, or it would remove the new event as well. Voting
        // "liked" twice thus leaves one "liked" event, and changing to "disliked" leaves none.
        _purge_vote(d, song_id);
        if (vote != "none") {
            Valor v = Valor::mapa();
            v["vote"] = std::string(vote);
            v["title"] = texto(*cancion, "title");
            v["channel"] = texto(*cancion, "channel");
            v["language"] = texto(brief, "language");
            v["genres"] = lista_textos(tunelore::genre_laws(brief).first);
            v["contexts"] = lista_textos(ordenadas(infer_contexts(brief.obtener("wants", Valor::lista()))));
            v["ts"] = static_cast<std::int64_t>(plataforma::ahora());
            d["votes"][song_id] = v;
        }
        // The "liked" event goes in with the vote, in the same locked change.
        for (const Valor& ev : gustado) d["events"].agregar(ev);
    });
}

void forget(const std::string& song_id, const fs::path& path) {
    cambiar(path, [&](Valor& d) { _purge_vote(d, song_id); });
}

void reset(const fs::path& path) {
    // The assignment works through the reference cambiar hands over and replaces the whole
    // document, so events and votes go together.
    cambiar(path, [&](Valor& d) { d = fresco(); });
}

std::set<std::string> infer_contexts(const Valor& wants) {
    std::string t;
    if (wants.es_lista()) {
        std::vector<std::string> xs;
        for (const Valor& x : wants.elementos()) xs.push_back(x.es_texto() ? x.como_texto() : herramientas::str(x));
        t = unir(xs);
    } else if (wants.es_texto()) {
        t = wants.como_texto();
    }
    // Only the wants text is normalised here; the lexicon words go into the patterns as they
    // stand.
    const std::string n = tunelore::_norm_text(t);
    // Built on the first call and reused, since scoring runs this once per niche event. Words are
    // escaped, so punctuation in them is literal, and the \b on both sides keeps "rock" from
    // matching inside "rocket".
    static const auto patrones = [] {
        std::vector<std::pair<std::string, std::vector<herramientas::Patron>>> r;
        for (const auto& [tag, palabras] : config::CONTEXT_LEXICON) {
            std::vector<herramientas::Patron> ps;
            for (std::string_view w : palabras) ps.emplace_back("\\b" + herramientas::escapar_patron(w) + "\\b");
            r.emplace_back(std::string(tag), std::move(ps));
        }
        return r;
    }();
    std::set<std::string> r;
    for (const auto& [tag, ps] : patrones)
        for (const auto& p : ps)
            if (p.busca(n)) {
                r.insert(tag);
                break;
            }
    return r;
}

// ---- build/likevault ----

int main(const std::vector<std::string>& argv) {
    // Drops the program name, and copes with an argument list that lacks even that.
    const std::vector<std::string> a(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    auto uso = [] {
        decir("uso: likevault applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset");
        return 1;
    };
    if (a.empty()) return uso();
    const std::string& c = a[0];
    if (a.size() == 1 && (c == "--help" || c == "-h")) {
        decir("uso: likevault applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset");
        decir("  anota en el perfil de gustos musicales: applied, las canciones aprobadas del proyecto <dir>;");
        decir("  vote, el voto de una canción en ese proyecto (none lo quita); forget, olvida el voto y los");
        decir("  me gusta de una canción; reset, deja el perfil vacío");
        return 0;
    }
    // Each command needs its exact number of arguments. The vote word is tested here too, so a
    // wrong one prints the usage instead of raising the exception in record_vote.
    if (c == "applied" && a.size() == 2) {
        record_applied(proyecto::absoluta(a[1]));
    } else if (c == "vote" && a.size() == 4 && (a[3] == "liked" || a[3] == "disliked" || a[3] == "none")) {
        record_vote(proyecto::absoluta(a[1]), a[2], a[3]);
    } else if (c == "forget" && a.size() == 2) {
        forget(a[1]);
    } else if (c == "reset" && a.size() == 1) {
        reset();
    } else {
        return uso();
    }
    // Also reached when record_applied or record_vote merely printed a "taste: " line, so status 0
    // does not prove that something was recorded.
    return 0;
}

}  // namespace vion::likevault
