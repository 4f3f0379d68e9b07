// The one place where the areas above fill what the areas below them ask for.
#include <set>
#include <string>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "layers/reconocedor.h"
#include "mando/mando.h"
#include "review/mesa.h"
#include "speech/speechpins.h"

namespace vion::mando {

void conectar() {
    // The model check loads the person detector through the analyzer's one loader, so the job keeps it.
    herramientas::poner_cargador_detector([] { rushscan::_get_detr_model(); });
    // The recogniser this machine runs, loaded and released.
    herramientas::poner_cargador_voz([](const std::string&) { reconocedor::Reconocedor r; });
    rushscan::poner_mesa({[](const rushscan::Ruta& d) { mesa::publicar(d); },
                          [](const curvas::Curva& c, const std::string& v, const herramientas::Valor& escenas,
                             const herramientas::Valor& skill) { return mesa::provisorios(c, v, escenas, skill); }});
    proyecto::poner_discursos_marcados(
        [](const proyecto::Ruta& d) { return speechpins::archivos(speechpins::leer(d)); });
}

}  // namespace vion::mando
