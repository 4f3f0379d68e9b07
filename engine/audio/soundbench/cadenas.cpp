// Recorders that split one long recording into numbered files: each file's lane (device and role), the counter in
// its name, and which files continue one another, from names, lengths and file times alone.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

// Runs of three digits or more of the stem, as [start, end) offsets.
std::vector<std::pair<std::size_t, std::size_t>> corridas(const std::string& tallo) {
    // One left-to-right scan, jumping to the end of each run, so runs never overlap and come out
    // in name order. In "T12_0034" the "12" is too short and the only run is [4, 8).
    std::vector<std::pair<std::size_t, std::size_t>> r;
    for (std::size_t i = 0; i < tallo.size();) {
        if (!digito(tallo[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < tallo.size() && digito(tallo[j])) ++j;
        if (j - i >= 3) r.emplace_back(i, j);
        i = j;
    }
    return r;
}

// Decimal texts without leading zeros, of any length (a counter may pass 64 bits).
bool menor(const std::string& a, const std::string& b) {
    // With no leading zeros the shorter text is the smaller number, so "99" comes before "100";
    // equal lengths compare as plain text. A padded "007" would break this, hence the stripping in
    // _cifras.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
std::string restar(const std::string& a, const std::string& b) {  // a >= b
    // Subtraction by hand from the last digit, with the digits b lacks read as 0. For 1000 - 999
    // the digits become "0001" and the final strip leaves "1"; equal inputs give "0". With a < b
    // the last borrow would be lost.
    std::string r = a;
    int prestado = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
        const std::size_t i = r.size() - 1 - k;
        int d = (r[i] - '0') - prestado - (k < b.size() ? b[b.size() - 1 - k] - '0' : 0);
        prestado = d < 0;
        if (d < 0) d += 10;
        r[i] = static_cast<char>('0' + d);
    }
    const auto p = r.find_first_not_of('0');
    return p == std::string::npos ? "0" : r.substr(p);
}
std::string mas_uno(std::string a) {
    // Each trailing 9 turns to 0 and carries on: "1299" gives "1300", and "999" runs out of digits
    // and gives "1000". The result has no padding either, so it can be compared as text with what
    // _cifras returns.
    for (std::size_t k = a.size(); k-- > 0;) {
        if (a[k] != '9') {
            ++a[k];
            return a;
        }
        a[k] = '0';
    }
    return "1" + a;
}

std::optional<double> mtime(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

std::string _pista(const std::string& ruta) {
    const fs::path p(ruta);
    const std::string tallo = p.stem().string();
    // The lane is the nearest folder plus the stem with each long run replaced by "#":
    // "H1/GRAB0001_LR.wav" gives "H1/GRAB#_LR". Shorter runs stay as written, so "Mic1_0001" and
    // "Mic2_0001" are two lanes. The extension plays no part.
    std::string out = p.parent_path().filename().string() + "/";
    std::size_t desde = 0;
    for (const auto& [i, j] : corridas(tallo)) {
        out += tallo.substr(desde, i - desde) + "#";
        desde = j;
    }
    return out + tallo.substr(desde);
}

std::vector<std::string> _cifras(const std::string& ruta) {
    const std::string tallo = fs::path(ruta).stem().string();
    std::vector<std::string> out;
    for (const auto& [i, j] : corridas(tallo)) {
        const std::string t = tallo.substr(i, j - i);
        // Padding goes, so "0009" and "0010" become "9" and "10", and a run of zeros alone stays
        // "0".
        const auto p = t.find_first_not_of('0');
        out.push_back(p == std::string::npos ? "0" : t.substr(p));
    }
    return out;
}

// Picks which digit run counts the files: among the positions where no value repeats, the one with
// the smallest spread between its extremes. For "240131_0007" and "240201_0008" the spreads are 70
// and 1, so position 1 wins. Nothing is returned when each position has a repeat.
std::optional<std::size_t> _contador(const std::vector<std::string>& rutas) {
    std::vector<std::vector<std::string>> listas;
    for (const auto& r : rutas) listas.push_back(_cifras(r));
    std::size_t n = listas.empty() ? 0 : listas[0].size();
    for (const auto& l : listas) n = std::min(n, l.size());
    std::optional<std::size_t> mejor;
    std::string mejor_rango;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string> v;
        for (const auto& l : listas) v.push_back(l[i]);
        std::sort(v.begin(), v.end(), menor);
        // A value two files share, such as a common date, cannot order them.
        if (std::adjacent_find(v.begin(), v.end()) != v.end()) continue;
        const std::string rango = restar(v.back(), v.front());
        // Equal spreads: the later position (a date before the counter).
        if (!mejor || !menor(mejor_rango, rango)) mejor = i, mejor_rango = rango;
    }
    return mejor;
}

// Groups the files by lane, orders each lane by its counter and pairs neighbours as (earlier,
// later). Three files in a row give two pairs that share the middle one.
std::vector<std::pair<std::string, std::string>> archivos_encadenados(const Valor& fichas) {
    std::vector<std::pair<std::string, std::vector<std::string>>> pistas;
    std::map<std::string, std::size_t> indice;
    if (fichas.es_mapa())
        for (const auto& [ruta, f] : fichas.entradas()) {
            // A file left out here also leaves a hole in the counter, so its neighbours are not
            // joined across it.
            if (!f.es_mapa() || f.contiene("duplicado_de") || _cifras(ruta).empty()) continue;
            const Valor d = f.obtener("duracion_s");
            if (!d.es_numero() || d.como_real() == 0.0) continue;
            const std::string pista = _pista(ruta);
            // The map holds the lane's position in `pistas`; emplace changes nothing for a known
            // lane, and `it` then points at the existing position.
            const auto [it, nueva] = indice.emplace(pista, pistas.size());
            if (nueva) pistas.emplace_back(pista, std::vector<std::string>{});
            pistas[it->second].second.push_back(ruta);
        }

    std::vector<std::pair<std::string, std::string>> pares;
    for (auto& [pista, rutas] : pistas) {
        if (rutas.size() < 2) continue;
        const auto pos = _contador(rutas);
        if (!pos) continue;
        std::vector<std::pair<std::string, std::string>> orden;  // (counter, path)
        for (const auto& r : rutas) orden.emplace_back(_cifras(r)[*pos], r);
        std::sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return menor(a.first, b.first); });
        auto dur = [&](const std::string& r) { return fichas[r]["duracion_s"].como_real(); };
        // The longest file of the lane stands for the length at which the recorder cuts.
        double corte = 0.0;
        for (const auto& r : rutas) corte = std::max(corte, dur(r));
        std::map<std::string, double> tiempos;
        bool ilegible = false;
        for (const auto& r : rutas) {
            if (const auto t = mtime(r))
                tiempos[r] = *t;
            else
                ilegible = true;
        }
        // One unreadable time is enough to judge the whole lane by lengths, so the lookups in
        // `tiempos` further down find each path present.
        bool mudos = ilegible || tiempos.empty();
        if (!mudos) {
            const auto [lo, hi] = std::minmax_element(tiempos.begin(), tiempos.end(),
                                                      [](const auto& a, const auto& b) { return a.second < b.second; });
            // Times all within two seconds of each other cannot tell which file follows which.
            mudos = hi->second - lo->second < 2.0;
        }
        for (std::size_t k = 0; k + 1 < orden.size(); ++k) {
            const auto& [ca, a] = orden[k];
            const auto& [cb, b] = orden[k + 1];
            // The next number exactly: 7 and 9 are neighbours in the order but do not chain.
            if (cb != mas_uno(ca)) continue;
            if (mudos) {
                if (dur(a) < corte - TOL_CORTE_S) continue;  // the take ended in a
            } else {
                // A file's time is its start or its end, depending on the recorder: the gap is one of the lengths.
                // Times that say b goes on from a chain them whatever a's length (a split need not fall where
                // the card's size does); what the chain then places is checked against the sound.
                const double g = tiempos[b] - tiempos[a];
                // With a of 1800 s and b of 600 s, times taken at the start lie 1800 s apart, a's
                // length, and times taken at the end 600 s apart, b's length. Either match is
                // enough.
                if (std::fabs(g - dur(a)) > TOL_CONTINUIDAD_S && std::fabs(g - dur(b)) > TOL_CONTINUIDAD_S) continue;
            }
            pares.emplace_back(a, b);
        }
    }
    return pares;
}

