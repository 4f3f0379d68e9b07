// The clock decision: the time camera, every other camera's measured correction, the user's corrections laid over
// them (carried to a new time camera when the previous result allows it).
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "analysis/relojes.h"
#include "analysis/relojes/interno.h"

namespace vion::relojes {
namespace {

constexpr const char* CONTRA = " \u00b7 la corrección a mano era contra ";

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

// The decision's work as it goes, told to its Avance: the envelopes by their clips' seconds, and each camera's windows
// by the seconds planned for it (a camera whose windows read more than planned counts its plan; one that ends with
// less, its plan too).
class Trabajo {
public:
    Trabajo(const Avance& avance, const ClipsPorCamara& clips) : avance_(avance) {
        for (const auto& [cam, lista] : clips) {
            for (const auto& c : lista) {
                const double s = std::max(1.0, c.dur) * ENVOLVENTE_POR_VENTANA;
                if (largos_.emplace(c.path, s).second) total_ += s;
            }
            clips_[cam] = static_cast<std::int64_t>(lista.size());
            n_ += static_cast<std::int64_t>(lista.size());
        }
    }
    void planear(const std::string& cam, const std::vector<Clip>& ref, const std::vector<Clip>& suyos) {
        double s = 0.0;
        for (const auto& v : _ventanas(ref, suyos, 0.0)) s += v.dur_s;
        // Clocks far apart place the windows only once the coarse offset is known: as many as a camera may have.
        if (s <= 0.0) {
            for (const auto& c : suyos) s += c.dur;
            s = std::min(s, MAX_MEDICIONES * VENTANA_S);
        }
        plan_[cam] = std::max(1.0, s);
        total_ += plan_[cam];
    }
    // The time camera's clips are measured by being the time camera; nothing is told before it is known, when the
    // work is not known either.
    void referencia(const std::string& cam) {
        hechos_ += clips_[cam];
        planeado_ = true;
    }
    void envolvente(const std::string& p) {
        if (!vistas_.insert(p).second) return;
        if (const auto it = largos_.find(p); it != largos_.end()) hecho_ += it->second;
        decir();
    }
    void camara(const std::string& cam) {
        actual_ = cam;
        en_curso_ = 0.0;
    }
    void ventana(double dur_s) {
        const auto it = plan_.find(actual_);
        if (it == plan_.end()) return;
        en_curso_ = std::min(it->second, en_curso_ + std::max(0.0, dur_s));
        decir();
    }
    void medida(const std::string& cam) {
        const auto it = plan_.find(cam);
        if (it == plan_.end()) return;
        hecho_ += it->second;
        en_curso_ = 0.0;
        actual_.clear();
        hechos_ += clips_[cam];
        decir();
    }

private:
    void decir() {
        if (!avance_ || !planeado_ || total_ <= 0.0 || n_ == 0) return;
        avance_(std::min(1.0, (hecho_ + en_curso_) / total_), hechos_, n_);
    }
    const Avance& avance_;
    std::map<std::string, double> largos_, plan_;
    std::map<std::string, std::int64_t> clips_;
    std::set<std::string> vistas_;
    std::string actual_;
    double total_ = 0.0, hecho_ = 0.0, en_curso_ = 0.0;
    std::int64_t n_ = 0, hechos_ = 0;
    bool planeado_ = false;
};

}  // namespace

std::vector<std::string> _fechas_reiniciadas(const ClipsPorCamara& clips) {
    std::vector<std::pair<std::string, double>> medias;
    for (const auto& [cam, lista] : clips) {
        if (lista.empty()) continue;
        std::vector<double> bases;
        for (const auto& c : lista) bases.push_back(c.base);
        medias.emplace_back(cam, _mediana(bases));
    }
    const auto cerca = [](double a, double b) { return std::abs(a - b) <= FECHA_LEJOS_S; };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < medias.size(); ++i) {
        bool sola = true, otras_juntas = false;
        for (std::size_t j = 0; j < medias.size(); ++j) {
            if (j == i) continue;
            if (cerca(medias[i].second, medias[j].second)) sola = false;
            for (std::size_t k = j + 1; k < medias.size(); ++k)
                if (k != i && cerca(medias[j].second, medias[k].second)) otras_juntas = true;
        }
        // Two cameras apart say nothing of which one is wrong; the others agreeing among themselves do.
        if (sola && otras_juntas) out.push_back(medias[i].first);
    }
    return out;
}

