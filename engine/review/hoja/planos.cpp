// The contact sheet of today's cut, built in memory from the project's files on every call.
#include <system_error>

#include "core/plataforma.h"
#include "core/proyecto.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;
using herramientas::Valor;

// Flattens the edit plan into one list of sheet rows, the timeline's shots first and the listed
// discards after them. Both pass through the local function item, which joins a plan entry with
// its clip's analysis record, its camera's name and its thumbnail, then adds the fields particular
// to shots or to discards. A null plan gives an empty list.
herramientas::Valor planos(const fs::path& d, const Valor& camaras, const std::set<std::string>& enteros) {
    Valor lista = Valor::lista();
    const Valor plan = proyecto::plan_valido(d);
    if (plan.es_nulo()) return lista;
    // An analysis that exists but does not read is the command's failure naming it, not an empty sheet.
    const Valor fa = proyecto::leer_registro(d, "footage_analysis.json").value_or(Valor::mapa());
    // Taken once for the whole sheet, so all rows are answered from the same reading of the index.
    const auto ref = refs(d);

    auto item = [&](const Valor& e, const Valor& camera_id, const std::vector<std::pair<std::string, Valor>>& extra) {
        const std::string ruta = e["video_file"].como_texto();
        const double inicio = e["start"].como_real(), fin = e["end"].como_real();
        // A clip without a usable analysis record still gets its row: an empty map stands in,
        // leaving the recording time null and the rotation 0.
        const Valor entrada = fa.obtener(ruta).es_mapa() ? fa[ruta] : Valor::mapa();
        // The camera given by the caller wins over the analysis. An id found in `camaras` is shown
        // by its name, otherwise the id itself is shown.
        Valor cam = camera_id.verdad() ? camera_id : entrada.obtener("camera_id");
        Valor camara;
        if (!cam.es_nulo()) {
            const Valor* nombre = cam.es_texto() ? camaras.buscar(cam.como_texto()) : nullptr;
            camara = nombre ? *nombre : cam;
        }
        const Valor t0 = entrada.obtener("recording_start_time");
        // Clip start plus offset into the clip: a recording begun at 1000.5 with a stretch from
        // 12.25 gives 1012.75.
        const Valor cuando = t0.es_numero() ? Valor(herramientas::redondear(t0.como_real() + inicio, 2)) : Valor();
        const Valor metadata = entrada.obtener("metadata").es_mapa() ? entrada["metadata"] : Valor::mapa();
        const Valor giro = metadata.obtener("video_rotation", Valor(0));
        // Made from the unrounded edges; `inicio` and `fin` below are rounded to two decimals and
        // may not lead back to the same key.
        const std::string k = clave(ruta, inicio, fin);
        const Valor r = ref(k);
        Valor it = Valor::mapa({{"clave", k},
                                {"ruta", ruta},
                                {"archivo", fs::path(ruta).filename().string()},
                                {"camara", camara},
                                {"cuando", cuando},
                                {"inicio", herramientas::redondear(inicio, 2)},
                                {"fin", herramientas::redondear(fin, 2)},
                                {"giro", giro.verdad() ? giro : Valor(0)},
                                {"miniatura", r.es_nulo() ? Valor() : Valor((d / r.como_texto()).string())}});
        for (const auto& [n, v] : extra) it.poner(n, v);
        return it;
    };

    const Valor timeline = plan["timeline"];
    for (const Valor& e : timeline.elementos()) {
        const std::string ruta = e["video_file"].como_texto();
        // A shot counts as speech by its own flag or because its file is in `enteros`.
        std::vector<std::pair<std::string, Valor>> extra = {
            {"elegido", Valor(true)},
            {"orden", e.obtener("order")},
            {"discurso", Valor(e.obtener("is_speech") == Valor(true) || enteros.count(ruta) > 0)},
            {"rescatado_usuario", Valor(e.obtener("rescatado_usuario").verdad())}};
        // An angle stacked over a speech names its block's head: the sheet shows it as part of that one shot.
        if (e.obtener("track").entero_o(0) > 0 && e.obtener("stack_ref").es_texto())
            extra.emplace_back("apilado_en", e["stack_ref"]);
        lista.agregar(item(e, e.obtener("camera_id"), extra));
    }
    const Valor descartes = proyecto::descartes_listados(plan);
    for (const Valor& x : descartes.elementos()) {
        // A "ventana_mala" discard is explained by its detail, any other by its quality; a quality
        // of "good" explains nothing and leaves `motivo` null.
        const Valor m = x.obtener("reason") == Valor("ventana_mala") ? x.obtener("detail") : x.obtener("quality");
        // The null camera makes item take the one in the analysis record.
        lista.agregar(item(x, Valor(),
                           {{"elegido", Valor(false)},
                            {"grupo", Valor(proyecto::_grupo_descarte(x))},
                            {"motivo", m.es_nulo() || m == Valor("good") ? Valor() : m},
                            {"exceso", x.obtener("exceso")}}));
    }
    return lista;
}

}  // namespace vion::hoja
