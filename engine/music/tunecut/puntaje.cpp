// The fit of an analysed song to the music slots of the cut, and the stored candidates.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/config.h"
#include "core/proyecto.h"
#include "music/tunecut.h"

namespace vion::tunecut {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

// An entry's number, 0 when absent, null or zero.
double numero_o_cero(const Valor& c, const char* k) {
    const Valor v = c.obtener(k);
    // The truth test comes first so that `como_real` is not asked of a null.
    return v.verdad() ? v.como_real() : 0.0;
}

// Population deviation, dividing by the count, so `x` must not be empty; _energy_corr calls it
// only with four values or more.
double desviacion(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m += v;
    m /= static_cast<double>(x.size());
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(x.size()));
}

}  // namespace

// Gives each configured slot its total footage in seconds and an energy curve with about one value
// per second, in timeline order.
Valor _slot_profiles(const Valor& edit_plan) {
    const auto& fiesta = config::MUSIC.party_sections;
    Valor perfiles = Valor::mapa();
    for (const auto& [nombre, slot] : config::MUSIC.slots)
        perfiles.poner(nombre, Valor::mapa({{"duration", 0.0}, {"energy", Valor::lista()}}));
    const Valor tl = edit_plan.obtener("timeline", Valor::lista());
    double max_score = 0.0;
    for (const Valor& c : tl.elementos()) max_score = std::max(max_score, numero_o_cero(c, "score"));
    // With no scores at all, dividing by 1 gives energies of 0 instead of 0/0.
    if (max_score == 0.0) max_score = 1.0;
    for (const Valor& c : tl.elementos()) {
        const Valor s = c.obtener("section");
        // A section that is missing, not text or not a party section counts as emotional. `p` is a
        // reference, so the sums below land in `perfiles`.
        Valor& p = perfiles[s.es_texto() && fiesta.contiene(s.como_texto()) ? "party" : "emotional"];
        const double dur = numero_o_cero(c, "duration");
        p["duration"] = p["duration"].como_real() + dur;
        const double e = numero_o_cero(c, "score") / max_score;
        // A 2.6 s clip scored 6 where the best is 8 adds 0.75 three times. A 0.3 s clip still adds
        // one value, while the duration above keeps the exact seconds.
        const std::int64_t n = std::max<std::int64_t>(1, redondear(dur));
        for (std::int64_t i = 0; i < n; ++i) p["energy"].agregar(e);
    }
    return perfiles;
}

// Half and double tempo count as the same beat, and the best of the three wins. For a range of 90
// to 110, 200 bpm fits fully through its half, 100; 130 bpm is 20 away and gets 0.5. At 40 bpm off
// the fit is 0.
double _bpm_fit(double bpm, double lo, double hi) {
    double best = 0.0;
    for (double mult : {0.5, 1.0, 2.0}) {
        const double b = bpm * mult;
        const double dist = lo <= b && b <= hi ? 0.0 : std::min(std::fabs(b - lo), std::fabs(b - hi));
        best = std::max(best, std::max(0.0, 1.0 - dist / 40.0));
    }
    return best;
}

// Pearson correlation of the two curves, moved from -1..1 to 0..1. Curves too short or too flat to
// compare give 0.5, the value of no correlation.
double _energy_corr(const std::vector<double>& song, const std::vector<double>& otra) {
    if (song.size() < 4 || otra.size() < 4) return 0.5;
    const std::size_t m = otra.size(), n = song.size();
    std::vector<double> r(m);
    for (std::size_t k = 0; k < m; ++k) {
        // np.linspace(0, n - 1, m) and np.interp over the song's positions.
        const double x = m == 1 ? 0.0 : static_cast<double>(n - 1) * static_cast<double>(k) / static_cast<double>(m - 1);
        // The song is stretched or shrunk to the length of `otra`. With 5 song values and 9
        // wanted, k = 3 falls at 1.5, halfway between song[1] and song[2]; the last k falls on the
        // last value, which has no neighbour to blend with.
        const std::size_t i = std::min(static_cast<std::size_t>(x), n - 1);
        r[k] = i + 1 < n ? song[i] + (x - static_cast<double>(i)) * (song[i + 1] - song[i]) : song[n - 1];
    }
    // A flat curve has no variance, and the division below would be by zero.
    if (desviacion(r) < 1e-06 || desviacion(otra) < 1e-06) return 0.5;
    double ma = 0.0, mb = 0.0;
    for (std::size_t k = 0; k < m; ++k) ma += r[k], mb += otra[k];
    ma /= static_cast<double>(m);
    mb /= static_cast<double>(m);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        sab += (r[k] - ma) * (otra[k] - mb);
        saa += (r[k] - ma) * (r[k] - ma);
        sbb += (otra[k] - mb) * (otra[k] - mb);
    }
    // Rounding can carry the quotient slightly past 1 or -1.
    const double rho = std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
    return (rho + 1.0) / 2.0;
}

