// The error a failed job keeps in its project record.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/eventos.h"
#include "core/trabajo.h"

namespace vion::trabajo {

namespace fs = std::filesystem;

namespace {

bool es_permiso(const std::exception& e, std::string& ruta) {
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
        int v = f->code().value();
        if (v == EACCES || v == EPERM) {
            ruta = f->path1().string();
            return true;
        }
        return false;
    }
    if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
        int v = s->code().value();
        if (v == EACCES || v == EPERM) {
            ruta.clear();
            return true;
        }
    }
    return false;
}

}  // namespace

Valor _error_guardado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido) {
    std::optional<eventos::ErrorMotor> guardar;
    std::string ruta;
    if (traducido)
        guardar = traducido;
    else if (const auto* m = dynamic_cast<const eventos::ErrorMotor*>(&e))
        guardar = *m;
    else if (es_permiso(e, ruta))
        guardar = eventos::ErrorMotor("sin_permiso", Valor::mapa({{"ruta", ruta}}));
    std::string codigo = "interno";
    Valor datos = Valor::mapa();
    if (guardar && eventos::en_catalogo(guardar->codigo)) {
        codigo = guardar->codigo;
        datos = guardar->datos.es_mapa() ? guardar->datos : Valor::mapa();
    }
    const auto& entrada = eventos::entrada_o_interno(codigo);
    Valor r = Valor::mapa({{"codigo", codigo},
                           {"mensaje", eventos::_mensaje(codigo, datos)},
                           {"accion", Valor::mapa({{"es", std::string(entrada.accion.es)},
                                                   {"en", std::string(entrada.accion.en)}})}});
    for (const char* k : {"mitad", "del_proyecto"})
        if (datos.contiene(k)) r.poner(k, datos[k]);
    return r;
}

}  // namespace vion::trabajo
