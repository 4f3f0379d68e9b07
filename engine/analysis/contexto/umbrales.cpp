// The thresholds of a moment: percentiles of its neighbourhood, the minimum shot, shake and light limits, the
// scene-motion pre-filter per camera group and the camera groups without people.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "analysis/contexto/interno.h"

namespace vion::contexto {

using namespace detail;

namespace {

bool planos_cortos() {
    const char* v = std::getenv("VION_PLANOS_CORTOS");
    return v != nullptr && std::string_view(v) == "1";
}

}  // namespace

// Read once during static initialisation: changing the environment afterwards has no effect, and
// another file's static initialisers must not rely on it being set already.
const bool MIN_DUR_ADAPTATIVO = planos_cortos();

double pct(std::vector<double> vals, double q) {
    if (vals.empty()) return 0.0;
    std::sort(vals.begin(), vals.end(), menor);
    const auto n = vals.size();
    // Four values with q = 0.75 give 2.25, truncated to index 2, the third smallest. The outer min
    // keeps a q above 1 on the last element; q must not be negative.
    const auto i = std::min(static_cast<std::size_t>(q * static_cast<double>(n - 1)), n - 1);
    return vals[i];
}

std::map<std::int64_t, double> group_motion(const Valor& footage_analysis, const Valor& grupos) {
    std::map<std::int64_t, std::vector<double>> por_id;
    if (grupos.verdad()) {
        for (const auto& [ruta, id] : grupos.entradas()) {
            // Created before the entry is looked up, so an id whose file is absent from the
            // analysis still gets a result.
            auto& lista = por_id[id.como_entero()];
            const Valor* e = campo(footage_analysis, ruta);
            if (e == nullptr) continue;
            for (const Valor& s : escenas(*e)) lista.push_back(real_o(s, "motion_score", 0.0));
        }
    }
    std::map<std::int64_t, double> p75;
    for (const auto& [g, lista] : por_id) {
        std::vector<double> pool;
        // Id 5 pools the scenes of ids 2 to 8, skipping those not in use. Scenes are pooled
        // singly, so a file with many of them weighs more than one with few.
        for (std::int64_t v = g - VECINOS; v <= g + VECINOS; ++v)
            if (auto it = por_id.find(v); it != por_id.end()) pool.insert(pool.end(), it->second.begin(), it->second.end());
        p75[g] = pct(std::move(pool), 0.75);
    }
    return p75;
}

double min_dur(double base, double motion_p75) {
    // Written as a negated comparison so that a NaN motion also returns `base`.
    if (!MIN_DUR_ADAPTATIVO || !(motion_p75 > MOVIDO_DESDE)) return base;
    // The fraction of the way through the party range, at most 1. A motion of 15.5 gives 4.5 / 9 =
    // 0.5, so a base of 2.0 becomes 1.5; from 20 upwards it becomes 1.0.
    const double caida = (std::min(motion_p75, MOVIDO_HASTA) - MOVIDO_DESDE) / (MOVIDO_HASTA - MOVIDO_DESDE);
    return herramientas::redondear(std::max(1.0, base - caida * (base - 1.0)), 2);
}

Valor thresholds(double shake_p75, const Valor& clipint) {
    Valor t = Valor::mapa();
    // With a factory value of 12 and a cap of 25, a measured 18 gives 18, a measured 5 gives 12
    // and a measured 40 gives 25.
    for (const auto& [clave, tope] : TOPES) t.poner(clave, std::min(tope, std::max(clipint[clave].como_real(), shake_p75)));
    return t;
}

double luz(double bright_p75, double motion_p75, double base) {
    if (!config::CRITERIO.luz || !(motion_p75 > MOVIDO_DESDE)) return base;
    // A base of 45 rises to 60 for a measured 60 and stops at 67.5 for a measured 80. A base
    // already above the cap, such as 70, is returned unchanged, since the cap itself is never
    // below the base.
    return std::min(std::max(base, TOPE_LUZ), std::max(base, bright_p75));
}

Valor umbral_movimiento(const Valor& footage_analysis, const Valor& grupos, double motion_reject, double rel) {
    // Each group from its own scenes: a head-mounted camera must not loosen the filter of the others.
    std::vector<std::string> orden;
    std::map<std::string, std::vector<double>> por_grupo;
    if (footage_analysis.verdad()) {
        for (const auto& [ruta, e] : footage_analysis.entradas()) {
            const std::string& g = grupos[ruta].como_texto();
            auto [it, nuevo] = por_grupo.try_emplace(g);
            if (nuevo) orden.push_back(g);
            for (const Valor& s : escenas(e)) it->second.push_back(real_o(s, "motion_score", 0.0));
        }
    }
    Valor umbrales = Valor::mapa();
    for (const std::string& g : orden) {
        auto& v = por_grupo[g];
        if (v.empty()) {
            // A group without scenes has no median to index, so it gets the general threshold.
            umbrales.poner(g, motion_reject);
            continue;
        }
        std::sort(v.begin(), v.end(), menor);
        // With an even count this takes the upper of the two middle values, not their mean as
        // _mediana does. For motion_reject 15 and rel 1.5, a median of 12 gives 18, while one of 8
        // gives 12 and stays at 15.
        umbrales.poner(g, std::max(motion_reject, rel * v[v.size() / 2]));
    }
    return umbrales;
}

std::set<std::string> grupos_sin_gente(const Valor& footage_analysis, const Valor& grupos, const PersonaMedida& persona,
                                       Valor* fuente) {
    // One scene's two sources of evidence. An empty `detector` means not measured, which lowers
    // the coverage; false means measured with nobody prominent.
    struct Par {
        bool cara;
        std::optional<bool> detector;
    };
    std::vector<std::string> orden;
    std::map<std::string, std::vector<Par>> por_grupo;
    if (footage_analysis.verdad()) {
        for (const auto& [ruta, e] : footage_analysis.entradas()) {
            const std::string& g = grupos[ruta].como_texto();
            auto [it, nuevo] = por_grupo.try_emplace(g);
            if (nuevo) orden.push_back(g);
            for (const Valor& s : escenas(e)) {
                const Valor* q = campo(s, "quality");
                // Scenes too short to judge are left out of both the coverage and the share with
                // people.
                if (q != nullptr && *q == Valor("too_short")) continue;
                Par p{real_o(s, "face_count", 0.0) > 0, std::nullopt};
                if (persona) p.detector = persona(ruta, real_o(s, "start_time", 0.0), real_o(s, "end_time", 0.0));
                it->second.push_back(p);
            }
        }
    }
    std::set<std::string> sin_gente;
    for (const std::string& g : orden) {
        const auto& pares = por_grupo[g];
        // Coverage is settled per group before any verdict is used: with 10 scenes, 8 measured
        // ones reach the 0.8 required and 7 do not, leaving the faces alone to decide.
        const auto medidos = std::count_if(pares.begin(), pares.end(), [](const Par& p) { return p.detector.has_value(); });
        // The detector's verdicts only add scenes with people, so a group is judged empty less often, never more.
        const bool detector = !pares.empty() && static_cast<double>(medidos) / static_cast<double>(pares.size()) >=
                                                    COBERTURA_RFDETR;
        // Recorded before the empty check, so a group with no usable scenes is still reported, as
        // "haar", though it is never listed as being without people.
        if (fuente != nullptr) fuente->poner(g, detector ? "rfdetr" : "haar");
        if (pares.empty()) continue;
        const auto con_gente = std::count_if(pares.begin(), pares.end(), [&](const Par& p) {
            return p.cara || (detector && p.detector.value_or(false));
        });
        // The limit is strict: 1 scene with people in 4 is exactly 0.25 and keeps the group out of
        // the set, while 1 in 5 puts it in.
        if (static_cast<double>(con_gente) / static_cast<double>(pares.size()) < SIN_GENTE_HASTA) sin_gente.insert(g);
    }
    return sin_gente;
}

}  // namespace vion::contexto
