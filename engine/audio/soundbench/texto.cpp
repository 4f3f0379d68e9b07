// Anchoring by transcript text: many different three-word phrases that the recording shares with a camera clip and
// that give the same start of the recording. One shared phrase proves nothing; agreement of many does.
#include <algorithm>
#include <cmath>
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
    for (const Valor& seg : segmentos.elementos()) {
        const double ini = seg[0].como_real();
        for (const auto& w : _ventanas(_tokens(Valor(texto_de(seg))), static_cast<std::size_t>(n))) {
            // A run that repeats a word ("yes yes yes") is never indexed.
            if (std::set<std::string>(w.begin(), w.end()).size() != w.size()) continue;
            r[clave(w)].push_back(ini);
        }
    }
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
        for (const Valor& seg : segs.elementos()) {
            const double ini = seg[0].como_real();
            for (const auto& w : _ventanas(_tokens(Valor(texto_de(seg))), static_cast<std::size_t>(n))) {
                const auto it = ngr.find(clave(w));
                if (it == ngr.end()) continue;
                for (double tp : it->second) pares.emplace_back(t0->second + ini - tp, it->first);
            }
        }
        if (pares.size() < static_cast<std::size_t>(min_coherentes)) continue;
        std::vector<double> epochs;
        for (const auto& p : pares) epochs.push_back(p.first);
        const double med = mediana(epochs);
        std::set<std::string> distintos;
        std::vector<double> cerca;
        for (const auto& [e, g] : pares)
            if (std::fabs(e - med) <= tol_s) distintos.insert(g), cerca.push_back(e);
        if (distintos.size() < static_cast<std::size_t>(min_coherentes)) continue;
        registros.push_back({mediana(cerca), static_cast<std::int64_t>(distintos.size()), clip});
    }
    std::stable_sort(registros.begin(), registros.end(),
                     [](const Registro& a, const Registro& b) { return a.coherentes > b.coherentes; });
    for (const auto& x : registros) r.agregar(Valor::lista({x.epoch, x.coherentes, x.clip}));
    return r;
}

}  // namespace vion::soundbench
