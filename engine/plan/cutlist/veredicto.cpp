// The window verdict: eight gates over a window profile in a fixed order; the first that fires decides.
#include <algorithm>
#include <string>

#include "core/config.h"
#include "plan/cutlist.h"
#include "plan/rechazos.h"

namespace vion::cutlist {

namespace {

bool vacio(const Valor& p) { return !p.es_mapa() || p.vacio(); }

// A missing or null measure reads 0.
double leer(const Valor& p, std::string_view k) { return p.obtener(k).numero_o(0.0); }

}  // namespace

// Gates compare the unrounded values and round only here, so a record can show both numbers equal:
// 0.50004 over a limit of 0.5 is stored as 0.5 and 0.5.
Valor _exceso(std::string_view medida, double valor, double limite, std::string_view sentido) {
    return Valor::mapa({{"medida", medida},
                        {"valor", herramientas::redondear(valor, 3)},
                        {"limite", herramientas::redondear(limite, 3)},
                        {"sentido", sentido}});
}

// One walk serves callers that want the first reason and callers that want them all: `cada`
// decides after each firing gate whether to go on. `physical_only` leaves out the zoom, transition
// and shake gates.
void _motivos_ventana(const Valor& prof, const std::function<bool(const Veredicto&)>& cada, bool physical_only,
                      std::string_view vf, bool sin_factores) {
    if (vacio(prof)) return;
    const auto& c = config::CLIPINT;
    // A factor above 1.0 loosens its gates: maximum limits are multiplied by it and minimum limits
    // divided, so a focus factor of 2 halves the sharpness a window needs.
    const double fm = sin_factores ? 1.0 : _fac_mov(vf);
    const double ff = sin_factores ? 1.0 : _fac_foc(vf);
    const double fl = sin_factores ? 1.0 : _fac_luz(vf);
    // Passes on the answer of `cada`; each gate returns from the walk when it is false.
    const auto dar = [&](std::string_view motivo, Valor ex) { return cada(Veredicto{std::string(motivo), ex}); };

    // Each gate reads only what it needs, so the walk can stop at any of them.
    // 1. exposure
    {
        // A profile without the `quemado` key is judged by `exposure_bad` against the same limit.
        // A key that is present but null reads 0 and doesn't fall back.
        const bool con_quemado = prof.contiene("quemado");
        const double q = con_quemado ? leer(prof, "quemado") : leer(prof, "exposure_bad");
        const double apl = leer(prof, "aplastado");
        const double lq = c.max_quemado * fl, la = c.max_aplastado * fl;
        if (q > lq || apl > la) {
            // When both measures are over, the record holds the `quemado` one. The reason says
            // "quemado" only if the profile's own key went over the limit.
            const bool propio = con_quemado && leer(prof, "quemado") > lq;
            Valor ex = q > lq ? _exceso("quemado", q, lq) : _exceso("aplastado", apl, la);
            if (!dar(propio ? "quemado" : "todo negro", ex)) return;
        }
    }
    // Read without the fallback to 0 of `leer`, as `shake` is further down: a profile that isn't
    // empty is expected to carry both.
    const double sharp = prof["sharpness"].como_real();
    // 2. sharpness
    if (sharp < c.level1_min_sharpness / ff)
        if (!dar("desenfocado", _exceso("nitidez", sharp, c.level1_min_sharpness / ff, "menor"))) return;
    // 3. focus on the people
    if (const Valor* fp = prof.buscar("foco_persona"); fp && !fp->es_nulo()) {
        // Reached only with a measured value. Reading an absent or null one as 0 would reject
        // windows that have no such measure.
        const double f = fp->como_real(), lim = c.level1_min_foco_persona / ff;
        if (f < lim && !dar("desenfocado", _exceso("foco_persona", f, lim, "menor"))) return;
    }
    // 4. zoom burst
    if (!physical_only) {
        const double z = leer(prof, "zoom_max"), lim = c.level1_max_zoom_burst * fm;
        if (z > lim && !dar(MOVEMENT_VERDICTS[0], _exceso("zoom", z, lim))) return;
    }
    const double sh = prof["shake"].como_real();
    // 5. resting camera
    if (sh < c.level1_still_max_shake && sharp < c.level1_still_min_sharpness / ff)
        if (!dar("cámara apoyada y desenfocada, no muestra nada",
                 _exceso("nitidez", sharp, c.level1_still_min_sharpness / ff, "menor")))
            return;
    // 6. transition: above the absolute limit and above the file's own typical motion
    if (!physical_only) {
        // A window must exceed both limits, so the larger one is recorded. If the absolute limit
        // were 10 and the file's typical motion 8 with a ratio of 1.5, the second limit would be
        // 12: a window at 11 passes, one at 13 fires. A file without a typical motion gets 0
        // there, and the absolute limit decides alone.
        const double mm = leer(prof, "motion_med");
        const auto& motion = estado().file_motion;
        const auto it = vf.empty() ? motion.end() : motion.find(vf);
        const double a = c.level1_max_motion * fm;
        const double r = c.level1_motion_rel * (it == motion.end() ? 0.0 : it->second) * fm;
        if (mm > a && mm > r && !dar(MOVEMENT_VERDICTS[1], _exceso("movimiento", mm, std::max(a, r)))) return;
    }
    // 7. variable light
    {
        const double bs = leer(prof, "bright_std");
        // `_ctx_umbral` returns this key unscaled, so the light factor is applied once, here.
        const double lz = (sin_factores ? c.level1_max_bright_std : _ctx_umbral(vf, "level1_max_bright_std")) * fl;
        if (bs > lz && !dar("la luz cambia demasiado", _exceso("luz_variable", bs, lz))) return;
    }
    // 8. shake, unless the camera moves in a straight line
    if (!physical_only) {
        // This limit already comes scaled by the shake factor, so `fm` is not applied to it.
        const double ls = _ctx_umbral(vf, "level1_max_shake");
        // Straight movement earns extra room, not a free pass: with a limit of 4 and a multiplier
        // of 1.5, a straight move passes up to 6.
        const bool dirigido =
            leer(prof, "rectitud") >= c.level1_min_rectitud && sh <= ls * c.level1_shake_dirigido_x;
        if (sh > ls && !dirigido && !dar(MOVEMENT_VERDICTS[2], _exceso("temblor", sh, ls))) return;
    }
}

Veredicto _bad_window_medida(const Valor& prof, bool physical_only, std::string_view vf, bool sin_factores) {
    Veredicto v;
    _motivos_ventana(
        prof,
        [&](const Veredicto& x) {
            // Keeps the reason and returns false, which ends the walk at the first gate. If none
            // fires, `v` stays without a `motivo`, which means the window passes.
            v = x;
            return false;
        },
        physical_only, vf, sin_factores);
    return v;
}

std::optional<std::string> _bad_window(const Valor& prof, bool physical_only, std::string_view vf) {
    return _bad_window_medida(prof, physical_only, vf, false).motivo;
}

Veredicto _gate_medida(const Valor& prof, bool physical_only, std::string_view vf, bool sin_factores) {
    // The walk reports nothing for an empty profile, which would read as a pass, so the unmeasured
    // case is settled before it.
    if (vacio(prof)) return Veredicto{std::string(rechazos::NO_MEDIDO), Valor()};
    return _bad_window_medida(prof, physical_only, vf, sin_factores);
}

// A label in the discard set wins even when `movido` is false.
bool _descarta_calidad(std::string_view q, bool movido) {
    return config::QUALITY_DISCARD.contiene(q) ? true : movido;
}

}  // namespace vion::cutlist
