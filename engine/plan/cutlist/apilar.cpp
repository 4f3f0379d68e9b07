// One speech occupies the cut once: the angles of the same moment are grouped by event time, the main angle stays
// on the base track, every angle whose audio confirms the moment is stacked above it at its true offset, and the
// block's camera audio comes from the angle that sounds best.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/rushscan.h"
#include "plan/cutlist.h"
#include "plan/rechazos.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

double num0(const Valor& m, std::string_view k) { return m.obtener(k).numero_o(0.0); }

bool en(const std::vector<Valor>& xs, const Valor& x) {
    return std::any_of(xs.begin(), xs.end(), [&](const Valor& y) { return y.mismo(x); });
}

std::string fijo(double x, int decimales) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    return buf;
}

std::string raiz(const Valor& e) {
    return std::filesystem::path(std::as_const(e)["video_file"].como_texto()).stem().string();
}

void log(const std::string& linea) { rushscan::tprint("  [Apilado] " + linea); }

// Whether two angles' clocks agree to the frame: one camera's clock, or two whose corrections are no coarser than a
// frame (an entry that says nothing of its measure's reach, as before that was recorded, counts as such).
bool relojes_al_cuadro(const Valor& fa, const Valor& a, const Valor& b) {
    const auto entrada = [&](const Valor& x) {
        return fa.es_mapa() ? fa.obtener(std::as_const(x)["video_file"].como_texto()) : Valor();
    };
    const Valor ea = entrada(a), eb = entrada(b);
    if (ea.obtener("camera_id") == eb.obtener("camera_id")) return true;
    const auto al_cuadro = [](const Valor& e) {
        const Valor p = e.obtener("sync_precision");
        return !p.es_texto() || p == Valor("fina");
    };
    return al_cuadro(ea) && al_cuadro(eb);
}

}  // namespace

double _desfase_corregido(double por_reloj, double fino) { return por_reloj - fino; }

// Least clock overlap of two angles for one to be measured against the other: the grouping's own.
constexpr double SOLAPE_MIN_S = 5.0;

// The separation of two clips' pieces (their absolute starts) as the first recording that places both clips puts
// them, when it lies within the fine sync's reach of the clock separation `por_reloj`; with that recording and the
// clip of the two it places by the clocks alone, if any.
struct Atadura {
    double separacion = 0.0;
    std::string grabadora;
    std::optional<std::string> por_reloj;
};
std::optional<Atadura> separacion_por_microfono(const std::vector<soundbench::Usable>& microfonos, const Valor& a,
                                                const Valor& b, double por_reloj) {
    const std::string va = a["video_file"].como_texto(), vb = b["video_file"].como_texto();
    for (const soundbench::Usable& u : microfonos) {
        const auto pa = u.propios.find(va), pb = u.propios.find(vb);
        if (pa == u.propios.end() || pb == u.propios.end()) continue;
        // The separation their sound gives: a hand nudge laid over a clip's position is the caller's to add.
        const auto corrido = [&](const std::string& v) {
            const auto it = u.corridos.find(v);
            return it == u.corridos.end() ? 0.0 : it->second;
        };
        const double d = (pb->second + b["start"].como_real()) - (pa->second + a["start"].como_real()) -
                         (corrido(vb) - corrido(va));
        if (std::abs(d - por_reloj) > sync::RADIO_S) continue;
        Atadura out{d, u.ruta, std::nullopt};
        if (u.por_reloj.count(va))
            out.por_reloj = va;
        else if (u.por_reloj.count(vb))
            out.por_reloj = vb;
        return out;
    }
    return std::nullopt;
}

namespace {

// Says on a stacked angle which recording tied it and which clip of the tie only the clocks place.
void poner_atadura(Valor& e, const Atadura& a) {
    e.poner("sync_grabadora", a.grabadora);
    if (a.por_reloj) e.poner("sync_reloj", *a.por_reloj);
}

// A speech's block as the stacking left it: its main angle, its length, the upper tracks it uses and where each of
// its angles starts in it.
struct Bloque {
    Valor principal;
    double span = 0.0;
    std::int64_t pistas = 0;
    std::vector<std::pair<Valor, double>> miembros;
};

// A clip's camera placed by the event's sound: it hears what the other cameras heard.
bool oido_por_audio(const Valor& fa, const Valor& e) {
    const Valor f = fa.es_mapa() ? fa.obtener(std::as_const(e)["video_file"].como_texto()) : Valor();
    return f.es_mapa() && f.obtener("sync_method") == Valor("audio_evento");
}

// A clip's place on the event clock is known: its camera was placed by the event's sound or by hand, is the time
// camera on a recording time, or kept its own clock where that agrees with the time camera's and nothing could be
// measured (a camera without sound), to the second. A camera whose clock disagrees with the others is laid in
// sequence (`sequence_fallback`), and one with only its file date may be minutes off: neither is placed.
bool en_el_dia(const Valor& fa, const Valor& e) {
    const Valor f = fa.es_mapa() ? fa.obtener(std::as_const(e)["video_file"].como_texto()) : Valor();
    if (!f.es_mapa()) return false;
    const Valor metodo = f.obtener("sync_method");
    if (metodo == Valor("audio_evento") || metodo == Valor("manual")) return true;
    const bool con_hora = !(f.obtener("time_source", "mtime") == Valor("mtime"));
    return con_hora && (metodo == Valor("referencia") || metodo == Valor("propio"));
}

// The recordings whose sync line closed with one of two clips: placed by sound under it, they tie its place to the
// other's, where the other has no sound to measure.
std::vector<soundbench::Usable> oidos_en(const std::vector<soundbench::Usable>& microfonos, const Valor& a,
                                         const Valor& b) {
    // By the clip's key, path and all: two cameras' C0001 are two clips, and the line of one ties nothing to the other.
    const auto nombra = [](const soundbench::Usable& u, const Valor& x) {
        return soundbench::clave_nombra(*u.camaras, std::as_const(x)["video_file"].como_texto());
    };
    std::vector<soundbench::Usable> out;
    for (const soundbench::Usable& u : microfonos)
        if (u.camaras && (nombra(u, a) || nombra(u, b))) out.push_back(u);
    return out;
}

// The seconds by which the user's hand correction moved a clip's camera off its measured clock; 0 without one.
double a_mano(const Valor& fa, const Valor& e) {
    const Valor f = fa.es_mapa() ? fa.obtener(std::as_const(e)["video_file"].como_texto()) : Valor();
    return f.es_mapa() ? f.obtener("sync_corrimiento_s").numero_o(0.0) : 0.0;
}

// How far the hand corrections move angle `e` against `base`: a shift within the sound's reach is the user's nudge,
// which measuring the sound around the corrected clocks would undo, so the sound is measured on the clocks as they
// were measured and the shift laid over where it places the angle. A larger one brings a camera into place by
// hand, and the sound then measures around it.
double corrido_a_mano(const Valor& fa, const Valor& e, const Valor& base) {
    const double x = a_mano(fa, e) - a_mano(fa, base);
    return std::abs(x) <= sync::RADIO_S ? x : 0.0;
}

std::string con_signo(double x, int decimales) { return (x >= 0 ? "+" : "") + fijo(x, decimales); }

}  // namespace

