// The one rule by which every reader of a cut decides which microphone recordings replace each clip's camera sound:
// clip by clip, every recording that serves the clip goes in, the best one sounds and the others travel with it.
#include <tuple>
#include <unordered_map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

bool _bordes_validos(double dur, double desde, double hasta) {
    auto limpio = [](double borde) { return borde <= MAX_HUECO_S + 0.000001 || borde >= MIN_TRAMO_CAMARA_S; };
    return limpio(desde) && limpio(dur - hasta);
}

std::pair<double, std::vector<Candidata>> _candidatas(const Valor& c, const std::vector<Usable>& usables) {
    auto [dur, entradas] = cobertura(c, usables);
    std::vector<Candidata> sirven;
    for (const Cobertura& e : entradas)
        if (cubre(dur, e.cub)) sirven.push_back({e.cub, e.nivel, e.p0, e.archivo, e.ruta, std::nullopt});
    for (Candidata& k : encadenadas(dur, entradas)) sirven.push_back(std::move(k));
    std::set<std::string> llenas;
    for (const Candidata& k : sirven) llenas.insert(_pista(k.ruta));

    std::vector<const Cobertura*> por_cub;
    for (const Cobertura& e : entradas) por_cub.push_back(&e);
    std::stable_sort(por_cub.begin(), por_cub.end(), [](const Cobertura* x, const Cobertura* y) { return x->cub > y->cub; });
    std::set<std::string> con_parcial;
    for (const Cobertura* e : por_cub) {
        if (cubre(dur, e->cub) || e->cub < MIN_PARCIAL_S) continue;
        const std::string p = _pista(e->ruta);
        if (llenas.count(p) || con_parcial.count(p)) continue;
        const double a = std::max(0.0, -e->p0);
        if (!_bordes_validos(dur, a, a + e->cub)) continue;
        con_parcial.insert(p);
        sirven.push_back({e->cub, e->nivel, e->p0, e->archivo, e->ruta, std::nullopt});
    }
    return {dur, std::move(sirven)};
}

std::map<std::int64_t, Valor> reemplazos_de_audio(const Valor& timeline, const Valor& fichas, const ConVoz& con_voz,
                                                  bool solo_discursos) {
    std::map<std::int64_t, Valor> out;
    const std::vector<Usable> usables = audios_usables(fichas);
    if (usables.empty() || !timeline.es_lista()) return out;
    std::map<std::string, double> largo_de;
    for (const Usable& u : usables) largo_de[u.archivo] = u.largo;
    const std::set<std::string> enlazadas = enlazados(fichas);

    struct Recordado {
        std::int64_t i;
        double dur;
        std::vector<Candidata> candidatas;
    };
    std::vector<Recordado> recordados;
    // The stretches of each recording that any candidate would play, in seconds of its file.
    std::map<std::string, std::vector<std::pair<double, double>>> tramos;
    const auto& tl = timeline.elementos();
    for (std::size_t i = 0; i < tl.size(); ++i) {
        const Valor& c = tl[i];
        if (!c.es_mapa()) continue;
        if (solo_discursos) {
            const Valor vf = c.obtener("video_file");
            const bool voz = c.obtener("is_speech").verdad() || (con_voz && con_voz(c)) ||
                             (vf.es_texto() && enlazadas.count(vf.como_texto()));
            if (!voz) continue;
        }
        auto [dur, candidatas] = _candidatas(c, usables);
        if (candidatas.empty()) continue;
        for (const Candidata& k : candidatas) {
            if (k.cadena)
                for (const Eslabon& e : *k.cadena) tramos[e.ruta].emplace_back(e.p0 + e.desde, e.p0 + e.hasta);
            else
                tramos[k.ruta].emplace_back(k.p0 + std::max(0.0, -k.p0), k.p0 + dur);
        }
        recordados.push_back({static_cast<std::int64_t>(i), dur, std::move(candidatas)});
    }

    // Clarity over every clip that could use a recording, so that a speech does not jump between a recording and
    // its twin at every cut; a twin is the same voice and takes its principal's.
    auto ficha = [&](const std::string& r) { return fichas.obtener(r); };
    std::unordered_map<std::string, double> claridad, recortes, preferida;
    std::unordered_map<std::string, std::string> pareja;
    for (const auto& [r, t] : tramos) {
        const Valor f = ficha(r);
        claridad[r] = _claridad_en(f.es_mapa() ? f.obtener("claridad") : Valor(), t);
        recortes[r] = f.es_mapa() ? f.obtener("recortes_min").numero_o(0.0) : 0.0;
        const Valor dup = f.es_mapa() ? f.obtener("duplicado_de") : Valor();
        if (dup.es_texto() && fichas.contiene(dup.como_texto())) pareja[r] = dup.como_texto();
    }
    auto recortes_de = [&](const std::string& r) {
        if (auto it = recortes.find(r); it != recortes.end()) return it->second;
        const Valor f = ficha(r);
        return f.es_mapa() ? f.obtener("recortes_min").numero_o(0.0) : 0.0;
    };
    for (const auto& [r, d] : pareja)
        if (tramos.count(d)) claridad[r] = claridad[d];
    for (const auto& [r, t] : tramos) preferida[r] = 0.5;
    for (const auto& [r, d] : pareja) {
        const double cd = recortes_de(d);
        preferida[r] = cd >= MAX_RECORTES_MIN && 2.0 * recortes_de(r) <= cd ? 1.0 : 0.0;
    }

    for (Recordado& rc : recordados) {
        double mejor = rc.candidatas.front().cubierto;
        for (const Candidata& k : rc.candidatas) mejor = std::max(mejor, k.cubierto);
        auto clave = [&](const Candidata& k) {
            return std::make_tuple(k.cubierto >= mejor - CUADRO_S, !(recortes[k.ruta] >= MAX_RECORTES_MIN),
                                   claridad[k.ruta], preferida[k.ruta], k.nivel, k.cubierto);
        };
        std::stable_sort(rc.candidatas.begin(), rc.candidatas.end(),
                         [&](const Candidata& x, const Candidata& y) { return clave(x) > clave(y); });
        std::vector<Valor> piezas = _piezas(rc.candidatas, largo_de, rc.dur);
        Valor entrada = piezas.front();
        Valor otras = Valor::lista();
        for (std::size_t k = 1; k < piezas.size(); ++k) otras.agregar(piezas[k]);
        entrada.poner("otras", otras);

        const double d = entrada["desde"].como_real(), n = entrada["duracion"].como_real();
        std::vector<std::pair<double, double>> relleno;
        if (d > MAX_HUECO_S) relleno.emplace_back(0.0, d);
        if (rc.dur - (d + n) > MAX_HUECO_S) relleno.emplace_back(d + n, rc.dur - (d + n));
        if (!relleno.empty() && !entrada.contiene("siguen")) {
            const Valor& c = tl[static_cast<std::size_t>(rc.i)];
            const Valor vf = c.obtener("video_file");
            const double ini = c.obtener("start").numero_o(0.0);
            for (auto& [a, largo] : relleno) a += ini;
            if (vf.es_texto())
                if (auto g = ajuste_camara_db(vf.como_texto(), ini + d, entrada["archivo"].como_texto(),
                                              entrada["inicio_en_archivo"].como_real(), n, relleno))
                    entrada.poner("ajuste_camara_db", *g);
        }
        out.emplace(rc.i, entrada);
    }
    return out;
}

}  // namespace vion::soundbench
