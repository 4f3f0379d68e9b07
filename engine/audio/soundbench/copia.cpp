// Positions in a recording's clock-corrected copy.
#include <algorithm>
#include <cmath>

#include "audio/soundbench.h"

namespace vion::soundbench {

using herramientas::Valor;

double cabeza_de(const Valor& ficha) {
    const Valor c = ficha.es_mapa() ? ficha.obtener("cabeza_copia_s") : Valor();
    return c.es_numero() && !c.es_bool() && std::isfinite(c.como_real()) ? c.como_real() : 0.0;
}

std::pair<double, double> tramo_de_copia(const Valor& ficha) {
    const double dur = ficha.es_mapa() ? ficha.obtener("duracion_s").numero_o(0.0) : 0.0;
    const Valor t = ficha.es_mapa() ? ficha.obtener("tramo_copia_s") : Valor();
    if (t.es_lista() && t.tamano() == 2 && t[0].es_numero() && t[1].es_numero() && t[1].como_real() > t[0].como_real())
        return {t[0].como_real(), t[1].como_real()};
    return {0.0, dur};
}

double corrido_por_saltos(const Valor& saltos, double t_orig) {
    // A removed repeat that the instant falls inside counts in full, unlike in segundo_en_copia.
    double corrido = 0.0;
    if (saltos.es_lista())
        for (const Valor& salto : saltos.elementos())
            if (salto[0].como_real() <= t_orig) corrido += salto[1].como_real();
    return corrido;
}

double segundo_en_copia(const Valor& ficha, double t) {
    double corrido = 0.0;
    const Valor sincronia = ficha.obtener("sincronia");
    const Valor saltos = sincronia.obtener("saltos");
    if (saltos.es_lista()) {
        for (const Valor& salto : saltos.elementos()) {
            const double ts = salto[0].como_real();
            const double d = salto[1].como_real();
            if (ts > t) continue;
            // Lost audio comes back in full; an instant inside a removed repeat moves onto the cut's edge.
            corrido += d >= 0.0 ? d : std::max(d, ts - t);
        }
    }
    double factor = ficha.obtener("factor_copia").numero_o(0.0);
    if (factor == 0.0) factor = 1.0;
    return (t + corrido) / factor + cabeza_de(ficha);
}

Valor posiciones_en_copia(const Valor& ficha) {
    Valor out = Valor::mapa();
    const Valor sincronia = ficha.obtener("sincronia");
    if (!sincronia.es_mapa()) return out;
    const Valor por_clip = sincronia.obtener("por_clip");
    if (!por_clip.es_mapa()) return out;
    const Valor saltos = sincronia.obtener("saltos");
    const bool con_saltos = saltos.es_lista() && !saltos.vacio();
    double factor = ficha.obtener("factor_copia").numero_o(0.0);
    if (factor == 0.0) factor = 1.0;
    const double cabeza = cabeza_de(ficha);
    for (const auto& [clip, e] : por_clip.entradas()) {
        if (!e.es_mapa() || !e.obtener("ok").verdad() || !e.obtener("pos_s").es_numero()) continue;
        double p = e.obtener("pos_s").como_real();
        if (con_saltos) {
            // The middle of the first segment lies wholly on one side of every jump.
            const Valor tramos = e.obtener("tramos");
            double medio = 0.0;
            if (tramos.es_lista() && !tramos.vacio()) medio = (tramos[0][0].como_real() + tramos[0][1].como_real()) / 2.0;
            p += corrido_por_saltos(saltos, p + medio);
        }
        out.poner(clip, p / factor + cabeza);
    }
    // Clips without a sound of their own, where the clocks put them in a recording without jumps.
    if (const Valor reloj = sincronia.obtener("por_reloj"); reloj.es_mapa() && !con_saltos)
        for (const auto& [clip, p] : reloj.entradas())
            if (p.es_numero() && !out.contiene(clip)) out.poner(clip, p.como_real() / factor + cabeza);
    return out;
}

}  // namespace vion::soundbench
