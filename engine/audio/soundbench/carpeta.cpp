// The classification of the user's microphone folder: cheap features for every file, the copies found by content,
// and speech recognition of one or two samples of each candidate only.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

void marcar_copia(Valor& debil, const std::string& fuerte) {
    debil.poner("clase", CLASE_VACIO);
    debil.poner("motivo", "es la copia de seguridad de " + fs::path(fuerte).filename().string());
    debil.poner("necesita_transcripcion", false);
    debil.poner("duplicado_de", fuerte);
}

using Partes = std::vector<std::pair<double, double>>;

PedidoTranscripcion pedido(const std::string& ruta, double ini, std::optional<double> dur, const Partes& partes) {
    PedidoTranscripcion p;
    p.ruta = ruta;
    p.ini = ini;
    p.dur = dur;
    p.partes = partes;
    return p;
}

// The seconds of the sample [ini, ini + dur) where the listening measured voice, as runs [start, end) cut to the
// sample: the recogniser takes as long over the room's tone as over words, and only words decide the class. None
// when no second of it has voice: the sample is heard whole.
Partes partes_con_voz(const std::vector<double>& voz, double ini, double dur) {
    Partes out;
    const double fin = ini + dur;
    for (auto s = static_cast<std::size_t>(std::max(0.0, std::floor(ini)));
         s < voz.size() && static_cast<double>(s) < fin; ++s) {
        if (!(voz[s] > 0.0)) continue;
        const double desde = std::max(ini, static_cast<double>(s)), hasta = std::min(fin, static_cast<double>(s) + 1.0);
        if (!out.empty() && out.back().second >= desde) out.back().second = hasta;
        else out.emplace_back(desde, hasta);
    }
    return out;
}

}  // namespace

