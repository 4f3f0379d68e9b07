#include <algorithm>

#include "audio/soundbench.h"
#include "core/herramientas.h"

namespace vion::soundbench {

void guardar_frases_clave(const std::filesystem::path& carpeta, const std::vector<std::string>& frases) {
    std::filesystem::create_directories(carpeta);
    herramientas::Valor lista = herramientas::Valor::lista();
    for (const auto& f : frases) {
        auto a = f.find_first_not_of(" \t\r\n\v\f");
        if (a == std::string::npos) continue;
        auto b = f.find_last_not_of(" \t\r\n\v\f");
        lista.agregar(f.substr(a, b - a + 1));
    }
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(carpeta / "frases_clave.json", herramientas::Valor::mapa({{"frases", lista}}), op);
}

}  // namespace vion::soundbench
