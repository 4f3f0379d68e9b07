// The review keys of the finished plan: capped control ratios and per-second ratios of the chosen clips, the
// ratios of the listed discards raised just past the factor that left them out; and the instants at which people
// are looked for in a stretch.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/proyecto.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

inline constexpr std::array<std::string_view, 4> CLAVES = {"mov", "foc", "luz", "exi"};

double real(const Valor& x, std::string_view k) { return std::as_const(x)[k].como_real(); }

std::optional<double> numero(const Valor& x, std::string_view k) {
    const Valor* v = x.buscar(k);
    if (v == nullptr || !v->es_numero()) return std::nullopt;
    return v->como_real();
}

using Factores = std::map<std::string_view, double>;

// The factors of the file's groups as the build applied them.
Factores fac(std::string_view vf) {
    return {{"mov", _fac_mov(vf)}, {"foc", _fac_foc(vf)}, {"luz", _fac_luz(vf)}, {"exi", estado().fac_exi}};
}

// The caps of a file: a chosen clip of a speech file keeps the strictest position's factor, 0.5.
Factores tope(std::string_view vf) {
    if (estado().habla.contains(vf)) return {{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", estado().fac_exi}};
    return fac(vf);
}

// Raises r[k] to x when x is larger; the stored value keeps its type otherwise.
void subir(Valor& r, std::string_view k, double x) {
    if (x > r[k].como_real()) r.poner(k, x);
}

class Revision {
public:
    Revision(const Valor& fa, const LimEscena& lim, const std::optional<std::string>& carpeta)
        : fa_(fa), lim_(lim), carpeta_(carpeta) {}

    // The profile used (null when none) and the piece's control ratios.
    std::pair<Valor, Valor> medir(Valor& x, std::optional<double> score = std::nullopt,
                                  std::optional<double> motion = std::nullopt) const {
        const std::string vf = std::as_const(x)["video_file"].como_texto();
        const double s = real(x, "start"), e = real(x, "end");
        const Valor escena = escena_de(vf, s, e);
        std::optional<double> m = motion;
        if (!m) m = numero(escena, "motion_score");
        std::optional<double> lim;
        if (lim_ && m) {
            std::string tipo = x.obtener("section").texto_o("");
            if (tipo.empty()) tipo = escena.obtener("scene_type").texto_o("");
            lim = lim_(vf, tipo);
        }
        const Valor rv = x.sacar("r_ventana");
        if (rv.es_mapa() && !rv.vacio()) {
            const Valor r0 = _razones(Valor(), vf, m, score, lim);
            const Valor mov = rv.obtener("mov").numero_o(0.0) > r0.obtener("mov").como_real() ? rv.obtener("mov")
                                                                                              : r0.obtener("mov");
            return {Valor(), Valor::mapa({{"mov", mov},
                                          {"foc", rv.obtener("foc")},
                                          {"luz", rv.obtener("luz")},
                                          {"exi", r0.obtener("exi")}})};
        }
        Valor prof = _perfil_sin_video(vf, s, e, carpeta_);
        Valor r = _razones(prof, vf, m, score, lim);
        return {std::move(prof), std::move(r)};
    }

    // The ratios capped at the factor the plan was built with, truncated to 3 decimals.
    Valor topar(Valor& x) const {
        const Factores t = tope(std::as_const(x)["video_file"].como_texto());
        Valor r = medir(x, numero(x, "score")).second;
        for (auto k : CLAVES) {
            const double cap = std::trunc(t.at(k) * 1000.0) / 1000.0;
            if (r[k].como_real() > cap) r.poner(k, cap);
        }
        return r;
    }

    // [mov, foc, luz] of every slice of about one second.
    Valor por_segundo(const Valor& c) const {
        const std::string vf = std::as_const(c)["video_file"].como_texto();
        const double s = real(c, "start"), e = real(c, "end");
        const double dur = e - s;
        const std::int64_t n = std::max<std::int64_t>(1, herramientas::redondear(dur));
        const double dt = dur / static_cast<double>(n);
        Valor rs = Valor::lista();
        for (std::int64_t i = 0; i < n; ++i) {
            const Valor prof = _perfil_sin_video(vf, s + i * dt, s + (i + 1) * dt, carpeta_);
            const Valor r = _razones(prof, vf);
            rs.agregar(Valor::lista({r["mov"], r["foc"], r["luz"]}));
        }
        return rs;
    }

private:
    // The scene that overlaps the piece most (the first on equal overlaps); an empty one for a file without
    // scenes.
    Valor escena_de(const std::string& vf, double s, double e) const {
        const Valor entrada = fa_.es_mapa() ? fa_.obtener(vf) : Valor();
        const Valor escenas = entrada.es_mapa() ? entrada.obtener("scenes") : Valor();
        if (!escenas.es_lista() || escenas.vacio()) return Valor::mapa();
        Valor mejor;
        double mejor_solape = 0.0;
        for (const Valor& sc : escenas.elementos()) {
            const double solape = std::min(e, sc.obtener("end_time").numero_o(0.0)) -
                                  std::max(s, sc.obtener("start_time").numero_o(0.0));
            if (mejor.es_nulo() || solape > mejor_solape) {
                mejor = sc;
                mejor_solape = solape;
            }
        }
        return mejor.es_mapa() ? mejor : Valor::mapa();
    }

    const Valor& fa_;
    const LimEscena& lim_;
    const std::optional<std::string>& carpeta_;
};

}  // namespace

void _agregar_razones(Valor& plan, const Valor& footage_analysis, const Textos& enteros, const LimEscena& lim_escena,
                      const std::optional<std::string>& carpeta) {
    const Revision rev(footage_analysis, lim_escena, carpeta);

    if (Valor* timeline = plan.buscar("timeline"); timeline && timeline->es_lista())
        for (Valor& x : timeline->elementos()) {
            x.poner("r", rev.topar(x));
            const std::string vf = std::as_const(x)["video_file"].como_texto();
            // A clip the user rescued is judged like any other.
            const bool prot = !x.obtener("rescatado_usuario").verdad() &&
                              (x.obtener("is_speech").verdad() || x.obtener("full_speech").verdad() ||
                               enteros.contains(vf) || x.obtener("drone").verdad());
            x.poner("prot", prot);
            if (!prot) x.poner("rs", rev.por_segundo(x));
        }

    if (Valor* log = plan.buscar("discard_log"); log && log->es_lista())
        for (Valor& d : log->elementos())
            if (d.es_mapa() && d.obtener("reason").texto_o("") != "limite_por_clip") d.borrar("r_ventana");

    Valor listados = proyecto::descartes_listados(plan);
    for (Valor& x : listados.elementos()) {
        const std::string reason = x.obtener("reason").texto_o("");
        const auto k = grupo_r(proyecto::_grupo_control(x));
        const bool q_motion = reason == "quality_or_motion";
        if (reason == "limite_por_clip") {
            x.poner("r", rev.topar(x));
            x.poner("prot", false);
            continue;
        }
        const std::string vf = std::as_const(x)["video_file"].como_texto();
        auto [prof, r] = rev.medir(x, numero(x, "score"), numero(x, "motion"));
        const Valor ex = x.obtener("exceso");
        const bool con_exceso = ex.es_mapa() && !ex.vacio();
        if (!k || x.obtener("drone").verdad() || reason == "speech_file_broll" ||
            (q_motion && config::QUALITY_DISCARD.contiene(x.obtener("quality").texto_o("")))) {
            // No control position brings it back.
            r.poner("exi", 9);
        } else if ((q_motion || reason == "corto_tras_unir") && !con_exceso) {
            x.poner("corto", true);
        } else {
            const double t = tope(vf).at(*k);
            if (con_exceso) {
                const double lim = _limite_rec(x, vf, prof, lim_escena);
                const double valor = std::as_const(ex)["valor"].como_real();
                const bool mayor = ex.obtener("sentido").texto_o("mayor") == "mayor";
                subir(r, *k, herramientas::redondear(mayor ? _div(valor, lim) : _div(lim, valor), 3));
            }
            subir(r, *k, std::max(herramientas::redondear(1.001 * t, 3), herramientas::redondear(t + 0.001, 3)));
        }
        x.poner("r", r);
        x.poner("prot", false);
    }
}

std::vector<double> _tiempos_persona(const Valor& seg) {
    const double a = real(seg, "start"), b = real(seg, "end");
    if (config::CRITERIO.personas)
        return {a + 0.2, a + (b - a) / 4, (a + b) / 2, a + 3 * (b - a) / 4, std::max(a, b - 0.3)};
    return {a + 0.2, (a + b) / 2, std::max(a, b - 0.3)};
}

}  // namespace vion::cutlist