Valor _pasar_manual(const Valor& m, const Valor& ref, const Valor& previo) {
    const Valor corr = m.es_mapa() ? m.obtener("corr") : m;
    const Valor su_ref = m.es_mapa() ? m.obtener("ref") : Valor();
    if (su_ref.es_nulo() || su_ref == ref) return corr;
    const Valor prev = previo.es_mapa() ? previo.obtener("camaras") : Valor();
    const Valor cams = prev.es_mapa() && !prev.vacio() ? prev : Valor::mapa();
    // Cameras on clip order or on their own clock share no frame with the others.
    const auto usable = [&](const Valor& id) {
        const Valor e = id.es_texto() ? cams.obtener(id.como_texto()) : Valor();
        return e.es_mapa() && !(e.obtener("secuencia") == Valor(true)) && e.obtener("metodo") != Valor("propio");
    };
    if (!usable(su_ref) || !usable(ref)) return Valor();
    // All cameras of one result share one frame: hora_ref = hora_cam + m + x[m.ref] - x[ref].
    const double x_su = cams[su_ref.como_texto()].obtener("corr").numero_o(0.0);
    const double x_ref = cams[ref.como_texto()].obtener("corr").numero_o(0.0);
    return herramientas::redondear(corr.como_real() + x_su - x_ref, 4);
}

