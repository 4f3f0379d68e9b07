#include "analysis/discursos.h"

#include <algorithm>
#include <stdexcept>

namespace vion::discursos {

std::string estado_grupo(const std::vector<std::string>& archivos, const Valor& overrides, const Valor& strong) {
    bool todos_si = true, todos_no = true;
    for (const auto& a : archivos) {
        const Valor* v = overrides.buscar(a);
        const bool si = v && v->es_bool() && v->como_bool();
        const bool no = v && v->es_bool() && !v->como_bool();
        todos_si = todos_si && si;
        todos_no = todos_no && no;
    }
    if (todos_si) return "si";
    if (todos_no) return "no";
    return strong.verdad() ? "sugerido" : "dudoso";
}

double _duracion(const Valor& entrada) {
    const Valor meta = entrada.obtener("metadata");
    if (const Valor* d = meta.buscar("duration_seconds"); d && d->verdad()) return d->como_real();
    double mayor = 0.0;
    const Valor escenas = entrada.obtener("scenes");
    if (escenas.es_lista())
        for (const Valor& s : escenas.elementos()) {
            const Valor f = s.obtener("end_time");
            if (f.es_numero()) mayor = std::max(mayor, f.como_real());
        }
    return mayor;
}

Valor _tramo(const std::string& vf, const Valor& fa, const Valor& usado) {
    const Valor e = fa.obtener(vf).verdad() ? fa.obtener(vf) : Valor::mapa();
    const double dur = _duracion(e);
    const Valor inicio = e.obtener("recording_start_time");
    double ini = 0.0, fin = dur;
    if (usado.verdad()) {
        if (!usado.es_lista() || usado.tamano() != 2) throw std::invalid_argument("el tramo usado no es un par");
        ini = usado[0].como_real();
        fin = usado[1].como_real();
    }
    return Valor::mapa({{"video_file", vf},
                        {"start", ini},
                        {"end", dur != 0.0 ? std::min(fin, dur) : fin},
                        {"absolute_start", inicio.es_nulo() ? Valor() : Valor(inicio.como_real() + ini)}});
}

std::string _mic(const std::vector<std::string>&, const Valor&, const Valor&, const Valor&) { return "gris"; }

}  // namespace vion::discursos
