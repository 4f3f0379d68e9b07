// Camera groups, context ids in event time and their neighbourhoods.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analysis/contexto/interno.h"

namespace vion::contexto {

using namespace detail;

namespace {

// Python's os.path.dirname of a POSIX path.
std::string carpeta_de(const std::string& ruta) {
    const auto i = ruta.rfind('/');
    if (i == std::string::npos) return "";
    std::string cabeza = ruta.substr(0, i + 1);
    if (cabeza.find_first_not_of('/') != std::string::npos)
        cabeza.erase(cabeza.find_last_not_of('/') + 1);
    return cabeza;
}

bool es_foto(const Valor& entrada) {
    const Valor* t = campo(entrada, "type");
    return t != nullptr && *t == Valor("photo");
}

// The recording time the nearest-video rule compares: absent, null or zero count as 0.0.
double hora(const Valor& entrada) { return real_o(entrada, "recording_start_time", 0.0); }

}  // namespace

double _mediana(std::vector<double> vals) {
    if (vals.empty()) return 0.0;
    std::sort(vals.begin(), vals.end(), menor);
    const std::size_t n = vals.size();
    return n % 2 == 1 ? vals[n / 2] : (vals[n / 2 - 1] + vals[n / 2]) / 2.0;
}

Valor grupos_camara(const Valor& footage_analysis) {
    Valor grupos = Valor::mapa();
    if (!footage_analysis.verdad()) return grupos;

    struct Carpeta {
        std::map<std::string, int> votos;
        std::vector<double> movimiento;
        std::string modelo;
        std::string grupo;
    };
    std::vector<std::string> orden_carpetas;
    std::map<std::string, Carpeta> carpetas;
    std::vector<std::pair<const std::string*, std::string>> videos;  // (path, folder)
    for (const auto& [ruta, e] : footage_analysis.entradas()) {
        if (es_foto(e)) continue;
        std::string id;
        if (const Valor* c = campo(e, "camera_id"); c != nullptr && c->verdad())
            id = c->es_texto() ? c->como_texto() : herramientas::str(*c);
        else
            id = carpeta_de(ruta);
        auto [it, nueva] = carpetas.try_emplace(id);
        if (nueva) orden_carpetas.push_back(id);
        // A file that was not read has no model and does not vote, so a half-connected disk changes no group.
        if (const Valor* meta = campo(e, "metadata")) {
            const Valor* m = campo(*meta, "modelo_camara");
            if (m != nullptr && m->verdad()) ++it->second.votos[m->como_texto()];
        }
        for (const Valor& s : escenas(e)) it->second.movimiento.push_back(real_o(s, "motion_score", 0.0));
        videos.emplace_back(&ruta, id);
    }

    // The most voted model; a tie goes to the smaller text (the map's order), no votes to the empty model.
    std::map<std::string, std::vector<std::pair<double, Carpeta*>>> por_modelo;
    for (const std::string& id : orden_carpetas) {
        Carpeta& c = carpetas[id];
        int mejor = 0;
        for (const auto& [modelo, n] : c.votos)
            if (n > mejor) mejor = n, c.modelo = modelo;
        por_modelo[c.modelo].emplace_back(_mediana(c.movimiento), &c);
    }
    // Within a model: from the stillest folder up, a folder joins while its median stays within
    // PROPORCION_MONTAJE of the group's base; the first above it opens the next group.
    for (auto& [modelo, lista] : por_modelo) {
        std::stable_sort(lista.begin(), lista.end(),
                         [](const auto& a, const auto& b) { return menor(a.first, b.first); });
        int n = 0;
        std::optional<double> base;
        for (auto& [med, c] : lista) {
            if (base && med > *base * PROPORCION_MONTAJE) {
                ++n;
                base.reset();
            }
            if (!base) base = med;
            c->grupo = modelo + "#" + std::to_string(n);
        }
    }
    for (const auto& [ruta, id] : videos) grupos.poner(*ruta, carpetas[id].grupo);

    for (const auto& [ruta, e] : footage_analysis.entradas()) {
        if (!es_foto(e)) continue;
        if (videos.empty()) {
            grupos.poner(ruta, "#0");
            continue;
        }
        const double t = hora(e);
        const std::string* mas_cerca = nullptr;
        double distancia = 0.0;
        for (const auto& [rv, id] : videos) {
            const double d = std::abs(hora(footage_analysis[*rv]) - t);
            if (mas_cerca == nullptr || d < distancia) mas_cerca = rv, distancia = d;
        }
        grupos.poner(ruta, grupos[*mas_cerca]);
    }
    return grupos;
}

Valor group_files(const Valor& footage_analysis) {
    const Valor grupos = grupos_camara(footage_analysis);
    struct Fila {
        std::string grupo;
        std::optional<double> t;
        const std::string* ruta;
    };
    std::vector<Fila> filas;
    if (footage_analysis.verdad()) {
        for (const auto& [ruta, e] : footage_analysis.entradas()) {
            std::optional<double> t;
            // A NaN time cannot be ordered: it counts as no time.
            if (const Valor* r = campo(e, "recording_start_time"); r != nullptr && r->es_numero() &&
                                                                   !std::isnan(r->como_real()))
                t = r->como_real();
            filas.push_back({grupos[ruta].como_texto(), t, &ruta});
        }
    }
    // Camera group, then timed files by time and path, then untimed ones by path: never the analysis's order.
    std::sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) {
        if (a.grupo != b.grupo) return a.grupo < b.grupo;
        if (a.t.has_value() != b.t.has_value()) return a.t.has_value();
        if (a.t && *a.t != *b.t) return *a.t < *b.t;
        return *a.ruta < *b.ruta;
    });
    Valor ids = Valor::mapa();
    std::int64_t i = 0;
    for (std::size_t k = 0; k < filas.size(); ++k) {
        if (k > 0 && filas[k].grupo != filas[k - 1].grupo) i += 2 * VECINOS + 1;
        ids.poner(*filas[k].ruta, i);
        ++i;
    }
    return ids;
}

std::vector<std::int64_t> vecindario(const Valor& grupos, std::int64_t g) {
    std::set<std::int64_t> usados;
    if (grupos.verdad())
        for (const auto& [ruta, id] : grupos.entradas()) usados.insert(id.como_entero());
    std::vector<std::int64_t> v;
    for (std::int64_t x = g - VECINOS; x <= g + VECINOS; ++x)
        if (usados.contains(x)) v.push_back(x);
    return v;
}

}  // namespace vion::contexto
