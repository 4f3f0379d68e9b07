// A take of a few seconds has nothing to choose from: trimming would leave two seconds of it and the detector split
// it into scenes that die for being short. When it is clean from end to end it goes into the cut whole, as one
// scene; otherwise its scenes stay as they were.
#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/pool.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

// A missing curve and one that is not a list both come back empty; the callers decide what that
// means.
std::vector<double> curva(const Valor& prof, std::string_view k) {
    const Valor* c = prof.es_mapa() ? prof.buscar(k) : nullptr;
    return c && c->es_lista() ? c->como_reales() : std::vector<double>{};
}

// The file's scenes in start order.
std::vector<Valor> orden(const std::vector<EntradaPool>& es) {
    // Works on a separate list, so the pool's own order does not change. The sort is stable:
    // scenes with the same start stay in pool order.
    std::vector<Valor> s;
    for (const auto& e : es) s.push_back(std::get<1>(e));
    std::stable_sort(s.begin(), s.end(),
                     [](const Valor& a, const Valor& b) { return num0(a, "start_time") < num0(b, "start_time"); });
    return s;
}

// Tells whether a file is worth the window check, using only data already at hand. The lower limit
// is exclusive and the upper one inclusive: with limits of 3 and 8, a file of 3.0 s fails and one
// of 8.0 s passes. A file of unknown length counts as 0.
bool candidata(const std::string& vf, const std::vector<Valor>& escenas, double min_dur, double max_dur,
               double max_gap) {
    const auto& fd = estado().file_dur;
    const auto it = fd.find(vf);
    const double d = it == fd.end() ? 0.0 : it->second;
    if (!(_min_dur_de(vf, min_dur) < d && d <= max_dur)) return false;
    for (const auto& s : escenas) {
        if (s.obtener("is_photo").verdad()) return false;
        // One scene with a discard quality rules out the whole file; a scene without a quality
        // does not.
        const Valor q = s.obtener("quality");
        // Short scenes are the very reason for this step.
        if (q.es_texto() && q.como_texto() != "too_short" && config::QUALITY_DISCARD.contiene(q.como_texto()))
            return false;
    }
    // Needs the scenes in start order. Scenes 0–2 and 2.5–4 leave a gap of 0.5, refused if
    // `max_gap` is 0.4; overlapping scenes give a negative gap and pass when `max_gap` is 0 or
    // more.
    for (std::size_t i = 1; i < escenas.size(); ++i)
        if (num0(escenas[i], "start_time") - num0(escenas[i - 1], "end_time") > max_gap) return false;
    return true;
}

}  // namespace

bool _toma_limpia(const Valor& prof, const std::string& video_file) {
    std::vector<double> sh = curva(prof, "sharp_curve");
    const std::vector<double> sk = curva(prof, "shake_curve");
    // Missing curves are treated differently: without sharpness data the take is refused, while
    // without shake data the worst shake counts as 0.
    if (sh.empty()) return false;
    const double minimo = *std::min_element(sh.begin(), sh.end());
    std::sort(sh.begin(), sh.end());
    // The least sharp point is compared with the take's own median, so a soft but even take can
    // pass while a brief loss of focus fails. With an even count the upper middle value is used:
    // 4, 6, 8, 10 gives 8.
    if (!(minimo >= config::CLIPINT.level1_settle_sharp_ratio * sh[sh.size() / 2])) return false;
    const double peor = sk.empty() ? 0.0 : *std::max_element(sk.begin(), sk.end());
    return peor <= _shake_max(video_file);
}

bool _ventana_toma(const std::string& video_file, double start, double end) {
    const Valor p = _perfil(video_file, start, end);
    if (!p.es_mapa() || p.vacio()) return false;
    if (_bad_window(p, false, video_file)) return false;
    return _toma_limpia(p, video_file);
}

// Groups the pool by file, checks the candidate files' full spans and replaces each accepted
// file's scenes with one. The output follows the files' first appearance, so entries A1, B1, A2
// come out as A1, A2, B1 when nothing is joined.
PoolEscenas _tomas_cortas_enteras(const PoolEscenas& scenes_pool, double min_dur, double max_dur,
                                  const VentanaOk& ventana_ok, double max_gap) {
    std::vector<std::pair<std::string, std::vector<EntradaPool>>> archivos;
    std::unordered_map<std::string, std::size_t> indice;  // file -> its place in `archivos`
    for (const auto& e : scenes_pool) {
        const auto [it, nuevo] = indice.try_emplace(std::get<0>(e), archivos.size());
        if (nuevo) archivos.push_back({std::get<0>(e), {}});
        archivos[it->second].second.push_back(e);
    }
    struct Pedido {
        std::size_t archivo;
        double ini, fin;
    };
    std::vector<Pedido> pedidos;
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        const auto escenas = orden(archivos[i].second);
        if (candidata(archivos[i].first, escenas, min_dur, max_dur, max_gap))
            pedidos.push_back({i, num0(escenas.front(), "start_time"), num0(escenas.back(), "end_time")});
    }
    // Every check runs; the first failure is raised once all are done, with no partial pool.
    std::vector<char> ok(archivos.size(), 0);
    // One char per request lets parallel checks write to separate elements; a vector<bool> packs
    // its flags into shared bytes, where such writes would collide.
    std::vector<char> resultado(pedidos.size(), 0);
    std::exception_ptr fallo;
    pool::Opciones op;
    op.trabajadores = config::trabajadores_video();
    pool::por_llegada(
        pedidos.size(),
        [&](std::size_t i) {
            const auto& p = pedidos[i];
            resultado[i] = ventana_ok(archivos[p.archivo].first, p.ini, p.fin) ? 1 : 0;
        },
        [&](std::size_t, std::exception_ptr f) {
            if (f && !fallo) fallo = f;
        },
        op);
    if (fallo) std::rethrow_exception(fallo);
    // Files that were never candidates keep their 0 and go through below with their entries
    // unchanged.
    for (std::size_t i = 0; i < pedidos.size(); ++i) ok[pedidos[i].archivo] = resultado[i];

    PoolEscenas out;
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        const auto& [vf, es] = archivos[i];
        if (!ok[i]) {
            out.insert(out.end(), es.begin(), es.end());
            continue;
        }
        const auto escenas = orden(es);
        // The single scene is copied because the writes below would otherwise reach the record the
        // caller's pool still holds.
        Valor u = escenas.size() >= 2 ? _escena_unida(escenas) : escenas.front().copia();
        // Takes the first quality in start order that is not "too_short"; if all the scenes were
        // too short, the whole take counts as "good". The candidate check has already ruled out
        // the other discard qualities.
        Valor calidad = "good";
        for (const auto& s : escenas) {
            const Valor q = s.obtener("quality", "good");
            if (!(q == Valor("too_short"))) {
                calidad = q;
                break;
            }
        }
        u.poner("quality", calidad);
        u.poner("_toma_entera", true);
        // The third field comes from the file's first entry in pool order, which need not be its
        // earliest scene.
        out.emplace_back(vf, u, std::get<2>(es.front()));
    }
    return out;
}

}  // namespace vion::cutlist
