// The voice of the day, the continuation chain of a camera's files, and the order and gaps of a record's pieces
// after an edit.
#include <algorithm>
#include <cmath>

#include "core/plataforma.h"
#include "speech/dicho.h"
#include "speech/speechpins/interno.h"
#include "speech/voicekit.h"

namespace vion::speechpins {

using herramientas::Valor;

namespace {

// The result refers to the argument itself or to one shared empty map. Given a temporary, it is
// valid until the end of the full expression, so callers chain `obtener` at once, copy the result
// into a Valor, or pass something that lives longer.
const Valor& mapa_o_vacio(const Valor& v) {
    static const Valor vacio = Valor::mapa();
    return v.es_mapa() ? v : vacio;
}

// A segment whose text is blank counts as silence.
bool con_texto(const Valor& t) { return t.es_texto() && !voicekit::quitar_blancos(t.como_texto()).empty(); }

// Null, text and other types give none, while 0 stays a real value.
std::optional<double> numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    return std::nullopt;
}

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
        // The anchoring's epoch stands in when the synchronisation has none or a null one. A
        // synchronisation epoch that is present but not a number gives no fallback: the microphone
        // is left out.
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
            // Transcripts of files that the analysis does not hold are ignored.
            if (!fa.es_mapa() || !fa.contiene(ruta)) continue;
            const Valor segs = mapa_o_vacio(entrada).obtener("segments");
            if (!segs.es_lista()) continue;
            std::vector<double> inicios;
            // Camera starts stay relative to their file, and `_voz` adds the recording start
            // later; microphone starts below are stored on the absolute clock.
            for (const Valor& s : segs.elementos())
                if (s.es_mapa() && con_texto(s.obtener("text"))) inicios.push_back(s.obtener("start").numero_o(0.0));
            if (!inicios.empty()) voz.cam[ruta] = std::move(inicios);
        }
    }
    for (const auto& [ficha, epoch] : microfonos_de_voz(d)) {
        const Valor segs = ficha.obtener("segmentos");
        if (segs.es_lista()) {
            // A microphone segment is a list with its start at 0 and its text at 1. With an epoch
            // of 1000, the segment [2.5, "hola"] is stored as 1002.5.
            for (const Valor& s : segs.elementos())
                if (s.es_lista() && s.tamano() >= 2 && con_texto(s[1])) voz.mic.push_back(epoch + s[0].numero_o(0.0));
        }
        const double dur = ficha.obtener("duracion_s").numero_o(0.0);
        // The covered span is kept even when the microphone heard no words, because that is what
        // lets `_voz` answer false instead of unknown.
        if (dur > 0.0) voz.cubre.emplace_back(epoch, epoch + dur);
    }
    std::sort(voz.mic.begin(), voz.mic.end());
    return voz;
}

// Three answers: true when a segment starts inside the window, bounds included; false when none
// does but one microphone covers the whole window; none when nobody can tell. For the window 100
// to 110 without starts, a microphone covering 90 to 130 gives false and one covering 105 to 130
// gives none. Spans of two microphones are not added together.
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

namespace {

// start(v): the stored recording start, none when missing or null (0 is a start here).
std::optional<double> inicio_de(const Valor& fa, const std::string& v) {
    return numero(mapa_o_vacio(mapa_o_vacio(fa).obtener(v)).obtener("recording_start_time"));
}
// dur(v): the metadata's duration, 0 when missing, null or 0.
double duracion_de(const Valor& fa, const std::string& v) {
    return mapa_o_vacio(mapa_o_vacio(mapa_o_vacio(fa).obtener(v)).obtener("metadata"))
        .obtener("duration_seconds")
        .numero_o(0.0);
}

}  // namespace

