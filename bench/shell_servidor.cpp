// The media server's throughput: 8 MiB ranges of a 1 GB file over one kept-alive connection, against a bare read
// of the same bytes from the file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/servidor.h"
#include "comun.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t TAM = 1000u * 1000 * 1000;
constexpr std::size_t RANGO = 8u * 1024 * 1024;

std::string codificar(const std::string& s) {
    static const char* h = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            r.push_back(static_cast<char>(c));
        } else {
            r += '%';
            r += h[c >> 4];
            r += h[c & 15];
        }
    }
    return r;
}

}  // namespace

int main() {
    const fs::path archivo = fs::temp_directory_path() / ("corvelle-banco-servidor-" + std::to_string(::getpid()) + ".mp4");
    {
        const int fd = ::open(archivo.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<char> bloque(RANGO);
        for (std::size_t i = 0; i < bloque.size(); ++i) bloque[i] = static_cast<char>(i * 131 + (i >> 11));
        for (std::size_t hecho = 0; hecho < TAM; hecho += bloque.size())
            if (::write(fd, bloque.data(), std::min(bloque.size(), TAM - hecho)) < 0) return 1;
        ::close(fd);
    }
    auto e = corvelle::shell::abrir_escucha(0);
    if (!std::holds_alternative<corvelle::shell::Escucha>(e)) return 1;
    const auto es = std::get<corvelle::shell::Escucha>(e);
    corvelle::servidor::Opciones o;
    o.origen = "corvelle://app";
    if (!corvelle::servidor::servir(es, o)) return 1;

    std::vector<char> buf(1 << 20);
    // The page cache holds the file for both runs: the first pass warms it.
    auto leer = [&] {
        const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
        for (std::size_t desde = 0; desde < TAM; desde += RANGO) {
            const std::size_t fin = std::min(TAM, desde + RANGO);
            for (std::size_t p = desde; p < fin;) {
                const ssize_t n = ::pread(fd, buf.data(), std::min(buf.size(), fin - p), static_cast<off_t>(p));
                if (n <= 0) std::abort();
                p += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    };
    leer();
    const double desnudo = vion::banco::segundos(leer);

    const double servido = vion::banco::segundos([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(es.puerto);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        const std::string ruta = "/" + es.token + "/" + codificar(archivo.string());
        for (std::size_t desde = 0; desde < TAM; desde += RANGO) {
            const std::size_t fin = std::min(TAM, desde + RANGO) - 1;
            const std::string pedido = "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(es.puerto) +
                                       "\r\nRange: bytes=" + std::to_string(desde) + "-" +
                                       std::to_string(fin) + "\r\n\r\n";
            if (::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size()))
                std::abort();
            // Head through the empty line, then the announced bytes.
            std::string cabeza;
            char c;
            while (cabeza.size() < 4 || cabeza.compare(cabeza.size() - 4, 4, "\r\n\r\n") != 0) {
                if (::recv(fd, &c, 1, 0) != 1) std::abort();
                cabeza.push_back(c);
            }
            std::size_t falta = fin - desde + 1;
            while (falta > 0) {
                const ssize_t n = ::recv(fd, buf.data(), std::min(buf.size(), falta), 0);
                if (n <= 0) std::abort();
                falta -= static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    });
    fs::remove(archivo);
    std::printf("1 GB in 8 MiB ranges: served %.3f s (%.0f MB/s), bare read %.3f s (%.0f MB/s), ratio %.2f\n", servido,
                TAM / servido / 1e6, desnudo, TAM / desnudo / 1e6, servido / desnudo);
    return 0;
}
