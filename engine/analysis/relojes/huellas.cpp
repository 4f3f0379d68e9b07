// The clip audio envelope cache `huellas_audio.npz`: each clip's envelope measured once (its whole audio decoded)
// and kept under the clip's file key, so that a repeated decision decodes no audio again. The file is a cache:
// losing it costs only time.
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/relojes.h"
#include "core/npz.h"

namespace vion::relojes {
namespace {

struct Estado {
    std::vector<std::pair<std::string, sync::Envolvente>> hay;  // in file order, then in the order measured
    std::map<std::string, std::size_t> indice;
    std::set<std::string> usadas;  // keys looked up in this run (a clip without key leaves no mark that counts)
    std::vector<std::string> nuevas;
    std::int64_t hechos = 0;
};

// Everything stored, or nothing: a damaged archive or a member that is not a 1-D float32 array empties the cache.
void leer(const std::string& ruta, Estado& e) {
    try {
        for (auto& [nombre, a] : npz::leer_npz(ruta)) {
            if (a.tipo() != npz::Tipo::f4 || a.dimensiones() != 1) throw npz::ErrorNpz("miembro de otra forma");
            e.indice[nombre] = e.hay.size();
            e.hay.emplace_back(nombre, a.copia<float>());
        }
    } catch (const std::exception&) {
        e.hay.clear();
        e.indice.clear();
    }
}

}  // namespace

std::pair<Huella, Guardar> huellas(const Ruta& d, const std::function<void(std::int64_t)>& progreso,
                                   const sync::Modulo& alineacion) {
    auto e = std::make_shared<Estado>();
    const std::string archivo = (d / HUELLAS).string();
    leer(archivo, *e);
    const auto medir = alineacion._envolvente_clip;

    Huella huella = [e, medir, progreso](const std::string& p) {
        std::optional<std::string> k;
        try {
            k = medios::clave(p);
        } catch (const std::system_error&) {
            // A file that cannot be examined has no key: measured every time, never stored.
        }
        sync::Envolvente env;
        const auto it = k ? e->indice.find(*k) : e->indice.end();
        if (it != e->indice.end()) {
            env = e->hay[it->second].second;
        } else {
            env = medir(p);
            if (k && !env.empty()) {
                e->indice[*k] = e->hay.size();
                e->hay.emplace_back(*k, env);
                e->nuevas.push_back(*k);
            }
        }
        if (k) e->usadas.insert(*k);
        ++e->hechos;
        if (progreso) progreso(e->hechos);
        return env;
    };

    Guardar guardar = [e, archivo] {
        if (e->nuevas.empty()) return;  // the file stays untouched, stale clips and all
        npz::Entradas entradas;
        for (const auto& [k, env] : e->hay)
            if (e->usadas.count(k)) entradas.emplace_back(k, npz::Arreglo::vector(env));
        npz::escribir_npz(archivo, entradas);
    };
    return {huella, guardar};
}

}  // namespace vion::relojes