std::optional<Valor> une(const std::string& a, const std::string& b, const std::string& nuevo, const Valor& fa,
                         const VozDelDia& voz, const std::set<std::string>& negados) {
    if (negados.count(nuevo)) return std::nullopt;
    const double dur_a = duracion_de(fa, a), dur_b = duracion_de(fa, b);
    // Without both durations neither the gap nor the voice windows can be measured, so the files
    // are not joined.
    if (dur_a == 0.0 || dur_b == 0.0) return std::nullopt;
    const double t_a = inicio_de(fa, a).value_or(0.0), t_b = inicio_de(fa, b).value_or(0.0);
    // A negative gap means that `b` starts before `a` ends, which is accepted up to TOL_ATRAS_S.
    const double hueco = t_b - (t_a + dur_a);
    if (hueco < -TOL_ATRAS_S || hueco > HUECO_MAX_S) return std::nullopt;
    const double fin_a = t_a + dur_a;
    // The voice is looked for at the end of `a` and at the beginning of `b`, with each window cut
    // to its file when the file is shorter.
    const auto voz_a = _voz(voz, a, t_a, std::max(t_a, fin_a - VENTANA_VOZ_S), fin_a);
    const auto voz_b = _voz(voz, b, t_b, t_b, std::min(t_b + dur_b, t_b + VENTANA_VOZ_S));
    std::string regla;
    // An unknown answer equals neither true nor false. Speech on both sides therefore joins any
    // gap the limits above let through, while a short gap also joins when the voice is unknown,
    // but not when either side is known to be silent.
    if (voz_a == true && voz_b == true)
        regla = "voz";
    else if (hueco <= HUECO_PEGADO_S && voz_a != false && voz_b != false)
        regla = "pegado";
    else
        return std::nullopt;
    // Rounding affects the stored number alone; the limits were tested on the exact gap. If `a`
    // starts at 100 and lasts 60, and `b` starts at 161.234, the stored gap is 1.23.
    return Valor::mapa({{"regla", regla}, {"hueco_s", herramientas::redondear(hueco, 2)}});
}

Valor vecinos(const std::string& video_file, const Valor& fa, const VozDelDia& voz,
              const std::set<std::string>& negados) {
    Valor piezas = Valor::lista();
    const Valor usuario = Valor::mapa({{"video_file", video_file}, {"por", "usuario"}});
    // A file without a recording start has no place on the camera's clock, so it forms a chain of
    // one.
    if (!inicio_de(fa, video_file)) {
        piezas.agregar(usuario);
        return piezas;
    }
    // Missing and null camera ids are one camera: a camera-less file chains with the other camera-less files.
    const auto camara = [](const Valor& e) {
        const Valor c = e.obtener("camera_id");
        return c.es_nulo() ? Valor() : c;
    };
    const Valor mia = camara(mapa_o_vacio(fa.obtener(video_file)));
    std::vector<std::pair<double, std::string>> orden;
    for (const auto& [ruta, e] : fa.entradas()) {
        const Valor& m = mapa_o_vacio(e);
        if (m.obtener("type") != Valor("video") || camara(m) != mia) continue;
        if (const auto t0 = numero(m.obtener("recording_start_time"))) orden.emplace_back(*t0, ruta);
    }
    std::sort(orden.begin(), orden.end());
    const auto it = std::find_if(orden.begin(), orden.end(), [&](const auto& x) { return x.second == video_file; });
    // Reached when the file has a start but its entry is not of type video.
    if (it == orden.end()) throw std::invalid_argument(video_file + " no es un video del análisis");
    const std::size_t yo = static_cast<std::size_t>(it - orden.begin());

    auto pieza = [](const std::string& ruta, const Valor& u, bool antes) {
        Valor p = Valor::mapa({{"video_file", ruta}, {"por", "continua"}, {"regla", u["regla"]}, {"hueco_s", u["hueco_s"]}});
        if (antes) p.poner("antes", true);
        return p;
    };
    std::vector<Valor> previas;
    // Each step tests two adjacent files, and the first failure ends the walk, so a chain has no
    // holes. With A, B, C, D in order and C chosen, `previas` collects B, then A, and is added in
    // reverse to give A, B, C, D.
    for (std::size_t j = yo; j > 0; --j) {
        // `une` takes the earlier file first in both walks; what changes is the file being gained,
        // here the earlier one, whose No would block the join.
        const auto u = une(orden[j - 1].second, orden[j].second, orden[j - 1].second, fa, voz, negados);
        if (!u) break;
        previas.push_back(pieza(orden[j - 1].second, *u, true));
    }
    for (auto r = previas.rbegin(); r != previas.rend(); ++r) piezas.agregar(*r);
    piezas.agregar(usuario);
    for (std::size_t j = yo; j + 1 < orden.size(); ++j) {
        const auto u = une(orden[j].second, orden[j + 1].second, orden[j + 1].second, fa, voz, negados);
        if (!u) break;
        piezas.agregar(pieza(orden[j + 1].second, *u, false));
    }
    return piezas;
}

