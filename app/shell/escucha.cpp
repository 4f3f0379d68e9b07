// The loopback listener: its socket and its token (app/servidor.h serves it).
#include "app/shell.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/plataforma.h"

namespace corvelle::shell {

// Compares names exactly, case included, so `nombre` must be written as the stored key is. With
// duplicates the first one wins. The pointer looks into `cabeceras` and lasts only while that list
// is left unchanged; nullptr means absent, which differs from an empty value.
const std::string* Peticion::cabecera(std::string_view nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (k == nombre) return &v;
    return nullptr;
}

std::variant<Escucha, int> abrir_escucha(std::uint16_t puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int uno = 1;
    // A fixed port is taken again at once after a restart.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        // Saved before close, which may overwrite errno.
        int e = errno;
        ::close(fd);
        return e;
    }
    socklen_t largo = sizeof a;
    // With `puerto` 0 the kernel picks a free port at bind; reading the address back gives the
    // real one, which the token and `base_url` below both need.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
        int e = errno;
        ::close(fd);
        return e;
    }
    Escucha e;
    e.fd = fd;
    e.puerto = ntohs(a.sin_port);
    e.token = hacer_token(e.puerto, static_cast<std::uint32_t>(::getpid()));
    e.base_url = "http://127.0.0.1:" + std::to_string(e.puerto) + "/" + e.token;
    return e;
}

bool responder_http(int fd, int estado, std::string_view razon,
                    const std::vector<std::pair<std::string, std::string>>& cabeceras, std::string_view cuerpo) {
    std::string r = "HTTP/1.1 " + std::to_string(estado) + " " + std::string(razon) + "\r\n";
    for (const auto& [k, v] : cabeceras) r += k + ": " + v + "\r\n";
    // The length counts bytes, not characters, and the blank line ends the headers, so `cuerpo`
    // must follow directly.
    r += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n";
    r.append(cuerpo);
    return vion::plataforma::escribir_todo(fd, r);
}

}  // namespace corvelle::shell
