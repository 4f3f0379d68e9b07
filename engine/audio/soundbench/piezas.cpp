// The `soundbench` entry of a clip: the pieces of microphone files that replace its camera sound, and which of the
// pieces a stored cut holds today's rule still places.
#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

// `p0` is the second of the file that plays at second 0 of the plane, negative when the file
// starts later; `a` and `b` are plane seconds. With p0 = 12.5, a = 2 and b = 5, the piece starts
// at 14.5 in the file, lasts 3 and enters the plane at 2.
Valor pieza(const std::string& archivo, const std::string& ruta, double p0, double a, double b) {
    return Valor::mapa({{"archivo", archivo},
                        {"inicio_en_archivo", herramientas::redondear(p0 + a, 6)},
                        {"duracion", herramientas::redondear(b - a, 6)},
                        {"desde", herramientas::redondear(a, 6)},
                        {"pista", _pista(ruta)}});
}

// Gives one head piece per candidate, in the order received; the later links of a chain hang from
// its head under `siguen`.
std::vector<Valor> _piezas(const std::vector<Candidata>& orden, const std::map<std::string, double>& largo_de,
                           double dur) {
    std::vector<Valor> out;
    out.reserve(orden.size());
    for (const Candidata& k : orden) {
        if (!k.cadena) {
            // A file that begins 1.5 s into the plane has p0 = -1.5, so its piece starts at plane
            // second 1.5, which is file second 0.
            const double a = std::max(0.0, -k.p0);
            const auto it = largo_de.find(k.archivo);
            // The file's end in plane seconds, capped at the plane's: a 10 s file with p0 = 4 runs
            // out at 6 even if the plane lasts 8.
            const double b = std::min((it != largo_de.end() ? it->second : 0.0) - k.p0, dur);
            out.push_back(pieza(k.archivo, k.ruta, k.p0, a, b));
            continue;
        }
        Valor primera, resto = Valor::lista();
        for (const Eslabon& e : *k.cadena) {
            Valor p = pieza(e.archivo, e.ruta, e.p0, e.desde, e.hasta);
            if (primera.es_nulo())
                primera = p;
            else
                resto.agregar(p);
        }
        // A single file's part kept as a chain of one (its short edges given to the camera) has no followers.
        if (!resto.vacio()) primera.poner("siguen", resto);
        out.push_back(primera);
    }
    return out;
}

namespace {

double desde_de(const Valor& p) { return p.obtener("desde").numero_o(0.0); }

// A piece's end in plane seconds: `duracion` absent, null or 0 runs it to the plane's end.
double hasta_de(const Valor& p, double dur_s) {
    const double d = p.obtener("duracion").numero_o(0.0);
    return d != 0.0 ? desde_de(p) + d : dur_s;
}

}  // namespace

// Cuts out of a head and its followers the stretches listed in `sin_senal`, which are keyed by
// file and given in file seconds. Returns `cabeza` itself when no stretch touches a piece, a null
// value when nothing survives, and otherwise a rebuilt head with its followers.
Valor con_senal(const Valor& cabeza, const std::map<std::string, std::vector<std::pair<double, double>>>& sin_senal) {
    std::vector<Valor> piezas = {cabeza};
    if (const Valor s = cabeza.obtener("siguen"); s.es_lista())
        for (const Valor& x : s.elementos()) piezas.push_back(x);
    bool cambio = false;
    std::vector<Valor> quedan;
    for (const Valor& p : piezas) {
        const auto it = sin_senal.find(p.obtener("archivo").texto_o(""));
        const double a = desde_de(p), b = a + p.obtener("duracion").numero_o(0.0);
        if (it == sin_senal.end() || it->second.empty() || !(b > a)) {
            // Followers are already separate entries of `piezas`, so a copied head must lose its
            // `siguen` or they would be carried twice.
            Valor q = p.copia();
            q.borrar("siguen");
            quedan.push_back(q);
            continue;
        }
        // Plane second t plays second p0 + t of the file.
        const double p0 = p["inicio_en_archivo"].como_real() - a;
        // Dead stretches are moved to plane seconds and clipped to the piece: one at 11 to 12 in
        // the file, with p0 = 8, becomes 3 to 4 in the plane.
        std::vector<std::pair<double, double>> mudos;
        for (const auto& [x, y] : it->second) {
            const double m0 = std::max(a, x - p0), m1 = std::min(b, y - p0);
            if (m1 > m0) mudos.emplace_back(m0, m1);
        }
        // The sweep below only moves `t` forward, so it needs the stretches by start time.
        std::sort(mudos.begin(), mudos.end());
        if (mudos.empty()) {
            Valor q = p.copia();
            q.borrar("siguen");
            quedan.push_back(q);
            continue;
        }
        cambio = true;
        const std::string archivo = p["archivo"].como_texto();
        const std::string pista = p.obtener("pista").texto_o("");
        double t = a;
        auto agregar = [&](double x, double y) {
            if (y - x < CUADRO_S) return;  // less than a frame of sound between two dead stretches plays none
            quedan.push_back(Valor::mapa({{"archivo", archivo},
                                          {"inicio_en_archivo", herramientas::redondear(p0 + x, 6)},
                                          {"duracion", herramientas::redondear(y - x, 6)},
                                          {"desde", herramientas::redondear(x, 6)},
                                          {"pista", pista}}));
        };
        // Keeps what lies between dead stretches: a piece from 2 to 7 with 3 to 4 dead leaves 2 to
        // 3 and 4 to 7. The max keeps a stretch nested in an earlier one from pulling `t` back.
        for (const auto& [m0, m1] : mudos) {
            if (m0 > t) agregar(t, m0);
            t = std::max(t, m1);
        }
        if (b > t) agregar(t, b);
    }
    if (!cambio) return cabeza;
    if (quedan.empty()) return Valor();
    // The earliest surviving piece becomes the head, which may be a former follower if the old
    // head was wholly dead.
    std::stable_sort(quedan.begin(), quedan.end(), [](const Valor& x, const Valor& y) { return desde_de(x) < desde_de(y); });
    Valor out = quedan.front();
    // Whatever else the old head carried passes to the new one; the excluded keys describe a
    // piece's own placement and must stay those of the surviving piece.
    for (const auto& [k, v] : cabeza.entradas())
        if (k != "archivo" && k != "inicio_en_archivo" && k != "duracion" && k != "desde" && k != "pista" &&
            k != "siguen")
            out.poner(k, v);
    Valor resto = Valor::lista();
    for (std::size_t k = 1; k < quedan.size(); ++k) resto.agregar(quedan[k]);
    // A head that had `siguen` keeps the key even when no follower is left.
    if (!resto.vacio() || cabeza.contiene("siguen")) out.poner("siguen", resto);
    return out;
}