std::map<std::string, std::string> nombres_de_grabaciones(const std::vector<std::string>& rutas, bool tallo) {
    // With `tallo` the extension is dropped before grouping, so "a.wav" and "a.mp3" then share a
    // name and need their folders.
    const auto propio = [&](const std::string& r) {
        const fs::path p(r);
        return (tallo ? p.stem() : p.filename()).string();
    };
    std::map<std::string, std::vector<std::string>> por_nombre;
    for (const auto& r : rutas) {
        auto& lista = por_nombre[propio(r)];
        // A path given twice is kept once; otherwise it would clash with itself, and no folder
        // level could tell the two apart.
        if (std::find(lista.begin(), lista.end(), r) == lista.end()) lista.push_back(r);
    }
    std::map<std::string, std::string> out;
    for (const auto& [nombre, lista] : por_nombre) {
        if (lista.size() == 1) {
            out[lista.front()] = nombre;
            continue;
        }
        // The folders above each file, nearest first.
        std::vector<std::vector<std::string>> arriba;
        std::size_t hondo = 0;
        for (const auto& r : lista) {
            std::vector<std::string> v;
            // Climbs until the path has no last name, which is the root or, for a relative path,
            // the empty one.
            for (fs::path p = fs::path(r).parent_path(); p.has_filename(); p = p.parent_path())
                v.push_back(p.filename().string());
            hondo = std::max(hondo, v.size());
            arriba.push_back(std::move(v));
        }
        // The first level whose folder names all differ; else the nearest folder's.
        std::size_t nivel = 0;
        for (std::size_t k = 0; k < hondo; ++k) {
            std::set<std::string> vistos;
            bool distintos = true;
            // For "A/DCIM/1.wav" and "B/DCIM/1.wav" level 0 is "DCIM" twice and level 1 differs,
            // giving "1.wav [A]" and "1.wav [B]". A path too short for the level counts as "",
            // which only one of them may be.
            for (const auto& v : arriba) distintos = distintos && vistos.insert(k < v.size() ? v[k] : "").second;
            if (distintos) {
                nivel = k;
                break;
            }
        }
        for (std::size_t i = 0; i < lista.size(); ++i) {
            const auto& v = arriba[i];
            // A path with fewer folders than the chosen level shows its topmost one, and a path
            // with none keeps the bare name.
            out[lista[i]] = v.empty() ? nombre : nombre + " [" + v[std::min(nivel, v.size() - 1)] + "]";
        }
    }
    return out;
}

std::map<std::string, std::string> nombres_de_grabaciones(const Valor& fichas, bool tallo) {
    // Anything but a map gives an empty result, so callers need their own fallback for a path not
    // found, as anclar_todos has.
    return nombres_de_grabaciones(fichas.es_mapa() ? fichas.claves() : std::vector<std::string>(), tallo);
}

}  // namespace vion::soundbench
