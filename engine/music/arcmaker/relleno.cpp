// The slots of a music block filled with the block's best shots, under the quality, similarity, framing,
// same-file and window gates.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/shotsense.h"
#include "music/arcmaker.h"

namespace vion::arcmaker {

using herramientas::redondear;

namespace {

double numero(const Valor& v) {
    if (v.es_texto()) {
        if (const auto x = herramientas::a_real(v.como_texto())) return *x;
        throw std::invalid_argument("no es un número: " + v.como_texto());
    }
    return v.como_real();
}

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

// The profile under a key, or an empty map.
Valor perfil(const Valor& profiles, const std::string& k) {
    const Valor* p = profiles.buscar(k);
    return p ? *p : Valor::mapa();
}

// A copy of the clip cut to [ini, fin], with its duration.
Valor plano(const Valor& clip, double ini, double fin) {
    Valor s = clip.copia();
    s.poner("start", ini);
    s.poner("end", fin);
    s.poner("duration", redondear(fin - ini, 3));
    return s;
}

}  // namespace

std::string clip_key(const Valor& clip) {
    return shotsense::_clave_clip(texto_de(clip["video_file"]), numero(clip["start"]), numero(clip["end"]));
}

double _emb_sim(const Valor& a, const Valor& b) {
    if (!a.es_lista() || !b.es_lista() || a.vacio() || b.vacio()) return 0.0;
    const std::vector<double> x = a.como_reales(), y = b.como_reales();
    if (x.size() != y.size()) throw std::invalid_argument("embeddings de largos distintos");
    double d = 0.0, nx = 0.0, ny = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) d += x[i] * y[i], nx += x[i] * x[i], ny += y[i] * y[i];
    return d / (std::sqrt(nx) * std::sqrt(ny) + 1e-9);
}

double score_clip(const Valor& clip, const Valor& profile, const std::string& phase, const Valor& tmpl) {
    const Valor& fases = tmpl["phase_tags"];
    const Valor tags = fases.obtener(phase);
    double relevance = 0.0;
    const Valor mapa = profile.obtener("tags");
    if (tags.es_lista() && !tags.vacio() && mapa.es_mapa()) {
        bool primero = true;
        for (const Valor& t : tags.elementos()) {
            const Valor* v = mapa.buscar(texto_de(t));
            const double x = v ? v->como_real() : 0.0;
            relevance = primero ? x : std::max(relevance, x);
            primero = false;
        }
    }
    if (!profile.obtener("siglip").verdad()) relevance = 0.5;
    double energy = 0.0;
    if (const Valor m = profile.obtener("motion"); m.es_lista() && !m.vacio()) {
        const auto xs = m.como_reales();
        energy = *std::max_element(xs.begin(), xs.end());
    }
    const Valor s = clip.obtener("score");
    return 0.5 * relevance + 0.3 * energy + 0.2 * (s.verdad() ? s.como_real() : 0.0);
}

std::map<std::string, double> _chrono_rank(const Valor& clips) {
    struct E {
        double sesion, inicio;
        const Valor* c;
    };
    std::vector<E> orden;
    for (const Valor& c : clips.elementos()) {
        const Valor a = c.obtener("absolute_start");
        orden.push_back({c.obtener("session_index", Valor(0)).numero_o(0.0),
                         a.verdad() ? numero(a) : numero(c["start"]), &c});
    }
    std::stable_sort(orden.begin(), orden.end(), [](const E& x, const E& y) {
        return x.sesion != y.sesion ? x.sesion < y.sesion : x.inicio < y.inicio;
    });
    const double n = std::max<double>(1.0, static_cast<double>(orden.size()) - 1.0);
    std::map<std::string, double> r;
    for (std::size_t i = 0; i < orden.size(); ++i) r[clip_key(*orden[i].c)] = static_cast<double>(i) / n;
    return r;
}

