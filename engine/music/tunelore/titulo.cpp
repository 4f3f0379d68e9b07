// Artist candidates and track of a video from its title and channel.
#include <algorithm>

#include "music/tunelore.h"

namespace vion::tunelore {

namespace {

// A missing field and one that isn't text both read as empty, so no entry makes the parsing fail
// on its type.
std::string campo(const Valor& e, std::string_view clave) {
    const Valor* v = e.buscar(clave);
    return v && v->es_texto() ? v->como_texto() : std::string();
}

bool termina(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

// "Band - Song (Official Video)" on the channel "BandVEVO" gives the candidates Band, Song,
// BandVEVO and the track Song.
std::pair<std::vector<std::string>, std::optional<std::string>> parse_artist_track(const Valor& entry) {
    static const herramientas::Patron parentesis(PAREN_RE);
    const std::string title = herramientas::recortar(campo(entry, "title"));
    std::string ch = campo(entry, "channel");
    if (ch.empty()) ch = campo(entry, "uploader");
    ch = herramientas::recortar(ch);
    // Brackets go before the split, so a " - " inside them makes no piece: "Song (Live - 2010)"
    // stays one piece, "Song".
    const std::string limpio = herramientas::recortar(parentesis.reemplazar(title, ""));

    std::vector<std::string> pieces;
    for (std::size_t desde = 0;;) {
        // The blanks are part of the separator, so a hyphen within a name, as in "A-ha", doesn't
        // split it.
        const std::size_t p = limpio.find(" - ", desde);
        const std::string pieza = herramientas::recortar(
            std::string_view(limpio).substr(desde, p == std::string::npos ? std::string::npos : p - desde));
        if (!pieza.empty()) pieces.push_back(pieza);
        if (p == std::string::npos) break;
        desde = p + 3;
    }

    const std::string ch_bajo = herramientas::minusculas(ch);
    const bool topic = termina(ch_bajo, "- topic");
    std::vector<std::string> raw;
    if (topic) {
        // The channel without its last 7 characters, then blanks and hyphens off both ends.
        std::size_t fin = ch.size();
        // Seven is the length of "- topic": "Band - Topic" becomes "Band ", and the trimming below
        // leaves "Band". Steps go by whole UTF-8 characters.
        for (int n = 0; n < 7 && fin > 0; ++n) {
            --fin;
            while (fin > 0 && (static_cast<unsigned char>(ch[fin]) & 0xc0) == 0x80) --fin;
        }
        std::size_t ini = 0;
        while (ini < fin && (ch[ini] == ' ' || ch[ini] == '-')) ++ini;
        while (fin > ini && (ch[fin - 1] == ' ' || ch[fin - 1] == '-')) --fin;
        raw.push_back(ch.substr(ini, fin - ini));
    }
    if (pieces.size() >= 2) {
        // Both ends are offered because some titles put the track first; middle pieces are
        // ignored.
        raw.push_back(pieces.front());
        raw.push_back(pieces.back());
    }
    // A topic channel already went in first, without its suffix.
    if (!ch.empty() && !topic) raw.push_back(ch);

    std::vector<std::string> cands, bajos;
    for (const std::string& c : raw) {
        // A channel that is nothing but "- Topic" leaves an empty name.
        if (c.empty()) continue;
        const std::string b = herramientas::minusculas(c);
        // Compared in lower case, while the first spelling is the one kept.
        if (std::find(bajos.begin(), bajos.end(), b) != bajos.end()) continue;
        bajos.push_back(b);
        cands.push_back(c);
    }
    std::optional<std::string> track;
    if (pieces.size() >= 2)
        track = pieces.back();
    else if (!limpio.empty())
        track = limpio;
    return {cands, track};
}

}  // namespace vion::tunelore
