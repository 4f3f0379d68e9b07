// Control ratios of a window against the Recommended limits, and the profile of a stretch without opening the
// video.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "analysis/trimming.h"
#include "core/config.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace {

double leer(const Valor& p, std::string_view k) { return p.obtener(k).numero_o(0.0); }

// The worst term decides the ratio, so one bad measure is not diluted by good ones.
double peor(std::initializer_list<double> terminos) {
    return herramientas::redondear(std::max(terminos), 3);
}

// An empty or false profile counts as none.
Valor perfil(Valor p) { return (p.es_mapa() && !p.vacio()) ? p : Valor(); }

}  // namespace

Valor _razones(const Valor& prof, std::string_view vf, std::optional<double> motion_escena,
               std::optional<double> score, std::optional<double> lim_escena) {
    const auto& c = config::CLIPINT;
    // With no usable profile an empty map takes its place: the profile terms read as 0.0, while
    // the scene's motion and the score can still set mov and exi.
    const Valor p = (prof.es_mapa() && !prof.vacio()) ? prof : Valor::mapa();
    const Valor* s = p.buscar("sharpness");
    const double sh = leer(p, "shake");
    // An absent sharpness and a sharpness of 0.0 differ: the first skips the sharpness terms, the
    // second is judged as measured.
    const bool con_sharp = s && !s->es_nulo();
    const double sharp = con_sharp ? s->como_real() : 0.0;

    // A scene limit of 0 counts as no limit and gives way to the general one.
    const double lim = (lim_escena && *lim_escena != 0.0) ? *lim_escena : trimming::MOTION_SCORE_REJECT;
    const double mov = peor({_div(leer(p, "zoom_max"), c.level1_max_zoom_burst),
                             _div(leer(p, "motion_med"), _mov_rec(vf)), _div(sh, _lim_temblor(vf, p)),
                             _div(motion_escena.value_or(0.0), lim)});

    // The presence of quemado decides, not its value: a stored 0.0 is used and exposure_bad is
    // then ignored.
    const double q = p.contiene("quemado") ? leer(p, "quemado") : leer(p, "exposure_bad");
    const double luz = peor({_div(q, c.max_quemado), _div(leer(p, "aplastado"), c.max_aplastado),
                             _div(leer(p, "bright_std"), _ctx_umbral(vf, "level1_max_bright_std"))});

    // Sharpness limits are minimums, so the limit goes on top: a minimum of 50 against a measured
    // 40 gives 1.25. A nearly still window must also meet the still minimum, and the person's
    // focus can only raise the result.
    double foc = 0.0;
    if (con_sharp) {
        foc = _div(c.level1_min_sharpness, sharp);
        if (sh < c.level1_still_max_shake) foc = std::max(foc, _div(c.level1_still_min_sharpness, sharp));
    }
    if (const Valor* fp = p.buscar("foco_persona"); fp && !fp->es_nulo())
        foc = std::max(foc, _div(c.level1_min_foco_persona, fp->como_real()));
    foc = herramientas::redondear(foc, 3);

    // The base score over the window's own: 6 against 8 gives 0.75. A missing, zero or negative
    // score takes the fixed 9 and never reaches the division.
    Valor exi = (score && *score > 0) ? Valor(herramientas::redondear(estado().min_score_base / *score, 3))
                                      : Valor(9);
    return Valor::mapa({{"mov", mov}, {"foc", foc}, {"luz", luz}, {"exi", exi}});
}

// Looks from the nearest source to the farthest. Unless the key is in _wp_fina, a curve already at
// hand answers first, from its cache or by computing the profile; then come the two profile
// caches, and last a curve loaded from disk. A computed profile is returned without being stored
// here.
Valor _perfil_sin_video(const std::string& vf, double start, double end, const std::optional<std::string>& carpeta) {
    namespace ss = shotsense;
    const auto clave = ss::_wp_clave(vf, start, end);
    if (!ss::_wp_fina.contiene(clave))
        if (const auto curva = ss::_curva_v2(vf)) {
            if (auto p = ss::_wp_curva_cache.buscar(clave)) return perfil(*p);
            return perfil(curvas::perfil_desde_curva(*curva, start, end));
        }
    // A hit here ends the search even when the stored profile is empty, which returns as none; an
    // empty entry in the curve cache below lets the search go on to disk.
    if (auto p = ss::_wp_cache.buscar(clave)) return perfil(*p);
    if (auto p = ss::_wp_curva_cache.buscar(clave); p && p->es_mapa() && !p->vacio()) return *p;
    std::optional<std::string> dir = ss::_curvas_dir();
    if (!dir) dir = carpeta;
    if (!dir) return Valor();
    try {
        const auto curva = curvas::cargar_curva(*dir, vf, std::nullopt);
        if (!curva) return Valor();
        return perfil(curvas::perfil_desde_curva(*curva, start, end));
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        // A curves file that cannot be read or used only means no profile here.
        return Valor();
    }
}

}  // namespace vion::cutlist