Valor clasificar_carpeta(const fs::path& carpeta, Transcribir* transcribir, std::optional<double> dur_muestra_s,
                         const Avance& avance, const std::function<void()>& al_oir) {
    if (dur_muestra_s && *dur_muestra_s == 0.0) dur_muestra_s.reset();
    std::vector<std::string> rutas;
    for (const fs::path& p : archivos_de_audio(carpeta)) rutas.push_back(p.string());
    const std::size_t n = rutas.size();
    // The progress names a recording as every screen does: two recorders that write the same file names are told
    // apart by their folders.
    const auto nombres = nombres_de_grabaciones(rutas);
    const auto nombre_de = [&nombres](const std::string& ruta) {
        const auto it = nombres.find(ruta);
        return it != nombres.end() ? it->second : fs::path(ruta).filename().string();
    };
    Valor fichas = Valor::mapa();
    std::map<std::string, std::optional<std::vector<float>>> huellas;  // decoded files only
    std::map<std::string, double> vad;
    std::map<std::string, std::optional<std::pair<double, double>>> con_voz;
    std::map<std::string, std::vector<double>> voces;  // voice per second, of the files it was measured on
    std::map<std::string, Valor> rasgos;
    // The files of a numbered series (one lane, two files or more): a split recording's file is judged by its
    // sound whatever its length.
    std::set<std::string> en_serie;
    {
        std::map<std::string, std::vector<std::string>> por_pista;
        for (const auto& r : rutas)
            if (!_cifras(r).empty()) por_pista[_pista(r)].push_back(r);
        for (const auto& [pista, rs] : por_pista)
            if (rs.size() >= 2) en_serie.insert(rs.begin(), rs.end());
    }

    // Listening, one file at a time; only the envelope is kept.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& ruta = rutas[i];
        const std::string nombre = nombre_de(ruta);
        if (avance) avance(0.4 * static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(1, n)), nombre);
        // A long recording's voice is heard from the stretches its envelope reads, never decoded again.
        Huella h = _huella(ruta, transcribir != nullptr);
        if (h.rasgos.es_nulo()) {
            fichas.poner(ruta, Valor::mapa({{"clase", CLASE_VACIO},
                                            {"motivo", std::string(MOTIVO_ILEGIBLE)},
                                            {"necesita_transcripcion", false}}));
            continue;
        }
        const bool serie = en_serie.count(ruta) > 0;
        Valor ficha = clasificar_rasgos(h.rasgos, Valor(), 0.0, serie);
        rasgos[ruta] = h.rasgos;
        huellas[ruta] = std::move(h.env);
        if (transcribir && (ficha["necesita_transcripcion"].verdad() || ficha["clase"] == Valor(CLASE_SIN_VOZ))) {
            const auto voz = h.muestras ? voz_por_segundo(&*h.muestras, FS) : h.voz;
            if (voz && !voz->empty()) {
                voces[ruta] = *voz;
                // The share of voice where the recording has the most of it.
                const double media = media_en_mejor_tramo(*voz, static_cast<std::size_t>(TRAMO_CLASE_S));
                vad[ruta] = media;
                if (ficha["clase"] == Valor(CLASE_SIN_VOZ)) ficha = clasificar_rasgos(h.rasgos, Valor(), media, serie);
            }
            if (dur_muestra_s && ficha["necesita_transcripcion"].verdad())
                con_voz[ruta] = tramo_con_mas_voz(nullptr, *dur_muestra_s, FS, voz);
        }
        fichas.poner(ruta, ficha);
    }

    // Copies: the same recording twice, found by content; the weaker one (the later on equal levels) is the copy.
    std::vector<std::string> leidas;
    for (const auto& r : rutas)
        if (huellas.count(r)) leidas.push_back(r);
    for (std::size_t i = 0; i < leidas.size(); ++i) {
        const std::string& k = leidas[i];
        if (fichas[k].contiene("duplicado_de")) continue;
        for (std::size_t j = i + 1; j < leidas.size(); ++j) {
            const std::string& k2 = leidas[j];
            if (fichas[k2].contiene("duplicado_de") || !huellas[k] || !huellas[k2]) continue;
            const auto& ea = *huellas[k];
            const auto& eb = *huellas[k2];
            const double dif = std::fabs(static_cast<double>(ea.size()) - static_cast<double>(eb.size()));
            const bool mismo =
                son_el_mismo_audio(ea, eb, SR_HUELLA) ||
                (dif <= 0.5 * SR_HUELLA &&
                 misma_toma(k, k2, static_cast<double>(ea.size()) / SR_HUELLA));
            if (!mismo) continue;
            const bool copia_es_k2 = fichas[k]["nivel_db"].como_real() >= fichas[k2]["nivel_db"].como_real();
            Valor debil = fichas[copia_es_k2 ? k2 : k];
            marcar_copia(debil, copia_es_k2 ? k : k2);
        }
    }

    if (!transcribir) return fichas;

    // Samples: the loudest span, and the span with the most voice when it lies far enough from it.
    struct Espera {
        std::string ruta;
        std::vector<std::pair<double, std::optional<double>>> muestras;
        std::vector<Partes> partes;  // of each sample: what of it is heard
    };
    std::vector<Espera> pendientes;
    for (const auto& ruta : rutas) {
        if (!fichas[ruta]["necesita_transcripcion"].verdad()) continue;
        Espera e{ruta, {}, {}};
        std::pair<double, std::optional<double>> primera{0.0, std::nullopt};
        const auto h = huellas.find(ruta);
        if (dur_muestra_s)
            primera = tramo_mas_fuerte(h != huellas.end() && h->second ? &*h->second : nullptr, *dur_muestra_s);
        e.muestras.push_back(primera);
        const auto v = con_voz.find(ruta);
        if (primera.second && v != con_voz.end() && v->second &&
            std::fabs(v->second->first - primera.first) >= *primera.second / 3)
            e.muestras.emplace_back(v->second->first, v->second->second);
        const auto voz = voces.find(ruta);
        for (const auto& [ini, dur] : e.muestras)
            e.partes.push_back(dur && voz != voces.end() ? partes_con_voz(voz->second, ini, *dur) : Partes{});
        pendientes.push_back(std::move(e));
    }
    // Each candidate's whole recording is heard beside its samples, longest first: the day placement asks for its
    // words (in the language its samples find) once it is a voice recording, and its samples are not waited on.
    {
        std::vector<std::pair<double, PedidoTranscripcion>> enteras;
        for (const auto& e : pendientes) {
            PedidoTranscripcion p;
            p.ruta = e.ruta;
            p.con_segmentos = true;
            enteras.emplace_back(-rasgos[e.ruta].obtener("duracion_s").numero_o(0.0), std::move(p));
        }
        std::stable_sort(enteras.begin(), enteras.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PedidoTranscripcion> pedidos;
        for (auto& [d, p] : enteras) pedidos.push_back(std::move(p));
        transcribir->adelantar(pedidos);
    }
    if (al_oir && !pendientes.empty()) al_oir();
    // A sample's share heard, from the seconds of the file the recogniser has gone through; a whole file (a
    // recording shorter than a sample) by the length the listening measured.
    const auto parte_oida = [&rasgos](const std::string& ruta, double ini, const std::optional<double>& dur, double x) {
        const auto r = rasgos.find(ruta);
        const double largo = dur ? *dur : r != rasgos.end() ? r->second.obtener("duracion_s").numero_o(0.0) : 0.0;
        return largo > 0.0 ? std::clamp((x - ini) / largo, 0.0, 1.0) : 0.0;
    };
    if (transcribir->con_precalcular()) {
        std::vector<PedidoTranscripcion> pedidos;
        for (const auto& e : pendientes)
            for (std::size_t k = 0; k < e.muestras.size(); ++k)
                pedidos.push_back(pedido(e.ruta, e.muestras[k].first, e.muestras[k].second, e.partes[k]));
        Avance sub;
        if (avance)
            sub = [&avance, &nombre_de](double x, const std::string& nombre) { avance(0.4 + 0.6 * x, nombre_de(nombre)); };
        // The workers hear the samples side by side: the bar moves by what each has heard.
        std::mutex m_oido;
        std::vector<double> oido(pedidos.size(), 0.0);
        if (avance)
            for (std::size_t k = 0; k < pedidos.size(); ++k) {
                PedidoTranscripcion& q = pedidos[k];
                q.al_oir = [&, k, ruta = q.ruta, ini = q.ini.value_or(0.0), dur = q.dur,
                            nombre = nombre_de(q.ruta)](double x) {
                    double hecho = 0.0;
                    {
                        std::lock_guard<std::mutex> l(m_oido);
                        oido[k] = parte_oida(ruta, ini, dur, x);
                        for (double y : oido) hecho += y;
                    }
                    sub(hecho / static_cast<double>(oido.size()), nombre);
                };
            }
        transcribir->precalcular(pedidos, sub);
    }

    // Recognition and the final class.
    const std::size_t p = pendientes.size();
    for (std::size_t j = 0; j < p; ++j) {
        const Espera& e = pendientes[j];
        const std::string nombre = nombre_de(e.ruta);
        const auto en_la_etapa = [&](double dentro) {
            if (avance)
                avance(0.4 + 0.6 * (static_cast<double>(j) + dentro) / static_cast<double>(std::max<std::size_t>(1, p)),
                       nombre);
        };
        en_la_etapa(0.0);
        std::optional<Valor> mejor;
        std::pair<double, std::optional<double>> muestra;
        std::pair<bool, double> nota{false, 0.0};
        const double n_muestras = static_cast<double>(std::max<std::size_t>(1, e.muestras.size()));
        for (std::size_t k = 0; k < e.muestras.size(); ++k) {
            const auto& m = e.muestras[k];
            PedidoTranscripcion q = pedido(e.ruta, m.first, m.second, e.partes[k]);
            if (avance)
                q.al_oir = [&, k](double x) {
                    en_la_etapa((static_cast<double>(k) + parte_oida(e.ruta, m.first, m.second, x)) / n_muestras);
                };
            Valor t;
            try {
                t = transcribir->transcribir(q);
            } catch (const std::exception& x) {
                _log_aviso("no se pudo transcribir " + e.ruta + ": " + x.what());
                continue;
            }
            const Valor c = t.obtener("confianza");
            const double conf = c.es_numero() ? c.como_real() : 0.0;
            const std::pair<bool, double> esta{calidad_texto(t.obtener("texto")) >= MIN_CALIDAD_TEXTO &&
                                                   conf >= MIN_CONFIANZA_IDIOMA,
                                               conf};
            if (!mejor || esta > nota) mejor = t, nota = esta, muestra = m;
        }
        if (!mejor) continue;
        const auto v = vad.find(e.ruta);
        // The features the listening measured: the recording is not decoded whole again for its class.
        Valor ficha = clasificar_rasgos(rasgos[e.ruta], *mejor, v == vad.end() ? 0.0 : v->second,
                                        en_serie.count(e.ruta) > 0);
        ficha.poner("muestra_s", Valor::lista({herramientas::redondear(muestra.first, 1),
                                               muestra.second ? Valor(*muestra.second) : Valor()}));
        fichas.poner(e.ruta, ficha);
    }
    return fichas;
}

}  // namespace vion::soundbench
