// The voice of the day and the continuation chain of a camera's files.
#include <algorithm>
#include <cmath>

#include "speech/dicho.h"
#include "speech/speechpins.h"
#include "speech/voicekit.h"

namespace vion::speechpins {

using herramientas::Valor;

namespace {

const Valor& mapa_o_vacio(const Valor& v) {
    static const Valor vacio = Valor::mapa();
    return v.es_mapa() ? v : vacio;
}

bool con_texto(const Valor& t) { return t.es_texto() && !voicekit::quitar_blancos(t.como_texto()).empty(); }

std::optional<double> numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    return std::nullopt;
}

struct Video {
    std::string ruta;
    double t0 = 0.0;
    double dur = 0.0;
};

}  // namespace

std::vector<std::pair<Valor, double>> microfonos_de_voz(const std::filesystem::path& d) {
    std::vector<std::pair<Valor, double>> out;
    const Valor sb = dicho::_leer(d / "soundbench.json").first;
    if (!sb.es_mapa() || !dicho::leible(sb.obtener("version"))) return out;
    const Valor archivos = sb.obtener("archivos");
    if (!archivos.es_mapa()) return out;
    for (const auto& [ruta, ficha] : archivos.entradas()) {
        if (!ficha.es_mapa() || ficha.obtener("clase") != Valor("voz")) continue;
        if (ficha.obtener("duplicado_de").verdad()) continue;
        // The state is always the anchoring's, even when the epoch comes from the synchronisation.
        const Valor anclaje = mapa_o_vacio(ficha.obtener("anclaje"));
        if (anclaje.obtener("estado") != Valor("anclado")) continue;
        const Valor e_sinc = mapa_o_vacio(ficha.obtener("sincronia")).obtener("epoch");
        const auto epoch = numero(e_sinc.es_nulo() ? anclaje.obtener("epoch") : e_sinc);
        if (epoch) out.emplace_back(ficha, *epoch);
    }
    return out;
}

VozDelDia voz_del_dia(const std::filesystem::path& d, const Valor& fa) {
    VozDelDia voz;
    const Valor trs = dicho::_leer(d / "transcripts.json").first;
    if (trs.es_mapa()) {
        for (const auto& [ruta, entrada] : trs.entradas()) {
            if (!fa.es_mapa() || !fa.contiene(ruta)) continue;
            const Valor segs = mapa_o_vacio(entrada).obtener("segments");
            if (!segs.es_lista()) continue;
            std::vector<double> inicios;
            for (const Valor& s : segs.elementos())
                if (s.es_mapa() && con_texto(s.obtener("text"))) inicios.push_back(s.obtener("start").numero_o(0.0));
            if (!inicios.empty()) voz.cam[ruta] = std::move(inicios);
        }
    }
    for (const auto& [ficha, epoch] : microfonos_de_voz(d)) {
        const Valor segs = ficha.obtener("segmentos");
        if (segs.es_lista()) {
            for (const Valor& s : segs.elementos())
                if (s.es_lista() && s.tamano() >= 2 && con_texto(s[1])) voz.mic.push_back(epoch + s[0].numero_o(0.0));
        }
        const double dur = ficha.obtener("duracion_s").numero_o(0.0);
        if (dur > 0.0) voz.cubre.emplace_back(epoch, epoch + dur);
    }
    std::sort(voz.mic.begin(), voz.mic.end());
    return voz;
}

std::optional<bool> _voz(const VozDelDia& voz, const std::string& vf, double t0, double ini, double fin) {
    if (auto it = voz.cam.find(vf); it != voz.cam.end())
        for (double x : it->second)
            if (ini <= t0 + x && t0 + x <= fin) return true;
    for (double m : voz.mic)
        if (ini <= m && m <= fin) return true;
    for (const auto& [s, e] : voz.cubre)
        if (s <= ini && fin <= e) return false;
    return std::nullopt;
}

Valor vecinos(const std::string& video_file, const Valor& fa, const VozDelDia& voz,
              const std::set<std::string>& negados) {
    Valor piezas = Valor::lista();
    const Valor usuario = Valor::mapa({{"video_file", video_file}, {"por", "usuario"}});
    const Valor pedido = fa.es_mapa() ? fa.obtener(video_file) : Valor();
    const auto t_pedido = numero(mapa_o_vacio(pedido).obtener("recording_start_time"));
    const Valor camara = mapa_o_vacio(pedido).obtener("camera_id");
    // A file without a start time or without a camera has no neighbours to tell.
    if (!t_pedido || camara.es_nulo()) {
        piezas.agregar(usuario);
        return piezas;
    }
    std::vector<Video> lista;
    for (const auto& [ruta, e] : fa.entradas()) {
        const Valor& m = mapa_o_vacio(e);
        if (m.obtener("type") != Valor("video") && ruta != video_file) continue;
        if (m.obtener("camera_id") != camara) continue;
        const auto t0 = numero(m.obtener("recording_start_time"));
        if (!t0) continue;
        lista.push_back({ruta, *t0, mapa_o_vacio(m.obtener("metadata")).obtener("duration_seconds").numero_o(0.0)});
    }
    std::stable_sort(lista.begin(), lista.end(), [](const Video& a, const Video& b) { return a.t0 < b.t0; });
    const auto it = std::find_if(lista.begin(), lista.end(), [&](const Video& v) { return v.ruta == video_file; });
    if (it == lista.end()) {
        piezas.agregar(usuario);
        return piezas;
    }
    const std::size_t yo = static_cast<std::size_t>(it - lista.begin());

    // The seam between an earlier file a and a later file b, or nothing when it does not hold.
    auto costura = [&](const Video& a, const Video& b, const Video& nuevo, bool antes) -> std::optional<Valor> {
        if (negados.count(nuevo.ruta)) return std::nullopt;
        if (a.dur == 0.0 || b.dur == 0.0) return std::nullopt;
        const double hueco = b.t0 - (a.t0 + a.dur);
        if (!(hueco >= -TOL_ATRAS_S && hueco <= HUECO_MAX_S)) return std::nullopt;
        const double fin_a = a.t0 + a.dur;
        const auto voz_a = _voz(voz, a.ruta, a.t0, fin_a - VENTANA_VOZ_S, fin_a);
        const auto voz_b = _voz(voz, b.ruta, b.t0, b.t0, b.t0 + VENTANA_VOZ_S);
        std::string regla;
        if (voz_a == true && voz_b == true) {
            regla = "voz";
        } else if (hueco <= HUECO_PEGADO_S && voz_a != false && voz_b != false) {
            regla = "pegado";
        } else {
            return std::nullopt;
        }
        Valor p = Valor::mapa({{"video_file", nuevo.ruta},
                               {"por", "continua"},
                               {"regla", regla},
                               {"hueco_s", herramientas::redondear(hueco, 2)}});
        if (antes) p.poner("antes", true);
        return p;
    };

    std::vector<Valor> previas;
    for (std::size_t i = yo; i > 0; --i) {
        auto p = costura(lista[i - 1], lista[i], lista[i - 1], true);
        if (!p) break;
        previas.push_back(*p);
    }
    for (auto r = previas.rbegin(); r != previas.rend(); ++r) piezas.agregar(*r);
    piezas.agregar(usuario);
    for (std::size_t i = yo + 1; i < lista.size(); ++i) {
        auto p = costura(lista[i - 1], lista[i], lista[i], false);
        if (!p) break;
        piezas.agregar(*p);
    }
    return piezas;
}

}  // namespace vion::speechpins
