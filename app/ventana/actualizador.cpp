// The updater facility of both doors, on a thread of its own: neither the window nor the bridge waits for the
// network.
#include <system_error>
#include <thread>

#include "app/actualizar.h"
#include "app/ventana/puertas.h"
#include "front/configuracion.h"

namespace corvelle::puertas {

namespace cf = corvelle::configuracion;

namespace {

Respuesta atender(const std::string& op, const actualizar::Ajustes& ajustes, shell::Puerta& puerta) {
    try {
        const std::string en_curso = version_en_curso();
        if (op == "buscar") {
            const auto m = actualizar::buscar(ajustes, en_curso);
            if (!m) return Respuesta::bien(Valor());
            return Respuesta::bien(
                Valor::mapa({{"version", Valor(m->version)}, {"body", Valor(m->notas)}, {"date", Valor(m->fecha)}}));
        }
        if (op != "descargar_instalar")
            return Respuesta::mal("el actualizador descarga e instala en un paso: actualizador/descargar_instalar");
        std::error_code ec;
        const auto donde = actualizar::instalacion_de(std::filesystem::read_symlink("/proc/self/exe", ec));
        if (ec || !donde) return Respuesta::mal("esta copia de Corvelle no está instalada: no se puede actualizar");
        // The manifest is fetched and verified again: nothing of an earlier answer is trusted.
        const auto m = actualizar::buscar(ajustes, en_curso);
        if (!m) return Respuesta::mal("no hay una versión más nueva que instalar");
        actualizar::instalar(*m, ajustes.clave, *donde, [&puerta](std::optional<std::uint64_t> total, std::uint64_t trozo) {
            if (total) {
                (void)puerta.emitir("actualizador:progreso", Valor::mapa({{"total", Valor(*total)}}));
            } else {
                (void)puerta.emitir("actualizador:progreso", Valor::mapa({{"trozo", Valor(trozo)}}));
            }
        });
        return Respuesta::bien(Valor());
    } catch (const std::exception& e) {
        return Respuesta::mal(e.what());
    }
}

}  // namespace

std::string version_en_curso() { return actualizar::version_en_curso(std::string(cf::VERSION)); }

bool facilidad_actualizador(const std::string& op, const actualizar::Ajustes& ajustes, shell::Puerta& puerta,
                            shell::Responder responder) {
    if (ajustes.vacios() || !cf::concedido("actualizador", op)) return false;
    try {
        std::thread([op, ajustes, &puerta, responder] { responder(atender(op, ajustes, puerta)); }).detach();
    } catch (const std::system_error& e) {
        responder(Respuesta::mal(shell::texto_sistema(e.code().value())));
    }
    return true;
}

}  // namespace corvelle::puertas
