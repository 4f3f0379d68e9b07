// Invisible cuts: two shots of one take with almost nothing between them jump inside what reads as one shot. Per
// file they are fused, pulled apart by the start of the second or the tail of the first; across cameras, a shot of
// another camera at that moment is put between them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "analysis/rushscan.h"
#include "core/config.h"
#include "core/pool.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

double real(const Valor& m, std::string_view k) { return m[k].como_real(); }

bool marca(const Valor& m, std::string_view k) { return m.obtener(k).verdad(); }

// A measurement that is not a map, or is an empty one, counts as absent; the two functions below
// read that absence in opposite ways.
bool vacio(const Valor& p) { return !p.es_mapa() || p.vacio(); }

std::string dos(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// The list holds key names, not times: _fuera_de_tramo in cuentas.cpp looks each name up in the
// segment to find where the moved edge now lies.
void separar(Valor& seg, const char* borde) {
    if (!seg.obtener("separado").es_lista()) seg.poner("separado", Valor::lista());
    seg["separado"].agregar(borde);
}

}  // namespace

bool _medio_inaceptable(const std::string& video_file, double desde, double hasta) {
    // A middle under 0.35 s is accepted without measuring, and so is an overlap, whose length is
    // negative.
    if (hasta - desde < 0.35) return false;
    const Valor p = _perfil(video_file, desde, hasta);
    // Without a measurement there is nothing against the middle, so it does not block a fusion.
    if (vacio(p)) return false;
    const auto& c = config::CLIPINT;
    // Judged alone with widened limits: it must be bad by a wide margin.
    if (const Valor* s = p.buscar("sharpness"); s && s->es_numero() && s->como_real() < c.level1_min_sharpness)
        return true;
    if (p.obtener("shake").numero_o(0.0) > 2 * _ctx_umbral(video_file, "level1_max_shake")) return true;
    return p.obtener("zoom_max").numero_o(0.0) > 1.5 * c.level1_max_zoom_burst;
}

bool _hueco_limpio(const std::string& video_file, double desde, double hasta, double paso) {
    // The gap is split into equal windows no longer than paso: 2.5 s with a paso of 1.0 gives 3
    // windows of about 0.83 s. A gap of zero or less gives no window and returns true.
    const double n = std::ceil((hasta - desde) / paso);
    for (int i = 0; i < n; ++i) {
        const double a = desde + i * (hasta - desde) / n, b = desde + (i + 1) * (hasta - desde) / n;
        const Valor p = _perfil(video_file, a, b);
        // Stricter than _medio_inaceptable: a window without a measurement fails the whole gap.
        if (vacio(p) || _bad_window(p, false, video_file)) return false;
    }
    return true;
}

