// The local media server: every media file the page shows or plays comes over HTTP/1.1 from the loopback
// listener, named by its absolute path (percent-encoded) behind the run's token. Whole files, byte ranges for the
// video element's seeks, byte slices of pack files (`?r=start-length`), a content type from the extension, the
// page's origin in a CORS header and entity tags for pictures and slices. The responses are fixed to the byte:
// no Date, Server, Connection, Last-Modified or Transfer-Encoding ever goes out.
//
// Paths are not guarded: footage lives anywhere and serving the named file is the job; the token is the guard.
// Only regular files are served.
#pragma once

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"

namespace corvelle::servidor {

struct Opciones {
    // Sent unchanged in every Access-Control-Allow-Origin: the origin of the page.
    std::string origen;
    // The bridge's routes, asked before the token check for requests without a body; may be empty.
    shell::Rutas rutas;
    // The most body bytes a route takes for a request under the token (0: none); a request that announces more
    // is answered 413. A body is never read for a request outside the token. May be empty: no bodies.
    std::function<std::size_t(const shell::Peticion&)> cuerpo_max;
    // A silent read this long, or a client that takes no bytes this long, closes the connection.
    std::chrono::milliseconds espera_recepcion{60000};
    std::chrono::milliseconds espera_envio{60000};
    // Between requests a connection waits this long for the next one.
    std::chrono::milliseconds espera_inactiva{30000};
    // A request's line and headers, from its first byte, must come whole within this.
    std::chrono::milliseconds plazo_cabeceras{10000};
    // Connections served at once. One more closes the oldest that waits for a request (those that never showed
    // the token first); when every one is answering, the new one is closed.
    std::size_t conexiones_max = 256;
};

inline constexpr std::size_t LINEA_MAX = 16 * 1024;
inline constexpr std::size_t CABECERAS_MAX = 100;

// Accepts connections on `escucha` for the rest of the process, one detached thread per connection running
// `atender_conexion`. Never returns.
[[noreturn]] void aceptar_conexiones(int escucha, std::string token, Opciones opciones);

// Serves requests on one connection until it closes it (an error, silence, "Connection: close", a request with
// a body, the peer leaving); closes `fd`. Only requests whose Host is 127.0.0.1 or localhost with the
// connection's own port are answered: a page under another name (DNS rebinding) gets 404.
void atender_conexion(int fd, std::string token, const Opciones& opciones);

// Starts `aceptar_conexiones` on a thread of its own; false when the thread cannot start.
bool servir(const shell::Escucha& escucha, Opciones opciones);

// The content type of a whole-file request by its extension (lower-cased ASCII), or nothing (404).
std::optional<std::string_view> tipo_archivo(std::string_view extension);
// The content type of a slice request (pack files only), or nothing (404).
std::optional<std::string_view> tipo_porcion(std::string_view extension);

// The entity tag of a file of `tam` bytes last written `ns` nanoseconds after 1970-01-01 UTC, quotes included:
// "\"100000-17a6101701650000\"".
std::string etiqueta(std::uint64_t tam, std::uint64_t ns);

// A target path's rest after the token, percent-decoded ("%" and two hex digits; any other "%" stays) into the
// bytes of the file name, UTF-8 or not.
std::string decodificar_ruta(std::string_view codificada);

}  // namespace corvelle::servidor