std::pair<Valor, Valor> fill_block_slots(const Valor& block, const Valor& profiles, const Valor& slots,
                                         const Valor& tmpl) {
    const Valor& variety = tmpl["variety"];
    const Valor& clips = block["clips"];
    std::string phase = "dance";
    if (!clips.vacio())
        if (const Valor s = clips[0].obtener("section"); s.verdad()) phase = texto_de(s);
    const auto chrono = _chrono_rank(clips);
    const double adj_max = variety.obtener("max_adjacent_sim", Valor(0.85)).como_real();
    const long gap = static_cast<long>(variety.obtener("min_scene_gap", Valor(2)).como_entero());
    std::map<std::string, double> base;
    // The pool of clips not yet placed, by key in block order (a repeated key keeps its first place).
    std::vector<std::string> avail;
    std::map<std::string, Valor> por_clave;
    for (const Valor& c : clips.elementos()) {
        const std::string k = clip_key(c);
        base[k] = score_clip(c, perfil(profiles, k), phase, tmpl);
        if (!por_clave.count(k)) avail.push_back(k);
        por_clave[k] = c;
    }
    Valor out = Valor::lista();
    std::vector<std::string> out_keys;
    std::map<std::string, std::string> reasons;
    const std::size_t n_slots = slots.tamano();
    for (std::size_t si = 0; si < n_slots; ++si) {
        const double dur = slots[si]["dur"].como_real();
        const double spos = static_cast<double>(si) / std::max<double>(1.0, static_cast<double>(n_slots) - 1.0);
        std::vector<std::string> ranked = avail;
        const auto rango = [&](const std::string& k) {
            const auto it = chrono.find(k);
            return base[k] + 0.1 * (1.0 - std::fabs((it == chrono.end() ? 0.0 : it->second) - spos));
        };
        std::stable_sort(ranked.begin(), ranked.end(),
                         [&](const std::string& a, const std::string& b) { return rango(a) > rango(b); });
        std::optional<std::pair<std::string, shotsense::Tramo>> placed;
        for (int relax = 0; relax < 3 && !placed; ++relax) {
            for (const std::string& k : ranked) {
                const Valor* p = profiles.buscar(k);
                if (p == nullptr) {
                    reasons[k] = "sin perfil";
                    continue;
                }
                if (p->obtener("quality_ok", Valor(true)) == Valor(false)) {
                    reasons[k] = "calidad";
                    continue;
                }
                const Valor emb = p->obtener("embedding");
                bool dup = false;
                for (const std::string& u : out_keys)
                    if (_emb_sim(emb, perfil(profiles, u).obtener("embedding")) > variety["max_embed_sim"].como_real()) {
                        dup = true;
                        break;
                    }
                if (dup) {
                    reasons[k] = "duplicado";
                    continue;
                }
                if (!out_keys.empty() && _emb_sim(emb, perfil(profiles, out_keys.back()).obtener("embedding")) > adj_max) {
                    reasons[k] = "adyacencia";
                    continue;
                }
                if (relax == 0) {
                    const std::size_t N = static_cast<std::size_t>(variety["max_same_framing_run"].como_entero());
                    if (out_keys.size() >= N) {
                        const Valor fr = p->obtener("framing");
                        bool racha = true;
                        for (std::size_t j = out_keys.size() - N; j < out_keys.size(); ++j)
                            if (perfil(profiles, out_keys[j]).obtener("framing") != fr) racha = false;
                        if (racha) {
                            reasons[k] = "racha de encuadre";
                            continue;
                        }
                    }
                }
                const Valor& clip = por_clave[k];
                if (relax < 2 && gap > 1) {
                    const std::size_t P = out.tamano();
                    const std::size_t desde = P > static_cast<std::size_t>(gap - 1) ? P - (gap - 1) : 0;
                    bool misma = false;
                    for (std::size_t j = desde; j < P; ++j)
                        if (out[j]["video_file"] == clip["video_file"]) misma = true;
                    if (misma) {
                        reasons[k] = "misma escena contigua";
                        continue;
                    }
                }
                const auto w = shotsense::pick_window(clip, *p, dur);
                if (!w) {
                    const bool long_enough = numero(clip["end"]) - numero(clip["start"]) >= dur;
                    reasons[k] = long_enough ? "zoom/inestable en toda ventana" : "muy corto para el slot";
                    continue;
                }
                placed = std::make_pair(k, *w);
                break;
            }
        }
        if (!placed) break;
        const auto& [k, w] = *placed;
        avail.erase(std::find(avail.begin(), avail.end(), k));
        out.agregar(plano(por_clave[k], w.ini, w.fin));
        out_keys.push_back(k);
        reasons.erase(k);
    }
    if (out.vacio() && !clips.vacio()) {
        const Valor* best = nullptr;
        double mejor = 0.0;
        for (const Valor& c : clips.elementos()) {
            const double b = base[clip_key(c)];
            if (best == nullptr || b > mejor) best = &c, mejor = b;
        }
        const std::string k = clip_key(*best);
        const Valor p = perfil(profiles, k);
        const double start = numero((*best)["start"]), end = numero((*best)["end"]);
        const double dur = std::min(n_slots ? slots[0]["dur"].como_real() : 2.0, end - start);
        auto w = shotsense::pick_window(*best, p, dur, true);
        if (!w) {
            const Valor pk = p.obtener("motion_peak_t");
            const double peak = pk.verdad() ? numero(pk) : (start + end) / 2.0;
            const double s = std::min(std::max(start, peak - dur / 2.0), end - dur);
            w = shotsense::Tramo{redondear(s, 3), redondear(s + dur, 3)};
        }
        Valor s = plano(*best, w->ini, w->fin);
        s.poner("coverage_fallback", true);
        out.agregar(s);
        if (const auto it = std::find(avail.begin(), avail.end(), k); it != avail.end()) avail.erase(it);
    }
    Valor discarded = Valor::lista();
    for (const std::string& o : avail) {
        const auto it = reasons.find(o);
        discarded.agregar(Valor::mapa({{"clip", o}, {"reason", it == reasons.end() ? "sin lugar (canción manda)" : it->second}}));
    }
    return {out, discarded};
}

}  // namespace vion::arcmaker