namespace {

// Clock slack for "inside": what a camera's clock placed to the second may be off by.
constexpr double HOLGURA_S = 1.0;

bool dentro_de(const Valor& x, const Valor& m) {
    const double ia = num0(x, "absolute_start"), ma = num0(m, "absolute_start");
    return ia >= ma - HOLGURA_S && ia + num0(x, "duration") <= ma + num0(m, "duration") + HOLGURA_S;
}

bool otra_camara(const Valor& x, const Valor& m) {
    return !(x.obtener("video_file") == m.obtener("video_file")) &&
           (x.obtener("camera_id").es_nulo() || !(x.obtener("camera_id") == m.obtener("camera_id")));
}

// The speech pieces that lie inside an angle of another group, of another camera: the same moment, which the
// grouping left apart only because their file already has a piece in that group (a file cut in several pieces,
// each inheriting the speech along its recording) or because they are too short to group. Of two pieces that hold
// each other, the one of the later group.
std::vector<Valor> piezas_dentro(const Valor& hablas) {
    const auto grupos = agrupar_discursos(hablas);
    std::vector<Valor> dentro;
    for (std::size_t h = 0; h < grupos.size(); ++h)
        for (const Valor& x : grupos[h]) {
            if (!x.obtener("absolute_start").es_numero()) continue;
            bool si = false;
            for (std::size_t g = 0; g < grupos.size() && !si; ++g) {
                if (g == h) continue;
                for (const Valor& m : grupos[g])
                    if (m.obtener("absolute_start").es_numero() && otra_camara(x, m) && dentro_de(x, m) &&
                        (!dentro_de(m, x) || g < h)) {
                        si = true;
                        break;
                    }
            }
            if (si) dentro.push_back(x);
        }
    return dentro;
}

// The upper track a stacked piece takes in its block: one of its own camera whose pieces all end before it starts,
// so that a file cut in pieces plays on one track; a new one otherwise.
std::int64_t pista_para(Bloque& b, const Valor& e, double pos) {
    for (const auto& [m, p] : b.miembros) {
        const std::int64_t t = m.obtener("track").entero_o(0);
        if (t <= 0 || otra_camara(e, m)) continue;
        const bool libre = std::all_of(b.miembros.begin(), b.miembros.end(), [&](const auto& y) {
            return y.first.obtener("track").entero_o(0) != t || y.second + num0(y.first, "duration") <= pos + 0.001;
        });
        if (libre) return t;
    }
    return ++b.pistas;
}

// A clip's camera: the timeline entry's, else the analysis'.
std::optional<std::string> camara_de(const Valor& fa, const Valor& x) {
    if (const Valor c = x.obtener("camera_id"); c.es_texto()) return c.como_texto();
    const Valor f = fa.es_mapa() ? fa.obtener(x.obtener("video_file").texto_o("")) : Valor();
    const Valor c = f.es_mapa() ? f.obtener("camera_id") : Valor();
    return c.es_texto() ? std::optional<std::string>(c.como_texto()) : std::nullopt;
}

// An angle already placed, at `pos` on the same axis as the main angle's `pos_principal`.
struct Colocado {
    Valor x;
    double pos;
};

// How far the sound put the camera of `e` from where its clock says, measured on another clip of that camera that
// its sound (or a recording) placed against the main angle: the camera's clock as the sound corrected it, which
// places a clip of it the user kept by hand where nothing of its own could be measured. The main angle's camera
// shares its clock: nothing to correct.
std::optional<double> reloj_de_camara(const Valor& fa, const Valor& principal, double pos_principal,
                                      const std::vector<Colocado>& colocados, const Valor& e) {
    const auto cam = camara_de(fa, e);
    if (!cam) return std::nullopt;
    if (camara_de(fa, principal) == cam) return 0.0;
    for (const Colocado& c : colocados) {
        if (c.x.obtener("video_file") == e.obtener("video_file") || camara_de(fa, c.x) != cam) continue;
        const Valor metodo = c.x.obtener("sync_metodo");
        if (!metodo.es_texto() || metodo == Valor("reloj") || !c.x.obtener("absolute_start").es_numero()) continue;
        return c.pos - (pos_principal + num0(c.x, "absolute_start") - num0(principal, "absolute_start"));
    }
    return std::nullopt;
}

}  // namespace

