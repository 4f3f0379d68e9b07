// Closing the window and leaving the application while jobs run: every road goes through the jobs' pause.
#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace corvelle::shell {

namespace {

// The door's loop ends with `codigo`; when it cannot take the request the process ends here.
void terminar_o_salir(Aplicacion& app, int codigo) {
    if (app.puerta != nullptr && app.puerta->terminar(codigo)) return;
    std::fflush(nullptr);
    ::_exit(codigo);
}

void esperar_trabajos(Aplicacion* app, int codigo) {
    using Reloj = std::chrono::steady_clock;
    const auto inicio = Reloj::now();
    for (;;) {
        if (app->trabajos.vacia()) break;
        if (Reloj::now() - inicio >= app->plazos.limite) break;
        std::this_thread::sleep_for(app->plazos.sondeo);
    }
    // A job still running keeps running on its own, its input closed.
    app->trabajos.vaciar();
    terminar_o_salir(*app, codigo);
}

}  // namespace

bool cierre_ventana(Aplicacion& app) {
    if (app.trabajos.vacia()) return true;
    if (app.puerta != nullptr) (void)app.puerta->minimizar();
    return false;
}

void espera_salida(Aplicacion& app, int codigo, bool reinicio) {
    if (app.trabajos.vacia()) {
        if (reinicio) {
            if (app.puerta != nullptr) app.puerta->reiniciar();
            return;
        }
        terminar_o_salir(app, codigo);
        return;
    }
    app.trabajos.escribir_a_todos("pausar\n");
    if (reinicio) {
        // A restart is not held: the jobs were told to pause and find their input closed by the new program.
        if (app.puerta != nullptr) app.puerta->reiniciar();
        return;
    }
    try {
        std::thread(esperar_trabajos, &app, codigo).detach();
    } catch (const std::system_error&) {
        // Nothing would ever end the held exit: leave now, the jobs told to pause.
        app.trabajos.vaciar();
        terminar_o_salir(app, codigo);
    }
}

void pedir_salida(Aplicacion& app, int codigo) { espera_salida(app, codigo, false); }

}  // namespace corvelle::shell