// The mean of energy and novelty, point by point, cut to the shorter curve. Without a novelty
// curve the result is the energy itself.
std::vector<double> _song_curve(const Valor& analysis) {
    const std::vector<double> energy = analysis["energy_curve"].como_reales();
    const Valor nv = analysis.obtener("novelty_curve");
    const std::vector<double> novelty = nv.es_lista() && !nv.vacio() ? nv.como_reales() : energy;
    std::vector<double> r;
    for (std::size_t i = 0; i < std::min(energy.size(), novelty.size()); ++i) r.push_back((energy[i] + novelty[i]) / 2.0);
    return r;
}

// Half tempo, half curve shape. The tempo gap is relative to the reference and reaches 0 at 25 %:
// a 66 bpm song against 120 is nearest when doubled, 132, a gap of 0.1, which gives 0.6.
double _ref_similarity(const Valor& analysis, const Valor& ref) {
    const double a = analysis["bpm"].como_real(), b = ref["bpm"].como_real();
    double dev = std::fabs(a * 0.5 - b);
    for (double m : {1.0, 2.0}) dev = std::min(dev, std::fabs(a * m - b));
    dev /= std::max(b, 1.0);
    const double bpm_sim = std::max(0.0, 1.0 - dev / 0.25);
    return 0.5 * bpm_sim + 0.5 * _energy_corr(_song_curve(analysis), _song_curve(ref));
}

std::pair<double, Valor> _score(const Valor& analysis, const std::string& slot, const Valor& profile,
                                bool is_reference, const std::vector<Valor>& refs) {
    const auto& rango = config::MUSIC.slots[slot].bpm;
    const double bpm = _bpm_fit(analysis["bpm"].como_real(), rango.bajo, rango.alto);
    const double need = profile["duration"].como_real();
    const double song = analysis["duration"].como_real();
    // A song of 120 s for a slot of 150 s gets 0.8; extra length costs nothing, and a slot with no
    // footage gives 1.0.
    const double dur = song >= need ? 1.0 : song / std::max(need, 1.0);
    const double energy = _energy_corr(_song_curve(analysis), profile["energy"].como_reales());
    const double stability = analysis.obtener("tempo_stability", Valor(0.5)).como_real();
    double ref_sim = 0.5;
    if (!refs.empty()) {
        ref_sim = _ref_similarity(analysis, refs.front());
        // The closest reference counts, not the average, so one good match is enough.
        for (const Valor& r : refs) ref_sim = std::max(ref_sim, _ref_similarity(analysis, r));
    }
    const double reference = is_reference ? 0.5 : 0.0;
    // The five weights add up to 1, and a reference song gets 0.5 on top. Values of 1, 1, 0.5, 0.9
    // and 0.5 make 0.815, or 1.315 for a reference.
    const double total = 0.35 * bpm + 0.2 * dur + 0.25 * energy + 0.1 * stability + 0.1 * ref_sim + reference;
    Valor parts = Valor::mapa({{"bpm", redondear(bpm, 3)},
                               {"duration", redondear(dur, 3)},
                               {"energy", redondear(energy, 3)},
                               {"stability", redondear(stability, 3)},
                               {"ref_sim", redondear(ref_sim, 3)},
                               {"reference", redondear(reference, 3)}});
    return {redondear(total, 3), parts};
}

// A file that is missing, unreadable or of another shape gives an empty list instead of an error,
// so callers can merge the result without a check.
std::vector<Valor> _existing_candidates(const fs::path& data_dir) {
    try {
        const std::optional<Valor> doc = herramientas::leer_json(data_dir / "music_candidates.json");
        if (!doc || !doc->es_mapa()) return {};
        const Valor c = doc->obtener("candidates");
        if (!c.es_lista() || c.vacio()) return {};
        std::vector<Valor> r = c.elementos();
        // A file an older build stored relative to the folder it ran from, read back against the project.
        const fs::path dir = fs::absolute(data_dir);
        for (Valor& v : r) {
            const Valor f = v.es_mapa() ? v.obtener("file") : Valor();
            // Entries with no file text and absolute paths stay as stored, as does a relative path
            // that cannot be resolved.
            if (!f.es_texto() || f.como_texto().empty() || f.como_texto().front() == '/') continue;
            if (auto a = proyecto::guardada_en(f.como_texto(), dir)) {
                v = v.copia();
                v.poner("file", *a);
            }
        }
        return r;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vion::tunecut
