// Key moments of a recording (a declared phrase, a laugh in its transcript, an audience reaction in its sound) and
// the short pieces around them that the editor gets as soundbites; the rerun that redoes only these.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

void depurar(const std::string& texto) {
    const std::string linea = "DEBUG soundbench: " + texto + "\n";
    // The line goes out in one call with its length given, so a percent sign in a path or an error
    // text is printed as it stands.
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

// A local static is built on first use, so the slot exists even if poner_reacciones runs while
// other globals are still being initialised.
Reacciones& reacciones() {
    static Reacciones r;
    return r;
}

// The segments as (start, text) pairs; one that is not a [number, ...] pair is skipped.
std::vector<std::pair<double, Valor>> pares(const Valor& segmentos) {
    std::vector<std::pair<double, Valor>> r;
    if (!segmentos.es_lista()) return r;
    for (const Valor& s : segmentos.elementos()) {
        // Elements after the second, such as a segment's word starts, are ignored here.
        if (!s.es_lista() || s.tamano() < 2 || !s[0].es_numero()) continue;
        r.emplace_back(s[0].como_real(), s[1]);
    }
    return r;
}

std::string unir(const std::vector<std::string>& ws) {
    std::string r;
    for (const auto& w : ws) {
        if (!r.empty()) r += ' ';
        r += w;
    }
    return r;
}

// Matches whole consecutive words, so "paz" is not found inside "capaz". An empty phrase would
// match any non-empty segment; momentos_por_frase drops those beforehand.
bool dice(const std::vector<std::string>& palabras, const std::vector<std::string>& frase) {
    if (frase.size() > palabras.size()) return false;
    return std::search(palabras.begin(), palabras.end(), frase.begin(), frase.end()) != palabras.end();
}

}  // namespace

void poner_reacciones(Reacciones r) { reacciones() = std::move(r); }

