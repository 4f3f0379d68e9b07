// Anchoring by energy alone: the recording's most shaped stretch searched in the whole day trace, and each camera
// clip's stretch of the trace searched inside the recording, every strong match voting for the recording's start.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

// The floor of 0.00001 holds silence at -100 dB, so a zero sample never reaches the logarithm.
double db(double x) { return 20.0 * std::log10(std::max(x, 0.00001)); }

// Needs at least one value, since an empty list would index before its start; the one caller
// passes a group drawn from a non-empty list of votes. The copy leaves the caller's order alone.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

Valor sin_envolvente() { return Valor::mapa({{"epoch", Valor()}, {"ncc", 0.0}, {"margen", 0.0}, {"ok", false}}); }

}  // namespace

// Tries each value as a centre and keeps the indices within tol of it, so two members may lie up
// to twice tol apart: with tol 1, {0, 0.8, 1.7} gives all three, around 0.8.
std::vector<std::size_t> _grupo(const std::vector<double>& valores, double tol) {
    std::vector<std::size_t> mejor;
    for (std::size_t i = 0; i < valores.size(); ++i) {
        std::vector<std::size_t> g;
        for (std::size_t j = 0; j < valores.size(); ++j)
            if (std::fabs(valores[j] - valores[i]) <= tol) g.push_back(j);
        // Strictly greater: between groups of equal size, the one found first stays.
        if (g.size() > mejor.size()) mejor = std::move(g);
    }
    return mejor;
}

Valor anclar_por_envolvente(const std::vector<float>& env_pro, const std::vector<double>& env_evento, double t_evento,
                            int sr, double min_ncc, double min_margen,
                            const std::vector<std::array<std::int64_t, 2>>& islas) {
    // Camera gaps take the mean level of what was recorded, so that their edges make no shape of their own.
    double suma = 0.0;
    std::size_t grabados = 0;
    for (double x : env_evento)
        if (x > 0) suma += db(x), ++grabados;
    // With no level above zero there is no mean to fill the gaps with, and the division below
    // would be by zero.
    if (grabados == 0) return sin_envolvente();
    const double media = suma / static_cast<double>(grabados);
    std::vector<double> dia(env_evento.size());
    for (std::size_t k = 0; k < dia.size(); ++k) dia[k] = env_evento[k] > 0 ? db(env_evento[k]) : media;
    std::vector<float> pro_db(env_pro.size());
    for (std::size_t k = 0; k < pro_db.size(); ++k) pro_db[k] = static_cast<float>(db(env_pro[k]));
    const auto [plantilla, desplazo] = tramo_con_mas_forma(pro_db, PLANTILLA_S, sr);
    const std::vector<double> v = ncc_normalizada(dia, plantilla);
    if (v.empty()) return sin_envolvente();
    const auto i = static_cast<std::int64_t>(std::max_element(v.begin(), v.end()) - v.begin());
    // The best score more than two minutes away from the peak.
    const std::int64_t lejos = 120 * static_cast<std::int64_t>(sr);
    double lejano = 0.0;
    // Tells "no score that far" from a real one, so that the first far score replaces the initial
    // 0.0 even when it is negative.
    bool hay = false;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(v.size()); ++k)
        if (k < i - lejos || k >= i + lejos) lejano = hay ? std::max(lejano, v[k]) : v[k], hay = true;
    if (!hay) lejano = 0.0;
    const double pico = v[static_cast<std::size_t>(i)];
    // A peak of 0.8 against 0.5 elsewhere gives 1.6. With no rival above 1e-9 the margin is
    // infinite, and ok then rests on the peak alone.
    const double margen = lejano > 1e-9 ? pico / lejano : std::numeric_limits<double>::infinity();
    // The match is where the template starts, not the recording, so its offset is taken off: a
    // match 50 s into the trace with a template cut at 20 s puts the start at t_evento + 30.
    const double epoch =
        t_evento +
        static_cast<double>(_indice_denso(islas, i, static_cast<std::int64_t>(plantilla.size()))) / sr - desplazo;
    return Valor::mapa({{"epoch", epoch}, {"ncc", pico}, {"margen", margen}, {"ok", pico >= min_ncc && margen >= min_margen}});
}

Valor anclar_por_clips(const std::vector<float>& env_pro, const std::vector<double>& env_dia, double t0_dia,
                       const std::vector<ClipAncla>& clips, int sr, const std::vector<std::array<std::int64_t, 2>>& islas) {
    const std::vector<double> pro(env_pro.begin(), env_pro.end());
    const double n = static_cast<double>(pro.size());
    std::vector<const ClipAncla*> elegibles;
    for (const auto& c : clips)
        if (c.inicio && c.dur && *c.inicio != 0.0 && *c.dur != 0.0 && *c.dur >= MIN_CLIP_ANCLA_S && *c.dur * sr < n)
            elegibles.push_back(&c);
    // Longest first, so the cut below drops the shortest; clips of equal length keep their given
    // order.
    std::stable_sort(elegibles.begin(), elegibles.end(),
                     [](const ClipAncla* a, const ClipAncla* b) { return *a->dur > *b->dur; });
    if (elegibles.size() > static_cast<std::size_t>(MAX_CLIPS_ANCLA)) elegibles.resize(MAX_CLIPS_ANCLA);
    std::vector<double> votos;
    for (const ClipAncla* c : elegibles) {
        const auto i0 = static_cast<std::int64_t>((*c->inicio - t0_dia) * sr);
        // A clip that begins before the trace casts no vote and does not count in "de" either.
        if (i0 < 0) continue;
        const auto tramo = _tramo_denso(env_dia, islas, i0, static_cast<std::int64_t>(*c->dur * sr));
        const auto v = ncc_normalizada(pro, tramo);
        if (v.empty()) continue;
        const auto k = std::max_element(v.begin(), v.end()) - v.begin();
        // The clip was heard k samples into the recording, which therefore began k / sr seconds
        // before the clip: k = 300 at sr = 10 means 30 s earlier.
        if (v[static_cast<std::size_t>(k)] >= MIN_NCC_CLIP) votos.push_back(*c->inicio - static_cast<double>(k) / sr);
    }
    if (votos.empty()) return Valor::mapa({{"epoch", Valor()}, {"votos", 0}, {"de", 0}, {"ok", false}});
    std::vector<double> grupo;
    for (std::size_t j : _grupo(votos, TOL_CLIPS_S)) grupo.push_back(votos[j]);
    const auto size = static_cast<std::int64_t>(grupo.size()), de = static_cast<std::int64_t>(votos.size());
    // The agreeing group must also hold at least half of the votes cast: 3 of 6 passes that test,
    // 3 of 7 does not.
    return Valor::mapa({{"epoch", mediana(grupo)},
                        {"votos", size},
                        {"de", de},
                        {"ok", size >= MIN_CLIPS_ANCLA && static_cast<double>(size) >= 0.5 * static_cast<double>(de)}});
}

}  // namespace vion::soundbench
