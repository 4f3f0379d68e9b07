// The curves stage: every video of the analysis gets its clip curve, and while the curves are measured the
// workbench fills with provisional pieces cut from each finished curve.
#include <algorithm>
#include <cmath>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/vivo_interno.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/eventos.h"
#include "analysis/trimming.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

std::string _cuenta_razones(const std::vector<std::pair<std::string, std::int64_t>>& cuentas) {
    Valor m = Valor::mapa();
    for (const auto& [k, n] : cuentas) m.poner(k, n);
    return herramientas::repr(m);
}

namespace {

// The first reason that makes a pass curve unusable, or "sirve".
std::string razon(const curvas::EnLaPasada& c, const std::string& vp, double paso) {
    // A curve measured with another step is rejected first, before its contents are looked at. The
    // first word of each reason serves as the key of the tally, so it must stay the same whatever
    // numbers follow.
    if (c.paso != paso) return "paso";
    if (!c.ok) return "ok=False";
    const int rot = shotsense::rotacion(vp);
    if (c.rot != rot) return "rotación " + std::to_string(c.rot) + "≠" + std::to_string(rot);
    const auto n = static_cast<std::int64_t>(c.idx.size());
    // A trusted curve may lack up to 3 frames: of 100, 97 are enough and 96 give "cuadros 96/100".
    // Without confiar all of them are needed.
    if (c.sig < n - (c.confiar ? 3 : 0)) return "cuadros " + std::to_string(c.sig) + "/" + std::to_string(n);
    return "sirve";
}

// The analysis is asked first, and a zero there counts as no time; the stored queue data is the
// second source. No value means the video sorts after the dated ones.
std::optional<double> hora(const Valor& fa, const Valor& cola, const std::string& v) {
    const Valor a = fa.obtener(v).obtener("recording_start_time");
    if (a.verdad() && a.es_numero()) return a.como_real();
    const Valor b = cola.obtener(v).obtener("recording_start_time");
    if (b.es_numero()) return b.como_real();
    return std::nullopt;
}

}  // namespace

