// One camera's correction against the time camera: the coarse offset of the event envelopes, the windows of
// shared audio that confirm or refine it, the metadata hours, or the camera's own clock.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/relojes.h"
#include "analysis/relojes/interno.h"

namespace vion::relojes {
namespace detail {

// An entry whose `camera_id` is missing or not text belongs to "cam_1", so all such entries count
// as one camera.
std::string camara_de(const Valor& e) {
    const Valor c = e.obtener("camera_id");
    return c.es_texto() ? c.como_texto() : std::string("cam_1");
}

// The buffer holds any double in fixed notation, whose largest values run to 309 digits before the
// point. 12.34 gives "+12.3"; a small negative such as -0.04 keeps its sign and gives "-0.0".
std::string con_signo_1(double x) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
    std::string t(buf, r.ptr);
    return (t.empty() || t[0] == '-') ? t : "+" + t;
}

}  // namespace detail

namespace {

constexpr const char* PUNTO = " \u00b7 ";

// The fields of `cuenta` are laid flat beside the others, so every outcome of `_sincronizar_una`
// has the same shape.
Valor registro(const Valor& metodo, const Valor& corr, const Valor& confianza, bool revisar, bool secuencia,
               const std::string& detalle, const Valor& cuenta) {
    Valor r = Valor::mapa({{"metodo", metodo},
                           {"corr", corr},
                           {"confianza", confianza},
                           {"revisar", revisar},
                           {"secuencia", secuencia},
                           {"detalle", detalle}});
    for (const auto& [k, v] : cuenta.entradas()) r.poner(k, v);
    return r;
}

// Both parts are needed: a number without a known source, or a source without a number, does not
// count as an hour.
bool hora_usable(const Valor& h) {
    const Valor f = h.obtener("fuente");
    return h.obtener("epoch").es_numero() && (f == Valor("red") || f == Valor("zona"));
}

}  // namespace

// Clip order is kept, and the decision keys its envelope store by this list, so the same clips
// with the same `corr` reuse one envelope.
sync::Pares _horas(const std::vector<Clip>& clips, double corr) {
    sync::Pares out;
    out.reserve(clips.size());
    for (const auto& c : clips) out.emplace_back(c.path, c.base + corr);
    return out;
}

// The labels stand in as camera ids in a made-up footage record; any correction to be tested must
// already be in the times of the pairs.
bool _coinciden(const sync::Modulo& alineacion, const std::vector<std::pair<std::string, sync::Pares>>& cams) {
    Valor m = Valor::mapa();
    for (const auto& [etiqueta, pares] : cams)
        for (const auto& [ruta, t] : pares)
            m.poner(ruta, Valor::mapa({{"type", "video"},
                                       {"camera_id", etiqueta},
                                       {"time_source", "reloj"},
                                       {"recording_start_time", t}}));
    return alineacion.check_timestamp_reliability(m).reliable;
}

// Each value is the correction that one clip's hour asks for on its own: an hour of 1000 over a
// base of 990 gives 10. Clips without a usable hour are left out, so the list may be shorter than
// `clips`, or empty.
std::vector<double> _hora_menos_base(const std::vector<Clip>& clips) {
    std::vector<double> out;
    for (const auto& c : clips)
        if (hora_usable(c.hora)) out.push_back(c.hora["epoch"].como_real() - c.base);
    return out;
}

// Taken by value, so sorting leaves the caller's order alone. With five values both indices are 2;
// with four they are 1 and 2. An empty list would index out of range.
double _mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return (v[(n - 1) / 2] + v[n / 2]) / 2.0;
}

std::optional<std::pair<std::string, double>> _por_hora(const std::vector<Clip>& ref, const std::vector<Clip>& cam) {
    const auto con = _hora_menos_base(cam), de_ref = _hora_menos_base(ref);
    // At least half of the clips must carry a usable hour: two of four pass, one of three does
    // not. Passing also means `con` is not empty, as `_mediana` requires.
    if (cam.empty() || 2 * con.size() < cam.size()) return std::nullopt;
    const auto red = std::count_if(cam.begin(), cam.end(),
                                   [](const Clip& c) { return c.hora.obtener("fuente") == Valor("red"); });
    const std::string metodo = 2 * static_cast<std::size_t>(red) >= con.size() ? "red" : "zona";
    // Both medians lead to real time, so their difference leads from this camera's clock to the
    // reference's: 12 s against 3 s gives 9. A reference with no usable hour is taken to be right
    // as it stands.
    const double corr = _mediana(con) - (de_ref.empty() ? 0.0 : _mediana(de_ref));
    return std::make_pair(metodo, herramientas::redondear(corr, 4));
}

