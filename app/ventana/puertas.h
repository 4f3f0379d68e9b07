// What the program's two doors share: the page's shell facilities as both grant and refuse them, and the start.
//
// The page reaches the shell by name: a command of the table ("motor_iniciar") or a facility call "<f>/<op>"
// ("dialogo/abrir"), each with one JSON object of arguments, answered {"ok": value} or {"error": text}. The
// window carries them on its message handler `corvelle` ({"comando": name, "args": {...}} or {"shell": "f/op",
// "args": {...}}); the bridge on POST /<token>/__puente/<comando> and POST /<token>/__puente/shell/<f>/<op>.
//
// The facilities' arguments and answers (every other granted operation answers null):
//   app/nombre, app/version, app/identificador        -> text
//   dialogo/abrir {titulo, carpeta, multiple, filtros: [{nombre, extensiones: ["wav"]}]}
//                                                      -> null (cancelled), a path, or a list of paths (multiple)
//   dialogo/guardar {titulo}                           -> null or a path
//   dialogo/mensaje {titulo, texto, tipo: "error" | "advertencia" | "info" (the default)} -> null
//   dialogo/confirmar, dialogo/preguntar {titulo, texto} -> bool
//   avisos/permiso, avisos/pedir_permiso               -> "granted" (always permitted)
//   avisos/mostrar {titulo, cuerpo}                    -> null
//   ventana/foco                                       -> bool (changes arrive as `ventana:foco`)
//   ventana/atencion {critica}                         -> null: the urgency hint while the window is in the back,
//                                                         until it has the focus (critica) or for a moment
//   ventana/insignia {cuenta}                          -> null: the launcher badge (0 hides it)
//   vista/zoom {factor}                                -> null; the bridge refuses it ("no disponible aquí: ...")
//   abrir/url {url}, abrir/revelar {ruta}              -> null (an address outside http, https, mailto, tel
//                                                         or a relative path is refused)
//   menu/poner_menu_ventana, menu/emergente {items: [{id, texto, activo, atajo: "Ctrl+N", items: [...]} |
//                                                     {separador: true}], x, y} -> null; a choice arrives as
//                                                     `menu:elegido` {id}; a popup opens at x/y of the web view
//                                                     (CSS pixels times the zoom), at the pointer without them;
//                                                     the bridge refuses every menu call ("no disponible aquí: ...")
//                                                     and the page shows its own menus
//   proceso/reiniciar                                  -> null; the program starts again
//   actualizador/buscar                                -> null (up to date) or {version, body, date}
//   actualizador/descargar_instalar                    -> null once installed (progress as
//                                                         `actualizador:progreso` {total}, then {trozo}); the
//                                                         restart then runs the new program. Without an endpoint
//                                                         and key, every updater call is refused. A refusal's
//                                                         text starts with its reason's key ("firma: …",
//                                                         app/actualizar.h); "buscar" refuses to offer what
//                                                         this copy could not install ("permiso: …").
// Drops onto the window arrive as `ventana:soltar` {tipo: "entrar" | "sobre" | "soltar" | "salir", rutas, x, y}.
#pragma once

#include <optional>
#include <string>

#include "app/shell.h"

struct _GtkWindow;  // GTK's window, for the pickers' owner

namespace corvelle::puertas {

using shell::Respuesta;
using shell::Valor;

// The refusals and answers every door gives alike, before its own facilities: a call outside the grants, the
// updater (no update channel here), an address the opener may not open, an item it may not reveal, and the
// application's identity. Nothing when the door must answer the call itself.
std::optional<Respuesta> facilidad_comun(const std::string& facilidad, const std::string& operacion, const Valor& args);

// The answer of a call as the page receives it: {"ok": value} or {"error": text}.
Valor sobre(const Respuesta& r);

// The refusal of a facility the door does not have (the bridge's menus and zoom): the page, seeing it, does the
// work itself.
inline constexpr std::string_view NO_DISPONIBLE = "no disponible aquí";

// The updater's calls when the door has an update channel: answered from a thread of their own, then true;
// false when the common refusal stands (no endpoint or key, a call outside the grants).
bool facilidad_actualizador(const std::string& operacion, const actualizar::Ajustes& ajustes, shell::Puerta& puerta,
                            shell::Responder responder);
// The version the application reports and updates from.
std::string version_en_curso();
// The update channel compiled into this build (empty: none); both doors start from it.
actualizar::Ajustes ajustes_compilados();
// What an installation killed midway left beside the installed versions goes (nothing for a build tree).
void limpiar_restos_al_empezar();

// The page's file at `ruta` for the doors: its type and bytes, or nothing.
struct Archivo {
    std::string tipo;
    std::string cuerpo;
};
std::optional<Archivo> archivo_de_pagina(const std::string& ruta);
// The content security policy of the page's HTML.
std::string politica();
// The application's icon of `lado` pixels (32, 128 or 256): the installed one (share/icons/hicolor of the prefix
// above lib/corvelle/<version>/), or in a build tree the one the build draws; nothing when neither is there.
std::optional<std::filesystem::path> icono_instalado(int lado);

// The native picker of `dialogo/abrir` and `dialogo/guardar` over `padre` (may be null): null when cancelled, a
// path, or a list of paths (multiple). GTK must be set up on the calling thread.
Valor elegir_archivos(::_GtkWindow* padre, const std::string& operacion, const Valor& args);
// Closes the picker open on this thread, if any, as cancelled: its loop returns, so that the program can end.
void cerrar_selector();
// Whether this process has a display for the pickers; the first call sets GTK up on its thread.
bool pantalla_para_dialogos();

// The bridge: `corvelle --sin-ventana [--puerto N] [--motor DIR]`. Without --puerto it listens on a port of its
// own for the user (the page's stored state belongs to its origin), or the next free one; after a restart on
// the port and with the token it had, so that the open page carries on. Answers the process's exit code.
int correr_puente(int argc, char** argv);
// The usage of both doors: the answer to -h and --help, and the tail of an argument error.
std::string uso();
// The window. Answers the process's exit code.
int correr_ventana(int argc, char** argv);

// Starts the program again with the same arguments (the shell's restart).
[[noreturn]] void reejecutar();
// The arguments the program started with (for the restart).
void recordar_argumentos(int argc, char** argv);

}  // namespace corvelle::puertas
