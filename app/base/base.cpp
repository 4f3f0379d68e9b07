// Where the base lives and the least form of its check and installation.
#include "app/base.h"

#include <sys/stat.h>

namespace corvelle::base {

namespace fs = std::filesystem;

namespace {

// A regular file (links followed), as the base's marker and program must be.
bool archivo_regular(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

}  // namespace

fs::path programa_motor(const fs::path& base) { return base / "bin" / "vion"; }

std::optional<fs::path> carpeta_base(const Lugares& lugares) {
    if (lugares.motor) {
        if (archivo_regular(programa_motor(*lugares.motor))) return *lugares.motor;
        return std::nullopt;
    }
    if (!lugares.recursos.empty()) {
        fs::path motor = lugares.recursos / "motor";
        if (archivo_regular(programa_motor(motor))) return motor;
    }
    if (!lugares.datos_locales.empty()) {
        fs::path bajada = lugares.datos_locales / "base" / ETIQUETA;
        if (archivo_regular(bajada / "listo")) return bajada;
    }
    return std::nullopt;
}

std::optional<std::string> comprobar_base(const Lugares&, bool) { return std::nullopt; }

bool base_estado(const Lugares& lugares) {
    if (comprobar_base(lugares, true)) return false;
    return carpeta_base(lugares).has_value();
}

std::optional<std::string> base_instalar(const Lugares&) {
    return std::string("instalación de la base no disponible todavía");
}

}  // namespace corvelle::base
