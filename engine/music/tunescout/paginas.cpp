// The paging state that `--more` reads back from the previous links file.
#include "analysis/sellos.h"
#include "music/tunescout.h"

namespace vion::tunescout {

// Sorted keys make the hash independent of the order in which the brief's keys were written; the
// first 12 of the 32 hex digits are kept.
std::string _brief_hash(const Valor& brief) {
    herramientas::OpcionesJson o;
    o.sort_keys = true;
    o.ensure_ascii = false;
    return sellos::md5_hex(herramientas::json_texto(brief, o)).substr(0, 12);
}

EstadoMas _more_state(const std::filesystem::path& out_path, const Valor& brief) {
    // This untouched state is the answer whenever the old file cannot be read, is not a map or
    // carries another brief's hash, so paging never continues across briefs.
    EstadoMas e;
    Valor prev;
    try {
        prev = herramientas::leer_json_o(out_path, Valor());
    } catch (const std::exception&) {
        return e;
    }
    if (!prev.es_mapa()) return e;
    const Valor h = prev.obtener("brief_hash");
    if (!h.es_texto() || h.como_texto() != _brief_hash(brief)) return e;
    // A stored page 2 gives 3; a file without a page counts as 0 and gives 1.
    e.page = static_cast<int>(prev.obtener("page").entero_o(0)) + 1;
    const Valor ids = prev.obtener("shown_ids");
    if (ids.es_lista())
        for (const Valor& x : ids.elementos())
            if (x.es_texto()) e.excluded.insert(x.como_texto());
    e.raw_count = prev.obtener("raw_count").entero_o(0);
    return e;
}

}  // namespace vion::tunescout
