/*
 * Builds the page's content security policy and the update address, and decides which shell calls,
 * addresses and paths the page's requests may use. The answers depend only on the arguments and on
 * constants fixed at build time, so nothing is kept between calls.
 */
#include "front/configuracion.h"

#include <algorithm>

#include "front/activos.h"

#ifndef CORVELLE_ACTUALIZACIONES_ANFITRION
#define CORVELLE_ACTUALIZACIONES_ANFITRION ""
#endif
#ifndef CORVELLE_ACTUALIZACIONES_CLAVE
#define CORVELLE_ACTUALIZACIONES_CLAVE ""
#endif

namespace corvelle::configuracion {

const Actualizador ACTUALIZADOR{
    .ruta = "/actualizaciones/linux/latest.json",
    .anfitrion = CORVELLE_ACTUALIZACIONES_ANFITRION,
    .clave_publica = CORVELLE_ACTUALIZACIONES_CLAVE,
};

std::string politica_contenido(std::string_view hash_script) {
  std::string p = "default-src 'self'; script-src 'self'";
  // The hash is pasted in as given, so it must carry its own single quotes.
  if (!hash_script.empty()) {
    p += ' ';
    p += hash_script;
  }
  // Each piece starts with ";" to end the directive before it; `script-src` must stay last above,
  // or the hash would join another directive.
  p += "; style-src 'self' 'unsafe-inline'"
       "; img-src 'self' blob: data: http://127.0.0.1:*"
       "; media-src 'self' blob: http://127.0.0.1:*"
       "; connect-src 'self' http://127.0.0.1:*"
       "; font-src 'self' data:"
       "; object-src 'none'"
       "; base-uri 'none'"
       "; frame-src 'none'"
       "; form-action 'none'";
  return p;
}

std::string politica_contenido() { return politica_contenido(activos::HASH_SCRIPT); }

bool concedido(std::string_view facilidad, std::string_view operacion) {
  // Both names must match within one entry: "app" with "zoom" is refused, though each occurs in
  // the table.
  return std::any_of(std::begin(CONCESIONES), std::end(CONCESIONES), [&](const Concesion& c) {
    return c.facilidad == facilidad && c.operacion == operacion;
  });
}

bool abrible(std::string_view url) {
  // The scheme as an address writes it: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
  auto dos_puntos = url.find(':');
  if (dos_puntos == std::string_view::npos || dos_puntos == 0) return false;
  std::string esquema;
  for (std::size_t i = 0; i < dos_puntos; ++i) {
    char c = url[i];
    bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool otro = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character must be a letter, so "1a:" and " http:" fail here.
    if (!letra && !(i > 0 && otro)) return false;
    esquema += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return esquema == "http" || esquema == "https" || esquema == "mailto" || esquema == "tel";
}

bool revelable(std::string_view ruta) {
  // A NUL would end the path early in a C call: "/a\0b" would name "/a".
  return !ruta.empty() && ruta.front() == '/' && ruta.find('\0') == std::string_view::npos;
}

std::string url_actualizaciones() {
  if (ACTUALIZADOR.anfitrion.empty()) return {};
  return "https://" + std::string(ACTUALIZADOR.anfitrion) + std::string(ACTUALIZADOR.ruta);
}

}  // namespace corvelle::configuracion
