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

// Where this program is installed, or Fallo "no_instalada" for a copy outside the installed layout (a build tree).
actualizar::Instalacion instalacion_propia() {
    std::error_code ec;
    const auto donde = actualizar::instalacion_de(std::filesystem::read_symlink("/proc/self/exe", ec));
    if (ec || !donde)
        throw actualizar::Fallo(actualizar::Motivo::no_instalada,
                                "esta copia de Corvelle no está instalada: no se actualiza sola",
                                "this copy of Corvelle is not installed: it does not update itself");
    return *donde;
}

Respuesta atender(const std::string& op, const actualizar::Ajustes& ajustes, shell::Puerta& puerta) {
    try {
        const std::string en_curso = version_en_curso();
        if (op == "buscar") {
            const auto m = actualizar::buscar(ajustes, en_curso);
            if (!m) return Respuesta::bien(Valor());
            // An update this copy could not install is not offered: the check says why instead.
            const actualizar::Instalacion donde = instalacion_propia();
            if (auto no = actualizar::no_actualizable(donde)) throw *no;
            // Another copy already switched to a newer version: a restart runs it.
            if (auto cambiada = actualizar::ya_cambiada(donde)) throw *cambiada;
            return Respuesta::bien(
                Valor::mapa({{"version", Valor(m->version)}, {"body", Valor(m->notas)}, {"date", Valor(m->fecha)}}));
        }
        if (op != "descargar_instalar")
            return Respuesta::mal("otro: el actualizador descarga e instala en un paso: actualizador/descargar_instalar",
                                  "otro: the updater downloads and installs in one step: actualizador/descargar_instalar");
        const actualizar::Instalacion donde = instalacion_propia();
        // The manifest is fetched and verified again: nothing of an earlier answer is trusted.
        const auto m = actualizar::buscar(ajustes, en_curso);
        if (!m) return Respuesta::mal("otro: no hay una versión más nueva que instalar", "otro: there is no newer version to install");
        actualizar::instalar(*m, ajustes.clave, donde, [&puerta](std::optional<std::uint64_t> total, std::uint64_t trozo) {
            if (total) {
                (void)puerta.emitir("actualizador:progreso", Valor::mapa({{"total", Valor(*total)}}));
            } else {
                (void)puerta.emitir("actualizador:progreso", Valor::mapa({{"trozo", Valor(trozo)}}));
            }
        });
        return Respuesta::bien(Valor());
    } catch (const actualizar::Fallo& e) {
        return Respuesta::mal(e.what(), e.en);
    } catch (const std::exception& e) {
        return Respuesta::mal(std::string("otro: ") + e.what(), std::string("otro: ") + e.what());
    }
}

}  // namespace

actualizar::Ajustes ajustes_compilados() {
    return {cf::url_actualizaciones(), std::string(cf::ACTUALIZADOR.clave_publica)};
}

void limpiar_restos_al_empezar() {
    std::error_code ec;
    if (const auto donde = actualizar::instalacion_de(std::filesystem::read_symlink("/proc/self/exe", ec)); donde && !ec)
        actualizar::limpiar_restos(donde->raiz);
}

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
