// The contact sheet, its extraction run and the pack's compaction, in least form.
#include "review/hoja.h"

namespace vion::hoja {

herramientas::Valor planos(const std::filesystem::path&, const herramientas::Valor&, const std::set<std::string>&) {
    return herramientas::Valor::lista();
}

std::int64_t generar(const std::filesystem::path&, const herramientas::Valor&, Sumidero&, int,
                     std::optional<std::int64_t>) {
    return 0;
}

void compactar(const std::filesystem::path&, const herramientas::Valor&, double) {}

}  // namespace vion::hoja
