// The build's entry: one run at a time in the process, its steps in order.
#include "plan/cutlist/corrida.h"

#include <mutex>

namespace vion::cutlist {

void correr_pasos(Corrida& c, std::size_t desde, std::size_t hasta) {
    for (std::size_t i = desde; i < hasta && i < std::size(PASOS); ++i) {
        PASOS[i](c);
        if (c.resultado) return;
    }
}

Valor cutlist(Valor& footage_analysis, const Valor& transcripts, const Valor& style_prefs,
              const std::filesystem::path& output_path, const Opciones& op) {
    // The run writes module state that its workers read: two runs must not overlap.
    static std::mutex una_corrida;
    std::lock_guard<std::mutex> g(una_corrida);
    Corrida c(footage_analysis, transcripts, style_prefs, output_path, op);
    correr_pasos(c);
    if (!c.resultado) throw std::logic_error("the build ended without a result");
    return std::move(*c.resultado);
}

}  // namespace vion::cutlist
