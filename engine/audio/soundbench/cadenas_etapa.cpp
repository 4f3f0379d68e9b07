// The chain steps of the stage in least form: until recording chains, twins and clipping land, a chained file keeps
// what its own measurement gave, a twin keeps its own class, and no clipping is counted.
#include "audio/soundbench/interno.h"

namespace vion::soundbench {

std::vector<std::string> anclar_por_continuidad(herramientas::Valor&) { return {}; }

void encadenar(herramientas::Valor&, const herramientas::Valor&, const ClipsDeVoz&, herramientas::Valor*) {}

void heredar_copias(herramientas::Valor&, herramientas::Valor*) {}

void medir_recortes(herramientas::Valor&, herramientas::Valor*) {}

}  // namespace vion::soundbench
