// Anchoring every recording in the day: the evidence of each voice recording (shared words, its energy against the
// day trace, camera clips found in it by energy and by correlation), the consensus of that evidence and the pass of
// each recorder's own clock.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;
using numeros::fijo;

std::optional<double> _sumar_gcc_debil(std::vector<Candidato>& cand, const Valor& g) {
    if (g.obtener("ok").verdad() || !g.obtener("epoch").es_numero()) return std::nullopt;
    // Too few votes to decide alone: a recorder's drift smears a whole-file correlation, so its own camera's sound
    // may score under the bar. Another method that places it at the same moment is the confirmation the votes
    // lack; one that places it elsewhere is a disagreement the record must say.
    const double e = g["epoch"].como_real();
    bool otros = false, de_acuerdo = false;
    for (const Candidato& x : cand) {
        if (!x.epoch || x.metodo == "gcc") continue;
        otros = true;
        de_acuerdo |= std::fabs(*x.epoch - e) <= _tol(x.metodo, TOL_CONSENSO_S);
    }
    if (de_acuerdo) {
        cand.push_back({e, "gcc", g["votos"].como_real()});
        return std::nullopt;
    }
    if (otros) return e;
    return std::nullopt;
}

void _motivo_en_contra(Valor& registro, double epoch_gcc) {
    // A lone placement that the correlation contradicts is not one that nothing confirms: the reason says both.
    if (registro.obtener("estado") != Valor("dudoso") || !registro.obtener("epoch").es_numero()) return;
    const Valor metodos = registro.obtener("metodos");
    if (!metodos.es_lista() || metodos.tamano() != 1 || !metodos[0].es_texto()) return;
    const double d = epoch_gcc - registro["epoch"].como_real();
    registro.poner("motivo", "sólo " + metodos[0].como_texto() + " lo ubicó, y la correlación con las cámaras no " +
                                 "coincide: lo pone " + fijo(std::fabs(d), 1) + " s " + (d > 0 ? "después" : "antes"));
}

std::vector<std::pair<std::string, ClipGcc>> clips_para_gcc(const Valor& footage) {
    const auto numero = [](const Valor& v) -> std::optional<double> {
        if (v.es_numero()) return v.como_real();
        return std::nullopt;
    };
    std::vector<std::pair<std::string, ClipGcc>> r;
    if (footage.es_mapa())
        for (const auto& [ruta, e] : footage.entradas()) {
            if (e.obtener("type") != Valor("video")) continue;
            const Valor meta = e.obtener("metadata");
            r.emplace_back(ruta, ClipGcc{numero(e.obtener("recording_start_time")),
                                         numero(meta.es_mapa() ? meta.obtener("duration_seconds") : Valor()),
                                         e.obtener("camera_id"), numero(e.obtener("sync_confianza")).value_or(1.0)});
        }
    return r;
}