// Lists the stretches of the plane, from 0 to `dur_s`, that neither the head nor its followers
// cover, by sweeping the pieces in order of start.
std::vector<std::pair<double, double>> huecos_sin_microfono(const Valor& r, double dur_s) {
    std::vector<Valor> piezas = {r};
    if (const Valor s = r.obtener("siguen"); s.es_lista())
        for (const Valor& x : s.elementos()) piezas.push_back(x);
    std::stable_sort(piezas.begin(), piezas.end(), [](const Valor& a, const Valor& b) { return desde_de(a) < desde_de(b); });
    // Below a millisecond a stretch is the rounding of two pieces that meet, not sound lost.
    constexpr double TOL_S = 0.001;
    std::vector<std::pair<double, double>> huecos;
    double cubierto = 0.0;
    for (const Valor& p : piezas) {
        const double a = desde_de(p);
        if (a - cubierto > TOL_S) huecos.emplace_back(cubierto, a);
        // Pieces may overlap, so the covered end never moves back: after one from 0 to 5, another
        // from 1 to 2 leaves it at 5.
        cubierto = std::max(cubierto, hasta_de(p, dur_s));
    }
    if (dur_s - cubierto > TOL_S) huecos.emplace_back(cubierto, dur_s);
    return huecos;
}

// Returns a flat list: each head still valid, then its valid followers, with the main entry before
// those in `otras`. Every piece is judged alone, so a follower can stay when its head does not. A
// head is added as stored, with its `siguen` still inside.
Valor piezas_vigentes(const Valor& plano, const std::vector<Usable>& usables) {
    Valor out = Valor::lista();
    const Valor sb = plano.es_mapa() ? plano.obtener("soundbench") : Valor();
    if (!sb.es_mapa() || sb.vacio()) return out;
    // The map points into `usables`, so that vector must stay unchanged while `vigente` is in use.
    std::unordered_map<std::string_view, const Usable*> por_archivo;
    for (const Usable& u : usables) por_archivo[u.archivo] = &u;  // the later record wins
    const Valor vf_v = plano.obtener("video_file");
    const std::string vf = vf_v.es_texto() ? vf_v.como_texto() : std::string();
    auto vigente = [&](const Valor& p) {
        if (!p.es_mapa() || !p.obtener("archivo").es_texto()) return false;
        const auto it = por_archivo.find(p["archivo"].como_texto());
        if (it == por_archivo.end()) return false;
        const Usable& u = *it->second;
        // A record vouches for the clip either by naming it in `propios` or, when it has both
        // `epoch` and `camaras`, through clave_nombra on those cameras.
        return u.propios.count(vf) > 0 || (u.epoch && u.camaras && clave_nombra(*u.camaras, vf));
    };
    std::vector<Valor> cabezas = {sb};
    if (const Valor otras = sb.obtener("otras"); otras.es_lista())
        for (const Valor& o : otras.elementos()) cabezas.push_back(o);
    for (const Valor& h : cabezas) {
        if (!h.es_mapa() || h.vacio()) continue;
        if (vigente(h)) out.agregar(h);
        if (const Valor siguen = h.obtener("siguen"); siguen.es_lista())
            for (const Valor& s : siguen.elementos())
                if (vigente(s)) out.agregar(s);
    }
    return out;
}

}  // namespace vion::soundbench
