// Run state, user factors per file and the limits built from them.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/config.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

// Turns shared run state and configured constants into the limits that apply to one file. The
// lookups go from file to group to that group's values and fall back to the configured number when
// a step finds nothing. User factors are applied on top, and files listed as speech never get a
// factor below 1. All of it reads the single object returned by estado(), so a result holds only
// for the state at the time of the call.
bool es_habla(std::string_view vf) { return !vf.empty() && estado().habla.contains(vf); }

double por_archivo(double f, std::string_view vf) { return es_habla(vf) ? std::max(f, 1.0) : f; }

// The pointer leads into the shared state, so it must not be kept across changes to ctx_umbral.
// Null means the file has no name, no group, or a group without thresholds.
const PorTexto<double>* umbrales(std::string_view vf) {
    const auto& e = estado();
    if (vf.empty()) return nullptr;
    auto g = e.ctx_grupo.find(vf);
    if (g == e.ctx_grupo.end()) return nullptr;
    auto u = e.ctx_umbral.find(g->second);
    return u == e.ctx_umbral.end() ? nullptr : &u->second;
}

template <class M>
auto buscar(const M& m, std::string_view k) -> const typename M::mapped_type* {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// Built on the first call and returned by reference, so a change made through one call is seen by
// every later one.
Estado& estado() {
    static Estado e;
    return e;
}

std::optional<std::string_view> grupo_r(std::string_view grupo) {
    for (const auto& [g, k] : _GRUPO_R)
        if (g == grupo) return k;
    return std::nullopt;
}

// The name must match one of the listed keys exactly; any other throws std::out_of_range instead
// of yielding a default limit.
double clipint(std::string_view clave) {
    const auto& c = config::CLIPINT;
    if (clave == "max_quemado") return c.max_quemado;
    if (clave == "max_aplastado") return c.max_aplastado;
    if (clave == "level1_max_shake") return c.level1_max_shake;
    if (clave == "level1_max_bright_std") return c.level1_max_bright_std;
    if (clave == "level1_max_zoom_burst") return c.level1_max_zoom_burst;
    if (clave == "level1_min_sharpness") return c.level1_min_sharpness;
    if (clave == "level1_still_min_sharpness") return c.level1_still_min_sharpness;
    if (clave == "level1_still_max_shake") return c.level1_still_max_shake;
    if (clave == "level1_min_foco_persona") return c.level1_min_foco_persona;
    if (clave == "level1_max_motion") return c.level1_max_motion;
    if (clave == "level1_motion_rel") return c.level1_motion_rel;
    if (clave == "level1_min_rectitud") return c.level1_min_rectitud;
    if (clave == "level1_shake_dirigido_x") return c.level1_shake_dirigido_x;
    if (clave == "level1_extend_max_dur") return c.level1_extend_max_dur;
    if (clave == "level1_max_fusion") return c.level1_max_fusion;
    throw std::out_of_range("CLIPINT: " + std::string(clave));
}

double _factor_temblor(std::string_view vf) { return por_archivo(estado().shake_factor, vf); }
double _fac_mov(std::string_view vf) { return por_archivo(estado().fac_mov, vf); }
double _fac_foc(std::string_view vf) { return por_archivo(estado().fac_foc, vf); }
double _fac_luz(std::string_view vf) { return por_archivo(estado().fac_luz, vf); }

double _shake_max(std::string_view vf) { return config::CLIPINT.level1_max_shake * _factor_temblor(vf); }

// A group threshold replaces the configured one, and only the shake limit is then scaled by the
// user factor. A group shake limit of 10 with a factor of 1.2 gives 12.
double _ctx_umbral(std::string_view vf, std::string_view clave) {
    double v = clipint(clave);  // also checks the name
    if (const auto* u = umbrales(vf))
        if (const double* m = buscar(*u, clave)) v = *m;
    return clave == "level1_max_shake" ? v * _factor_temblor(vf) : v;
}

std::optional<double> _tope_largo(std::string_view clave) {
    const auto& e = estado();
    if (!e.continuidad) return clipint(clave);
    // A stored cap of zero counts as not set, so the configured continuity cap applies.
    if (e.tope_cont && *e.tope_cont != 0.0) return e.tope_cont;
    return config::CLIPINT.level1_continuidad_max_dur;
}

bool _toma_larga(std::string_view vf) {
    const double* d = vf.empty() ? nullptr : buscar(estado().file_dur, vf);
    return d && *d > config::CLIPINT.level1_toma_larga;
}

std::optional<double> _tope_toma_larga(std::string_view vf) {
    if (_toma_larga(vf) && estado().max_clip > 0.0) return estado().max_clip;
    return std::nullopt;
}

std::optional<double> _tope_largo_de(std::string_view vf, std::string_view clave) {
    const auto t = _tope_largo(clave);
    return t ? t : _tope_toma_larga(vf);
}

// Speech files may go below the requested minimum, never above it; a min_dur_base of zero leaves
// the minimum unchanged.
double _min_dur_de(std::string_view vf, double m) {
    const auto& e = estado();
    if (es_habla(vf) && e.min_dur_base != 0.0) return std::min(m, e.min_dur_base);
    return m;
}

// With base 2.0 and a group minimum of 1.0, a non-speech file of 10 s gets 1.0. One of 1.5 s gets
// 2.0, more than its own length, so no shot fits. An unknown duration reads as 0 and skips this
// check.
double _ctx_min_dur(std::string_view vf, double base) {
    const auto& e = estado();
    double minimo = base;
    if (!vf.empty())
        if (const auto* g = buscar(e.ctx_grupo, vf))
            if (auto it = e.ctx_mindur.find(*g); it != e.ctx_mindur.end()) minimo = it->second;
    const double m = _min_dur_de(vf, minimo);
    // A whole file shorter than the minimum the build's filters name gives no shot, whatever its moment allows: a
    // one-second clip is no shot of the cut.
    const double filtro = std::max(m, _min_dur_de(vf, base));
    const double* total = vf.empty() ? nullptr : buscar(e.file_dur, vf);
    const double t = total ? *total : 0.0;
    return (0.0 < t && t < filtro) ? filtro : m;
}

// A divisor that is zero, negative or NaN yields the fixed ratio 9.0 instead of a division.
double _div(double a, double b) { return b > 0 ? a / b : 9.0; }

// Unlike _ctx_umbral, this leaves out the user's shake factor.
double _shake_rec(std::string_view vf) {
    if (const auto* u = umbrales(vf))
        if (const double* m = buscar(*u, "level1_max_shake")) return *m;
    return config::CLIPINT.level1_max_shake;
}

double _mov_rec(std::string_view vf) {
    const double* fm = vf.empty() ? nullptr : buscar(estado().file_motion, vf);
    return std::max(config::CLIPINT.level1_max_motion, config::CLIPINT.level1_motion_rel * (fm ? *fm : 0.0));
}

// A profile whose rectitud reaches the configured minimum gets the shake limit multiplied. One
// that is not a map, or lacks the value, counts as 0.
double _lim_temblor(std::string_view vf, const Valor& prof) {
    const double rect = prof.es_mapa() ? prof.obtener("rectitud").numero_o(0.0) : 0.0;
    const double x = rect >= config::CLIPINT.level1_min_rectitud ? config::CLIPINT.level1_shake_dirigido_x : 1.0;
    return _shake_rec(vf) * x;
}

// Picks the limit matching the measure recorded in the discard's "exceso" map. An unknown or
// absent measure falls back to the limit stored there, or 0.0 if there is none.
double _limite_rec(const Valor& x, std::string_view vf, const Valor& prof, const LimEscena& lim_escena) {
    const Valor ex = x.obtener("exceso");
    const std::string medida = ex.obtener("medida").texto_o("");
    const auto propio = [&] { return ex.obtener("limite").numero_o(0.0); };
    const auto& c = config::CLIPINT;
    if (medida == "movimiento") {
        // Only discards with reason quality_or_motion go on to the scene's own limit; the others
        // use the file's motion limit.
        if (x.obtener("reason").texto_o("") != "quality_or_motion") return _mov_rec(vf);
        if (!lim_escena) return propio();
        // A scene without a limit of its own is judged by the limit the discard recorded.
        const auto l = lim_escena(std::string(vf), x.obtener("section").texto_o(""));
        return (l && *l != 0.0) ? *l : propio();
    }
    if (medida == "quemado") return c.max_quemado;
    if (medida == "aplastado") return c.max_aplastado;
    if (medida == "zoom") return c.level1_max_zoom_burst;
    if (medida == "luz_variable") return _ctx_umbral(vf, "level1_max_bright_std");
    if (medida == "temblor") return _lim_temblor(vf, prof);
    // The choice rests on the opening words of the detail text, so changing that wording where it
    // is written would silently select the other limit.
    if (medida == "nitidez")
        return x.obtener("detail").texto_o("").starts_with("cámara apoyada") ? c.level1_still_min_sharpness
                                                                             : c.level1_min_sharpness;
    if (medida == "foco_persona") return c.level1_min_foco_persona;
    return propio();
}

}  // namespace vion::cutlist
