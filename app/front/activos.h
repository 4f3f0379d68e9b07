// The page's files, compiled into the application: the table that the window's own origin and the bridge serve.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvelle::activos {

/** One file of the page: its absolute path in the page's origin, its media type, its Brotli bytes and its size. */
struct Entrada {
  std::string_view ruta;
  std::string_view tipo;
  std::string_view comprimido;
  std::size_t tamano;
};

/** The inline-script hash sources of one page. */
struct EnLinea {
  std::string_view pagina;
  std::span<const std::string_view> hashes;
};

/** Every file, sorted by path (built from the page by app/front/herramientas/activos.mjs). */
extern const std::span<const Entrada> TABLA;

/** The hash source of the script bundle, `'sha256-<base64>'`, that the policy adds to `script-src`. */
extern const std::string_view HASH_SCRIPT;

/** Inline-script hashes per page (`/index.html`: none). */
extern const std::span<const EnLinea> HASHES_EN_LINEA;

/** A file found in the table: its media type and its bytes, decompressed for this request. */
struct Activo {
  std::string_view tipo;
  std::string cuerpo;
};

/** The file at exactly this path (`/index.html`, `/assets/index-XXXXXXXX.js`); none for any other path. */
std::optional<Activo> buscar_activo(std::string_view ruta);

/** The entry at exactly this path, still compressed; none for any other path. */
const Entrada* entrada(std::string_view ruta);

}  // namespace corvelle::activos
