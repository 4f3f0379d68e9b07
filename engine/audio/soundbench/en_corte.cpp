// What the exported cut plays of each recording: the pieces the sequence lays sounding and muted, shot by shot, by
// the same rule the sequence follows, so that every report counts what the editor hears.
#include <algorithm>
#include <unordered_map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

double desde_de(const Valor& p) { return p.obtener("desde").numero_o(0.0); }

// A piece's end in shot seconds: `duracion` absent, null or 0 runs it to the shot's end.
double hasta_de(const Valor& p, double dur) {
    const double d = p.obtener("duracion").numero_o(0.0);
    return d != 0.0 ? desde_de(p) + d : dur;
}

double largo_de(const Valor& c) {
    return c.obtener("end").numero_o(0.0) - c.obtener("start").numero_o(0.0);
}

// Below a millisecond a piece starts or ends with its shot.
constexpr double BORDE_S = 0.001;

// The seconds a piece lays on the sequence: its stretch of the shot, and where it starts or ends with the shot, the
// block's seconds before (`antes`) and after (`despues`) it, never before its file's start nor past its end.
double laid_s(const Valor& p, double dur, double antes, double despues, double largo_archivo) {
    const double a = std::max(0.0, desde_de(p)), b = std::min(dur, hasta_de(p, dur));
    double s = std::max(0.0, b - a);
    const Valor ini = p.obtener("inicio_en_archivo");
    const double en_archivo = ini.es_numero() ? ini.como_real() : 0.0;
    if (antes > 0.0 && a <= BORDE_S) s += std::clamp(en_archivo, 0.0, antes);
    if (despues > 0.0 && b >= dur - BORDE_S)
        s += largo_archivo > 0.0 ? std::clamp(largo_archivo - (en_archivo + b - a), 0.0, despues) : despues;
    return s;
}

}  // namespace