// A shot of another camera that lies inside a speech's moment and hears it is one more angle of the speech: played
// after the block it would repeat the words. A plain shot, or a piece of speech (`dentro`) the grouping left apart.
// Stacked where its sound places it inside the block; otherwise out of the cut with the speech's other angles (a
// plain shot stays whose camera is not known to have heard the event, nor both clips' places in the day). Where the
// two share no sound to measure (a camera without sound), a recording placed by sound under one of them and by the
// clocks under the other places it. Returns how many were stacked.
std::int64_t _angulos_dentro(const Valor& timeline, const Valor& footage_analysis, const sync::Modulo& alineador,
                             std::vector<Bloque>& bloques, std::vector<Valor>& fuera,
                             const std::vector<Valor>& dentro = {},
                             const std::vector<soundbench::Usable>& microfonos = {}) {
    std::int64_t apilados = 0;
    for (const auto& x : timeline.elementos()) {
        const bool pieza = en(dentro, x);
        if ((x.obtener("is_speech").verdad() && !pieza) || x.obtener("is_photo").verdad() || x.contiene("track") ||
            x.contiene("stack_ref") || !x.obtener("absolute_start").es_numero())
            continue;
        Valor e = x;
        const std::string vf = std::as_const(e)["video_file"].como_texto();
        const double ia = std::as_const(e)["absolute_start"].como_real(), dur = std::as_const(e)["duration"].como_real();
        Bloque* b = nullptr;
        const Valor* s = nullptr;
        double pos_s = 0.0;
        for (auto& bl : bloques) {
            for (const auto& [m, pos] : bl.miembros) {
                if (en(fuera, m) || !otra_camara(e, m)) continue;
                if (dentro_de(e, m)) {
                    b = &bl;
                    s = &m;
                    pos_s = pos;
                    break;
                }
            }
            if (b) break;
        }
        if (!b) continue;
        // Measured over as much of the two files' common sound as the fine sync takes, around the shot: a shot of
        // a few seconds is too short a stretch to be sure of.
        const Valor& m = *s;
        const double ma = std::as_const(m)["absolute_start"].como_real(), md = std::as_const(m)["duration"].como_real();
        // Measured where the cameras' measured clocks put the shot; the user's shift goes over what the sound says.
        const double mano = corrido_a_mano(footage_analysis, e, m);
        const double origen = ia - mano - std::as_const(e)["start"].como_real();  // the shot's file on the event clock
        const Valor fe = footage_analysis.es_mapa() ? footage_analysis.obtener(vf) : Valor();
        const Valor meta = fe.es_mapa() ? fe.obtener("metadata") : Valor();
        const double largo_archivo =
            meta.es_mapa() ? meta.obtener("duration_seconds").numero_o(std::as_const(e)["end"].como_real())
                           : std::as_const(e)["end"].como_real();
        const double lo = std::max(ma, origen), hi = std::min(ma + md, origen + largo_archivo);
        const double largo = std::min(30.0, hi - lo);
        sync::Fina r;
        r.confianza = 0.0;
        if (largo > 0.0) {
            const double desde = std::clamp(ia - mano + dur / 2.0 - largo / 2.0, lo, hi - largo);
            r = alineador.sincronia_fina(std::as_const(m)["video_file"].como_texto(),
                                         std::as_const(m)["start"].como_real() + (desde - ma), vf, desde - origen,
                                         largo, sync::RADIO_S);
        }
        const bool ok = r.confianza >= 0.5;
        // Not heard together: the recording that places one by its sound and the other by the clocks ties them.
        const std::optional<Atadura> atadura =
            ok ? std::nullopt : separacion_por_microfono(oidos_en(microfonos, m, e), m, e, ia - mano - ma);
        const bool atado = atadura.has_value();
        // A shot the user kept by hand stays in the cut: where no sound places it, its camera's clock does, as
        // the sound of another clip of that camera in the block corrected it, or as measured when both clips'
        // places are known to the frame.
        const bool a_mano = e.obtener("rescatado_usuario").verdad();
        std::optional<double> corr_camara;
        if (!ok && !atado && a_mano) {
            std::vector<Colocado> colocados;
            for (std::size_t k = 1; k < b->miembros.size(); ++k)
                colocados.push_back({b->miembros[k].first, b->miembros[k].second});
            corr_camara =
                reloj_de_camara(footage_analysis, b->principal, b->miembros.front().second, colocados, e);
            if (!corr_camara && relojes_al_cuadro(footage_analysis, e, m) &&
                (oido_por_audio(footage_analysis, e) ||
                 (en_el_dia(footage_analysis, e) && en_el_dia(footage_analysis, m))))
                corr_camara = (pos_s - ma) - (b->miembros.front().second - num0(b->principal, "absolute_start"));
        }
        const bool por_reloj = corr_camara.has_value();
        const double separacion = atado ? atadura->separacion : 0.0;
        const double pos = por_reloj ? b->miembros.front().second + ia - num0(b->principal, "absolute_start") +
                                           *corr_camara
                                     : pos_s + (ok       ? _desfase_corregido(ia - mano - ma, r.offset) + mano
                                                : atado ? separacion + mano
                                                        : ia - ma);
        // Inside by the clocks' second of slack, it may run past the block's end by as much: that tail is cut.
        const double pasa = pos + dur - b->span;
        if ((ok || atado || por_reloj) && pos >= -0.001 && pasa <= HOLGURA_S + 0.001) {
            if (pasa > 0.001) {
                e.poner("end", redondear(std::as_const(e)["end"].como_real() - pasa, 3));
                e.poner("duration", redondear(dur - pasa, 3));
            }
            e.poner("is_speech", true);
            e.poner("track", pista_para(*b, e, std::max(0.0, pos)));
            e.poner("stack_ref", std::as_const(b->principal)["video_file"]);
            e.poner("timeline_start_delta_s", redondear(std::max(0.0, pos), 3));
            e.poner("sync_metodo", atado ? std::string("microfono") : por_reloj ? std::string("reloj") : r.metodo);
            e.poner("sync_confianza", atado ? 1.0 : r.confianza);
            e.poner("sync_ajuste_s", atado       ? redondear(ia - mano - ma - separacion, 6)
                                     : por_reloj ? redondear(-*corr_camara, 6)
                                                 : r.offset);
            if (atadura) poner_atadura(e, *atadura);
            if (!b->principal.contiene("block_span_s")) {
                b->principal.poner("block_lead_s", 0.0);
                b->principal.poner("block_span_s", redondear(b->span, 3));
                b->principal.poner("audio_de", std::as_const(b->principal)["video_file"]);
                b->principal.poner("audio_metodo", "v1");
            }
            b->miembros.emplace_back(e, redondear(std::max(0.0, pos), 3));
            log(raiz(e) + ": plano dentro del discurso de " + raiz(b->principal) +
                (por_reloj ? ", sumado a mano, por el reloj de su cámara" : "") + " → ángulo en la pista " +
                std::to_string(e["track"].como_entero()));
            ++apilados;
            continue;
        }
        // Its sound does not place it in the block: it still showed the speech when its camera was placed by the
        // event's sound, or when both clips' places in the day are known (by a clock to the second where one has
        // no sound to measure), so it leaves the cut as another angle of it; a shot placed by neither stays.
        if (!ok && !atado && !pieza && !oido_por_audio(footage_analysis, e) &&
            !(en_el_dia(footage_analysis, e) && en_el_dia(footage_analysis, m)))
            continue;
        if (a_mano) {
            log(raiz(e) + ": plano dentro del discurso de " + raiz(b->principal) +
                " sin sincronía confiable, sumado a mano → queda en el corte, sin apilar");
            e.poner("sync_confianza", r.confianza);
            continue;
        }
        log(raiz(e) + ": plano dentro del discurso de " + raiz(b->principal) + " sin sincronía confiable (confianza " +
            fijo(r.confianza, 2) + ") → Sin usar");
        e.poner("sync_confianza", r.confianza);
        fuera.push_back(e);
    }
    return apilados;
}

