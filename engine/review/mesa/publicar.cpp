// The publication of the review table and the provisional pieces.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"

namespace vion::mesa {

namespace fs = std::filesystem;

namespace {

Valor json_de(const fs::path& ruta) { return _json(ruta); }

// The edit plan counts only when it reads as an object with a `timeline` list.
bool plan_valido(const fs::path& d) {
    Valor plan = json_de(d / "edit_plan.json");
    return plan.es_mapa() && plan.obtener("timeline").es_lista();
}

// Every media file the project's files know, sorted by path.
Valor archivos(const fs::path& d) {
    std::set<std::string> rutas;
    auto claves = [&](const Valor& m) {
        if (!m.es_mapa()) return;
        for (const auto& [k, v] : m.entradas()) {
            if (k.empty()) continue;
            rutas.insert(k);
        }
    };
    Valor fa = json_de(d / "footage_analysis.json");
    if (fa.es_mapa())
        for (const auto& [k, v] : fa.entradas())
            if (v.es_mapa()) rutas.insert(k);
    claves(json_de(d / "cola_meta.json"));
    if (!plan_valido(d)) claves(json_de(d / "provisorios.json"));
    std::vector<std::string> orden(rutas.begin(), rutas.end());
    std::stable_sort(orden.begin(), orden.end(),
                     [](const std::string& a, const std::string& b) { return plataforma::orden_ruta(a) < plataforma::orden_ruta(b); });
    Valor l = Valor::lista();
    for (const auto& r : orden) l.agregar(Valor::mapa({{"ruta", r}}));
    return l;
}

}  // namespace

std::int64_t publicar(const fs::path& carpeta) {
    std::int64_t rev = 0;
    {
        Cerrojo cerrojo(carpeta);
        Valor doc = Valor::mapa();
        doc.poner("archivos", archivos(carpeta));
        rev = _rev_siguiente(carpeta);
        Valor m = Valor::mapa({{"version", VERSION}, {"rev", rev}});
        for (const auto& [k, v] : doc.entradas()) m.poner(k, v);
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        herramientas::escribir_json(carpeta / ARCHIVO, m, op);
    }
    eventos::mesa(rev);
    return rev;
}

Valor provisorios(const curvas::Curva&, const std::string& video, const Valor& escenas, const Valor& skill) {
    const double largo = skill.obtener("max_clip_duration").numero_o(5.0);
    const double minimo = skill.obtener("min_clip_duration").numero_o(2.0);
    Valor piezas = Valor::lista();
    if (!escenas.es_lista() || largo <= 0) return piezas;
    for (const Valor& sc : escenas.elementos()) {
        const double s = sc.obtener("start_time").numero_o(0.0);
        const double e = sc.obtener("end_time").numero_o(0.0);
        for (std::int64_t k = 0;; ++k) {
            const double i = s + static_cast<double>(k) * largo;
            if (i >= e - 1e-9) break;
            const double f = std::min(i + largo, e);
            if (f - i < minimo - 1e-9) break;
            const double i3 = herramientas::redondear(i, 3), f3 = herramientas::redondear(f, 3);
            piezas.agregar(Valor::mapa({{"id", hoja::clave(video, i3, f3)},
                                        {"i", i3},
                                        {"f", f3},
                                        {"e", Valor()},
                                        {"o", Valor()},
                                        {"h", false},
                                        {"prot", false},
                                        {"g", Valor()},
                                        {"mot", Valor()},
                                        {"ex", Valor()},
                                        {"r", Valor()},
                                        {"corto", false},
                                        {"exento", false},
                                        {"sc", Valor()},
                                        {"m", Valor()},
                                        {"provisorio", true}}));
        }
    }
    return piezas;
}

}  // namespace vion::mesa
