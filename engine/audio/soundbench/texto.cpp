// Anchoring by transcript text: many different three-word phrases that the recording shares with a camera clip and
// that give the same start of the recording. One shared phrase proves nothing; agreement of many does.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include <unicode/regex.h>

#include "audio/soundbench/interno.h"
#include "speech/idiomas.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

std::string clave(const std::vector<std::string>& palabras) {
    std::string k;
    for (std::size_t i = 0; i < palabras.size(); ++i) {
        if (i) k += '\x1f';
        k += palabras[i];
    }
    return k;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string texto_de(const Valor& seg) {
    const Valor t = seg[1];
    return t.es_texto() ? t.como_texto() : std::string();
}

// The words of a segment [start, text, (word starts)], each with the moment it is said: its recogniser word's
// start when the segment times one per word of its text, else the segment's start. A phrase deep in a long
// segment timed by the segment's start would put the recording off by where the two transcripts cut their
// segments, which the two microphones' voice detection does differently.
std::vector<std::pair<std::string, double>> palabras_con_tiempo(const Valor& seg) {
    const double ini = seg[0].como_real();
    const std::string texto = texto_de(seg);
    std::vector<std::pair<std::string, double>> r;
    const Valor inicios = seg.tamano() > 2 ? seg[2] : Valor();
    std::vector<std::string> crudas;
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t j = texto.find_first_of(" \t\r\n", i);
        const std::size_t fin = j == std::string::npos ? texto.size() : j;
        if (fin > i) crudas.push_back(texto.substr(i, fin - i));
        i = fin + 1;
    }
    const bool con_tiempos = inicios.es_lista() && inicios.tamano() == crudas.size() && !crudas.empty();
    if (!con_tiempos) {
        for (auto& w : _tokens(Valor(texto))) r.emplace_back(std::move(w), ini);
        return r;
    }
    for (std::size_t k = 0; k < crudas.size(); ++k) {
        const double t = inicios[k].es_numero() ? inicios[k].como_real() : ini;
        for (auto& w : _tokens(Valor(crudas[k]))) r.emplace_back(std::move(w), t);
    }
    return r;
}

// Every run of `n` words of a segment that repeats no word ("yes yes yes" is never indexed), with its first
// word's moment.
std::vector<std::pair<std::string, double>> frases_de(const Valor& seg, std::size_t n) {
    const auto ws = palabras_con_tiempo(seg);
    std::vector<std::pair<std::string, double>> r;
    for (std::size_t i = 0; n > 0 && i + n <= ws.size(); ++i) {
        std::vector<std::string> w;
        for (std::size_t k = i; k < i + n; ++k) w.push_back(ws[k].first);
        if (std::set<std::string>(w.begin(), w.end()).size() != w.size()) continue;
        r.emplace_back(clave(w), ws[i].second);
    }
    return r;
}

}  // namespace

std::vector<std::string> _tokens(const Valor& texto) {
    std::vector<std::string> r;
    if (!texto.es_texto() || texto.como_texto().empty()) return r;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(idiomas::sin_acentos(texto.como_texto()));
    UErrorCode e = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m((*PALABRA).matcher(u, e));
    if (U_FAILURE(e)) throw std::runtime_error(std::string("patrón de palabra: ") + u_errorName(e));
    while (m->find()) {
        std::string w;
        m->group(e).toUTF8String(w);
        r.push_back(herramientas::minusculas(w));
    }
    return r;
}

std::vector<std::vector<std::string>> _ventanas(const std::vector<std::string>& ws, std::size_t n) {
    std::vector<std::vector<std::string>> r;
    for (std::size_t i = 0; n > 0 && i + n <= ws.size(); ++i) r.emplace_back(ws.begin() + i, ws.begin() + i + n);
    return r;
}

Ngramas _ngramas(const Valor& segmentos, int n) {
    Ngramas r;
    if (!segmentos.es_lista()) return r;
    for (const Valor& seg : segmentos.elementos())
        for (auto& [k, t] : frases_de(seg, static_cast<std::size_t>(n))) r[k].push_back(t);
    return r;
}

Valor anclar_por_texto(const Valor& segmentos_pro, const Valor& transcripciones,
                       const std::map<std::string, double>& tiempos, int n, int min_coherentes, double tol_s) {
    const Ngramas ngr = _ngramas(segmentos_pro, n);
    Valor r = Valor::lista();
    if (ngr.empty() || !transcripciones.es_mapa()) return r;
    struct Registro {
        double epoch;
        std::int64_t coherentes;
        std::string clip;
    };
    std::vector<Registro> registros;
    for (const auto& [clip, segs] : transcripciones.entradas()) {
        const auto t0 = tiempos.find(clip);
        if (t0 == tiempos.end() || !segs.es_lista() || segs.vacio()) continue;
        std::vector<std::pair<double, std::string>> pares;
        for (const Valor& seg : segs.elementos())
            for (const auto& [k, ini] : frases_de(seg, static_cast<std::size_t>(n))) {
                const auto it = ngr.find(k);
                if (it == ngr.end()) continue;
                for (double tp : it->second) pares.emplace_back(t0->second + ini - tp, it->first);
            }
        if (pares.size() < static_cast<std::size_t>(min_coherentes)) continue;
        // The implied starts within `tol_s` of one of them that hold the most different phrases, not those around
        // the median of all: a phrase said twice pairs with both of its occurrences, and when such wrong pairs are
        // many the median lands between two moments, on none. The earliest such start on a tie.
        std::sort(pares.begin(), pares.end());
        std::map<std::string, int> en_ventana;
        std::size_t lo = 0, hi = 0, mejor = 0, mejor_i = 0;
        for (std::size_t i = 0; i < pares.size(); ++i) {
            while (hi < pares.size() && pares[hi].first <= pares[i].first + tol_s) ++en_ventana[pares[hi++].second];
            while (pares[lo].first < pares[i].first - tol_s)
                if (--en_ventana[pares[lo++].second] == 0) en_ventana.erase(pares[lo - 1].second);
            if (en_ventana.size() > mejor) mejor = en_ventana.size(), mejor_i = i;
        }
        std::set<std::string> distintos;
        std::vector<double> cerca;
        for (const auto& [e, g] : pares)
            if (std::fabs(e - pares[mejor_i].first) <= tol_s) distintos.insert(g), cerca.push_back(e);
        if (distintos.size() < static_cast<std::size_t>(min_coherentes)) continue;
        registros.push_back({mediana(cerca), static_cast<std::int64_t>(distintos.size()), clip});
    }
    std::stable_sort(registros.begin(), registros.end(),
                     [](const Registro& a, const Registro& b) { return a.coherentes > b.coherentes; });
    for (const auto& x : registros) r.agregar(Valor::lista({x.epoch, x.coherentes, x.clip}));
    return r;
}

}  // namespace vion::soundbench