void _apilar_discursos(Valor& edit_plan, const Valor& footage_analysis, const Textos& confirmed,
                       const sync::Modulo& alineador, const std::vector<soundbench::Usable>& microfonos) {
    const Valor timeline = std::as_const(edit_plan)["timeline"];
    Valor hablas = Valor::lista();
    for (const auto& e : timeline.elementos())
        if (e.obtener("is_speech").verdad()) hablas.agregar(e);
    if (hablas.vacio()) return;
    // Pieces inside another camera's angle of the speech join its block below, as the plain shots inside it do.
    const std::vector<Valor> dentro = piezas_dentro(hablas);
    if (!dentro.empty()) {
        Valor resto = Valor::lista();
        for (const auto& e : hablas.elementos())
            if (!en(dentro, e)) resto.agregar(e);
        hablas = resto;
    }

    for (auto& e : hablas.elementos()) {
        const Valor f = footage_analysis.es_mapa()
                            ? footage_analysis.obtener(std::as_const(e)["video_file"].como_texto())
                            : Valor();
        const Valor escenas = f.es_mapa() ? f.obtener("scenes") : Valor();
        std::optional<double> mejor;
        if (escenas.es_lista())
            for (const auto& sc : escenas.elementos()) {
                const Valor sp = sc.obtener("speaker_presence");
                if (sp.es_nulo()) continue;
                if (num0(sc, "start_time") < std::as_const(e)["end"].como_real() &&
                    num0(sc, "end_time") > std::as_const(e)["start"].como_real())
                    mejor = std::max(mejor.value_or(sp.como_real()), sp.como_real());
            }
        e.poner("speaker_presence", mejor.value_or(0.0));
    }

    auto grupos = agrupar_discursos(hablas);
    if (std::any_of(grupos.begin(), grupos.end(), [](const auto& g) { return g.size() > 1; })) {
        for (auto& g : grupos)
            if (g.size() > 1)
                for (auto& e : g) e.poner("_calidad", _calidad_angulo(e));
        grupos = agrupar_discursos(hablas);
        for (auto& e : hablas.elementos()) e.borrar("_calidad");
    }

    std::int64_t apilados = 0;
    std::vector<Valor> fuera, solos;
    std::vector<Bloque> bloques;
    for (auto& g : grupos) {
        Valor principal = g[0];
        principal.poner("track", 0);
        if (g.size() == 1) {
            bloques.push_back({principal, std::as_const(principal)["duration"].como_real(), 0, {{principal, 0.0}}});
            continue;
        }
        const double abs0 = std::as_const(principal)["absolute_start"].como_real();
        std::vector<double> sep(g.size(), 0.0);
        for (std::size_t i = 1; i < g.size(); ++i) sep[i] = g[i]["absolute_start"].como_real() - abs0;
        const std::string vf0 = std::as_const(principal)["video_file"].como_texto();
        const bool marcado0 = principal.obtener("discurso_usuario").verdad();
        // A speech filmed in turns (each camera restarting while another rolls) groups clips that never meet the
        // main angle: each is measured against the placed angle it shares the most with by the clocks, the main
        // angle whenever it shares enough, and inherits that angle's place.
        std::vector<bool> puesto(g.size(), false);
        puesto[0] = true;
        const auto comun = [&](std::size_t i, std::size_t j) {
            const double ai = g[i]["absolute_start"].como_real(), aj = g[j]["absolute_start"].como_real();
            return std::min(ai + g[i]["duration"].como_real(), aj + g[j]["duration"].como_real()) - std::max(ai, aj);
        };
        const auto contra = [&](std::size_t i) -> std::optional<std::size_t> {
            if (comun(i, 0) >= SOLAPE_MIN_S) return 0;
            std::optional<std::size_t> mejor;
            for (std::size_t j = 1; j < g.size(); ++j)
                if (puesto[j] && j != i && comun(i, j) >= SOLAPE_MIN_S && (!mejor || comun(i, j) > comun(i, *mejor)))
                    mejor = j;
            return mejor;
        };
        std::vector<std::size_t> pendientes;
        for (std::size_t i = 1; i < g.size(); ++i) pendientes.push_back(i);
        std::vector<std::size_t> ref(g.size(), 0);
        while (!pendientes.empty()) {
            std::optional<std::size_t> listo;
            std::size_t k = 0;
            for (; k < pendientes.size(); ++k)
                if (const auto r = contra(pendientes[k])) {
                    listo = pendientes[k];
                    ref[*listo] = *r;
                    break;
                }
            // Nothing placed meets what is left: the main angle measures it, as for any angle.
            if (!listo) {
                listo = pendientes.front();
                k = 0;
            }
            pendientes.erase(pendientes.begin() + static_cast<std::ptrdiff_t>(k));

            const std::size_t i = *listo;
            Valor& e = g[i];
            Valor& base = g[ref[i]];
            const bool a_mano = marcado0 || e.obtener("discurso_usuario").verdad();
            const std::string vf = std::as_const(e)["video_file"].como_texto();
            // A piece the user kept by hand never leaves the cut here: as for a file he confirmed, the clocks
            // stack it where the sound does not, or it stays alone.
            const bool respaldado = confirmed.count(vf) > 0 || e.obtener("rescatado_usuario").verdad();
            // The close microphone heard both: its placement holds over the cameras' own sound, which a far
            // camera in a hall gives with the loudspeakers' echo.
            const double mano0 = corrido_a_mano(footage_analysis, e, principal);
            if (const auto m = separacion_por_microfono(microfonos, principal, e, sep[i] - mano0)) {
                e.poner("sync_metodo", "microfono");
                e.poner("sync_confianza", 1.0);
                e.poner("sync_ajuste_s", redondear(sep[i] - mano0 - m->separacion, 6));
                poner_atadura(e, *m);
                sep[i] = m->separacion + mano0;
                if (mano0 != 0.0) log(raiz(e) + ": corrida a mano " + con_signo(mano0, 3) + " s sobre su sonido");
                puesto[i] = true;
                continue;
            }
            // The clock separation from the angle it is measured against, on the clocks as measured.
            const double mano = corrido_a_mano(footage_analysis, e, base);
            const double d = std::as_const(e)["absolute_start"].como_real() -
                             std::as_const(base)["absolute_start"].como_real() - mano;
            const double t0 = std::as_const(base)["start"].como_real() + std::max(0.0, d);
            const double t1 = std::as_const(e)["start"].como_real() + std::max(0.0, -d);
            const std::string vb = std::as_const(base)["video_file"].como_texto();
            const sync::Fina r =
                a_mano ? alineador.sincronia_por_ventanas(
                             vb, t0, vf, t1,
                             std::min(std::as_const(base)["duration"].como_real() - std::max(0.0, d),
                                      std::as_const(e)["duration"].como_real() - std::max(0.0, -d)))
                       : alineador.sincronia_fina(vb, t0, vf, t1,
                                                  std::min(30.0, std::as_const(base)["duration"].como_real()),
                                                  sync::RADIO_S);
            const bool ok = r.confianza >= 0.5;
            // An angle the user stands behind (a piece or an angle of his own speech) is one moment with the
            // others: unmeasured, it stacks by the clocks rather than playing the same sentences again.
            if (!ok && a_mano && !respaldado) {
                log(raiz(e) + ": sin sincronía confirmada con un discurso marcado → queda solo, sin apilar");
                e.poner("sync_confianza", r.confianza);
                solos.push_back(e);
                continue;
            }
            // Kept by hand: its camera's clock as the sound of another of its clips placed here corrected it.
            if (!ok && e.obtener("rescatado_usuario").verdad()) {
                std::vector<Colocado> colocados;
                for (std::size_t j = 1; j < g.size(); ++j)
                    if (puesto[j] && j != i) colocados.push_back({g[j], sep[j]});
                if (const auto corr = reloj_de_camara(footage_analysis, principal, 0.0, colocados, e)) {
                    sep[i] += *corr;
                    log(raiz(e) + ": sumado a mano, por el reloj de su cámara (" + con_signo(*corr, 3) +
                        " s, confianza " + fijo(r.confianza, 2) + ")");
                    e.poner("sync_metodo", "reloj");
                    e.poner("sync_confianza", r.confianza);
                    e.poner("sync_ajuste_s", redondear(-*corr, 6));
                    puesto[i] = true;
                    continue;
                }
            }
            // By the clocks only where both cameras' clocks are placed to the frame: one placed to the second
            // would lay the same words a fraction of a second apart, so the angle stays alone.
            if (!ok && respaldado && !relojes_al_cuadro(footage_analysis, e, base)) {
                log(raiz(e) + ": sin sincronía confirmada y su reloj no está al cuadro → queda solo, sin apilar");
                e.poner("sync_confianza", r.confianza);
                solos.push_back(e);
                continue;
            }
            if (!ok && !respaldado) {
                log(raiz(e) + ": sin sincronía confiable (confianza " + fijo(r.confianza, 2) + ") → Sin usar");
                e.poner("sync_confianza", r.confianza);
                fuera.push_back(e);
                continue;
            }
            if (ok) {
                sep[i] = sep[ref[i]] + _desfase_corregido(d, r.offset) + mano;
                if (mano != 0.0) log(raiz(e) + ": corrida a mano " + con_signo(mano, 3) + " s sobre su sonido");
            } else {
                log(raiz(e) + ": sincronía por reloj (confianza " + fijo(r.confianza, 2) + ")");
            }
            e.poner("sync_metodo", ok ? r.metodo : "reloj");
            e.poner("sync_confianza", r.confianza);
            e.poner("sync_ajuste_s", ok ? r.offset : 0.0);
            puesto[i] = true;
        }

        std::vector<Valor> bloque;
        std::vector<double> sb;
        for (std::size_t i = 0; i < g.size(); ++i)
            if (!en(fuera, g[i]) && !en(solos, g[i])) {
                bloque.push_back(g[i]);
                sb.push_back(sep[i]);
            }
        if (bloque.size() == 1) {
            bloques.push_back({principal, std::as_const(principal)["duration"].como_real(), 0, {{principal, 0.0}}});
            continue;
        }
        const double z = *std::min_element(sb.begin(), sb.end());
        double largo = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < bloque.size(); ++i)
            largo = std::max(largo, sb[i] - z + std::as_const(bloque[i])["duration"].como_real());
        const double lead = redondear(0.0 - z, 3), span = redondear(largo, 3);
        principal.poner("block_lead_s", lead);
        principal.poner("block_span_s", span);
        Bloque hecho{principal, span, static_cast<std::int64_t>(bloque.size() - 1), {{principal, lead}}};
        for (std::size_t i = 1; i < bloque.size(); ++i) {
            bloque[i].poner("track", static_cast<std::int64_t>(i));
            bloque[i].poner("stack_ref", vf0);
            bloque[i].poner("timeline_start_delta_s", redondear(sb[i] - z, 3));
            hecho.miembros.emplace_back(bloque[i], redondear(sb[i] - z, 3));
            ++apilados;
        }
        bloques.push_back(std::move(hecho));

        std::vector<std::size_t> cubren;
        for (std::size_t i = 0; i < bloque.size(); ++i)
            if (std::as_const(bloque[i])["duration"].como_real() >= 0.9 * span) cubren.push_back(i);
        std::optional<std::size_t> elegido;
        std::optional<double> medida_elegida, medida_principal;
        if (cubren.size() >= 2)
            for (const std::size_t i : cubren) {
                const auto m = _calidad_audio(bloque[i]);
                if (i == 0) medida_principal = m;
                // Strictly better only: the main angle, first in the group, wins a tie, then group order.
                if (m && (!medida_elegida || *m > *medida_elegida)) {
                    elegido = i;
                    medida_elegida = m;
                }
            }
        const std::string audio_de = elegido ? std::as_const(bloque[*elegido])["video_file"].como_texto() : vf0;
        principal.poner("audio_de", audio_de);
        principal.poner("audio_metodo", elegido ? "astats" : "v1");
        if (audio_de != vf0)
            log(raiz(principal) + ": audio de " + raiz(bloque[*elegido]) + " (" + fijo(*medida_elegida, 1) +
                " dB contra " + fijo(medida_principal.value_or(0.0), 1) + ")");
        const double hueco = span - std::as_const(principal)["duration"].como_real();
        if (hueco > 0.5) {
            principal.poner("sin_audio_camara_s", redondear(hueco, 3));
            log(raiz(principal) + ": ningún ángulo cubre el bloque, " + fijo(hueco, 0) + "s sin audio de cámara");
        }
        log(raiz(principal) + ": " + std::to_string(bloque.size()) + " ángulos, bloque de " + fijo(span, 0) + "s" +
            (lead > 0.5 ? ", la principal entra a los " + fijo(lead, 0) + "s" : ""));
    }
    apilados += _angulos_dentro(timeline, footage_analysis, alineador, bloques, fuera, dentro, microfonos);
    if (apilados > 0) log(std::to_string(apilados) + " ángulo(s) en pistas superiores");
    if (fuera.empty()) return;

    Valor secciones = edit_plan.obtener("sections");
    for (const auto& e : fuera) {
        if (!secciones.es_lista()) break;
        const Valor nombre = e.obtener("section");
        for (auto& s : secciones.elementos()) {
            if (!(s.obtener("section") == nombre) || !(s.obtener("clip_count").numero_o(0.0) > 0)) continue;
            s.poner("clip_count", s.obtener("clip_count").entero_o(0) - 1);
            s.poner(
                "estimated_duration",
                redondear(std::max(0.0, num0(s, "estimated_duration") - std::as_const(e)["duration"].como_real()), 2));
            break;
        }
    }
    Valor nueva = Valor::lista();
    for (const auto& e : timeline.elementos())
        if (!en(fuera, e)) nueva.agregar(e);
    edit_plan.poner("timeline", nueva);
    Valor descartes = edit_plan.obtener("discard_log");
    if (!descartes.es_lista()) {
        descartes = Valor::lista();
        edit_plan.poner("discard_log", descartes);
    }
    for (const auto& e : fuera) {
        Valor d = Valor::mapa({{"video_file", std::as_const(e)["video_file"]},
                               {"section", e.obtener("section")},
                               {"reason", "discurso_otro_angulo"},
                               {"start", std::as_const(e)["start"]},
                               {"end", std::as_const(e)["end"]},
                               {"duration", std::as_const(e)["duration"]},
                               {"sync_confianza", e.obtener("sync_confianza")}});
        d.actualizar(rechazos::rotulo(d));
        descartes.agregar(std::move(d));
    }
}