Valor sincronizar_camaras(const Valor& fa, const Valor& elegida, const Valor& manual, const Valor& previo,
                          const Huella& huella_, const Medir& medir, const sync::Modulo& alineacion,
                          const Buscar& buscar, const Avance& avance) {
    // The alignment layer is linked in: binding it cannot fail.
    const Medir medida = medir ? medir
                               : Medir([&alineacion](const std::string& a, double ta, const std::string& b, double tb,
                                                     double dur_s, double desde_s) {
                                     return medir_par(a, ta, b, tb, dur_s, desde_s, alineacion);
                                 });
    const Valor manuales = manual.es_mapa() ? manual : Valor::mapa();
    const ClipsPorCamara clips = _clips_por_camara(fa);

    // The work, in seconds of a window measured: every clip's envelope, and the windows of each camera measured
    // against the time camera, planned once the time camera is known.
    Trabajo trabajo(avance, clips);
    const Huella huella = huella_ ? Huella([&](const std::string& p) {
        sync::Envolvente e = huella_(p);
        trabajo.envolvente(p);
        return e;
    })
                                  : Huella();

    // The camera summary: sources of the usable clips' hours, length of every video of the camera.
    Valor resumen = Valor::mapa();
    for (const auto& [cam, lista] : clips) {
        Valor fuentes = Valor::lista();
        for (const auto& c : lista) fuentes.agregar(c.hora.obtener("fuente"));
        // Summed smallest first, not in the record's order (which follows the order the clips were analysed
        // in): two cameras that filmed the same lengths then tie exactly, and the tie rule, not the rounding of
        // one run's order, picks the time camera.
        std::vector<double> largos;
        for (const auto& [ruta, e] : fa.entradas())
            if (e.es_mapa() && e.obtener("type") == Valor("video") && detail::camara_de(e) == cam)
                largos.push_back(e.obtener("metadata").obtener("duration_seconds").numero_o(0.0));
        std::sort(largos.begin(), largos.end());
        double dur = 0.0;
        for (const double l : largos) dur += l;
        resumen.poner(cam, Valor::mapa({{"fuentes", fuentes}, {"duracion_s", dur}}));
    }
    // One event envelope per camera and clock, however many pairs ask for it.
    std::map<sync::Pares, sync::EnvolventeEvento> envolventes;
    const Envolvente envolvente = [&](const sync::Pares& pares) {
        auto it = envolventes.find(pares);
        if (it == envolventes.end())
            it = envolventes.emplace(pares, alineacion.envolvente_evento(pares, huella ? huella : sync::FuncionClip()))
                     .first;
        return it->second;
    };
    // A camera whose date is far from every other's, while those agree, had its clock reset (a flat battery puts it
    // back to the maker's default date): it never gives the time unless the user chose it; it is measured against
    // the others like any camera.
    const std::vector<std::string> reiniciadas = _fechas_reiniciadas(clips);
    const auto reiniciada = [&](const std::string& cam) {
        return std::find(reiniciadas.begin(), reiniciadas.end(), cam) != reiniciadas.end();
    };
    Valor candidatas = Valor::mapa();
    for (const auto& [cam, r] : resumen.entradas())
        if (!reiniciada(cam)) candidatas.poner(cam, r);
    if (candidatas.vacio()) candidatas = resumen;
    auto [camara_hora, motivo] = elegir_camara_hora(
        elegida.es_texto() && resumen.contiene(elegida.como_texto()) ? resumen : candidatas, elegida);
    // Shooting the most says nothing of a camera's clock: a silent one would leave every other camera unmeasured,
    // so the time comes from the one that shot the most among those with sound to align on.
    if (motivo == Valor("mas_filmo") && clips.size() > 1) {
        const auto sonido = [&](const std::string& cam) {
            const auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.first == cam; });
            return _sonido_util_s(envolvente(_horas(it->second)));
        };
        if (sonido(camara_hora.como_texto()) < SONIDO_UTIL_S) {
            Valor con_sonido = Valor::mapa();
            for (const auto& [cam, r] : candidatas.entradas())
                if (sonido(cam) >= SONIDO_UTIL_S) con_sonido.poner(cam, r);
            // With none heard long enough to align on, a camera that heard something still beats one that heard
            // nothing at all: a recorder that hears it places it by sound, and the silent one after it by its clock;
            // a silent time camera leaves every other camera on its own clock.
            if (con_sonido.vacio() && sonido(camara_hora.como_texto()) <= 0.0)
                for (const auto& [cam, r] : candidatas.entradas())
                    if (sonido(cam) > 0.0) con_sonido.poner(cam, r);
            if (!con_sonido.vacio()) {
                camara_hora = elegir_camara_hora(con_sonido).first;
                // "mas_filmo" would say of it that it shot the most, which it did not.
                motivo = Valor("mas_filmo_con_sonido");
            }
        }
    }
    // A camera whose clips carry only their file's date never gives the time while another has a recording time, even
    // when no camera has sound to align on: it is placed by them (by its sound, below), never they by it.
    const auto sin_clips = [&](const Valor& id) {
        return id.es_texto() && std::any_of(clips.begin(), clips.end(), [&](const auto& c) {
                   return c.first == id.como_texto() && c.second.empty();
               });
    };
    if (motivo != Valor("elegida") && sin_clips(camara_hora)) {
        Valor con_hora = Valor::mapa();
        for (const auto& [cam, lista] : clips)
            if (!lista.empty() && candidatas.contiene(cam)) con_hora.poner(cam, resumen[cam]);
        if (!con_hora.vacio()) {
            camara_hora = elegir_camara_hora(con_hora).first;
            motivo = Valor("mas_filmo_con_sonido");
        }
    }
    Valor camaras = Valor::mapa();
    Valor out = Valor::mapa({{"camara_hora", camara_hora}, {"motivo", motivo}, {"camaras", camaras}});
    if (camara_hora.es_nulo()) return out;
    const std::string hora = camara_hora.como_texto();
    camaras.poner(hora, Valor::mapa({{"metodo", "referencia"},
                                     {"corr", 0},
                                     {"confianza", 1},
                                     {"revisar", false},
                                     {"secuencia", false},
                                     {"detalle", ""}}));
    const auto de = [&](const std::string& cam) -> const std::vector<Clip>& {
        return std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.first == cam; })->second;
    };
    std::vector<std::string> otras;
    for (const auto& [cam, lista] : clips)
        if (cam != hora) otras.push_back(cam);
    std::sort(otras.begin(), otras.end());
    if (otras.empty()) return out;

    const std::vector<Clip>& ref = de(hora);
    trabajo.referencia(hora);
    for (const auto& c : otras) trabajo.planear(c, ref, de(c));
    const sync::EnvolventeEvento env_ref = envolvente(_horas(ref));  // once per decision
    const Medir contada = [&](const std::string& a, double ta, const std::string& b, double tb, double dur_s,
                              double desde_s) {
        const Medida m = medida(a, ta, b, tb, dur_s, desde_s);
        trabajo.ventana(dur_s);
        return m;
    };
    for (const auto& c : otras) {
        const std::vector<Clip>& cam = de(c);
        const bool confiable = _coinciden(alineacion, {{"ref", _horas(ref)}, {"cam", _horas(cam)}});
        // Measured also when the user corrected it by hand: the measurement stays under `auto`.
        trabajo.camara(c);
        const Valor r = _sincronizar_una(alineacion, contada, ref, cam, env_ref, confiable, envolvente);
        trabajo.medida(c);
        const Valor* m = manuales.buscar(c);
        if (!m) {
            camaras.poner(c, r);
            continue;
        }
        const Valor llevada = _pasar_manual(*m, camara_hora, previo);
        if (!llevada.es_nulo()) {
            camaras.poner(c, Valor::mapa({{"metodo", "manual"},
                                          {"corr", llevada},
                                          {"confianza", 1},
                                          {"revisar", false},
                                          {"secuencia", false},
                                          {"detalle", "manual"},
                                          {"auto", r}}));
            continue;
        }
        Valor marcado = r.copia();
        marcado.poner("revisar", true);
        const Valor su_ref = m->es_mapa() ? m->obtener("ref") : Valor();
        marcado.poner("detalle", texto_de(r.obtener("detalle")) + CONTRA + texto_de(su_ref));
        camaras.poner(c, marcado);
    }

    // A camera that shares no sound with the time camera may share it with one already measured against it: on
    // that camera's corrected clock, its clips stand in for the time camera's. Each camera so placed can carry
    // the next, so the chain is followed until no camera moves.
    for (bool otra_vuelta = true; otra_vuelta;) {
        otra_vuelta = false;
        for (const auto& c : otras) {
            if (camaras[c].obtener("metodo") != Valor("propio") || manuales.buscar(c)) continue;
            for (const auto& b : otras) {
                const Valor rb = camaras[b];
                if (b == c || rb.obtener("metodo") != Valor("audio") || rb.obtener("revisar").verdad()) continue;
                std::vector<Clip> puente = de(b);
                const double corr_b = rb.obtener("corr").numero_o(0.0);
                for (Clip& k : puente) k.base += corr_b;
                const std::vector<Clip>& cam = de(c);
                const bool confiable = _coinciden(alineacion, {{"ref", _horas(puente)}, {"cam", _horas(cam)}});
                Valor r = _sincronizar_una(alineacion, medida, puente, cam, envolvente(_horas(puente)), confiable,
                                           envolvente);
                if (r.obtener("metodo") != Valor("audio") || r.obtener("revisar").verdad()) continue;
                r.poner("detalle", "por " + b + " · " + texto_de(r.obtener("detalle")));
                camaras.poner(c, r);
                otra_vuelta = true;
                break;
            }
        }
    }
    Valor final = por_sonido(out, fa, buscar);
    Valor cams = final.obtener("camaras");
    for (const auto& cam : reiniciadas)
        if (Valor* e = cams.es_mapa() ? cams.buscar(cam) : nullptr; e && e->es_mapa()) e->poner("fecha_reiniciada", true);
    return final;
}

}  // namespace vion::relojes