// Walks the rows in start order with one earlier shot as the anchor and settles it against the
// next one. The sort matters because only neighbours are compared.
Cortes _un_archivo(std::vector<Fila>& items, double min_dur, double max_fusion, const VentanaOk& ventana_ok) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Fila& x, const Fila& y) { return real(x.second, "start") < real(y.second, "start"); });
    // Without a length cap the pieces of a long take still join no further than the clip limit.
    if (max_fusion == std::numeric_limits<double>::infinity() && !items.empty())
        if (const auto t = _tope_toma_larga(std::as_const(items.front().first)["video_file"].como_texto()))
            max_fusion = *t;
    // Read after the long-take limit is applied, so a long take that got one counts as capped and
    // does not reach the looser fusion rule below.
    const bool sin_tope = max_fusion == std::numeric_limits<double>::infinity();
    const char* dbg = std::getenv("VION_DEBUG_CORTES");
    const bool depurar = dbg && *dbg;
    Cortes n;
    std::optional<Fila> ancla;
    for (auto& fila : items) {
        if (!ancla) {
            ancla = fila;
            continue;
        }
        auto& [ca, a] = *ancla;
        Valor cb = fila.first, b = fila.second;
        // A row whose clip carries _cae forms no pair: as the later row it is skipped and the
        // anchor stays, as the anchor it gives way to the next row without the mark.
        if (marca(ca, "_cae") || marca(cb, "_cae")) {
            if (!marca(cb, "_cae")) ancla = fila;
            continue;
        }
        const std::string vf = cb["video_file"].como_texto();
        const double md = _min_dur_de(vf, min_dur);
        // Under a cap, two shots marked pieza get -1, which no real length can meet, so they stay
        // apart. Otherwise a momento on either side replaces the cap with MOMENTOS_MAX_DUR.
        double tope = max_fusion;
        if (sin_tope)
            tope = std::numeric_limits<double>::infinity();
        else if (marca(a, "pieza") && marca(b, "pieza"))
            tope = -1;
        else if (marca(a, "momento") || marca(b, "momento"))
            tope = trimming::MOMENTOS_MAX_DUR;
        const double a_ini = real(a, "start"), a_fin = real(a, "end"), b_ini = real(b, "start"), b_fin = real(b, "end");
        // A later shot inside the earlier one must not shorten the fused shot.
        const double fin = std::max(a_fin, b_fin);
        // Two ways to fuse, both within tope. A gap up to MERGE_GAP needs an acceptable middle
        // and, if given, the consent of ventana_ok. Without a cap, a gap of whatever length also
        // fuses if it measures clean throughout and neither shot is a drone's.
        const bool fundir = fin - a_ini <= tope &&
                            ((b_ini - a_fin <= trimming::MERGE_GAP && !_medio_inaceptable(vf, a_fin, b_ini) &&
                              (!ventana_ok || ventana_ok(vf, a_ini, fin))) ||
                             (sin_tope && !marca(a, "drone") && !marca(b, "drone") && _hueco_limpio(vf, a_fin, b_ini)));
        if (fundir) {
            if (depurar)
                rushscan::tprint("    [fundido] " + std::filesystem::path(vf).stem().string() + " " + dos(a_ini) + "-" +
                                 dos(a_fin) + " + " + dos(b_ini) + "-" + dos(b_fin));
            // The anchor grows and stays the anchor, so a chain collapses into it: 10-14, 14.1-18
            // and 18.1-20 can end as one shot 10-20.
            a.poner("end", fin);
            if (sin_tope) {
                a.borrar("momento");
                a.borrar("pieza");
            }
            // The absorbed shot leaves its clip's segments, or its footage would be held twice.
            // Its row stays in items, and a clip that had no other segment keeps an empty list.
            if (Valor* segs = cb.buscar("segments"); segs && segs->es_lista()) {
                auto& l = segs->como_lista();
                const auto it = std::find_if(l.begin(), l.end(), [&](const Valor& s) { return s.mismo(b); });
                if (it != l.end()) l.erase(it);
            }
            ++n.fundidos;
            continue;
        }
        if (b_ini - a_fin >= trimming::VISIBLE_CUT_GAP) {
            ancla = fila;
            continue;
        }
        // Were VISIBLE_CUT_GAP 1.0 s, shots 10-14 and 14.2-20 would give nuevo 15.0 and corte
        // 13.2: the second starts later or the first ends earlier, never both.
        const double nuevo = redondear(a_fin + trimming::VISIBLE_CUT_GAP, 3);
        const double corte = redondear(b_ini - trimming::VISIBLE_CUT_GAP, 3);
        // The second shot gives up its start if what remains still lasts md; failing that, the
        // first gives up its tail on the same condition. If neither can, both keep their edges and
        // the pair is counted in no_pudo.
        if (b_fin - nuevo >= md) {
            b.poner("start", nuevo);
            separar(b, "start");
            ++n.separados;
        } else if (corte - a_ini >= md) {
            a.poner("end", corte);
            separar(a, "end");
            ++n.recortados;
        } else {
            ++n.no_pudo;
        }
        ancla = fila;
    }
    return n;
}

