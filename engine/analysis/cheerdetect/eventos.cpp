#include "analysis/cheerdetect.h"

namespace vion::cheerdetect {

Valor ensure_cheerdetect(const std::vector<std::string>&, const std::filesystem::path&, bool, int,
                         const std::function<void(int, int, const std::string&)>&) {
    return Valor::mapa();
}

Valor events_in(const Valor& events, double start, double end) {
    Valor r = Valor::lista();
    if (!events.es_lista()) return r;
    for (const Valor& ev : events.elementos()) {
        if (ev.obtener("end").numero_o(0.0) > start && ev.obtener("start").numero_o(0.0) < end) r.agregar(ev);
    }
    return r;
}

}  // namespace vion::cheerdetect