// Only adjustments within 1 s of the coarse offset count. One "gcc" is enough; envelope
// measurements need two that also agree with each other: 0.8 and 0.1 confirm, 0.8 and -0.5 do not.
bool _confirmado(const std::vector<std::pair<double, std::string>>& medidas) {
    std::vector<std::pair<double, std::string>> cerca;
    for (const auto& m : medidas)
        if (std::abs(m.first) <= 1.0) cerca.push_back(m);
    for (const auto& m : cerca)
        if (m.second == "gcc") return true;
    // A lone envelope measurement never confirms: within ±1 s of a ±5 s search it lands by chance one time in five.
    for (std::size_t i = 0; i < cerca.size(); ++i)
        for (std::size_t j = i + 1; j < cerca.size(); ++j)
            if (std::abs(cerca[i].first - cerca[j].first) <= 1.0) return true;
    return false;
}

Valor _cuenta(std::int64_t ventanas, std::int64_t mediciones, std::string_view precision) {
    return Valor::mapa({{"ventanas", ventanas}, {"mediciones", mediciones}, {"precision", precision}});
}

// `ref` may also be another camera's clips with their bases already corrected, as when the
// decision chains cameras; the result is then still against the time camera. The outcomes are
// tried from the most precise to the least, and the first that holds is returned.
Valor _sincronizar_una(const sync::Modulo& alineacion, const Medir& medir, const std::vector<Clip>& ref,
                       const std::vector<Clip>& cam, const sync::EnvolventeEvento& env_ref, bool confiable,
                       const Envolvente& envolvente) {
    // 1-2. The coarse offset, searched within MARGEN_CHICO_S when the clocks already agree.
    const sync::EnvolventeEvento env_cam = envolvente(_horas(cam));
    const std::optional<double> limite =
        confiable ? std::optional<double>(static_cast<double>(MARGEN_CHICO_S)) : std::nullopt;
    const sync::Desfase g = alineacion.desfase_evento(env_ref, env_cam, limite);
    const std::string grueso = g.ok ? "grueso " + detail::con_signo_1(g.offset) + "s" : "grueso: " + g.motivo;

    // 3. No coarse offset and clocks that do not agree: no window can be placed.
    if (!g.ok && !confiable) {
        const auto h = _por_hora(ref, cam);
        // The metadata hour is taken only if it brings the two cameras' clip times into agreement.
        if (h && _coinciden(alineacion, {{"ref", _horas(ref)}, {"cam", _horas(cam, h->second)}}))
            return registro(h->first, h->second, 0.5, true, false, grueso + PUNTO + "por " + h->first,
                            _cuenta(0, 0, "hora"));
        // The only outcome with `secuencia` true: these clip times share no frame with the
        // reference, and `_pasar_manual` refuses to carry a correction through such a camera.
        return registro("propio", 0, 0, true, true, grueso, _cuenta(0, 0, "ninguna"));
    }

    // 4-7. Windows of shared audio around the coarse correction.
    const double corr = g.ok ? g.offset : 0.0;
    const auto vs = _ventanas(ref, cam, corr);
    std::vector<std::pair<double, std::string>> medidas;
    for (const auto& v : vs) {
        // The target is passed with `corr` already added, so the measurement returns only what
        // remains to be added to it.
        const Medida m = medir(v.r.path, v.r.base, v.t.path, v.t.base + corr, v.dur_s, v.desde_s);
        if (m.ajuste_s) medidas.emplace_back(*m.ajuste_s, m.metodo);
    }
    std::vector<double> ajustes;
    for (const auto& m : medidas) ajustes.push_back(m.first);
    // A coarse 12.3 with an agreed adjustment of 0.12346 is recorded as 12.4235. With no agreement
    // the adjustments are not applied, but they may still confirm the coarse offset below.
    const Consolidado k = consolidar(ajustes);
    const auto W = static_cast<std::int64_t>(vs.size()), M = static_cast<std::int64_t>(medidas.size());
    std::string detalle = grueso + PUNTO + std::to_string(M) + "/" + std::to_string(W) + " mediciones";

    // 8-10. Measured finely, confirmed to about a second, or kept unconfirmed when the clocks say nothing better.
    if (k.ajuste_s)
        return registro("audio", herramientas::redondear(corr + *k.ajuste_s, 4), k.confianza, k.confianza < 0.6,
                        false, detalle, _cuenta(W, M, "fina"));
    if (g.ok && _confirmado(medidas))
        return registro("audio", herramientas::redondear(corr, 4), 0.5, false, false, detalle,
                        _cuenta(W, M, "segundo"));
    // Marked for review, so the decision never uses this camera as a bridge to place another.
    if (g.ok && !confiable)
        return registro("audio", herramientas::redondear(corr, 4), 0.2, true, false,
                        detalle + PUNTO + "grueso sin confirmar", _cuenta(W, M, "sin_confirmar"));

    // 11. The clocks agree: an unconfirmed coarse offset is set aside for the metadata hour or the own clock.
    if (g.ok) detalle += std::string(PUNTO) + "grueso sin confirmar";
    const auto h = _por_hora(ref, cam);
    if (!h) return registro("propio", 0, 0, true, false, detalle, _cuenta(W, M, "ninguna"));
    // An hour from "zona" asks for review, while one from "red" does not.
    return registro(h->first, h->second, 0.5, h->first == "zona", false, detalle + PUNTO + "por " + h->first,
                    _cuenta(W, M, "hora"));
}

}  // namespace vion::relojes
