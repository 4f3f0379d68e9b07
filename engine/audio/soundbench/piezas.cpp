// The `soundbench` entry of a clip: the pieces of microphone files that replace its camera sound, and which of the
// pieces a stored cut holds today's rule still places.
#include <filesystem>
#include <unordered_map>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

Valor pieza(const std::string& archivo, const std::string& ruta, double p0, double a, double b) {
    return Valor::mapa({{"archivo", archivo},
                        {"inicio_en_archivo", herramientas::redondear(p0 + a, 6)},
                        {"duracion", herramientas::redondear(b - a, 6)},
                        {"desde", herramientas::redondear(a, 6)},
                        {"pista", _pista(ruta)}});
}

std::vector<Valor> _piezas(const std::vector<Candidata>& orden, const std::map<std::string, double>& largo_de,
                           double dur) {
    std::vector<Valor> out;
    out.reserve(orden.size());
    for (const Candidata& k : orden) {
        if (!k.cadena) {
            const double a = std::max(0.0, -k.p0);
            const auto it = largo_de.find(k.archivo);
            const double b = std::min((it != largo_de.end() ? it->second : 0.0) - k.p0, dur);
            out.push_back(pieza(k.archivo, k.ruta, k.p0, a, b));
            continue;
        }
        Valor primera, resto = Valor::lista();
        for (const Eslabon& e : *k.cadena) {
            Valor p = pieza(e.archivo, e.ruta, e.p0, e.desde, e.hasta);
            if (primera.es_nulo())
                primera = p;
            else
                resto.agregar(p);
        }
        primera.poner("siguen", resto);
        out.push_back(primera);
    }
    return out;
}

Valor piezas_vigentes(const Valor& plano, const std::vector<Usable>& usables) {
    Valor out = Valor::lista();
    const Valor sb = plano.es_mapa() ? plano.obtener("soundbench") : Valor();
    if (!sb.es_mapa() || sb.vacio()) return out;
    std::unordered_map<std::string_view, const Usable*> por_archivo;
    for (const Usable& u : usables) por_archivo[u.archivo] = &u;  // the later record wins
    const Valor vf_v = plano.obtener("video_file");
    const std::string vf = vf_v.es_texto() ? vf_v.como_texto() : std::string();
    auto vigente = [&](const Valor& p) {
        if (!p.es_mapa() || !p.obtener("archivo").es_texto()) return false;
        const auto it = por_archivo.find(p["archivo"].como_texto());
        if (it == por_archivo.end()) return false;
        const Usable& u = *it->second;
        return u.propios.count(vf) > 0 || (u.epoch && u.camaras && clave_nombra(*u.camaras, vf));
    };
    std::vector<Valor> cabezas = {sb};
    if (const Valor otras = sb.obtener("otras"); otras.es_lista())
        for (const Valor& o : otras.elementos()) cabezas.push_back(o);
    for (const Valor& h : cabezas) {
        if (!h.es_mapa() || h.vacio()) continue;
        if (vigente(h)) out.agregar(h);
        if (const Valor siguen = h.obtener("siguen"); siguen.es_lista())
            for (const Valor& s : siguen.elementos())
                if (vigente(s)) out.agregar(s);
    }
    return out;
}

}  // namespace vion::soundbench