Valor _orden(const Valor& fa, const Valor& piezas) {
    std::vector<std::pair<std::pair<double, std::string>, Valor>> xs;
    for (const Valor& p : piezas.elementos()) {
        const std::string& vf = p["video_file"].como_texto();
        const Valor t = mapa_o_vacio(mapa_o_vacio(fa).obtener(vf)).obtener("recording_start_time");
        // A missing, null or zero start sorts as 0, and equal starts are settled by the path key.
        xs.push_back({{t.verdad() ? t.como_real() : 0.0, plataforma::orden_ruta(vf)}, p});
    }
    // Just the keys are compared, and the stable sort leaves pieces with equal keys in their given
    // order.
    std::stable_sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Valor out = Valor::lista();
    for (auto& [k, p] : xs) out.agregar(p);
    return out;
}

namespace {

bool antes_de_elegida(const Valor& p) { return p.obtener("antes").verdad(); }

// The piece that `i` points to: the next one when it lies before the chosen piece, else the previous one.
std::optional<std::size_t> vecina(const herramientas::Lista& ps, std::size_t i, bool antes) {
    // The last piece has no next one and the first has no previous one; such a piece points to
    // nothing.
    if (antes) return i + 1 < ps.size() ? std::optional<std::size_t>(i + 1) : std::nullopt;
    return i > 0 ? std::optional<std::size_t>(i - 1) : std::nullopt;
}

}  // namespace

Vecindad _vecinos_de(const Valor& piezas) {
    Vecindad out;
    const auto& ps = piezas.elementos();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const bool antes = antes_de_elegida(ps[i]);
        const auto j = vecina(ps, i, antes);
        // For A marked `antes`, then B and C, the map holds A to (B, true), B to (A, false) and C
        // to (B, false).
        out[ps[i]["video_file"].como_texto()] = {j ? ps[*j]["video_file"] : Valor(), antes};
    }
    return out;
}

Valor _rehuecos(const Valor& fa, const Valor& piezas, const Vecindad& antes_de) {
    const auto& ps = piezas.elementos();
    std::optional<std::size_t> elegida;
    // After a merge several pieces may carry `usuario`; the first in order is the one that decides
    // the sides. With none, no piece keeps `antes`.
    for (std::size_t i = 0; i < ps.size() && !elegida; ++i)
        if (ps[i].obtener("por") == Valor("usuario")) elegida = i;
    Valor copias = Valor::lista();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        // The pieces are copied so that the changes below stay out of the records that the caller
        // still holds.
        Valor c = ps[i].copia();
        c.borrar("antes");
        if (elegida && i < *elegida) c.poner("antes", true);
        copias.agregar(c);
    }
    auto& cs = copias.elementos();
    for (std::size_t i = 0; i < cs.size(); ++i) {
        Valor& c = cs[i];
        const bool antes = antes_de_elegida(c);
        const auto j = vecina(cs, i, antes);
        if (c.obtener("por") != Valor("continua") || !j) continue;
        const std::string& yo = c["video_file"].como_texto();
        const std::string& otra = cs[*j]["video_file"].como_texto();
        // Same neighbour on the same side: the stored gap and rule came from the join test and are
        // kept.
        if (const auto a = antes_de.find(yo); a != antes_de.end() && a->second.first == Valor(otra) &&
                                                a->second.second == antes)
            continue;
        const std::string& primero = antes ? yo : otra;
        const std::string& luego = antes ? otra : yo;
        const auto t1 = inicio_de(fa, primero), t2 = inicio_de(fa, luego);
        // Without both starts nothing can be measured, so the stored values stay.
        if (!t1 || !t2) continue;
        const double hueco = herramientas::redondear(*t2 - (*t1 + duracion_de(fa, primero)), 2);
        const Valor guardado = c.obtener("hueco_s");
        // An unchanged gap keeps its rule too, since a short gap may have been joined by `voz`.
        if (guardado.es_numero() && guardado.como_real() == hueco) continue;
        c.poner("hueco_s", hueco);
        // The rule follows from the gap alone, with no voice test and no upper limit. If A runs
        // from 0 to 60 and C starts at 121, removing the B between them gives C a gap of 61.
        c.poner("regla", hueco <= HUECO_PEGADO_S ? "pegado" : "voz");
    }
    return copias;
}

}  // namespace vion::speechpins
