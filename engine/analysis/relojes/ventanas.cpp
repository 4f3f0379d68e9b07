// The clips of every camera, the windows of shared audio, one window's measurement and their consolidation.
#include <algorithm>
#include <cmath>

#include "analysis/relojes.h"
#include "analysis/relojes/interno.h"
#include "audio/soundbench.h"

namespace vion::relojes {

// Turns the analysis entries into clips per camera, picks the stretches two cameras share,
// measures the shift of one stretch and reduces several shifts to one. Clips leave
// _clips_por_camara with the already applied offset taken off their start, so a raw 1000 with 5
// applied gives 995 and corrections count from the file's own time. A camera is listed even when
// none of its clips has a usable time; por_sonido looks for those empty lists. _ventanas then sets
// where medir_par listens, and consolidar accepts a shift when at least two estimates agree.
ClipsPorCamara _clips_por_camara(const Valor& fa) {
    ClipsPorCamara out;
    if (!fa.es_mapa()) return out;
    for (const auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
        const std::string cam = detail::camara_de(e);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.first == cam; });
        if (it == out.end()) it = out.insert(out.end(), {cam, {}});
        const Valor crudo = e.obtener("recording_start_time_raw");
        if (e.obtener("time_source") == Valor("mtime") || !crudo.es_numero()) continue;
        Clip c;
        c.path = ruta;
        c.base = crudo.como_real() - e.obtener("time_offset_applied").numero_o(0.0);
        c.dur = e.obtener("metadata").obtener("duration_seconds").numero_o(0.0);
        const Valor h = e.obtener("hora_meta");
        c.hora = h.es_mapa() && !h.vacio() ? h : Valor::mapa();
        it->second.push_back(std::move(c));
    }
    return out;
}

// Takes cam's clips moved by corr and returns windows whose start counts from the beginning of
// each pair's overlap. The pairs point into ref and cam, which must stay unchanged meanwhile.
std::vector<Ventana> _ventanas(const std::vector<Clip>& ref, const std::vector<Clip>& cam, double corr) {
    struct Par {
        double s;
        const Clip* r;
        const Clip* t;
        int cupo = 1, n = 0;
    };
    std::vector<Par> pares;
    for (const auto& r : ref)
        for (const auto& t : cam) {
            // A clip at 100 lasting 60 and one at 90 lasting 40 with corr 5 share min(160, 135) -
            // max(100, 95) = 35 s; a gap gives a negative number.
            const double s = std::min(r.base + r.dur, t.base + corr + t.dur) - std::max(r.base, t.base + corr);
            if (s >= MIN_PAR_S) pares.push_back({s, &r, &t});
        }
    std::stable_sort(pares.begin(), pares.end(), [](const Par& a, const Par& b) { return a.s > b.s; });
    // With no more pairs than passes, each pair kept gets at least one window below.
    if (pares.size() > static_cast<std::size_t>(MAX_MEDICIONES)) pares.resize(MAX_MEDICIONES);
    for (auto& p : pares) p.cupo = std::max(1, static_cast<int>(std::floor(p.s / VENTANA_S)));
    // One window per pair first, then the passes left in turn to the pairs whose overlap holds more.
    for (int vuelta = 0; vuelta < MAX_MEDICIONES; ++vuelta) {
        Par* elegido = nullptr;
        // The strict comparison gives ties to the longer overlap. Room for 3 and 1 windows with
        // four passes goes first, second, first, first.
        for (auto& p : pares)
            if (p.n < p.cupo && (!elegido || p.n < elegido->n)) elegido = &p;
        if (!elegido) break;
        ++elegido->n;
    }
    std::vector<Ventana> out;
    for (const auto& p : pares) {
        const double d = std::min(VENTANA_S, p.s);
        for (int k = 0; k < p.n; ++k)
            out.push_back({*p.r, *p.t, (p.s - d) * k / std::max(1, p.n - 1), d});
    }
    return out;
}