namespace {

// Seconds to a frame, as the exported timeline counts them: to the nearest, ties to even.
std::int64_t a_cuadro(double s, double fps) { return static_cast<std::int64_t>(std::nearbyint(s * fps)); }

}  // namespace

std::optional<ParAlCuadro> _par_al_cuadro(double cero_s, double fps_angulo, double seq_fps, std::int64_t k0,
                                          std::int64_t radio, std::int64_t k_max, std::int64_t s_min,
                                          std::int64_t s_max, std::int64_t despues, double basta_s) {
    if (!(fps_angulo > 0.0) || !(seq_fps > 0.0)) return std::nullopt;
    // Errors that differ by less than this are the same: the pairs of two rates lie on a lattice.
    constexpr double IGUAL_S = 1e-6;
    std::optional<ParAlCuadro> mejor;
    const auto lejos = [&](const ParAlCuadro& p) { return std::llabs(p.k - k0); };
    const auto basta = [&](const ParAlCuadro& p) { return std::abs(p.resto_s) <= basta_s; };
    const std::int64_t hasta = std::min(k_max, k0 + std::max(radio, despues));
    for (std::int64_t k = std::max<std::int64_t>(0, k0 - radio); k <= hasta; ++k) {
        // The in point the sequence writes (its own frames) must name this frame of the file again.
        const std::int64_t en_secuencia = a_cuadro(static_cast<double>(k) / fps_angulo, seq_fps);
        if (a_cuadro(static_cast<double>(en_secuencia) / seq_fps, fps_angulo) != k) continue;
        const double t = static_cast<double>(k) / fps_angulo;
        const std::int64_t s = a_cuadro(cero_s + t, seq_fps);
        if (s < s_min || s > s_max) continue;
        const ParAlCuadro p{k, s, static_cast<double>(s) / seq_fps - t - cero_s};
        // Past the half second only to reach `basta_s`: the nearest pair that does, else the smallest error, then
        // the frame nearest to where the stacking put the angle.
        if (k > k0 + radio && !basta(p)) continue;
        bool mas = !mejor;
        if (mejor) {
            if (basta(p) != basta(*mejor))
                mas = basta(p);
            else if (basta(p))
                mas = lejos(p) < lejos(*mejor);
            else
                mas = std::abs(p.resto_s) < std::abs(mejor->resto_s) - IGUAL_S ||
                      (std::abs(p.resto_s) <= std::abs(mejor->resto_s) + IGUAL_S && lejos(p) < lejos(*mejor));
        }
        if (mas) mejor = p;
        if (basta(p) && k >= k0) break;  // nothing later is nearer
    }
    return mejor;
}

