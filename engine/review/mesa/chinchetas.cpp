// The pins: the rows of the table that the user's rescues land on, by their own stretch or through the plan
// entries the build merged or removed because of them.
#include <unordered_map>

#include "core/proyecto.h"
#include "plan/rescates.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"

namespace vion::mesa {

namespace {

// A rescue without the "estado" key counts as "dentro". A key that is present comes back as
// stored, whatever it holds, so callers still compare it with the two states they accept.
Valor estado_de(const Valor& r) {
    const Valor* e = r.buscar("estado");
    return e ? *e : Valor("dentro");
}

}  // namespace

Valor _fijados(const Valor& rescates, const Valor& m) {
    Valor out = Valor::lista();
    std::vector<std::string> rutas;
    // Each file pushes one entry, "" when it has no path, so that the position in rutas stays
    // equal to the file number the rows carry in "a".
    const Valor archivos = m.obtener("archivos");
    if (archivos.es_lista())
        for (const Valor& a : archivos.elementos()) rutas.push_back(a.obtener("ruta").texto_o(""));
    // The rows of each path, in table order: a rescue can only be the stretch of a row of its own video.
    std::unordered_map<std::string, std::vector<const Valor*>> por_ruta;
    // Kept in a local for the whole function, because por_ruta stores pointers to its rows and the
    // loop over the rescues reads through them.
    const Valor planos = m.obtener("planos");
    if (planos.es_lista())
        for (const Valor& p : planos.elementos()) {
            const Valor a = p.obtener("a");
            // A row whose file number is not an integer or falls outside the list is skipped: with
            // three files only 0, 1 and 2 pass.
            if (!a.es_entero() || a.como_entero() < 0 || a.como_entero() >= static_cast<std::int64_t>(rutas.size()))
                continue;
            por_ruta[rutas[static_cast<std::size_t>(a.como_entero())]].push_back(&p);
        }
    if (!rescates.es_lista()) return out;
    for (const Valor& r : rescates.elementos()) {
        auto it = por_ruta.find(r.obtener("video_file").texto_o(""));
        if (it == por_ruta.end()) continue;
        // There is no early exit: a rescue equal to several rows yields one pin for each of them,
        // and two rescues on one row yield two.
        for (const Valor* p : it->second) {
            const std::string& ruta = it->first;
            if (rescates::_igual(r, ruta, (*p)["i"].como_real(), (*p)["f"].como_real()))
                out.agregar(Valor::mapa({{"id", (*p)["id"]}, {"estado", estado_de(r)}}));
        }
    }
    return out;
}

Valor fijados(const fs::path& d, const Valor& m) { return _fijados(rescates::leer(d), m); }

bool _pisa(const Valor& r, const Valor& x, const std::string& estado) {
    if (r["video_file"] != x["video_file"]) return false;
    if (estado_de(r) != Valor(estado)) return false;
    // Both comparisons are strict, so stretches that only touch do not overlap: 2 to 5 against 5
    // to 8 fails because 5 > 5 is false.
    return r["start"].como_real() < x["end"].como_real() && r["end"].como_real() > x["start"].como_real();
}

// Pairs each plan entry that exists because of the user with the state a rescue must have to
// account for it: kept entries in the timeline go with "dentro", listed discards removed by the
// user with "fuera".
std::vector<std::pair<Valor, std::string>> _unidos(const Valor& plan) {
    std::vector<std::pair<Valor, std::string>> pares;
    if (!plan.es_mapa() || plan.vacio()) return pares;
    const Valor timeline = plan.obtener("timeline");
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos())
            if (x.obtener("rescatado_usuario").verdad()) pares.emplace_back(x, "dentro");
    const Valor listados = proyecto::descartes_listados(plan);
    for (const Valor& x : listados.elementos())
        if (x.obtener("reason") == Valor("quitado_usuario")) pares.emplace_back(x, "fuera");
    return pares;
}

Valor _chinchetas(const fs::path& d, const Valor& plan, const Valor& archivos, const Valor& planos) {
    const Valor rescates = rescates::leer(d);
    Valor mapa = Valor::mapa();
    if (!rescates.es_lista() || rescates.vacio()) return mapa;
    // The exact matches are entered first; the plan entries below fill only the keys that are
    // still free, so a rescue's own stretch outranks an overlap.
    const Valor exactos = _fijados(rescates, Valor::mapa({{"archivos", archivos}, {"planos", planos}}));
    for (const Valor& f : exactos.elementos()) {
        const Valor& e = f["estado"];
        if (e == Valor("dentro") || e == Valor("fuera")) mapa.poner(f["id"].como_texto(), e);
    }
    for (const auto& [x, estado] : _unidos(plan)) {
        bool pisa = false;
        for (const Valor& r : rescates.elementos())
            if (_pisa(r, x, estado)) {
                pisa = true;
                break;
            }
        // The mark in the plan is not enough: without a current rescue of the same video and state
        // overlapping it, the entry gets no pin.
        if (!pisa) continue;
        const std::string k = hoja::clave(x["video_file"].como_texto(), x["start"].como_real(), x["end"].como_real());
        if (!mapa.contiene(k)) mapa.poner(k, estado);
    }
    return mapa;
}

}  // namespace vion::mesa
