// Small media requests (one waveform slice of a pack, as the workbench asks for them by the hundred) on one
// kept-alive connection against the same requests each on a fresh connection: the ratio of the time per request.
// A kept-alive request should cost no more than a fresh one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/servidor.h"
#include "comun.h"

namespace {

namespace fs = std::filesystem;
constexpr int PETICIONES = 2000;

int conectar(std::uint16_t puerto) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    return fd;
}

// Sends one request and reads its whole answer (head, then Content-Length bytes).
void ida_y_vuelta(int fd, const std::string& pedido) {
    if (::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size())) std::abort();
    std::string r;
    char b[4096];
    std::size_t fin = std::string::npos, largo = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) std::abort();
        r.append(b, static_cast<std::size_t>(n));
        if (fin == std::string::npos && (fin = r.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t p = r.find("Content-Length: ");
            largo = std::strtoull(r.c_str() + p + 16, nullptr, 10);
        }
        if (fin != std::string::npos && r.size() >= fin + 4 + largo) return;
    }
}

}  // namespace

int main() {
    const fs::path pack = fs::temp_directory_path() / ("corvelle-banco-sigue-" + std::to_string(::getpid()) + ".u8");
    {
        const int fd = ::open(pack.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        const std::string datos(PETICIONES * 600, '\x40');
        if (::write(fd, datos.data(), datos.size()) != static_cast<ssize_t>(datos.size())) return 1;
        ::close(fd);
    }
    auto e = corvelle::shell::abrir_escucha(0);
    if (!std::holds_alternative<corvelle::shell::Escucha>(e)) return 1;
    const auto es = std::get<corvelle::shell::Escucha>(e);
    corvelle::servidor::Opciones o;
    o.origen = "corvelle://app";
    if (!corvelle::servidor::servir(es, o)) return 1;
    std::string ruta = "/" + es.token + "/";
    for (unsigned char c : pack.string()) {
        char h[4];
        std::snprintf(h, sizeof h, "%%%02X", c);
        ruta += std::isalnum(c) || c == '.' || c == '-' ? std::string(1, static_cast<char>(c)) : std::string(h);
    }
    auto pedido = [&](int i, bool cerrar) {
        return "GET " + ruta + "?r=" + std::to_string(i * 600) + "-600 HTTP/1.1\r\nHost: 127.0.0.1:" +
               std::to_string(es.puerto) + (cerrar ? "\r\nConnection: close" : "") + "\r\n\r\n";
    };

    const double sigue = vion::banco::segundos([&] {
        const int fd = conectar(es.puerto);
        for (int i = 0; i < PETICIONES; ++i) ida_y_vuelta(fd, pedido(i, false));
        ::close(fd);
    });
    const double nuevas = vion::banco::segundos([&] {
        for (int i = 0; i < PETICIONES; ++i) {
            const int fd = conectar(es.puerto);
            ida_y_vuelta(fd, pedido(i, true));
            ::close(fd);
        }
    });
    fs::remove(pack);
    std::printf("%d slices of 600 bytes: kept-alive %.3f ms each, fresh connections %.3f ms each, ratio %.2f\n",
                PETICIONES, sigue * 1000 / PETICIONES, nuevas * 1000 / PETICIONES, sigue / nuevas);
    return 0;
}
