// Where the base lives, the release's settings, and the readiness check of a downloaded base.
#include "app/base.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>


#ifndef CORVELLE_BASE_URL
#define CORVELLE_BASE_URL ""
#endif
#ifndef CORVELLE_BASE_CLAVE
#define CORVELLE_BASE_CLAVE ""
#endif
#ifndef CORVELLE_BASE_DIGESTO
#define CORVELLE_BASE_DIGESTO ""
#endif

namespace corvelle::base {

namespace fs = std::filesystem;

namespace {

// A regular file (links followed), as the base's marker and program must be.
bool archivo_regular(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The last successful digest check, under the check's one lock.
struct Comprobacion {
    std::mutex m;
    std::optional<std::chrono::steady_clock::time_point> exito;
    Reloj reloj;
};
Comprobacion& comprobacion() {
    static Comprobacion c;
    return c;
}

}  // namespace

Ajustes ajustes_de_version() { return {CORVELLE_BASE_URL, CORVELLE_BASE_CLAVE, CORVELLE_BASE_DIGESTO}; }

void poner_reloj(Reloj reloj) {
    Comprobacion& c = comprobacion();
    std::lock_guard l(c.m);
    c.reloj = std::move(reloj);
    c.exito.reset();
}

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

std::optional<std::string> comprobar_base(const Lugares& lugares, bool forzar) {
    if (lugares.datos_locales.empty()) return std::nullopt;
    const fs::path d = lugares.datos_locales / "base" / ETIQUETA;
    // A base not installed is carpeta_base's to report; the resource base is never verified.
    if (!archivo_regular(d / "listo")) return std::nullopt;
    const std::optional<fs::path> en_uso = carpeta_base(lugares);
    if (!en_uso || *en_uso != d) return std::nullopt;

    Comprobacion& c = comprobacion();
    std::lock_guard l(c.m);
    auto ahora = [&] { return c.reloj ? c.reloj() : std::chrono::steady_clock::now(); };
    if (!forzar && c.exito &&
        std::chrono::duration_cast<std::chrono::seconds>(ahora() - *c.exito).count() <= 599)
        return std::nullopt;
    c.exito.reset();
    std::string digesto;
    try {
        digesto = sello_base(d);
    } catch (const FalloBase& e) {
        return std::string(e.what());
    }
    // Without the release's digest nothing can be verified; the marker stays, since nothing was found wrong.
    if (lugares.ajustes.digesto.empty()) return std::string("esta versión no conoce el digesto de la base");
    if (digesto.size() == 64 && digesto == lugares.ajustes.digesto) {
        c.exito = ahora();
        return std::nullopt;
    }
    ::unlink((d / "listo").c_str());
    return std::string("base_alterada");
}

bool base_estado(const Lugares& lugares) {
    if (comprobar_base(lugares, true)) return false;
    return carpeta_base(lugares).has_value();
}

}  // namespace corvelle::base
