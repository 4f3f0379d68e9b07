// What left a discard out: its measure, its class, its distance from the limit and its folder.
#include <algorithm>

#include "plan/rechazos.h"
#include "plan/rechazos/interno.h"

namespace vion::rechazos {

using detail::texto;

namespace {

template <std::size_t N>
const FilaClase* fila(const std::array<FilaClase, N>& tabla, std::string_view clave) {
    auto it = std::find_if(tabla.begin(), tabla.end(), [&](const FilaClase& f) { return f.clave == clave; });
    return it == tabla.end() ? nullptr : &*it;
}

Clase clase_de(const FilaClase* f) { return f ? Clase{f->grupo, f->etiqueta} : MOVIDO; }

}  // namespace

bool _corto_falso(const Valor& d) {
    if (d.obtener("exceso").verdad()) return false;
    Valor f = d.obtener("falla");
    if (!f.verdad() || !f.es_mapa()) f = Valor::mapa();
    if (texto(f, "medida") != "duracion") return false;
    return f.obtener("valor").numero_o(0.0) >= f.obtener("limite").numero_o(0.0);
}

Valor medida(const Valor& d) {
    if (_corto_falso(d)) return Valor();
    const Valor exceso = d.obtener("exceso");
    return exceso.verdad() ? exceso : d.obtener("falla");
}

Clase _clase(const Valor& d) {
    const std::string_view r = texto(d, "reason");
    const std::string_view q = texto(d, "quality");
    if (r == "ventana_mala") return clase_de(fila(DETALLE, texto(d, "detail")));
    if (r == "quality_or_motion") {
        const FilaClase* c = fila(CALIDAD, q);
        if (_corto_falso(d)) return c && q != "too_short" ? clase_de(c) : CALIDAD_ESCENA;
        if (c) return clase_de(c);
        return texto(d.obtener("exceso"), "medida") == "movimiento" ? MOVIDO : MUY_CORTO;
    }
    if (r == "low_score" && q == "slightly_blurry") return ALGO_DESENFOCADO;
    return clase_de(fila(REASON, r));
}

std::string grupo(const Valor& d) { return std::string(_clase(d).first); }

std::optional<double> distancia(const Valor& d) {
    const Valor m = medida(d);
    if (!m.es_mapa()) return std::nullopt;
    const Valor limite = m.obtener("limite");
    const Valor valor = m.obtener("valor");
    if (!limite.verdad() || valor.es_nulo()) return std::nullopt;
    const double ratio = valor.como_real() / limite.como_real();
    // std::max keeps its first argument against a NaN, as the comparison it stands for does.
    if (texto(m, "sentido") == "menor") return std::max(0.0, 1.0 - ratio);
    return std::max(0.0, ratio - 1.0);
}

std::string carpeta(const Valor& d) {
    const std::string_view r = texto(d, "reason");
    if (std::find(SIN_USAR.begin(), SIN_USAR.end(), r) != SIN_USAR.end()) return "sin_usar";
    const auto dist = distancia(d);
    return !dist || *dist <= CERCA + 1e-9 ? "rechazados" : "sin_usar";
}

Orden orden(const Valor& d) {
    const auto dist = distancia(d);
    Orden o;
    o.sin_distancia = !dist.has_value();
    o.distancia = dist.value_or(0.0);
    o.video_file = std::string(texto(d, "video_file"));
    o.start = d.obtener("start").numero_o(0.0);
    return o;
}

}  // namespace vion::rechazos