double _sonido_util_s(const sync::EnvolventeEvento& env) {
    std::vector<float> oidos;
    for (std::size_t i = 0; i < env.valores.size() && i < env.mascara.size(); ++i)
        if (env.mascara[i]) oidos.push_back(env.valores[i]);
    if (oidos.empty()) return 0.0;
    // The camera's floor: the level a fifth of what it heard stays under.
    std::vector<float> orden = oidos;
    // The index is truncated, so 12 values take position 2; nth_element needs to put only that one
    // in its place.
    const auto p = orden.begin() + static_cast<std::ptrdiff_t>(0.2 * static_cast<double>(orden.size() - 1));
    std::nth_element(orden.begin(), p, orden.end());
    const double umbral = std::max<double>(*p + SONIDO_SOBRE_PISO_DB, SONIDO_MIN_DB);
    const auto n = std::count_if(oidos.begin(), oidos.end(), [&](float v) { return v >= umbral; });
    return static_cast<double>(n) / sync::ENVOLVENTE_HZ;
}

const Medicion& medicion() {
    static const Medicion m{
        .pcm = [](const std::string& ruta, double ini, double dur) { return soundbench::pcm(ruta, ini, dur); },
        .sincronizar = [](const std::vector<float>& cam, const std::vector<float>& pro,
                          double off0) { return soundbench::sincronizar_camaras(cam, pro, off0); },
    };
    return m;
}

// desde_s counts from the later start, so tgt_t0 must carry the same correction the window was
// chosen with. Starts 100 and 110 with desde_s 5 give second 15 of the reference and second 5 of
// the target.
Medida medir_par(const std::string& ref_path, double ref_t0, const std::string& tgt_path, double tgt_t0, double dur_s,
                 double desde_s, const sync::Modulo& alineacion, const Medicion& audio) {
    try {
        const double inicio = std::max(ref_t0, tgt_t0) + desde_s;
        const double off0 = inicio - ref_t0, ts = inicio - tgt_t0;
        const double b = soundbench::BUSQUEDA_S;
        const double r0 = std::max(0.0, off0 - b);
        // Three radii of reference around the window: the excerpt starts one radius early, or at the clip's start.
        const auto cam = audio.pcm(tgt_path, ts, dur_s);
        const auto pro = audio.pcm(ref_path, r0, dur_s + 3.0 * b);
        if (cam && pro) {
            const Valor r = audio.sincronizar(*cam, *pro, off0 - r0);
            if (r.obtener("estado") == Valor("fino"))
                return {herramientas::redondear(r["desfase_s"].como_real(), 4), "gcc", 1.0};
        }
        // Reached when the samples could not be read or gave no fine result; the envelope's offset
        // is negated to match the sign returned above.
        const sync::Fina f = alineacion.sincronia_fina(ref_path, off0, tgt_path, ts, dur_s, b);
        if (f.confianza >= 0.5) return {-f.offset, "envolvente", f.confianza};
    } catch (const std::exception&) {
        // Any failure of one window leaves it without a number; the other windows still count.
    }
    return {};
}

Consolidado consolidar(const std::vector<double>& estimaciones, double tolerancia_s) {
    Consolidado out;
    out.n = static_cast<std::int64_t>(estimaciones.size());
    if (estimaciones.empty()) return out;
    std::vector<double> v = estimaciones;
    std::sort(v.begin(), v.end());
    // For an even count this is the lower middle value, so the result is a real estimate and not
    // an average of two. 1.00, 1.02 and 5.00 with tolerance 0.05 give 1.02 and confidence 2/3.
    const double med = v[(v.size() - 1) / 2];
    const auto ok = std::count_if(v.begin(), v.end(), [&](double x) { return std::abs(x - med) <= tolerancia_s; });
    // A lone estimate agrees only with itself: it sets no adjustment although its confidence comes
    // out as 1.
    if (ok >= 2) out.ajuste_s = herramientas::redondear(med, 4);
    out.confianza = static_cast<double>(ok) / static_cast<double>(v.size());
    return out;
}

}  // namespace vion::relojes
