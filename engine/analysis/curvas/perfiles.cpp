// Window profiles (versions 6 and 5), movement samples and the people focus of a window, from a stored curve.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "core/numeros.h"

namespace vion::curvas {

using herramientas::redondear;

using herramientas::mediana;

namespace {

// Reduces a time window of a stored curve to a profile map of rounded figures. Each version first
// picks sample positions, then gathers values at those positions and for the pairs between
// neighbours, and both end in perfil. The version 6 path and muestras_drone share puntos_v6 and
// use measured lag pairs; version 5 spreads instants over the window and sums single steps where a
// pair is not LAG long. Windows with too few samples give an empty result, which callers must
// expect.
double pstdev(const std::vector<double>& v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    double s = 0.0;
    for (double x : v) s += x;
    double media = s / static_cast<double>(v.size());
    double q = 0.0;
    for (double x : v) q += (x - media) * (x - media);
    return std::sqrt(q / static_cast<double>(v.size()));
}

std::size_t primero_max(const std::vector<double>& v) {
    std::size_t k = 0;
    // The strict comparison keeps the first of equal peaks; an empty list gives 0, so the result
    // is not proof that an element exists.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] > v[k]) k = i;
    return k;
}

Valor lista(const std::vector<double>& v) { return Valor::lista_de(v); }

std::vector<double> en(const std::vector<double>& v, const std::vector<std::int64_t>& pos) {
    std::vector<double> r;
    r.reserve(pos.size());
    // at() makes a position outside the series throw instead of reading past its end.
    for (auto p : pos) r.push_back(v.at(static_cast<std::size_t>(p)));
    return r;
}

// The figures shared by both versions, keys 1 to 15 in order.
Valor perfil(double base_t, double paso_t, const MuestrasVentana& mu, const std::vector<double>& dx,
             const std::vector<double>& dy, const std::vector<double>& motion, const std::vector<double>& zoom) {
    std::vector<double> s, mr;
    std::vector<cv::Point2d> vec;
    // The length of dx drives the loop, so dy and motion must be at least as long.
    for (std::size_t i = 0; i < dx.size(); ++i) {
        vec.emplace_back(dx[i], dy[i]);
        // Rounded here already, so shake below is the median of rounded lengths.
        s.push_back(redondear(std::hypot(dx[i], dy[i]), 2));
        mr.push_back(redondear(motion[i], 3));
    }
    std::vector<double> sc;
    for (double x : mu.sharp) sc.push_back(redondear(x, 1));
    Valor p = Valor::mapa();
    p.poner("motion", lista(mr));
    // Pair i spans base_t + i·paso_t to the next step, and the peak is put at its middle: base 10,
    // step 2 and peak pair 3 give 17. The search uses unrounded motion, so rounding cannot create
    // a tie.
    p.poner("motion_peak_t", redondear(base_t + (static_cast<double>(primero_max(motion)) + 0.5) * paso_t, 3));
    p.poner("zoom", lista(zoom));
    p.poner("shake_curve", lista(s));
    p.poner("sample_step", redondear(paso_t, 3));
    p.poner("rectitud", shotsense::rectitud({}, vec));
    p.poner("sharpness", redondear(mediana(mu.sharp), 1));
    p.poner("sharp_curve", lista(sc));
    p.poner("exposure_bad", redondear(mediana(mu.exposure), 3));
    p.poner("quemado", redondear(mediana(mu.quemado), 3));
    p.poner("aplastado", redondear(mediana(mu.aplastado), 3));
    p.poner("shake", redondear(mediana(s), 2));
    // The empty test is needed because max_element would return end(), which must not be read.
    p.poner("zoom_max", redondear(zoom.empty() ? 0.0 : *std::max_element(zoom.begin(), zoom.end()), 3));
    p.poner("bright_std", redondear(pstdev(mu.bright), 1));
    p.poner("motion_med", redondear(mediana(motion), 3));
    return p;
}

MuestrasVentana muestras_en(const Curva& c, const std::vector<std::int64_t>& pos) {
    MuestrasVentana m;
    m.sharp = en(c.reales("sharp"), pos);
    m.exposure = en(c.reales("exposure"), pos);
    m.quemado = en(c.reales("quemado"), pos);
    m.aplastado = en(c.reales("aplastado"), pos);
    m.bright = en(c.reales("bright"), pos);
    return m;
}

}  // namespace

// Returns positions in idx, not frame numbers, spaced LAG apart. The result is either empty or has
// at least two entries, which lets callers read S[S.size() - 2] after testing for empty.
std::vector<std::int64_t> puntos_v6(const std::vector<double>& idx, double fps, double start, double end) {
    // Half a frame of tolerance keeps a sample whose time falls just outside a window edge through
    // rounding.
    double d = 0.5 / fps;
    std::int64_t k0 = -1, k1 = -1;
    for (std::size_t j = 0; j < idx.size(); ++j) {
        double t = idx[j] / fps;
        if (t >= start - d && t <= end + d) {
            if (k0 < 0) k0 = static_cast<std::int64_t>(j);
            k1 = static_cast<std::int64_t>(j);
        }
    }
    if (k0 < 0) return {};
    // Counts whole lag steps: were LAG 4, k0 = 10 and k1 = 19 would give m = 2 and the points 10,
    // 14, 18.
    std::int64_t m = (k1 - k0) / LAG;
    // A window too short for a full lag step still gets one pair if it spans two sample steps and
    // the curve continues far enough; its second point then lies beyond the window.
    if (m == 0 && k1 - k0 >= 2 && k0 + LAG <= static_cast<std::int64_t>(idx.size()) - 1) m = 1;
    if (m == 0) return {};
    std::vector<std::int64_t> s;
    for (std::int64_t i = 0; i <= m; ++i) s.push_back(k0 + i * LAG);
    return s;
}

Valor perfil_v6(double t0, double paso_par, const MuestrasVentana& muestras, const ParesVentana& pares) {
    std::vector<double> z;
    // Turns the log zoom of a pair into a rate per second without direction: -0.05 over 2 s
    // becomes 0.025.
    for (double x : pares.zoom) z.push_back(redondear(std::fabs(x) / paso_par, 5));
    return perfil(t0, paso_par, muestras, pares.dx, pares.dy, pares.motion, z);
}

Valor perfil_desde_curva(const Curva& c, double start, double end) {
    std::vector<double> idx = c.reales("idx");
    double fps = c.real("fps");
    std::vector<std::int64_t> S = puntos_v6(idx, fps, start, end);
    std::vector<double> dx4 = c.reales("dx4");
    // The last point only closes a pair, so the one before it is the highest index needed in the
    // lag series.
    if (S.empty() || S[S.size() - 2] >= static_cast<std::int64_t>(dx4.size())) return Valor::mapa();
    // Each point except the last starts a pair.
    std::vector<std::int64_t> J(S.begin(), S.end() - 1);
    double t0 = idx[static_cast<std::size_t>(S[0])] / fps;
    double paso_par = LAG * c.real("paso");
    ParesVentana pares;
    pares.dx = en(dx4, J);
    pares.dy = en(c.reales("dy4"), J);
    pares.motion = en(c.reales("motion4"), J);
    // Either series works here, since perfil_v6 takes the absolute value.
    pares.zoom = en(c.reales(c.tiene("zoom4") ? "zoom4" : "zoomlog4"), J);
    Valor p = perfil_v6(t0, paso_par, muestras_en(c, S), pares);
    if (auto f = foco_persona(c, start, end)) p.poner("foco_persona", *f);
    return p;
}

MuestrasDrone muestras_drone(const Curva& c, double start, double end) {
    std::vector<double> idx = c.reales("idx");
    double fps = c.real("fps");
    double paso_par = LAG * c.real("paso");
    std::vector<std::int64_t> S = puntos_v6(idx, fps, start, end);
    std::vector<double> dx4 = c.reales("dx4");
    if (S.empty() || S[S.size() - 2] >= static_cast<std::int64_t>(dx4.size())) return {{}, start, paso_par};
    // Scales a displacement over paso_par seconds to half a second: for 2 s k is 0.25, so a dx4 of
    // 4 gives 4 · 3 · 0.25 = 3. Zoom keeps its sign here, unlike in the profiles.
    double k = 0.5 / paso_par;
    std::vector<double> dy4 = c.reales("dy4"), z4 = c.reales("zoom4");
    MuestrasDrone r;
    for (std::size_t i = 0; i + 1 < S.size(); ++i) {
        auto j = static_cast<std::size_t>(S[i]);
        r.muestras.push_back({dx4[j] * 3 * k, dy4[j] * 3 * k, z4[j] * 100 * k});
    }
    r.t0 = idx[static_cast<std::size_t>(S[0])] / fps;
    r.paso = paso_par;
    return r;
}

Valor perfil_desde_curva_v5(const Curva& c, double start, double end) {
    std::vector<double> idx = c.reales("idx");
    if (idx.empty()) return Valor::mapa();
    double fps = c.real("fps");
    double paso = c.real("paso");
    // About one instant per 0.4 s, both ends included: 4 s gives 11. The lower bound of 2 also
    // keeps n - 1 from being zero in the division below.
    std::int64_t n = std::clamp<std::int64_t>(redondear((end - start) / 0.4) + 1, 2, 60);
    double stop = std::max(start, end - 0.1);
    // Last frame the final sample stands for: index 100 with paso 0.5 and fps 24 reaches frame
    // 111.
    double ultimo = idx.back() + static_cast<double>(std::max<std::int64_t>(1, redondear(paso * fps))) - 1;
    int dentro = 0;
    std::vector<std::int64_t> ks;
    for (std::int64_t i = 0; i < n; ++i) {
        // The last instant is stop itself, free of accumulated rounding.
        double t = i == n - 1 ? stop : start + static_cast<double>(i) * (stop - start) / static_cast<double>(n - 1);
        double f = static_cast<double>(redondear(t * fps));
        if (f <= ultimo) ++dentro;
        auto it = std::lower_bound(idx.begin(), idx.end(), f);
        std::int64_t p;
        if (it == idx.end()) {
            p = static_cast<std::int64_t>(idx.size()) - 1;
        } else if (it == idx.begin()) {
            p = 0;
        } else {
            std::int64_t b = it - idx.begin();
            // Nearest sample, the earlier one on a tie: frame 18 between 12 and 24 takes 12.
            p = (f - idx[static_cast<std::size_t>(b - 1)] <= *it - f) ? b - 1 : b;
        }
        // Neighbouring instants may land on one sample; keeping it once leaves ks strictly
        // increasing, so no pair has zero length.
        if (std::find(ks.begin(), ks.end(), p) == ks.end()) ks.push_back(p);
    }
    std::vector<double> dx4 = c.reales("dx4");
    if (dentro < 2 || ks.size() < 2 || dx4.empty()) return Valor::mapa();
    double step = (end - start) / static_cast<double>(std::max<std::int64_t>(1, n - 1));
    std::int64_t ult_par = static_cast<std::int64_t>(dx4.size()) - 1;
    std::vector<double> dy4 = c.reales("dy4"), m4 = c.reales("motion4"), zl = c.reales("zoomlog4"),
                        dx1 = c.reales("dx1"), dy1 = c.reales("dy1");
    std::vector<double> dx, dy, mo, zo;
    for (std::size_t i = 0; i + 1 < ks.size(); ++i) {
        std::int64_t a = ks[i], b = ks[i + 1];
        // A start too near the end of the curve has no lag pair of its own and borrows the last
        // one for motion and zoom.
        auto j = static_cast<std::size_t>(std::min(a, ult_par));
        if (b - a == LAG) {
            dx.push_back(dx4[j]);
            dy.push_back(dy4[j]);
        } else {
            double sx = 0.0, sy = 0.0;
            // Single steps a to b - 1 add up to the shift from a to b; steps missing at the end
            // count as zero.
            for (std::int64_t q = a; q < b; ++q) {
                if (q < static_cast<std::int64_t>(dx1.size())) sx += dx1[static_cast<std::size_t>(q)];
                if (q < static_cast<std::int64_t>(dy1.size())) sy += dy1[static_cast<std::size_t>(q)];
            }
            dx.push_back(sx);
            dy.push_back(sy);
        }
        mo.push_back(m4[j]);
        zo.push_back(redondear(zl[j] / (b - a == LAG ? step : LAG * paso), 5));
    }
    return perfil(start, step, muestras_en(c, ks), dx, dy, mo, zo);
}

// Gives the lower-quartile focus on people in the window relative to the reference, or none when
// fields are missing, the reference is zero or no usable value falls inside.
std::optional<double> foco_persona(const Curva& c, double start, double end) {
    if (!c.tiene("pers_foco") || !c.tiene("pers_foco_ref") || !c.tiene("pers_t")) return std::nullopt;
    double ref = c.real("pers_foco_ref");
    if (ref == 0.0) return std::nullopt;
    std::vector<double> t = c.reales("pers_t"), f = c.reales("pers_foco");
    double eref = c.tiene("pers_entera_ref") ? c.real("pers_entera_ref") : 0.0;
    if (c.tiene("pers_entera") && eref != 0.0) {
        std::vector<double> e = c.reales("pers_entera");
        // When the whole image is sharp enough against its own reference, a low value on the
        // person is raised to ref, so it cannot pull the ratio below 1.
        for (std::size_t i = 0; i < f.size() && i < e.size(); ++i)
            if (!std::isnan(f[i]) && e[i] / eref >= FOCO_ENTERA_MIN) f[i] = std::max(f[i], ref);
    }
    std::vector<double> k;
    // The window is widened by half a second each side, and NaN entries are left out because they
    // would break the sort's ordering.
    for (std::size_t i = 0; i < t.size() && i < f.size(); ++i)
        if (t[i] >= start - 0.5 && t[i] < end + 0.5 && !std::isnan(f[i])) k.push_back(f[i]);
    if (k.empty()) return std::nullopt;
    std::sort(k.begin(), k.end());
    // Rounds the quartile position down: six values give floor(1.25) = 1, the second lowest.
    auto pos = static_cast<std::size_t>(std::floor(static_cast<double>(k.size() - 1) * 0.25));
    return redondear(k[pos] / ref, 3);
}

}  // namespace vion::curvas
