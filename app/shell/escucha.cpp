// The loopback listener: its socket, its token, and the least form of its server (the doors' routes, else 404).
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

namespace {

constexpr std::size_t CABEZA_MAX = 64 * 1024;
constexpr std::size_t CUERPO_MAX = 256 * 1024 * 1024;

std::string minusculas_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string_view recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads one request (head and a Content-Length body); nothing when the connection ends or breaks the rules.
std::optional<Peticion> leer_peticion(int fd) {
    std::string datos;
    char buf[8192];
    std::size_t fin_cabeza = std::string::npos;
    while (fin_cabeza == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        datos.append(buf, static_cast<std::size_t>(n));
        fin_cabeza = datos.find("\r\n\r\n");
        if (fin_cabeza == std::string::npos && datos.size() > CABEZA_MAX) return std::nullopt;
    }
    Peticion p;
    std::string_view cabeza(datos.data(), fin_cabeza);
    std::size_t nl = cabeza.find("\r\n");
    std::string_view linea = cabeza.substr(0, nl);
    std::size_t a = linea.find(' '), b = linea.rfind(' ');
    if (a == std::string_view::npos || b == a) return std::nullopt;
    p.metodo = std::string(linea.substr(0, a));
    std::string_view objetivo = linea.substr(a + 1, b - a - 1);
    std::size_t q = objetivo.find('?');
    p.ruta = std::string(objetivo.substr(0, q));
    if (q != std::string_view::npos) p.consulta = std::string(objetivo.substr(q + 1));
    std::string_view resto = nl == std::string_view::npos ? std::string_view() : cabeza.substr(nl + 2);
    while (!resto.empty()) {
        std::size_t e = resto.find("\r\n");
        std::string_view h = resto.substr(0, e);
        resto = e == std::string_view::npos ? std::string_view() : resto.substr(e + 2);
        std::size_t dp = h.find(':');
        if (dp == std::string_view::npos) continue;
        p.cabeceras.emplace_back(minusculas_ascii(std::string(h.substr(0, dp))), std::string(recortar(h.substr(dp + 1))));
    }
    std::size_t largo = 0;
    if (const std::string* cl = p.cabecera("content-length")) {
        try {
            largo = static_cast<std::size_t>(std::stoull(*cl));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (largo > CUERPO_MAX) return std::nullopt;
    }
    p.cuerpo = datos.substr(fin_cabeza + 4);
    while (p.cuerpo.size() < largo) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        p.cuerpo.append(buf, static_cast<std::size_t>(n));
    }
    p.cuerpo.resize(largo);
    return p;
}

void atender(int fd, std::shared_ptr<Rutas> rutas) {
    timeval t{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    std::optional<Peticion> p = leer_peticion(fd);
    if (p) {
        bool atendida = false;
        if (*rutas) atendida = (*rutas)(*p, fd);
        if (!atendida) (void)responder_http(fd, 404, "Not Found", {}, "");
    }
    ::close(fd);
}

void aceptar(Escucha e, std::shared_ptr<Rutas> rutas) {
    for (;;) {
        int c = ::accept4(e.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                errno == ENOMEM) {
                if (errno != EINTR && errno != ECONNABORTED) ::usleep(10000);
                continue;
            }
            return;
        }
        try {
            std::thread(atender, c, rutas).detach();
        } catch (const std::system_error&) {
            ::close(c);
        }
    }
}

}  // namespace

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
        int e = errno;
        ::close(fd);
        return e;
    }
    socklen_t largo = sizeof a;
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

bool servir(Escucha escucha, Rutas rutas) {
    try {
        std::thread(aceptar, std::move(escucha), std::make_shared<Rutas>(std::move(rutas))).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool responder_http(int fd, int estado, std::string_view razon,
                    const std::vector<std::pair<std::string, std::string>>& cabeceras, std::string_view cuerpo) {
    std::string r = "HTTP/1.1 " + std::to_string(estado) + " " + std::string(razon) + "\r\n";
    for (const auto& [k, v] : cabeceras) r += k + ": " + v + "\r\n";
    r += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n";
    r.append(cuerpo);
    return vion::plataforma::escribir_todo(fd, r);
}

}  // namespace corvelle::shell