std::int64_t _angulos_al_cuadro(Valor& edit_plan, const Valor& footage_analysis, double seq_fps, bool con_registro) {
    Valor timeline = edit_plan.obtener("timeline");
    if (!timeline.es_lista() || !(seq_fps > 0.0)) return 0;
    // How far an angle may move in its file for a better pair: half a second of its frames either way; and later
    // into it, its head left to the shots under it, up to SIGUE_S (never more than a quarter of it) where that
    // reaches BASTA_S. The pairs of two rates lie on a lattice of their frames' common divisor: 8.3 ms at 23.976
    // and 29.97 or 59.94 (so 4.2 ms at worst wherever it moves), 0.033 ms at 25 and 29.97, 0.017 ms at 25 or 50
    // and 59.94, but a pair that close may be seconds away.
    constexpr double RADIO_S = 0.5, SIGUE_S = 6.0, BASTA_S = 0.0005;
    // The export lays the angles after every shot of the base track, each over the last of its main file's.
    std::map<std::string, Valor> principal;
    std::vector<Valor> angulos;
    for (Valor& e : timeline.elementos()) {
        if (!e.es_mapa()) continue;
        if (e.obtener("track").entero_o(0) == 0 && !e.obtener("stack_ref").es_texto())
            principal[e.obtener("video_file").texto_o("")] = e;
        else if (e.obtener("stack_ref").es_texto() && e.obtener("start").es_numero() && e.obtener("end").es_numero())
            angulos.push_back(e);
    }
    // In recording order, so that the file a take continues in is laid before it.
    std::stable_sort(angulos.begin(), angulos.end(), [](const Valor& a, const Valor& b) {
        return a.obtener("absolute_start").numero_o(0.0) < b.obtener("absolute_start").numero_o(0.0);
    });
    struct Puesto {
        Valor e;
        std::string bloque;          // the main file of its block
        double fin_archivo;          // its file's end on the event clock
        std::int64_t fin_en_bloque;  // the sequence frame after its last, from the block's start
        bool hasta_el_final;         // it plays to its file's end
    };
    // A file's length in seconds: the plan's frame count, else the analysis' seconds.
    const auto largo_de = [&](const Valor& e, double fps) {
        const Valor entrada = footage_analysis.es_mapa() ? footage_analysis.obtener(e.obtener("video_file").texto_o(""))
                                                         : Valor();
        const Valor meta = entrada.obtener("metadata");
        const double frames = e.obtener("frame_count").numero_o(0.0);
        return frames > 0.0 && fps > 0.0
                   ? frames / fps
                   : meta.obtener("duration_seconds").numero_o(entrada.obtener("duration").numero_o(0.0));
    };
    const auto fps_de = [&](const Valor& e) {
        const Valor entrada = footage_analysis.es_mapa() ? footage_analysis.obtener(e.obtener("video_file").texto_o(""))
                                                         : Valor();
        return e.obtener("fps").numero_o(entrada.obtener("metadata").obtener("fps").numero_o(0.0));
    };
    // The sequence frames the export gives a shot from second s0 to s1 of a file of `largo` s, laid at frame `abre`
    // of its block: the frame after its last, never past its file's last frame.
    const auto fin_de = [&](double s0, double s1, double largo, std::int64_t abre) {
        std::int64_t out = a_cuadro(s1, seq_fps);
        if (largo > 0.0) out = std::min(out, static_cast<std::int64_t>(largo * seq_fps + 0.000001));
        return abre + (out - a_cuadro(s0, seq_fps));
    };
    std::vector<Puesto> puestos;
    // Each block's main shot: a file of its take that follows it goes on after it on the base track.
    for (const auto& [vf, m] : principal) {
        const double fm = fps_de(m);
        if (!(fm > 0.0) || !m.obtener("start").es_numero() || !m.obtener("end").es_numero()) continue;
        const double start = m["start"].como_real(), end = m["end"].como_real(), largo = largo_de(m, fm);
        const double abs0 = m.obtener("absolute_start").numero_o(0.0);
        puestos.push_back({m, vf, abs0 - start + largo,
                           fin_de(start, end, largo, a_cuadro(m.obtener("block_lead_s").numero_o(0.0), seq_fps)),
                           largo > 0.0 && end >= largo - 1.0 / fm});
    }
    std::int64_t movidos = 0, seguidas = 0;
    double peor_antes = 0.0, peor = 0.0, recorte = 0.0;
    std::map<std::string, double> siguen_al_principal;  // the seconds the main shot's take goes on after it
    for (Valor& e : angulos) {
        const std::string ref = e.obtener("stack_ref").texto_o("");
        const auto it = principal.find(ref);
        if (it == principal.end()) continue;
        const Valor& m = it->second;
        const double fa = fps_de(e);
        if (!(fa > 0.0)) continue;
        const double start = e["start"].como_real(), end = e["end"].como_real();
        const double delta = e.obtener("timeline_start_delta_s").numero_o(0.0);
        const double largo = largo_de(e, fa);
        const double abs0 = e.obtener("absolute_start").numero_o(0.0);
        // A file of the take that the main shot or an angle of the same camera over this block played to its end:
        // it goes on at the next frame, on the same track, from its first frame. The recording times of a camera's
        // files hold whole seconds, and the two sounds measured apart may not meet to the frame.
        const Puesto* antes = nullptr;
        for (const Puesto& q : puestos)
            if (q.hasta_el_final && q.bloque == ref && q.e.obtener("camera_id").es_texto() &&
                q.e.obtener("camera_id") == e.obtener("camera_id") &&
                std::abs(abs0 - start - q.fin_archivo) <= soundbench::TOL_TOMA_SEGUIDA_S && start <= 1.0 / fa)
                antes = &q;
        if (antes) {
            const std::int64_t pista = antes->e.obtener("track").entero_o(0);
            e.poner("track", pista);
            e.poner("start", 0.0);
            e.poner("end", redondear(end - start, 6));
            e.poner("timeline_start_delta_s", redondear(static_cast<double>(antes->fin_en_bloque) / seq_fps, 6));
            if (pista == 0) siguen_al_principal[ref] += end - start;
            ++seguidas;
            const std::int64_t abre = antes->fin_en_bloque;
            puestos.push_back({e, ref, abs0 - start + largo, fin_de(0.0, end - start, largo, abre),
                               largo > 0.0 && end - start >= largo - 1.0 / fa});
            continue;
        }
        // Where the sequence lays the main shot's second 0, and where the angle's should then fall.
        const double lead = m.obtener("block_lead_s").numero_o(0.0), start_m = std::max(0.0, m["start"].como_real());
        const double p_m = static_cast<double>(a_cuadro(lead, seq_fps) - a_cuadro(start_m, seq_fps)) / seq_fps;
        const double cero = (delta - start) + (p_m - (lead - start_m));
        // An earlier in point lengthens the angle by its head, a later one leaves its head to the shots under it;
        // its end stays. Of a file of unknown length, no later frame than its own.
        const std::int64_t k0 = a_cuadro(start, fa);
        const std::int64_t k_max = largo > 0.0 ? std::numeric_limits<std::int64_t>::max() / 2 : k0;
        // The angle whose sound is the block's keeps its head: a later one would leave it to another camera's.
        const bool suena = m.obtener("audio_de") == e.obtener("video_file");
        const std::int64_t despues =
            suena ? 0 : static_cast<std::int64_t>(std::floor(std::min(SIGUE_S, (end - start) / 4.0) * fa));
        // Its start in the block: one that opens the block stays where it opens it, and none starts before it.
        const std::int64_t abre = a_cuadro(delta, seq_fps);
        std::int64_t s_min = delta < 0.5 / seq_fps ? abre : 0;
        // Nor before the end of a piece of its file laid before it in the block: the same frames twice.
        for (const Puesto& q : puestos)
            if (q.bloque == ref && q.e.obtener("video_file") == e.obtener("video_file"))
                s_min = std::max(s_min, std::min(abre, q.fin_en_bloque));
        const std::int64_t s_max = delta < 0.5 / seq_fps ? abre : std::numeric_limits<std::int64_t>::max() / 2;
        const auto par = _par_al_cuadro(cero, fa, seq_fps, k0, std::max<std::int64_t>(1, std::llround(RADIO_S * fa)),
                                        k_max, s_min, s_max, despues, BASTA_S);
        if (!par) continue;
        // The pair the plan's own seconds give, as an editor that takes an in point to a frame of the file reads it.
        const std::int64_t k_antes = a_cuadro(static_cast<double>(a_cuadro(start, seq_fps)) / seq_fps, fa);
        const double error_antes =
            static_cast<double>(a_cuadro(delta, seq_fps)) / seq_fps - static_cast<double>(k_antes) / fa - cero;
        peor_antes = std::max(peor_antes, std::abs(error_antes));
        peor = std::max(peor, std::abs(par->resto_s));
        const double nuevo = static_cast<double>(par->k) / fa;
        recorte = std::max(recorte, nuevo - start);
        e.poner("start", redondear(nuevo, 6));
        e.poner("timeline_start_delta_s", redondear(static_cast<double>(par->s) / seq_fps, 6));
        // How much later than the stacking placed it the pair lays it, in the plan's seconds: with the main shot's
        // own rounding, what the trust report counts into how far the angle's picture is seen off its sound.
        e.poner("cuadro_resto_s", redondear(static_cast<double>(par->s) / seq_fps - nuevo - (delta - start), 6));
        ++movidos;
        puestos.push_back({e, ref, abs0 - start + largo, fin_de(nuevo, end, largo, par->s),
                           largo > 0.0 && end >= largo - 1.0 / fa});
    }
    // The tracks of each block one after the other again, where a take's files came to share one or left theirs
    // for the base track.
    std::map<std::string, std::set<std::int64_t>> pistas;
    for (const Valor& e : angulos)
        if (e.obtener("track").entero_o(0) > 0)
            pistas[e.obtener("stack_ref").texto_o("")].insert(e.obtener("track").entero_o(0));
    for (Valor& e : angulos) {
        if (e.obtener("track").entero_o(0) <= 0) continue;
        const auto& usadas = pistas[e.obtener("stack_ref").texto_o("")];
        e.poner("track", static_cast<std::int64_t>(std::distance(usadas.begin(), usadas.find(e.obtener("track").entero_o(0)))) + 1);
    }
    // The camera sound the main shot's take gives the block goes on with it.
    for (const auto& [vf, s] : siguen_al_principal) {
        Valor m = principal[vf];
        const Valor hueco = m.obtener("sin_audio_camara_s");
        if (!hueco.es_numero()) continue;
        if (hueco.como_real() - s > 0.5)
            m.poner("sin_audio_camara_s", redondear(hueco.como_real() - s, 3));
        else
            m.borrar("sin_audio_camara_s");
    }
    if (movidos > 0 && con_registro)
        log(std::to_string(movidos) + " ángulo(s) al cuadro de " + fijo(seq_fps, 3) + " fps: a " +
            fijo(peor * 1000.0, 1) + " ms de su sonido como mucho (" + fijo(peor_antes * 1000.0, 1) +
            " ms sin elegir)" + (recorte > RADIO_S ? ", entrando hasta " + fijo(recorte, 1) + " s más tarde" : ""));
    if (seguidas > 0 && con_registro)
        log(std::to_string(seguidas) + " archivo(s) que siguen la toma de otro plano, a continuación en su pista");
    return movidos + seguidas;
}

}  // namespace vion::cutlist