Valor anclar_todos(Valor& fichas, const Valor& footage, const Valor& transcripts, Transcribir& transcribir,
                   const std::vector<double>& env_dia, double t0_dia, int sr, const Avance& avance,
                   const std::vector<std::array<std::int64_t, 2>>& islas, CacheCamaras* cache_camaras) {
    // Tables of the footage.
    std::map<std::string, double> tiempos;
    std::vector<ClipAncla> clips;
    Valor texto_cam = Valor::mapa();
    auto numero = [](const Valor& v) -> std::optional<double> {
        if (v.es_numero()) return v.como_real();
        return std::nullopt;
    };
    if (footage.es_mapa())
        for (const auto& [ruta, e] : footage.entradas()) {
            const auto inicio = numero(e.obtener("recording_start_time"));
            if (inicio && *inicio != 0.0) tiempos[ruta] = *inicio;
            if (e.obtener("type") != Valor("video")) continue;
            const Valor meta = e.obtener("metadata");
            const auto dur = numero(meta.es_mapa() ? meta.obtener("duration_seconds") : Valor());
            clips.push_back({inicio, dur});
        }
    const std::vector<std::pair<std::string, ClipGcc>> por_gcc = clips_para_gcc(footage);
    if (transcripts.es_mapa())
        for (const auto& [ruta, t] : transcripts.entradas()) {
            const Valor segs = t.es_mapa() ? t.obtener("segments") : Valor();
            if (!segs.es_lista() || segs.vacio()) continue;
            Valor lista = Valor::lista();
            for (const Valor& s : segs.elementos()) {
                Valor seg = Valor::lista({s.obtener("start").numero_o(0.0), s.obtener("text").texto_o("")});
                if (const Valor w = s.obtener("word_starts"); w.es_lista()) seg.agregar(w);
                lista.agregar(seg);
            }
            texto_cam.poner(ruta, lista);
        }
    // One decode of each camera clip for every recording of this call.
    CacheCamaras propia;
    CacheCamaras& cache_gcc = cache_camaras ? *cache_camaras : propia;
    const CargarCamara cargar = [&cache_gcc](const std::string& clip) { return pcm_de_camara(clip, SR_GCC, &cache_gcc); };
    // The clip each camera's votes read first is decoded while the words are heard, if a recording has voice.
    bool con_voz = false;
    for (const auto& [ruta, f] : fichas.entradas()) con_voz |= f.obtener("clase") == Valor(CLASE_VOZ);
    std::future<void> camaras_leidas;
    if (con_voz)
        camaras_leidas = std::async(std::launch::async, [&cargar, primeros = primeros_clips_gcc(por_gcc)] {
            try {
                for (const std::string& c : primeros) cargar(c);
            } catch (...) {
                // Read again, in its turn, by the votes.
            }
        });

    // The whole speech recognition up front, longest recordings first.
    auto pedido_de = [](const std::string& ruta, const Valor& ficha) {
        PedidoTranscripcion p;
        p.ruta = ruta;
        p.con_segmentos = true;
        const Valor idioma = ficha.obtener("idioma");
        if (idioma.es_texto()) p.idioma = idioma.como_texto();
        return p;
    };
    // The words heard take the first share of the bar, the placing the rest: a long recording's placing, searched
    // whole, can outlast its words.
    // The progress names a recording as every screen does (two recorders that write one file name by their folders).
    const auto nombres = nombres_de_grabaciones(fichas);
    const auto nombre_de = [&nombres](const std::string& ruta) {
        const auto it = nombres.find(ruta);
        return it != nombres.end() ? it->second : fs::path(ruta).filename().string();
    };
    constexpr double PARTE_OIDA = 0.6;
    const Avance oir = avance ? Avance([&avance, &nombre_de](double x, const std::string& n) {
                                    avance(PARTE_OIDA * x, nombre_de(n));
                                })
                              : Avance();
    bool paralelo = false;
    if (transcribir.con_precalcular()) {
        std::vector<std::pair<double, PedidoTranscripcion>> orden;
        for (const auto& [ruta, f] : fichas.entradas())
            if (f.obtener("clase") == Valor(CLASE_VOZ))
                orden.emplace_back(-f.obtener("duracion_s").numero_o(0.0), pedido_de(ruta, f));
        std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The bar moves by the seconds heard of all the recordings at once, each worker telling its own.
        std::mutex m_oido;
        std::vector<double> oido(orden.size(), 0.0);
        double total_s = 0.0;
        for (const auto& [d, p] : orden) total_s += std::max(1.0, -d);
        std::vector<PedidoTranscripcion> pedidos;
        for (std::size_t k = 0; k < orden.size(); ++k) {
            PedidoTranscripcion p = std::move(orden[k].second);
            const double largo = std::max(1.0, -orden[k].first);
            if (avance)
                p.al_oir = [&, k, largo, nombre = p.ruta](double x) {
                    double hecho = 0.0;
                    {
                        std::lock_guard<std::mutex> l(m_oido);
                        oido[k] = std::min(largo, x);
                        for (double y : oido) hecho += y;
                    }
                    oir(hecho / total_s, nombre);
                };
            pedidos.push_back(std::move(p));
        }
        paralelo = transcribir.precalcular(pedidos, oir);
    }

    std::vector<std::pair<std::string, std::vector<Candidato>>> candidatos;
    std::map<std::string, double> duraciones, mtimes;
    std::map<std::string, std::string> aparatos;
    std::map<std::string, Valor> correcciones, posiciones;
    std::map<std::string, double> gcc_en_contra;  // where the correlation votes put a recording no method agreed with
    std::map<std::string, std::vector<Candidato>> textos_en_contra;  // the text placements they contradict
    const std::size_t total = fichas.tamano();
    std::size_t i = 0;
    for (const auto& [ruta, ficha_const] : fichas.entradas()) {
        Valor ficha = ficha_const;  // shares the record: what is written here lands in `fichas`
        const std::size_t indice = i++;
        const bool voz = ficha.obtener("clase") == Valor(CLASE_VOZ);
        const std::string nombre = nombre_de(ruta);
        // Recording `indice` heard to `oido` of its words, placed to `ubicado` of its clips.
        const auto en_curso = [&, indice](double oido, double ubicado) {
            const double n = static_cast<double>(total);
            if (paralelo)
                avance(PARTE_OIDA + (1.0 - PARTE_OIDA) * (static_cast<double>(indice) + ubicado) / n, nombre);
            else
                avance((static_cast<double>(indice) + PARTE_OIDA * oido + (1.0 - PARTE_OIDA) * ubicado) / n, nombre);
        };
        if (avance && voz) en_curso(0.0, 0.0);
        duraciones[ruta] = ficha.obtener("duracion_s").numero_o(0.0);
        struct stat st {};
        if (::stat(ruta.c_str(), &st) != 0) continue;
        mtimes[ruta] = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        aparatos[ruta] = fs::path(ruta).parent_path().filename().string();
        candidatos.emplace_back(ruta, std::vector<Candidato>{});
        std::vector<Candidato>& cand = candidatos.back().second;
        if (!voz) continue;

        PedidoTranscripcion pedido = pedido_de(ruta, ficha);
        if (!paralelo && avance)
            pedido.al_oir = [&en_curso, largo = std::max(1.0, duraciones[ruta])](double x) {
                en_curso(std::min(1.0, x / largo), 0.0);
            };
        Valor t = transcribir.transcribir(pedido);
        if (!t.es_mapa()) t = Valor::mapa();
        const Valor segs = t.obtener("segmentos");
        Valor redondeados = Valor::lista();
        if (segs.es_lista())
            for (const Valor& s : segs.elementos()) {
                Valor r = Valor::lista({herramientas::redondear(s[0].como_real(), 3), s[1]});
                if (s.tamano() > 2 && s[2].es_lista()) {
                    Valor w = Valor::lista();
                    for (const Valor& x : s[2].elementos()) w.agregar(herramientas::redondear(x.como_real(), 3));
                    r.agregar(w);
                }
                redondeados.agregar(r);
            }
        ficha.poner("segmentos", redondeados);
        ficha.poner("claridad", _claridad(t));

        const Valor por_texto =
            anclar_por_texto(segs.es_lista() ? segs : Valor::lista(), texto_cam, tiempos, NGRAMA, MIN_COHERENTES,
                             TOL_COHERENCIA_S);
        for (std::size_t k = 0; k < por_texto.tamano() && k < 3; ++k)
            cand.push_back({por_texto[k][0].como_real(), "texto", por_texto[k][1].como_real()});

        // The envelope the listening made (a stretch at a time: hours of a recording are never held whole), not
        // decoded again.
        std::optional<std::vector<float>> env;
        if (sr == SR_HUELLA)
            env = envolvente_de_archivo(ruta);
        else
            env = envolvente_decodificada(ruta, sr);
        // How far the voice stands over what else the microphone hears, for the choice of the one that plays.
        // Null when the recogniser found no phrase of its own to stand over the rest (no voice of its own there);
        // left out when its phrases leave too little else to measure (a file of a split that is all speech).
        const Valor claridad = ficha.obtener("claridad");
        const auto sobre_resto = env ? voz_sobre_resto(*env, 1.0 / sr, claridad) : std::nullopt;
        ficha.borrar("voz_sobre_resto_db");
        ficha.borrar("nivel_resto_db");
        if (sobre_resto) {
            ficha.poner("voz_sobre_resto_db", herramientas::redondear(sobre_resto->voz_db, 1));
            ficha.poner("nivel_resto_db", herramientas::redondear(sobre_resto->resto_db, 1));
        } else if (env && (!claridad.es_lista() || claridad.vacio())) {
            ficha.poner("voz_sobre_resto_db", Valor());
        }
        if (env) {
            const Valor e = anclar_por_envolvente(*env, env_dia, t0_dia, sr, MIN_NCC_EVENTO, MIN_MARGEN_EVENTO, islas);
            if (e.obtener("ok").verdad()) cand.push_back({e["epoch"].como_real(), "envolvente", 8.0});
            const Valor c = anclar_por_clips(*env, env_dia, t0_dia, clips, sr, islas);
            if (c.obtener("ok").verdad()) cand.push_back({c["epoch"].como_real(), "clips", c["votos"].como_real()});
        }

        // The votes look first where the words and the envelope put the recording: a long one is read there, in
        // the blocks of its search, and whole only for a clip they do not find there.
        std::vector<double> cerca;
        for (const Candidato& x : cand)
            if (x.epoch) cerca.push_back(*x.epoch);
        if (camaras_leidas.valid()) camaras_leidas.wait();
        std::function<void(double)> al_ubicar;
        if (avance) al_ubicar = [&en_curso](double x) { en_curso(1.0, x); };
        const Valor g = anclar_por_gcc(ruta, duraciones[ruta], cerca, por_gcc, cargar, SR_GCC, al_ubicar);
        posiciones[ruta] = g.obtener("posiciones");
        if (g.obtener("ok").verdad()) {
            cand.push_back({g["epoch"].como_real(), "gcc", g["votos"].como_real()});
            correcciones[ruta] = g.obtener("correccion_camaras");
        } else if (const auto e = _sumar_gcc_debil(cand, g)) {
            gcc_en_contra[ruta] = *e;
            // Words the sound contradicts may say why the file is left out, never where it goes: they neither
            // join another method's group nor fit the recorder's clock.
            for (auto it = cand.begin(); it != cand.end();)
                if (it->metodo == "texto") textos_en_contra[ruta].push_back(*it), it = cand.erase(it);
                else ++it;
        } else if (!cand.empty() && cand.back().metodo == "gcc") {
            correcciones[ruta] = g.obtener("correccion_camaras");
        }
        _aviso("  " + nombre + ": " + std::to_string(cand.size()) + " pista(s) de dónde va");
    }

    const auto locales = inicios_locales(duraciones, mtimes);
    Valor resultado = anclar_con_dispositivo(candidatos, aparatos, locales, duraciones, TOL_CONSENSO_S);
    for (const auto& [ruta, c] : correcciones) {
        Valor* r = resultado.buscar(ruta);
        if (!r || !c.es_mapa() || c.vacio()) continue;
        const Valor metodos = r->obtener("metodos");
        bool con_gcc = false;
        if (metodos.es_lista())
            for (const Valor& m : metodos.elementos()) con_gcc |= m == Valor("gcc");
        if (con_gcc) r->poner("correccion_camaras", c);
    }
    for (const auto& [ruta, textos] : textos_en_contra) {
        Valor* r = resultado.buscar(ruta);
        if (!r || r->obtener("estado") != Valor("sin_anclar")) continue;
        Valor dudoso = consenso_grueso(textos, TOL_CONSENSO_S);
        if (const Valor a = r->obtener("aparato"); !a.es_nulo()) dudoso.poner("aparato", a);
        *r = dudoso;
    }
    for (const auto& [ruta, e] : gcc_en_contra)
        if (Valor* r = resultado.buscar(ruta)) _motivo_en_contra(*r, e);
    for (const auto& [ruta, p] : posiciones) {
        Valor* r = resultado.buscar(ruta);
        if (r && p.es_lista() && !p.vacio()) r->poner("votos_gcc", p);
    }
    return resultado;
}

}  // namespace vion::soundbench