// Phrases and transcript both go through _tokens, so they are compared in the same normalised
// form. A moment carries its segment's start, not the time of the phrase within it, and a phrase
// split across two segments is not found.
std::vector<Momento> momentos_por_frase(const Valor& segmentos, const std::vector<std::string>& frases) {
    std::vector<std::pair<std::vector<std::string>, std::string>> buscadas;
    for (const auto& f : frases) {
        auto ws = _tokens(Valor(f));
        if (ws.empty()) continue;
        // The joined text has to be built before ws is moved from on the next line.
        std::string texto = unir(ws);
        buscadas.emplace_back(std::move(ws), std::move(texto));
    }
    std::vector<Momento> r;
    if (buscadas.empty()) return r;
    for (const auto& [t, texto] : pares(segmentos)) {
        const auto palabras = _tokens(texto);
        for (const auto& [ws, unida] : buscadas)
            if (dice(palabras, ws)) r.emplace_back(t, unida);
    }
    // std::unique only drops neighbours, hence the sort. Duplicates arise when two declared
    // phrases normalise to the same words.
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

// A mark counts anywhere inside a word, and a segment gives at most one moment however many marks
// it holds.
std::vector<Momento> momentos_por_risa(const Valor& segmentos) {
    std::vector<Momento> r;
    for (const auto& [t, texto] : pares(segmentos)) {
        bool risa = false;
        for (const auto& w : _tokens(texto)) {
            for (auto m : MARCAS_DE_RISA)
                if (w.find(m) != std::string::npos) risa = true;
            if (risa) break;
        }
        if (risa) r.emplace_back(t, "risa");
    }
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

// Any standard exception, including the one for an unset detector, ends as a debug line and an
// empty list, so phrases and laughs still yield soundbites. Events gathered before the failure are
// discarded too.
std::vector<Momento> momentos_por_reaccion(const std::string& ruta) {
    std::vector<Momento> r;
    try {
        // The detector lives in the analysis area, above this one: an unset slot is a detector that is not there.
        if (!reacciones()) throw std::runtime_error("no hay detector de reacciones");
        const Valor eventos = reacciones()(ruta);
        if (eventos.es_lista())
            for (const Valor& e : eventos.elementos()) {
                const Valor ini = e.obtener("start");
                const Valor tipo = e.obtener("kind");
                // An event without a numeric start is placed at second 0, and one without a kind
                // is called "reaccion".
                r.emplace_back(ini.es_numero() ? ini.como_real() : 0.0,
                               tipo.es_nulo() ? std::string("reaccion") : herramientas::str(tipo));
            }
    } catch (const std::exception& e) {
        depurar("reacciones de " + ruta + ": " + e.what());
        return {};
    }
    std::sort(r.begin(), r.end());
    return r;
}

Valor soundbites_de_archivo(const Valor& segmentos, const std::string& ruta, const std::vector<std::string>& frases,
                            double duracion_s, double antes, double despues) {
    return soundbites_con_reacciones(segmentos, momentos_por_reaccion(ruta), frases, duracion_s, antes, despues);
}

// Each moment becomes the piece [t - antes, t + despues], and overlapping pieces merge. With antes
// 2 and despues 5, moments at 10 and 13 give [8, 15] and [11, 18], stored as one piece [8, 18]
// whose "que" joins both descriptions and whose "por" stays that of the first.
Valor soundbites_con_reacciones(const Valor& segmentos, std::vector<Momento> reacciones,
                                const std::vector<std::string>& frases, double duracion_s, double antes,
                                double despues) {
    // (time, description, label), sorted in that order: texts compare bytewise, which on UTF-8 is code-point order.
    std::vector<std::tuple<double, std::string, std::string>> todos;
    for (auto& [t, q] : momentos_por_frase(segmentos, frases)) todos.emplace_back(t, q, "frase");
    for (auto& [t, q] : momentos_por_risa(segmentos)) todos.emplace_back(t, q, "risa");
    for (auto& [t, q] : reacciones) todos.emplace_back(t, q, "energia");
    std::sort(todos.begin(), todos.end());
    Valor r = Valor::lista();
    std::optional<double> fin_previo;
    for (const auto& [t, que, por] : todos) {
        const double ini = std::max(0.0, t - antes);
        // A duration of 0 means unknown and sets no upper limit.
        const double fin = duracion_s != 0.0 ? std::min(duracion_s, t + despues) : t + despues;
        // Also drops moments beyond the end: with a duration of 60, antes 2 and t 65, the piece
        // would run from 63 to 60.
        if (fin - ini < 0.3) continue;
        // Moments come in time order, so starts never go back and comparing with the last piece is
        // enough. Pieces that merely touch stay apart.
        if (fin_previo && ini < *fin_previo) {
            // There is a last piece here, because fin_previo is first set only after one has been
            // added.
            Valor& ultimo = r.como_lista().back();
            const double nuevo = std::max(ultimo["fin"].como_real(), fin);
            ultimo["fin"] = nuevo;
            ultimo["que"] = ultimo["que"].como_texto() + " + " + que;
            fin_previo = nuevo;
            continue;
        }
        r.agregar(Valor::mapa({{"inicio", herramientas::redondear(ini, 3)},
                               {"fin", herramientas::redondear(fin, 3)},
                               {"que", que},
                               {"por", por}}));
        fin_previo = fin;
    }
    return r;
}

// Works from the stored segments and durations, replacing just the "soundbites" of each record;
// only the reaction detector goes back to the recording.
Valor solo_soundbites(const fs::path& d) {
    Valor fichas = leer_soundbench(d);
    if (!fichas.es_mapa() || fichas.vacio()) {
        _aviso("todavía no hay nada medido: primero corre el audio profesional");
        return Valor::mapa();
    }
    // The measurement these records belong to: the save keeps its folder and version.
    const auto carpeta = carpeta_medida(d);
    const std::int64_t version = _version_medida(d);
    const auto frases = leer_frases_clave(d);
    std::int64_t total = 0;
    for (auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa() || f.obtener("clase") == Valor(std::string(CLASE_VACIO))) continue;
        const Valor seg = f.obtener("segmentos");
        const Valor dur = f.obtener("duracion_s");
        // Without a stored duration, 0.0 leaves the pieces unlimited at the end; without segments,
        // only reactions can give any.
        Valor sb = soundbites_de_archivo(seg.verdad() ? seg : Valor::lista(), ruta, frases,
                                         dur.es_numero() ? dur.como_real() : 0.0);
        // Counts pieces after merging, so two overlapping moments count as one.
        const auto n = static_cast<std::int64_t>(sb.tamano());
        f.poner("soundbites", sb);
        total += n;
        if (n > 0) _aviso("  " + fs::path(ruta).filename().string() + ": " + std::to_string(n) + " momento(s)");
    }
    {
        // The lock covers only the merge and the save, not the slow detection above. Both share it
        // so that no other holder can write between them.
        BloqueoResultados bloqueo(d);
        sumar_lo_escrito(d, fichas, version);
        guardar_soundbench(d, fichas, carpeta, version);
    }
    _aviso(std::to_string(total) + " momento(s) clave en total" +
           (frases.empty() ? " (sólo energía: no declaraste frases)" : ""));
    return fichas;
}

}  // namespace vion::soundbench