Valor _cortes_invisibles(FilasPorArchivo& por_archivo, double min_dur, double max_fusion, const VentanaOk& ventana_ok) {
    std::vector<std::size_t> orden(por_archivo.size());
    for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
    // The files with most rows first, so that the longest tasks start early.
    std::stable_sort(orden.begin(), orden.end(), [&](std::size_t x, std::size_t y) {
        return por_archivo[x].second.size() > por_archivo[y].second.size();
    });
    // Each task writes its own slot, so the counts need no lock; they are added up after the pool
    // has run.
    std::vector<Cortes> cuentas(orden.size());
    pool::Opciones op;
    op.trabajadores = config::trabajadores_video();
    pool::correr(
        orden.size(),
        [&](std::size_t i) { cuentas[i] = _un_archivo(por_archivo[orden[i]].second, min_dur, max_fusion, ventana_ok); },
        op);
    Cortes t;
    for (const auto& c : cuentas) {
        t.fundidos += c.fundidos;
        t.separados += c.separados;
        t.recortados += c.recortados;
        t.no_pudo += c.no_pudo;
    }
    if (t.fundidos || t.separados || t.recortados || t.no_pudo)
        rushscan::tprint("  [Plan] Corte invisible: " + std::to_string(t.fundidos) + " par(es) fundidos en uno, " +
                         std::to_string(t.separados) + " separados por el arranque, " + std::to_string(t.recortados) +
                         " por la cola, " + std::to_string(t.no_pudo) + " sin margen");
    return Valor::mapa(
        {{"fundidos", t.fundidos}, {"separados", t.separados}, {"recortados", t.recortados}, {"no_pudo", t.no_pudo}});
}

// Works on a copy of the rows in cut order and moves a later shot forward rather than duplicating
// it, so the number of rows stays the same.
std::pair<std::vector<Fila>, std::int64_t> _tapar_cortes_invisibles(const std::vector<Fila>& filas,
                                                                    const Valor& footage_analysis,
                                                                    double max_desvio_s) {
    const auto entrada = [&](const Fila& f) {
        const Valor e =
            footage_analysis.es_mapa() ? footage_analysis.obtener(f.first["video_file"].como_texto()) : Valor();
        return e.es_mapa() ? e : Valor::mapa();
    };
    const auto camara = [&](const Fila& f) {
        // Files without a camera_id fall together under cam_1, so they cannot cover one another.
        const Valor c = entrada(f).obtener("camera_id");
        return c.es_texto() ? c.como_texto() : std::string("cam_1");
    };
    const auto tiempo = [&](const Fila& f) {
        // Puts a shot on the shared event clock: a file that began recording at 3600 s and a shot
        // starting at 12.5 s give 3612.5. A missing recording start counts as 0.
        return entrada(f).obtener("recording_start_time").numero_o(0.0) + real(f.second, "start");
    };
    std::set<std::string> camaras;
    for (const auto& f : filas) camaras.insert(camara(f));
    if (camaras.size() < 2) return {filas, 0};
    std::vector<Fila> out = filas;
    std::int64_t tapados = 0;
    for (std::size_t i = 0; i + 1 < out.size();) {
        const Fila& a = out[i];
        const Fila& b = out[i + 1];
        if (!(a.first["video_file"] == b.first["video_file"]) ||
            real(b.second, "start") - real(a.second, "end") >= trimming::VISIBLE_CUT_GAP) {
            ++i;
            continue;
        }
        // The event time at which the first shot ends, which is where the covering shot has to
        // fit.
        const double corte = tiempo(a) + (real(a.second, "end") - real(a.second, "start"));
        const std::string cam = camara(a);
        std::optional<std::size_t> elegido;
        // Looks at up to twelve rows after the pair and takes the first that fits, not the closest
        // in time, which keeps the reordering short.
        for (std::size_t j = i + 2; j < std::min(out.size(), i + 14); ++j)
            if (camara(out[j]) != cam && std::fabs(tiempo(out[j]) - corte) <= max_desvio_s) {
                elegido = j;
                break;
            }
        if (!elegido) {
            ++i;
            continue;
        }
        // Copied before the erase destroys it. The chosen row lies after i + 1, so removing it
        // does not shift the insertion point.
        Fila f = out[*elegido];
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(*elegido));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i + 1), f);
        ++tapados;
        // Lands on the second shot of the pair, now at i + 2, so that it is tested against its own
        // follower next.
        i += 2;
    }
    return {out, tapados};
}

}  // namespace vion::cutlist
