// Artist facts from MusicBrainz and lyrics from LRCLIB, through the shared cache.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "music/tunelore/interno.h"

namespace vion::tunelore {

namespace {

using Reloj = std::chrono::steady_clock;

// Seconds on the steady clock of the last successful MusicBrainz request; 0: none yet.
std::atomic<double> g_ultimo_mb{0.0};

// The steady clock doesn't jump when the system time is changed, so the spacing between requests
// stays right.
double ahora_s() { return std::chrono::duration<double>(Reloj::now().time_since_epoch()).count(); }

Valor pedir(const Pedido& fetch, const std::string& url, double timeout) {
    return fetch ? fetch(url, timeout) : _http_json(url, timeout);
}

}  // namespace

namespace detail {
// Zero is the "none yet" mark, which makes `artist_info` skip its wait.
void reiniciar_reloj() { g_ultimo_mb = 0.0; }
}  // namespace detail

// A missing gender is written as null, which `_norm_info` reads back as none, so a record survives
// the trip through the file.
Valor Artista::a_valor() const {
    Valor v = Valor::mapa();
    v["gender"] = gender ? Valor(*gender) : Valor();
    v["tags"] = Valor::lista_de(tags);
    return v;
}

Artista _norm_info(const Valor& v) {
    Artista a;
    if (v.es_mapa()) {
        const Valor g = v.obtener("gender");
        if (g.es_texto()) a.gender = g.como_texto();
        const Valor t = v.obtener("tags");
        if (t.es_lista())
            for (const Valor& x : t.elementos())
                if (x.es_texto()) a.tags.push_back(x.como_texto());
        return a;
    }
    // An older value "female" gives that gender without tags; an older null gives the negative
    // answer.
    if (v.es_texto()) a.gender = v.como_texto();
    return a;
}

// Tries the candidates in order and returns the first record that has a gender or tags. None means
// a request failed, which ends the search at once; an empty record means that no candidate gave
// anything, or that there were none.
std::optional<Artista> artist_info(const Valor& entry, const Pedido& fetch) {
    // Shares its data with the cache, so the store further down lands in what `flush_cache`
    // writes.
    Valor artists = _load()["artists"];
    const auto [cands, track] = parse_artist_track(entry);
    (void)track;
    for (const std::string& nombre : cands) {
        const std::string key = herramientas::minusculas(nombre);
        {
            // Held for this look-up alone, so the wait and the request below don't block other
            // threads. Two threads may thus ask for the same name, and the later answer replaces
            // the earlier one.
            std::lock_guard<std::mutex> l(detail::cerrojo());
            if (const Valor* v = artists.buscar(key)) {
                Artista a = _norm_info(*v);
                if ((a.gender && !a.gender->empty()) || !a.tags.empty()) return a;
                // A stored negative answer: go on to the next candidate without asking again.
                continue;
            }
        }
        const double ultimo = g_ultimo_mb.load();
        if (ultimo > 0.0) {
            // Waits for what is left of the interval: with `mb_rate_s` at 1.0 and 0.3 s gone by,
            // it sleeps 0.7 s.
            const double espera = config::KNOWLEDGE.mb_rate_s - (ahora_s() - ultimo);
            if (espera > 0) std::this_thread::sleep_for(std::chrono::duration<double>(espera));
        }
        // The name goes inside a quoted phrase, which a quote of its own would end early: The "X"
        // Band is sent as The X Band.
        std::string q;
        for (char c : nombre)
            if (c != '"') q += c;
        const std::string consulta = "artist:\"" + q + "\" OR alias:\"" + q + "\"";
        const std::string url =
            detail::base_musicbrainz() + "/ws/2/artist/?query=" + detail::codificar(consulta) + "&fmt=json&limit=1";
        Valor r;
        try {
            r = pedir(fetch, url, 10.0);
        } catch (const std::exception&) {
            // Nothing is stored, so the same name is asked for again next time.
            return std::nullopt;
        }
        g_ultimo_mb = ahora_s();
        Valor best = Valor::mapa();
        const Valor lista = r.obtener("artists");
        if (lista.es_lista() && !lista.vacio()) best = lista[0];
        // With no artist in the answer `best` is an empty map and its score falls back to 0.0.
        // Below `accept_score` the match counts as another artist, and `a` stays empty.
        const bool aceptado = best.obtener("score").numero_o(0.0) >= config::KNOWLEDGE.accept_score;
        Artista a;
        if (aceptado) {
            const Valor g = best.obtener("gender");
            // Other values of the service, and the null of a group, become none.
            if (g.es_texto() && (g.como_texto() == "male" || g.como_texto() == "female")) a.gender = g.como_texto();
            const Valor tags = best.obtener("tags");
            if (tags.es_lista())
                for (const Valor& t : tags.elementos()) {
                    const Valor n = t.obtener("name");
                    if (n.es_texto() && !n.como_texto().empty()) a.tags.push_back(herramientas::minusculas(n.como_texto()));
                }
        }
        {
            std::lock_guard<std::mutex> l(detail::cerrojo());
            // Empty records are stored too; they are what spares the next run a request for an
            // unknown name.
            artists[key] = a.a_valor();
        }
        _save();
        if (a.gender || !a.tags.empty()) return a;
    }
    return Artista{};
}

// None covers both a failed request and an artist whose gender isn't known.
std::optional<std::string> artist_gender(const Valor& entry, const Pedido& fetch) {
    const std::optional<Artista> a = artist_info(entry, fetch);
    return a ? a->gender : std::nullopt;
}

std::optional<std::string> get_lyrics(std::string_view artist, std::string_view track, const Pedido& fetch) {
    if (artist.empty() || track.empty()) return std::nullopt;
    Valor lyrics = _load()["lyrics"];
    // Lower case makes "ABBA" with "SOS" and "Abba" with "Sos" share the entry "abba|sos".
    const std::string key = herramientas::minusculas(std::string(artist) + "|" + std::string(track));
    {
        std::lock_guard<std::mutex> l(detail::cerrojo());
        // A stored null is the negative answer: none, without a new request.
        if (const Valor* v = lyrics.buscar(key)) return v->es_texto() ? std::optional<std::string>(v->como_texto()) : std::nullopt;
    }
    const std::string url = detail::base_lrclib() + "/api/search?artist_name=" + detail::codificar(artist) +
                            "&track_name=" + detail::codificar(track);
    Valor r;
    try {
        r = pedir(fetch, url, config::KNOWLEDGE.lyrics_timeout_s);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (r.es_lista() && !r.vacio()) {
        const Valor hit = r[0];
        const std::string h = _norm_text(hit.obtener("artistName").texto_o(""));
        const std::string w = _norm_text(artist);
        // Either name may contain the other, so an answer for "Sigur Rós & Guest" fits a search
        // for "Sigur Ros". Just the first hit is judged; an empty artist name in it is refused,
        // since an empty text is found in any other.
        if (!h.empty() && (h.find(w) != std::string::npos || w.find(h) != std::string::npos)) {
            const std::string plano = herramientas::recortar(hit.obtener("plainLyrics").texto_o(""));
            // The first lyrics_max_chars code points.
            std::size_t fin = 0;
            // Each turn takes one lead byte and its continuation bytes (10xxxxxx), so the cut
            // never splits a character: a limit of 2 turns "año" into "añ", which is 3 bytes.
            for (int n = 0; fin < plano.size() && n < config::KNOWLEDGE.lyrics_max_chars; ++n) {
                ++fin;
                while (fin < plano.size() && (static_cast<unsigned char>(plano[fin]) & 0xc0) == 0x80) ++fin;
            }
            if (fin > 0) text = plano.substr(0, fin);
        }
    }
    {
        std::lock_guard<std::mutex> l(detail::cerrojo());
        // A song without an accepted text is stored as null.
        lyrics[key] = text ? Valor(*text) : Valor();
    }
    // Stands outside the block above because `flush_cache` takes the same lock.
    _save();
    return text;
}

}  // namespace vion::tunelore
