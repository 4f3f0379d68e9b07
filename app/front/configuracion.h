// The configuration the application is built with: who it is, its one window, the page's content security policy,
// what the page may ask of the shell and the updater's settings. Compiled in; nothing of it is read at run time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/version.h"

namespace corvelle::configuracion {

inline constexpr std::string_view IDENTIFICADOR = "app.corvelle.linux";
inline constexpr std::string_view NOMBRE = "Corvelle";
inline constexpr std::string_view VERSION = vion::VERSION_CORVELLE;

/** The one window, created at start. */
struct Ventana {
  std::string_view etiqueta;
  std::string_view pagina;
  std::string_view titulo;
  int ancho;
  int alto;
  int ancho_minimo;
  int alto_minimo;
  bool redimensionable;
  bool maximizable;
  bool minimizable;
  bool cerrable;
  bool decoraciones;
  bool visible;
  bool enfocada;
  bool pantalla_completa;
  bool maximizada;
  bool transparente;
  bool siempre_encima;
  bool sombra;
  /** The shell reports drags and drops of files and folders to the page as events. */
  bool soltar_archivos;
  /** The web view's own zoom keys; the page sets its zoom through the grant. */
  bool teclas_zoom;
};

inline constexpr Ventana VENTANA{
    .etiqueta = "main",
    .pagina = "/index.html",
    .titulo = NOMBRE,
    .ancho = 1280,
    .alto = 800,
    .ancho_minimo = 640,
    .alto_minimo = 640,
    .redimensionable = true,
    .maximizable = true,
    .minimizable = true,
    .cerrable = true,
    .decoraciones = true,
    .visible = true,
    .enfocada = true,
    .pantalla_completa = false,
    .maximizada = false,
    .transparente = false,
    .siempre_encima = false,
    .sombra = true,
    .soltar_archivos = true,
    .teclas_zoom = false,
};

/**
 * The content security policy of every HTML page served from the asset table, with the given hash source of the
 * script bundle added to `script-src`. The window's channel (a message handler and evaluated script) and the bridge's
 * own origin need no source of their own.
 */
std::string politica_contenido(std::string_view hash_script);

/** The policy with this build's bundle hash (`activos::HASH_SCRIPT`). */
std::string politica_contenido();

/** One operation of a shell facility that the window `main` may ask for. */
struct Concesion {
  std::string_view facilidad;
  std::string_view operacion;
};

/**
 * Every shell call the page may make, named alike by the window's channel, the bridge and the page's `shell`.
 * Facilities no screen uses (images, paths, tray icon), the task-bar badge (none on Linux) and exiting the process
 * are not in it: refused.
 */
inline constexpr Concesion CONCESIONES[] = {
    {"app", "nombre"},
    {"app", "version"},
    {"app", "identificador"},
    {"app", "version_shell"},
    {"app", "tipo_paquete"},
    {"app", "escuchar"},
    {"eventos", "emitir"},
    {"eventos", "emitir_a"},
    {"eventos", "escuchar"},
    {"eventos", "dejar"},
    {"menu", "crear"},
    {"menu", "crear_item"},
    {"menu", "poner_menu_ventana"},
    {"menu", "poner_menu_app"},
    {"menu", "emergente"},
    {"menu", "texto"},
    {"menu", "poner_texto"},
    {"menu", "activo"},
    {"menu", "poner_activo"},
    {"menu", "marcado"},
    {"menu", "poner_marcado"},
    {"menu", "poner_atajo"},
    {"menu", "liberar"},
    {"ventana", "foco"},
    {"ventana", "monitores"},
    {"ventana", "cursor"},
    {"ventana", "tamano"},
    {"ventana", "posicion"},
    {"ventana", "escala"},
    {"ventana", "estado"},
    {"ventana", "tema"},
    {"ventana", "titulo"},
    {"ventana", "maximizar_arrastre"},
    {"ventana", "arrastrar"},
    {"ventana", "atencion"},
    {"ventana", "insignia"},
    {"vista", "listar"},
    {"vista", "posicion"},
    {"vista", "tamano"},
    {"vista", "zoom"},
    {"vista", "herramientas"},
    {"dialogo", "mensaje"},
    {"dialogo", "preguntar"},
    {"dialogo", "confirmar"},
    {"dialogo", "abrir"},
    {"dialogo", "guardar"},
    {"avisos", "permiso"},
    {"avisos", "pedir_permiso"},
    {"avisos", "mostrar"},
    {"avisos", "cancelar"},
    {"avisos", "canales"},
    {"avisos", "pendientes"},
    {"avisos", "activos"},
    {"abrir", "url"},
    {"abrir", "revelar"},
    {"proceso", "reiniciar"},
    {"actualizador", "buscar"},
    {"actualizador", "descargar"},
    {"actualizador", "instalar"},
    {"actualizador", "descargar_instalar"},
};

/** Whether the page may call this operation of this facility (exact names). */
bool concedido(std::string_view facilidad, std::string_view operacion);

/** The events the page hears: `motor:` followed by a job's identifier, and the four fixed ones. */
inline constexpr std::string_view PREFIJO_EVENTO_MOTOR = "motor:";
inline constexpr std::string_view EVENTOS[] = {"base:avance", "ventana:soltar", "ventana:foco", "menu:elegido"};

/** Whether the opener may open this address: its scheme, in any case, is http, https, mailto or tel. */
bool abrible(std::string_view url);

/** Whether the file manager may be asked to reveal this item: an absolute path. */
bool revelable(std::string_view ruta);

/** The updater's settings: the endpoint's path, and its host and public key (build settings, empty here). */
struct Actualizador {
  std::string_view ruta;
  std::string_view anfitrion;
  std::string_view clave_publica;
};

extern const Actualizador ACTUALIZADOR;

/** The release manifest's address, or empty while no host is set. */
std::string url_actualizaciones();

/** Why the updater neither checks nor installs in a build without a channel: what the page shows as the failure
 * (the reason's key "canal", then the text). */
inline constexpr std::string_view SIN_CANAL = "canal: esta versión de Corvelle no tiene canal de actualizaciones";
inline constexpr std::string_view SIN_CANAL_EN = "canal: this build of Corvelle has no update channel";

}  // namespace corvelle::configuracion
