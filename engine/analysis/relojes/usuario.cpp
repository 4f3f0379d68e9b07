// The user's clock choices and the stored clock result, read tolerantly.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "analysis/relojes.h"

namespace vion::relojes {

Valor _leer_json(const Ruta& path) { return herramientas::leer_json_o(path); }

Valor leer_resultado(const Ruta& d) { return _leer_json(d / RESULTADO); }

Valor leer_usuario(const Ruta& d) {
    Valor u = _leer_json(d / USUARIO);
    if (!u.es_mapa()) u = Valor::mapa();
    const Valor manual = u.obtener("manual");
    const Valor previo = leer_resultado(d);
    // A correction stored without its time camera was made against the stored result's one.
    const Valor ref_defecto =
        previo.es_mapa() && previo.obtener("camara_hora").es_texto() ? previo.obtener("camara_hora") : Valor();
    const Valor elegida = u.obtener("elegida").es_texto() ? u.obtener("elegida") : Valor();
    Valor out = Valor::mapa();
    if (manual.es_mapa()) {
        for (const auto& [cam, v] : manual.entradas()) {
            const Valor corr = v.es_mapa() ? v.obtener("corr") : v;
            const Valor ref = v.es_mapa() ? v.obtener("ref") : Valor();
            if (!corr.es_numero() || !std::isfinite(corr.como_real())) continue;
            out.poner(cam, Valor::mapa({{"corr", corr.como_real()}, {"ref", ref.es_texto() ? ref : ref_defecto}}));
        }
    }
    return Valor::mapa({{"elegida", elegida}, {"manual", out}});
}

bool usuario_ilegible(const Ruta& d) {
    std::error_code ec;
    if (!std::filesystem::exists(d / USUARIO, ec) && !ec) return false;
    const Valor u = _leer_json(d / USUARIO);
    if (!u.es_mapa()) return true;
    const Valor* manual = u.buscar("manual");
    return manual && !manual->es_nulo() && !manual->es_mapa();
}

}  // namespace vion::relojes

namespace vion::relojes {

void guardar_usuario(const Ruta& d, const Valor& usuario) {
    // The user's file: one the reader could not parse is kept aside before it is replaced.
    const Ruta ruta = d / USUARIO;
    bool ilegible = false;
    try {
        herramientas::leer_json(ruta, &ilegible);
    } catch (const std::exception&) {
        ilegible = false;  // not even readable as bytes: the writer's own failure will tell
    }
    if (ilegible) herramientas::apartar_ilegible(ruta);
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(ruta, usuario, op);
}

}  // namespace vion::relojes
