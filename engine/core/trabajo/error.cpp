// The error a failed job keeps in its project record.
#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>
#include <system_error>

#include "core/eventos.h"
#include "core/trabajo.h"

namespace vion::trabajo {

namespace fs = std::filesystem;

// True only for a std::system_error in the generic or system category with one of three errno
// values. `ruta` may be null and is written only on a match.
bool es_permiso(const std::exception& e, std::string* ruta) {
    const auto* s = dynamic_cast<const std::system_error*>(&e);
    if (!s) return false;
    const std::error_code& c = s->code();
    // Another category may give the same number another meaning, so the value counts only after
    // this check.
    if (c.category() != std::generic_category() && c.category() != std::system_category()) return false;
    // A disk mounted read-only refuses a write as a permission would, and the user's remedy is the same.
    if (c.value() != EACCES && c.value() != EPERM && c.value() != EROFS) return false;
    // Only a filesystem_error carries a path; any other match clears the text.
    if (ruta) {
        const auto* f = dynamic_cast<const fs::filesystem_error*>(&e);
        *ruta = f ? f->path1().string() : std::string();
    }
    return true;
}

// Works as es_permiso does, for ENAMETOOLONG alone, so no exception matches both.
bool es_ruta_larga(const std::exception& e, std::string* ruta) {
    const auto* s = dynamic_cast<const std::system_error*>(&e);
    if (!s) return false;
    const std::error_code& c = s->code();
    if (c.category() != std::generic_category() && c.category() != std::system_category()) return false;
    if (c.value() != ENAMETOOLONG) return false;
    if (ruta) {
        const auto* f = dynamic_cast<const fs::filesystem_error*>(&e);
        *ruta = f ? f->path1().string() : std::string();
    }
    return true;
}

// `solo_lectura` is present only for EROFS; for EACCES the key is missing, not false.
Valor datos_de_permiso(const std::exception& e, const std::string& ruta) {
    Valor d = Valor::mapa({{"ruta", ruta}});
    const auto* s = dynamic_cast<const std::system_error*>(&e);
    if (s && s->code().value() == EROFS &&
        (s->code().category() == std::generic_category() || s->code().category() == std::system_category()))
        d.poner("solo_lectura", true);
    return d;
}

std::string nombre_de_tipo(const std::exception& e) {
    // The reference is polymorphic, so typeid gives the dynamic type: "St13runtime_error"
    // demangles to "std::runtime_error".
    const std::type_info& t = typeid(e);
    int estado = 0;
    char* n = abi::__cxa_demangle(t.name(), nullptr, nullptr, &estado);
    std::string s = (estado == 0 && n) ? n : t.name();
    // The demangler allocates with malloc, so the name is freed here, once copied; a null is
    // harmless.
    std::free(n);
    return s;
}

// The first match wins, and a translation is taken without a catalogue check. An ErrorMotor whose
// code is not in the catalogue ends as "interno", with its type and what() as detail.
eventos::ErrorMotor _error_informado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido) {
    if (traducido) return *traducido;
    if (const auto* m = dynamic_cast<const eventos::ErrorMotor*>(&e); m && eventos::en_catalogo(m->codigo)) return *m;
    std::string ruta;
    if (es_permiso(e, &ruta)) return eventos::ErrorMotor("sin_permiso", datos_de_permiso(e, ruta));
    if (es_ruta_larga(e, &ruta)) return eventos::ErrorMotor("ruta_larga", Valor::mapa({{"ruta", ruta}}));
    return eventos::ErrorMotor("interno", Valor::mapa({{"detalle", nombre_de_tipo(e) + ": " + e.what()}}));
}

// Here the catalogue check follows the choice and covers the translation too. An unknown code is
// stored as "interno" with empty data, so what() is not kept.
Valor _error_guardado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido) {
    std::optional<eventos::ErrorMotor> guardar;
    std::string ruta;
    if (traducido)
        guardar = traducido;
    else if (const auto* m = dynamic_cast<const eventos::ErrorMotor*>(&e))
        guardar = *m;
    else if (es_permiso(e, &ruta))
        guardar = eventos::ErrorMotor("sin_permiso", datos_de_permiso(e, ruta));
    else if (es_ruta_larga(e, &ruta))
        guardar = eventos::ErrorMotor("ruta_larga", Valor::mapa({{"ruta", ruta}}));
    std::string codigo = "interno";
    Valor datos = Valor::mapa();
    if (guardar && eventos::en_catalogo(guardar->codigo)) {
        codigo = guardar->codigo;
        // Data of another kind becomes an empty map: on a text, `contiene` below would search for
        // a substring.
        datos = guardar->datos.es_mapa() ? guardar->datos : Valor::mapa();
    }
    Valor r = Valor::mapa({{"codigo", codigo},
                           {"mensaje", eventos::_mensaje(codigo, datos)},
                           {"accion", eventos::_accion(codigo, datos)}});
    // Other keys, such as `ruta`, serve only as input to the two texts.
    for (const char* k : {"mitad", "del_proyecto"})
        if (datos.contiene(k)) r.poner(k, datos[k]);
    return r;
}

}  // namespace vion::trabajo