std::vector<std::string> _etapa_curvas(const Ruta& output_dir, const Valor& footage_analysis, const Valor& scene_map,
                                       const Valor& meta_map) {
    const std::string dir = output_dir.string();
    // 1.
    Valor escenas = Valor::mapa();
    Valor metas = Valor::mapa();
    if (footage_analysis.es_mapa()) {
        for (const auto& [k, e] : footage_analysis.entradas()) {
            if (!e.es_mapa()) continue;
            if (e.obtener("type") != Valor("photo")) {
                const Valor sc = e.obtener("scenes");
                // A video without scenes still gets an entry, because the keys of this map are the
                // list of videos to measure. Photos add only their metadata.
                escenas.poner(k, sc.verdad() ? sc : Valor::lista());
            }
            if (e.contiene("metadata")) metas.poner(k, e.obtener("metadata"));
        }
    }
    if (scene_map.es_mapa())
        for (const auto& [k, l] : scene_map.entradas()) {
            Valor conv = Valor::lista();
            if (l.es_lista())
                for (const Valor& s : l.elementos())
                    conv.agregar(Valor::mapa({{"start_time", s.obtener("start_sec")}, {"end_time", s.obtener("end_sec")}}));
            // Replaces what the analysis gave for the same video: the maps passed in are applied
            // last and win, here and for the metadata.
            escenas.poner(k, conv);
        }
    if (meta_map.es_mapa())
        for (const auto& [k, m] : meta_map.entradas()) metas.poner(k, m);
    // 2. The rotation is part of a curve's key: installed before any stored curve is looked up.
    {
        std::vector<std::pair<std::string, int>> rots;
        for (const auto& [k, r] : rotaciones_del_armado(metas)) rots.emplace_back(k, static_cast<int>(r));
        shotsense::set_rotations(rots);
    }
    // 3-4.
    eventos::etapa("analizar", "curvas");
    Valor cola = Valor::mapa();
    // Optional: if the file is absent or cannot be parsed, only its recording times are lost.
    try {
        auto c = herramientas::leer_json(output_dir / COLA_META);
        if (c && c->es_mapa()) cola = *c;
    } catch (const std::exception&) {
    }
    std::vector<std::string> videos;
    for (const auto& v : escenas.claves())
        if (!_ilegible(metas.obtener(v))) videos.push_back(v);
    // Dated videos come first in order of time, then the undated ones; equal times and undated
    // videos are ordered by path, so the result does not depend on the map.
    std::stable_sort(videos.begin(), videos.end(), [&](const std::string& a, const std::string& b) {
        const auto ha = hora(footage_analysis, cola, a), hb = hora(footage_analysis, cola, b);
        if (ha.has_value() != hb.has_value()) return ha.has_value();
        const double xa = ha.value_or(0.0), xb = hb.value_or(0.0);
        if (xa != xb) return xa < xb;
        return plataforma::orden_ruta(a) < plataforma::orden_ruta(b);
    });
    tprint("PHASE 1.2: curva de cada clip, " + std::to_string(videos.size()) + " archivos");
    tprint(std::string(50, '-'));
    // 5-6.
    const bool con_mesa = _con_mesa(output_dir);
    // A null entry means that the video has no provisional pieces yet; the progress events and the
    // final sweep test for it.
    Valor prov = Valor::mapa();
    for (const auto& v : videos) prov.poner(v, Valor());
    double ultimo = 0.0;
    std::map<std::string, std::int64_t> idx;
    const double paso = curvas::paso_carpeta(dir);
    std::vector<std::string> faltan;
    for (const auto& v : videos)
        if (!curvas::cargar_curva(dir, v, paso)) faltan.push_back(v);
    const int n = config::trabajadores_video();
    // How many clips are shown as being measured at once: more than one only if there are several
    // workers and several curves missing.
    const std::size_t en_vuelo = (n >= 2 && faltan.size() >= 2) ? static_cast<std::size_t>(n) : 1;
    std::vector<std::pair<std::string, double>> inicio;
    std::vector<std::pair<double, double>> hechos;
    auto dur = [&](const std::string& v) {
        const Valor d = metas.obtener(v).obtener("duration_seconds");
        return d.verdad() ? d.numero_o(0.0) : 0.0;
    };
    // Seconds of work per second of video, over the clips finished so far: 60 s and 40 s of video
    // done in 6 and 4 s give 0.1. Until the first one ends 0.2 is assumed, and the floor avoids
    // dividing by zero when no duration is known.
    auto ritmo = [&] {
        if (hechos.empty()) return 0.2;
        double st = 0, sd = 0;
        for (const auto& [d, t] : hechos) {
            sd += d;
            st += t;
        }
        return st / std::max(1e-06, sd);
    };
    auto en_inicio = [&](const std::string& v) -> const double* {
        for (const auto& [k, t] : inicio)
            if (k == v) return &t;
        return nullptr;
    };
    // 7. Why the curves of the single read are or are not taken.
    std::vector<std::pair<std::string, std::shared_ptr<curvas::EnLaPasada>>> pasada;
    std::optional<Ruta> vista;
    {
        // Copied under the lock and used after it. The shared pointers in pasada also keep the
        // curves alive while ensure_curvas works with the bare pointers in op.ya.
        auto& ctx = _EN_LA_PASADA();
        std::lock_guard<std::mutex> g(ctx.mutex);
        for (const auto& [k, c] : ctx.curvas)
            if (c) pasada.emplace_back(k, c);
        vista = ctx.personas;
    }
    if (!pasada.empty()) {
        std::vector<std::pair<std::string, std::int64_t>> cuentas;
        for (const auto& [vp, c] : pasada) {
            const std::string r = razon(*c, vp, paso);
            const std::string palabra = r.substr(0, r.find(' '));
            auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& x) { return x.first == palabra; });
            if (it == cuentas.end()) cuentas.emplace_back(palabra, 1);
            else ++it->second;
            if (r != "sirve") tprint("  [Curvas] " + vivo::nombre(vp) + ": la de la pasada no sirve (" + r + ")");
        }
        tprint("  [Curvas] de la pasada: " + _cuenta_razones(cuentas));
    }

    auto clip = [&](const std::string& v, std::string_view estado, std::optional<double> pct = std::nullopt) {
        // A video without a number in the published table sends no event.
        auto it = idx.find(v);
        if (it != idx.end()) eventos::clip(it->second, estado, pct);
    };
    double duracion = 0.0;  // what the last publication took
    // Writes the provisional pieces, publishes the table and reports progress. Without a workbench
    // it only notes the time.
    auto publicar = [&] {
        ultimo = vivo::ahora();
        if (!con_mesa) return;
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        herramientas::escribir_json(output_dir / ARCHIVO_PROVISORIOS, prov, op);
        // An optional step: a table that cannot be built now costs this publication, never the curves.
        duracion = std::max(0.0, _publicar_mesa(output_dir) - ultimo);
        for (const auto& [v, t0] : inicio) {
            if (!prov.obtener(v).es_nulo() || dur(v) == 0) continue;
            // Progress is estimated from elapsed time: a clip of 60 s at a rate of 0.2 should take
            // 12 s, so after 6 s it shows 0.5. It stops at 0.95, since only the finished curve
            // proves the end.
            clip(v, "analizando", std::min(0.95, (ultimo - t0) / (dur(v) * ritmo())));
        }
    };
    // An index past the end or a clip already started is ignored, so callers need not check.
    auto empezar = [&](std::size_t k) {
        if (k < faltan.size() && !en_inicio(faltan[k])) {
            inicio.emplace_back(faltan[k], vivo::ahora());
            clip(faltan[k], "analizando", 0.0);
        }
    };
    const Valor skill = trimming::DEFAULT_SKILL();

    try {
        // 8.
        if (con_mesa) {
            publicar();
            // The file numbers of the table just published, for the clip events; none when it could not be.
            const Valor archivos = herramientas::leer_json_o(output_dir / ARCHIVO_MESA).obtener("archivos");
            std::int64_t i = 0;
            if (archivos.es_lista())
                for (const Valor& a : archivos.elementos()) {
                    const Valor ruta = a.obtener("ruta");
                    if (ruta.es_texto()) idx[ruta.como_texto()] = i;
                    // Counts entries without a path too, so that each number is the position in
                    // the table's list.
                    ++i;
                }
        }
        // 9-10.
        for (const auto& v : videos) clip(v, "cola");
        for (std::size_t k = 0; k < en_vuelo; ++k) empezar(k);
        // 11-12.
        curvas::OpcionesCurvas op;
        op.workers = n;
        op.paso = paso;
        // Only pass curves with this folder's step are offered; those rejected above for other
        // reasons are still handed over.
        for (const auto& [vp, c] : pasada)
            if (c->paso == paso) op.ya.emplace_back(vp, c.get());
        if (vista) op.vista = vista->string();
        op.al_medir = [&](const std::string& v, const curvas::Curva& curva) {
            try {
                prov.poner(v, detail::provisorios(curva, v, escenas.obtener(v, Valor::lista()), skill));
            } catch (const herramientas::SalidaPedida&) {
                // A requested exit must get through; the handlers for ordinary errors would
                // otherwise turn it into a message and carry on.
                throw;
            } catch (const std::exception& e) {
                // The curve itself stands; the video just keeps its null entry and shows no
                // pieces.
                tprint("  [Curvas] " + vivo::nombre(v) + ": sin fragmentos provisorios (" + vivo::fallo(e) + ")");
            }
            if (const double* t0 = en_inicio(v)) {
                // Read the start time before calling empezar, which may grow the vector that t0
                // points into.
                hechos.emplace_back(dur(v), vivo::ahora() - *t0);
                // A finished clip makes room for the next: with 2 in flight, the first to end
                // starts index 2, the third missing video. The duration must already be in hechos
                // for this count to be right.
                empezar(hechos.size() + en_vuelo - 1);
            }
            clip(v, "provisorio");
            // The pause between publications grows with what the last one cost, so that a slow
            // table does not take time from the curves.
            if (vivo::ahora() - ultimo >= duracion + espera_mesa(duracion)) publicar();
        };
        op.al_faltar = [&](int) {
            if (faltan.size() < videos.size()) publicar();
        };
        const int medidas = curvas::ensure_curvas(dir, videos, op);
        // 13.
        publicar();
        // Clips that ended without pieces go back to "cola" instead of staying shown as in
        // progress.
        for (const auto& v : faltan)
            if (prov.obtener(v).es_nulo()) clip(v, "cola");
        tprint("  → " + std::to_string(medidas) + " curvas medidas, " + std::to_string(videos.size() - faltan.size()) +
               " ya estaban");
        tprint("");
        // 14.
        if (vista && _PERSONAS().fondo) {
            for (const auto& v : faltan) {
                try {
                    // The rotation is part of the name of the people folder, so it must be the one
                    // installed at the start of the stage. A failure here affects this clip alone.
                    _PERSONAS().fondo->clip((*vista / curvas::carpeta_personas(v, shotsense::rotacion(v))).string());
                } catch (const herramientas::SalidaPedida&) {
                    throw;
                } catch (const std::exception& e) {
                    tprint("  [Personas] " + vivo::nombre(v) + ": sin personas en la curva (" + vivo::fallo(e) +
                           "); el armado las mide");
                }
            }
        }
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        // The stage may fail without stopping the analysis: the failure is reported and the
        // ordered list of videos is still returned.
        tprint("  [Curvas] no disponibles (" + vivo::fallo(e) + "); las mide el armado");
        tprint("");
        eventos::etapa_fallida("curvas", vivo::fallo(e));
    }
    return videos;
}

}  // namespace vion::rushscan
