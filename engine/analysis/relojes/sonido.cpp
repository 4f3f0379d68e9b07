// Cameras with no recording time placed by their sound: a camera whose clips start at their file's date has no clock
// the windows of shared audio could start from (its clips overlap nothing by their times), so its longest clips are
// searched whole in the clips of the cameras already placed, and the one found puts the camera where its sound is.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/relojes.h"
#include "analysis/relojes/interno.h"
#include "audio/soundbench.h"

namespace vion::relojes {

namespace {

constexpr const char* PUNTO = " \u00b7 ";

// Placed to the frame: the time camera, the user's hand, or a fine audio measure not left to review.
bool colocada(const Valor& r) {
    const Valor m = r.obtener("metodo");
    if (m == Valor("referencia") || m == Valor("manual")) return true;
    return m == Valor("audio") && r.obtener("precision") == Valor("fina") && !r.obtener("revisar").verdad() &&
           !r.obtener("secuencia").verdad();
}

// A clip of a placed camera: where it starts on the time camera's clock.
struct Referencia {
    std::string camara, path;
    double inicio = 0.0, dur = 0.0;
};

// A clip of the camera searched, its start by its file's date.
struct Buscado {
    std::string path;
    double base = 0.0, dur = 0.0;
};

// What one searched clip says of its camera: the seconds to add to its file date, and where it was found.
struct Dicho {
    double corr = 0.0;
    const Referencia* en = nullptr;
    Hallazgo h;
};

std::string nombre(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

}  // namespace

Buscar buscar_por_sonido() {
    auto cache = std::make_shared<soundbench::CacheCamaras>();
    return [cache](const std::string& clip, const std::string& en) -> std::optional<Hallazgo> {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(clip, ec) || !std::filesystem::is_regular_file(en, ec))
            return std::nullopt;
        const auto a = soundbench::pcm_de_camara(clip, soundbench::SR_GCC, cache.get());
        const auto b = soundbench::pcm_de_camara(en, soundbench::SR_GCC, cache.get());
        if (!a || !b) return std::nullopt;
        // The shorter searched in the longer: a long take's middle may lie far from a short clip it holds.
        const bool al_reves = a->size() > b->size();
        const auto c = soundbench::centro_gcc(al_reves ? b.get() : a.get(), soundbench::SR_GCC);
        if (!c) return std::nullopt;
        const std::span<const float> tramo(c->muestras), todo(al_reves ? *a : *b);
        const auto [lag, nitidez] = soundbench::ubicar(tramo, todo, soundbench::SR_GCC, soundbench::BANDA_GCC, 1.0);
        if (!(nitidez >= soundbench::MIN_NITIDEZ_VOTO)) return std::nullopt;
        Hallazgo h{lag - c->ini, nitidez, 0, 0};
        // The windows near the peak, on one line, place it to the sample; a peak alone places it to its lag.
        if (const auto l = soundbench::linea_de_ventanas(tramo, todo, soundbench::SR_GCC, {}, lag)) {
            h.pos_s = l->pos0 - c->ini * (1.0 + l->deriva);
            h.ventanas = static_cast<std::int64_t>(l->ventanas);
            h.de = static_cast<std::int64_t>(l->de);
        }
        if (al_reves) h.pos_s = -h.pos_s;
        return h;
    };
}

Valor por_sonido(const Valor& resultado, const Valor& fa, const Buscar& buscar) {
    const Valor camaras0 = resultado.es_mapa() ? resultado.obtener("camaras") : Valor();
    if (!camaras0.es_mapa() || camaras0.tamano() < 2 || !fa.es_mapa()) return resultado;
    const ClipsPorCamara con_hora = _clips_por_camara(fa);

    // The cameras to search: no clip with a recording time, and clips a correction can move.
    std::vector<std::string> sin_hora;
    for (const auto& [cam, lista] : con_hora)
        if (lista.empty() && camaras0.contiene(cam)) sin_hora.push_back(cam);
    if (sin_hora.empty()) return resultado;

    // What they are searched in: the longest clips of the cameras placed to the frame.
    std::vector<Referencia> refs;
    for (const auto& [cam, lista] : con_hora) {
        const Valor* r = camaras0.buscar(cam);
        if (lista.empty() || !r || !r->es_mapa() || !colocada(*r)) continue;
        const double corr = r->obtener("corr").numero_o(0.0);
        for (const Clip& c : lista)
            if (c.dur >= soundbench::MIN_CLIP_PROPIO_S) refs.push_back({cam, c.path, c.base + corr, c.dur});
    }
    if (refs.empty()) return resultado;
    std::stable_sort(refs.begin(), refs.end(), [](const Referencia& a, const Referencia& b) { return a.dur > b.dur; });
    if (refs.size() > static_cast<std::size_t>(MAX_REFERENCIAS_SIN_HORA)) refs.resize(MAX_REFERENCIAS_SIN_HORA);

    const Buscar busca = buscar ? buscar : buscar_por_sonido();
    Valor out = resultado.copia();
    Valor camaras = camaras0.copia();
    for (const std::string& cam : sin_hora) {
        const Valor r = camaras0.obtener(cam);
        if (!r.es_mapa() || r.obtener("metodo") == Valor("referencia")) continue;
        std::vector<Buscado> suyos;
        for (const auto& [ruta, e] : fa.entradas()) {
            const Valor crudo = e.es_mapa() ? e.obtener("recording_start_time_raw") : Valor();
            if (!e.es_mapa() || e.obtener("type") != Valor("video") || detail::camara_de(e) != cam ||
                !crudo.es_numero() || !std::isfinite(crudo.como_real()))
                continue;
            const double dur = e.obtener("metadata").obtener("duration_seconds").numero_o(0.0);
            if (dur < soundbench::MIN_CLIP_PROPIO_S) continue;
            suyos.push_back({ruta, crudo.como_real() - e.obtener("time_offset_applied").numero_o(0.0), dur});
        }
        std::stable_sort(suyos.begin(), suyos.end(), [](const Buscado& a, const Buscado& b) { return a.dur > b.dur; });
        if (suyos.size() > static_cast<std::size_t>(MAX_CLIPS_SIN_HORA)) suyos.resize(MAX_CLIPS_SIN_HORA);

        // Each clip's best find: a line first, then the sharper peak. One on a line decides; peaks alone need two
        // clips that agree, since a peak can be a like sound elsewhere.
        std::optional<Dicho> elegido;
        std::vector<Dicho> picos;
        for (const Buscado& b : suyos) {
            std::optional<Dicho> mejor;
            for (const Referencia& x : refs) {
                const auto h = busca(b.path, x.path);
                if (!h || !std::isfinite(h->pos_s)) continue;
                const Dicho d{x.inicio + h->pos_s - b.base, &x, *h};
                if (!mejor || (d.h.ventanas > 0) > (mejor->h.ventanas > 0) ||
                    ((d.h.ventanas > 0) == (mejor->h.ventanas > 0) && d.h.nitidez > mejor->h.nitidez))
                    mejor = d;
                if (d.h.ventanas > 0) break;
            }
            if (!mejor) continue;
            if (mejor->h.ventanas > 0) {
                elegido = mejor;
                break;
            }
            for (const Dicho& p : picos)
                if (std::abs(p.corr - mejor->corr) <= soundbench::TOL_VENTANAS_CLIP) {
                    elegido = Dicho{(p.corr + mejor->corr) / 2.0, mejor->en, Hallazgo{mejor->h.pos_s, mejor->h.nitidez,
                                                                                      2, static_cast<std::int64_t>(suyos.size())}};
                    break;
                }
            if (elegido) break;
            picos.push_back(*mejor);
        }
        if (!elegido) continue;

        const bool a_mano = r.obtener("metodo") == Valor("manual");
        const Valor medida = a_mano ? r.obtener("auto") : r;
        const std::string antes = medida.es_mapa() ? medida.obtener("detalle").texto_o("") : "";
        Valor x = Valor::mapa({{"metodo", "audio"},
                               {"corr", herramientas::redondear(elegido->corr, 4)},
                               {"confianza", 1.0},
                               {"revisar", false},
                               {"secuencia", false},
                               {"detalle", "por el sonido de " + nombre(elegido->en->path) + " (" + elegido->en->camara +
                                               ")" + (antes.empty() ? "" : PUNTO + antes)},
                               {"ventanas", elegido->h.de},
                               {"mediciones", elegido->h.ventanas},
                               {"precision", "fina"},
                               {"por_camara", elegido->en->camara},
                               {"por_clip", elegido->en->path}});
        if (a_mano) {
            Valor y = r.copia();
            y.poner("auto", x);
            x = y;
        }
        camaras.poner(cam, x);
    }
    out.poner("camaras", camaras);
    return out;
}

}  // namespace vion::relojes