EnElCorte en_el_corte(const Valor& timeline, const std::vector<Usable>& usables) {
    EnElCorte out;
    if (!timeline.es_lista()) return out;
    std::unordered_map<std::string, std::string> ruta_de;  // file played -> its recording; the later record wins
    std::unordered_map<std::string, double> largo_archivo;
    for (const Usable& u : usables) {
        ruta_de[u.archivo] = u.ruta;
        largo_archivo[u.archivo] = u.largo;
    }
    // Whether the shot last laid of each file on the cut's own track lays pieces: an angle stacked over it lays its
    // own only when it does not.
    std::map<std::string, bool> base_con_micro;
    const auto& tl = timeline.elementos();
    // The speech blocks as the sequence lays them: the last shot of a file on the cut's own track heads the angles
    // stacked on that file, and its edge pieces run over the angles' seconds before and after it.
    std::map<std::string, std::size_t> cabeza;
    for (std::size_t i = 0; i < tl.size(); ++i)
        if (tl[i].es_mapa() && tl[i].obtener("track").entero_o(0) == 0)
            cabeza[tl[i].obtener("video_file").texto_o("")] = i;
    std::map<std::size_t, std::pair<double, double>> bordes;  // head -> (first, last) second of its angles
    for (const Valor& x : tl) {
        if (!x.es_mapa() || x.obtener("track").entero_o(0) == 0) continue;
        const auto it = cabeza.find(x.obtener("stack_ref").texto_o(""));
        if (it == cabeza.end()) continue;
        const double a = x.obtener("timeline_start_delta_s").numero_o(0.0), b = a + std::max(0.0, largo_de(x));
        auto [pos, nuevo] = bordes.emplace(it->second, std::pair{a, b});
        if (!nuevo) pos->second = {std::min(pos->second.first, a), std::max(pos->second.second, b)};
    }
    for (std::size_t i = 0; i < tl.size(); ++i) {
        const Valor& c = tl[i];
        if (!c.es_mapa()) continue;
        const Valor sb = c.obtener("soundbench");
        const bool con = sb.es_mapa() && !sb.vacio();
        const std::string vf = c.obtener("video_file").texto_o("");
        // A file that continues its main shot's take on the base track sounds as an angle of the block.
        const bool base = c.obtener("track").entero_o(0) == 0 && !c.obtener("stack_ref").es_texto();
        if (!base) {
            const auto it = base_con_micro.find(c.obtener("stack_ref").texto_o(""));
            if (it == base_con_micro.end() || it->second) continue;
        }
        EnElCorte::Plano plano;
        plano.dur = largo_de(c);
        if (con) {
            const Valor vigentes = piezas_vigentes(c, usables);
            const auto vigente = [&](const Valor& p) {
                return std::any_of(vigentes.elementos().begin(), vigentes.elementos().end(),
                                   [&](const Valor& q) { return q == p; });
            };
            std::vector<Valor> cabezas = {sb};
            if (const Valor otras = sb.obtener("otras"); otras.es_lista())
                for (const Valor& o : otras.elementos()) cabezas.push_back(o);
            // The first candidate that still places something sounds (the sequence, placing the shot again, would
            // take it); the others travel muted.
            bool sonando = false;
            for (const Valor& h : cabezas) {
                std::vector<Valor> grupo = {h};
                if (const Valor s = h.obtener("siguen"); s.es_lista())
                    for (const Valor& x : s.elementos()) grupo.push_back(x);
                std::vector<Valor> suyas;
                for (const Valor& p : grupo)
                    if (p.es_mapa() && vigente(p)) suyas.push_back(p);
                if (suyas.empty()) continue;
                auto& destino = sonando ? plano.mudas : plano.suenan;
                destino.insert(destino.end(), suyas.begin(), suyas.end());
                sonando = true;
            }
        }
        if (base) base_con_micro[vf] = !plano.suenan.empty();
        if (plano.suenan.empty() && plano.mudas.empty()) continue;
        double antes = 0.0, despues = 0.0;
        if (const auto b = bordes.find(i); base && b != bordes.end()) {
            const double lead = c.obtener("block_lead_s").numero_o(0.0);
            antes = std::max(0.0, lead - b->second.first);
            despues = std::max(0.0, b->second.second - (lead + plano.dur));
        }
        for (const Valor& p : plano.suenan) {
            const auto l = largo_archivo.find(p.obtener("archivo").texto_o(""));
            plano.suenan_s.push_back(laid_s(p, plano.dur, antes, despues, l != largo_archivo.end() ? l->second : 0.0));
        }
        const auto pos = static_cast<std::int64_t>(i);
        for (const Valor& p : plano.suenan)
            if (const auto it = ruta_de.find(p["archivo"].como_texto()); it != ruta_de.end()) out.suena[it->second].insert(pos);
        for (const Valor& p : plano.mudas)
            if (const auto it = ruta_de.find(p["archivo"].como_texto());
                it != ruta_de.end() && !(out.suena.count(it->second) && out.suena[it->second].count(pos)))
                out.muda[it->second].insert(pos);
        out.planos.emplace(pos, std::move(plano));
    }
    return out;
}

std::vector<std::pair<double, double>> EnElCorte::camara_en(std::int64_t i, double dur) const {
    std::vector<std::pair<double, double>> tramos;
    if (const auto it = planos.find(i); it != planos.end())
        for (const Valor& p : it->second.suenan) tramos.emplace_back(std::max(0.0, desde_de(p)), std::min(dur, hasta_de(p, dur)));
    std::sort(tramos.begin(), tramos.end());
    // Below a millisecond a stretch is the rounding of two pieces that meet, not sound lost.
    constexpr double TOL_S = 0.001;
    std::vector<std::pair<double, double>> out;
    double hasta = 0.0;
    for (const auto& [a, b] : tramos) {
        if (a - hasta > TOL_S) out.emplace_back(hasta, a);
        hasta = std::max(hasta, b);
    }
    if (dur - hasta > TOL_S) out.emplace_back(hasta, dur);
    return out;
}

}  // namespace vion::soundbench
