/*
 * Derives a group's state from the stored answers and a footage entry's length from its metadata
 * or scenes, while the microphone colour is constant.
 */
#include "speech/discursos.h"

#include <algorithm>
#include <stdexcept>

namespace vion::discursos {

std::string estado_grupo(const std::vector<std::string>& archivos, const Valor& overrides, const Valor& strong) {
    bool todos_si = true, todos_no = true;
    for (const auto& a : archivos) {
        // A file without a boolean answer clears both flags, so `strong` decides.
        const Valor* v = overrides.buscar(a);
        const bool si = v && v->es_bool() && v->como_bool();
        const bool no = v && v->es_bool() && !v->como_bool();
        todos_si = todos_si && si;
        todos_no = todos_no && no;
    }
    // An empty group leaves both flags true, so this test must come first.
    if (todos_si) return "si";
    if (todos_no) return "no";
    return strong.verdad() ? "sugerido" : "dudoso";
}

double _duracion(const Valor& entrada) {
    const Valor meta = entrada.obtener("metadata");
    // A present key ends the search even when its value is not a number; the scenes are not
    // consulted.
    if (const Valor* d = meta.buscar("duration_seconds")) return d->numero_o(0.0);
    double mayor = 0.0;
    const Valor escenas = entrada.obtener("scenes");
    if (escenas.es_lista())
        for (const Valor& s : escenas.elementos()) {
            const Valor f = s.obtener("end_time");
            if (f.es_numero()) mayor = std::max(mayor, f.como_real());
        }
    return mayor;
}

std::string _mic(const std::vector<std::string>&, const Valor&, const Valor&, const Valor&) { return "gris"; }

}  // namespace vion::discursos
