// Cameras placed through a recorder both hear: a recording placed to the frame against two cameras carries their
// offset, which a weak camera-to-camera measure (one window of a short shared clip, the metadata hour) does not.
#include <algorithm>
#include <cmath>
#include <map>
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

// One camera's line clip in a recording: where the clip starts in it and where the clocks put the clip.
struct Linea {
    std::string camara, clip;
    double pos = 0.0, inicio = 0.0;
    Valor medida;  // the line's own record (windows, inliers)
    bool propia = false;  // measured on its own, not a line the recording's verdict rests on
};

// A video entry's start on the clocks, or nothing.
std::optional<double> inicio_de(const Valor& entrada) {
    const Valor inicio = entrada.obtener("recording_start_time");
    if (!entrada.es_mapa() || entrada.obtener("type") != Valor("video") || !inicio.es_numero() ||
        !std::isfinite(inicio.como_real()))
        return std::nullopt;
    return inicio.como_real();
}

// The line clips of a recording placed to the frame, one per camera; none when the recording is not so placed.
std::vector<Linea> lineas_de(const Valor& ficha, const Valor& fa) {
    std::vector<Linea> out;
    if (soundbench::veredicto_de_archivo(ficha) != "al_cuadro") return out;
    const Valor s = ficha.obtener("sincronia");
    // Across a jump of the recorder the clips' positions do not share one line.
    if (s.obtener("saltos").verdad()) return out;
    const Valor camaras = s.obtener("camaras"), detalle = s.obtener("detalle"), por_clip = s.obtener("por_clip");
    if (!camaras.es_lista() || !detalle.es_mapa() || !por_clip.es_mapa()) return out;
    for (const Valor& t : camaras.elementos()) {
        if (!t.es_texto()) continue;
        const Valor medida = detalle.obtener(t.como_texto());
        if (!medida.es_mapa() || medida.obtener("estado") != Valor("fino")) continue;
        for (const auto& [clip, e] : por_clip.entradas()) {
            if (!e.es_mapa() || e.obtener("ok") != Valor(true) || !soundbench::clave_nombra({t.como_texto()}, clip))
                continue;
            const Valor entrada = fa.obtener(clip);
            const Valor pos = e.obtener("pos_s");
            const auto inicio = inicio_de(entrada);
            if (!inicio || !pos.es_numero() || !std::isfinite(pos.como_real())) continue;
            const std::string camara = detail::camara_de(entrada);
            if (std::any_of(out.begin(), out.end(), [&](const Linea& l) { return l.camara == camara; })) continue;
            out.push_back({camara, clip, pos.como_real(), *inicio, medida});
            break;
        }
    }
    if (out.empty()) return out;
    // A camera the verdict did not rest on whose clip the recording placed on its own (one piece, to the sample):
    // the longest such clip of each camera, which a camera with a clock of no use (a file date) is placed by.
    std::map<std::string, std::pair<double, Linea>> propias;
    for (const auto& [clip, e] : por_clip.entradas()) {
        if (!e.es_mapa() || e.obtener("ok") != Valor(true) || e.contiene("tramos")) continue;
        const Valor entrada = fa.obtener(clip);
        const Valor pos = e.obtener("pos_s");
        const auto inicio = inicio_de(entrada);
        if (!inicio || !pos.es_numero() || !std::isfinite(pos.como_real())) continue;
        const std::string camara = detail::camara_de(entrada);
        if (std::any_of(out.begin(), out.end(), [&](const Linea& l) { return l.camara == camara; })) continue;
        const double dur = entrada.obtener("metadata").obtener("duration_seconds").numero_o(0.0);
        const auto it = propias.find(camara);
        if (it != propias.end() && it->second.first >= dur) continue;
        propias[camara] = {dur, Linea{camara, clip, pos.como_real(), *inicio, e, true}};
    }
    for (auto& [camara, x] : propias) out.push_back(std::move(x.second));
    return out;
}

// Placed to the frame on its own: the time camera, a hand correction, or a fine audio measure not left to review.
// A camera with no recording time found by its sound in one clip yields to a recording placed against two cameras.
bool firme(const Valor& r) {
    const Valor m = r.obtener("metodo");
    if (m == Valor("referencia") || m == Valor("manual")) return true;
    return m == Valor("audio") && r.obtener("precision") == Valor("fina") && !r.obtener("revisar").verdad() &&
           !r.obtener("secuencia").verdad() && !r.contiene("por_clip");
}

// Left as it is whatever a recording says: the user's hand and the time camera. A camera laid in clip order, or on
// its files' dates, has no clock the recording's sound could contradict: the sound gives it one.
bool intocable(const Valor& r) {
    return r.obtener("metodo") == Valor("manual") || r.obtener("metodo") == Valor("referencia");
}

}  // namespace

