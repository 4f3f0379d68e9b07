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
    // A split recorder's files that each hold part of the clip all play there, one after the other, the camera
    // before, between and after them.
    std::vector<std::string> pistas;
    std::map<std::string, std::vector<const Cobertura*>> grupos;
    for (const Cobertura* e : por_cub) {
        const std::string p = _pista(e->ruta);
        if (llenas.count(p) || e->cub < CUADRO_S) continue;
        auto [it, nueva] = grupos.try_emplace(p);
        if (nueva) pistas.push_back(p);
        it->second.push_back(e);
    }
    for (const std::string& p : pistas) {
        auto k = _enlazar(dur, grupos[p], true);
        if (!k || k->cubierto < MIN_PARCIAL_S) continue;
        if (!_bordes_validos(dur, k->cadena->front().desde, k->cadena->back().hasta)) continue;
        con_parcial.insert(p);
        sirven.push_back(std::move(*k));
    }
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
    std::map<std::string, std::vector<std::pair<double, double>>> sin_senal_de;
    for (const Usable& u : usables) {
        largo_de[u.archivo] = u.largo;
        sin_senal_de[u.archivo] = u.sin_senal;
    }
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
    // How close each recording is to the voice; a twin is the same microphone and takes its principal's.
    std::unordered_map<std::string, std::optional<double>> cercania;
    for (const auto& [r, t] : tramos) {
        const Valor f = ficha(r);
        const Valor v = f.es_mapa() ? f.obtener("voz_sobre_tono_db") : Valor();
        cercania[r] = v.es_numero() ? std::optional<double>(v.como_real()) : std::nullopt;
    }
    for (const auto& [r, d] : pareja)
        if (tramos.count(d)) cercania[r] = cercania[d];
    for (const auto& [r, t] : tramos) preferida[r] = 0.5;
    for (const auto& [r, d] : pareja) {
        const double cd = recortes_de(d);
        preferida[r] = cd >= MAX_RECORTES_MIN && 2.0 * recortes_de(r) <= cd ? 1.0 : 0.0;
    }

    for (Recordado& rc : recordados) {
        // A split's files span the clip though the recorder lost moments between them (the camera plays those):
        // they serve it as a file that covers it does, and the closer microphone sounds; between recordings
        // equally close, the one that covers more.
        const auto tramo = [](const Candidata& k) {
            return k.cadena ? herramientas::redondear(k.cadena->back().hasta - k.cadena->front().desde, 2) : k.cubierto;
        };
        const auto cerca = [&](const Candidata& k) {
            if (!k.cadena) return cercania[k.ruta];
            const Eslabon* mayor = &k.cadena->front();
            for (const Eslabon& e : *k.cadena)
                if (e.hasta - e.desde > mayor->hasta - mayor->desde) mayor = &e;
            return cercania[mayor->ruta];
        };
        double mejor = rc.candidatas.front().cubierto, mejor_tramo = tramo(rc.candidatas.front());
        std::optional<double> mas_cerca;
        for (const Candidata& k : rc.candidatas) {
            mejor = std::max(mejor, k.cubierto);
            mejor_tramo = std::max(mejor_tramo, tramo(k));
            if (const auto c = cerca(k); c && (!mas_cerca || *c > *mas_cerca)) mas_cerca = c;
        }
        auto clave = [&](const Candidata& k) {
            const auto c = cerca(k);
            return std::make_tuple(tramo(k) >= mejor_tramo - CUADRO_S, !(recortes[k.ruta] >= MAX_RECORTES_MIN),
                                   !c || *c >= *mas_cerca - TOL_CERCANIA_DB, k.cubierto >= mejor - CUADRO_S,
                                   claridad[k.ruta], preferida[k.ruta], k.nivel, k.cubierto);
        };
        std::stable_sort(rc.candidatas.begin(), rc.candidatas.end(),
                         [&](const Candidata& x, const Candidata& y) { return clave(x) > clave(y); });
        // A recording plays only where it has sound of its own: where its input was dead the camera's sound stays.
        std::vector<Valor> piezas;
        for (const Valor& p : _piezas(rc.candidatas, largo_de, rc.dur))
            if (Valor q = con_senal(p, sin_senal_de); !q.es_nulo()) piezas.push_back(std::move(q));
        if (piezas.empty()) continue;
        Valor entrada = piezas.front();
        Valor otras = Valor::lista();
        for (std::size_t k = 1; k < piezas.size(); ++k) otras.agregar(piezas[k]);
        entrada.poner("otras", otras);

        const double d = entrada["desde"].como_real(), n = entrada["duracion"].como_real();
        // The camera's sound fills every stretch the recording leaves, at the level that matches it to the piece;
        // a chain of a split recorder's files keeps the camera's own level.
        std::vector<std::pair<double, double>> relleno;
        for (const auto& [a, b] : huecos_sin_microfono(entrada, rc.dur)) relleno.emplace_back(a, b - a);
        bool un_archivo = true;
        if (const Valor s = entrada.obtener("siguen"); s.es_lista())
            for (const Valor& x : s.elementos())
                un_archivo = un_archivo && x.obtener("archivo") == entrada.obtener("archivo");
        if (!relleno.empty() && un_archivo) {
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