Valor por_grabadoras(const Valor& resultado, const Valor& fichas, const Valor& fa) {
    const Valor camaras0 = resultado.es_mapa() ? resultado.obtener("camaras") : Valor();
    if (!camaras0.es_mapa() || camaras0.tamano() < 2 || !fichas.es_mapa() || !fa.es_mapa()) return resultado;

    // What each recording says of a camera against another: the seconds to add to the first's correction.
    struct Dice {
        std::string contra, ruta;
        double ajuste_s;
        Valor medida;
        bool propia;  // the camera's clip measured on its own in the recording
    };
    std::map<std::string, std::vector<Dice>> dicen;
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        const auto lineas = lineas_de(ficha, fa);
        // A clip placed on its own is placed against the verdict's lines, and carries no camera itself.
        for (const Linea& y : lineas)
            for (const Linea& x : lineas)
                if (x.camara != y.camara && !x.propia)
                    dicen[y.camara].push_back(
                        {x.camara, ruta, (y.pos - x.pos) - (y.inicio - x.inicio), y.medida, y.propia});
    }
    if (dicen.empty()) return resultado;

    Valor out = resultado.copia();
    Valor camaras = camaras0.copia();
    std::map<std::string, double> movida;  // seconds added to each camera's correction here
    std::set<std::string> firmes, dudosas;
    for (const auto& [c, r] : camaras0.entradas())
        if (firme(r)) firmes.insert(c);
    // Against a placed camera: a line of the verdict first, then (`propias`) a clip the recording placed on its own.
    const auto contra_firme = [&](const std::string& c, bool propias) {
        const auto& lista = dicen[c];
        const auto contra = [&](bool propia) {
            return std::find_if(lista.begin(), lista.end(), [&](const Dice& x) {
                return x.propia == propia && x.contra != c && firmes.count(x.contra) > 0;
            });
        };
        const auto d = contra(false);
        return d != lista.end() || !propias ? d : contra(true);
    };
    // A fine measure of its own is checked by the recording first: one it puts more than a frame away is left to
    // review, and carries no other camera.
    for (const auto& [c, lista] : dicen) {
        const Valor* r = camaras.buscar(c);
        if (!r || !r->es_mapa() || !firmes.count(c) || intocable(*r)) continue;
        const auto d = contra_firme(c, false);
        if (d == dicen[c].end() || std::abs(d->ajuste_s) <= soundbench::CUADRO_S) continue;
        Valor x = r->copia();
        x.poner("revisar", true);
        x.poner("detalle", r->obtener("detalle").texto_o("") + PUNTO + "la grabadora " +
                               std::filesystem::path(d->ruta).filename().string() + " la pone a " +
                               detail::con_signo_1(d->ajuste_s * 1000.0) + " ms");
        camaras.poner(c, x);
        firmes.erase(c);
        dudosas.insert(c);
    }
    // A camera placed through a recorder can carry the next one: followed until no camera moves.
    for (bool otra_vuelta = true; otra_vuelta;) {
        otra_vuelta = false;
        for (const auto& [c, lista] : dicen) {
            const Valor* r = camaras.buscar(c);
            if (!r || !r->es_mapa() || firme(*r) || intocable(*r) || dudosas.count(c)) continue;
            const auto d = contra_firme(c, true);
            if (d == lista.end()) continue;
            const double ajuste = d->ajuste_s + movida[d->contra];
            const std::string antes = r->obtener("detalle").texto_o("");
            const double corr = r->obtener("corr").numero_o(0.0);
            Valor x = r->copia();
            x.borrar("por_camara");
            x.borrar("por_clip");
            x.poner("metodo", "audio");
            x.poner("corr", herramientas::redondear(corr + ajuste, 4));
            x.poner("confianza", 1.0);
            x.poner("revisar", false);
            x.poner("secuencia", false);
            x.poner("detalle", "por la grabadora " + std::filesystem::path(d->ruta).filename().string() +
                                   (antes.empty() ? "" : PUNTO + antes));
            x.poner("ventanas", d->medida.obtener("de", Valor(0)));
            x.poner("mediciones", d->medida.obtener("inliers", Valor(0)));
            x.poner("precision", "fina");
            x.poner("grabadora", d->ruta);
            camaras.poner(c, x);
            movida[c] = ajuste;
            firmes.insert(c);
            otra_vuelta = true;
        }
    }
    out.poner("camaras", camaras);
    return out;
}

}  // namespace vion::relojes
