// The media server over raw sockets: whole responses compared byte for byte, ranges and slices, validators,
// framing (pipelining, close, HEAD, bodies), the token as the only guard, and its bounds under many clients.
#include "apoyo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/servidor.h"

namespace corvelle::prueba {
namespace {

constexpr const char* ORIGEN = "corvelle://app";

struct Servidor {
    std::uint16_t puerto = 0;
    std::string token;
};

Servidor arrancar(servidor::Opciones o = {}) {
    auto e = shell::abrir_escucha(0);
    EXPECT_TRUE(std::holds_alternative<shell::Escucha>(e));
    shell::Escucha es = std::get<shell::Escucha>(e);
    if (o.origen.empty()) o.origen = ORIGEN;
    EXPECT_TRUE(servidor::servir(es, std::move(o)));
    return {es.puerto, es.token};
}

int conectar(std::uint16_t puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval t{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return fd;
}

void mandar(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }

// Everything until the server closes (or 30 s of silence).
std::string hasta_cierre(int fd) {
    std::string r;
    char b[65536];
    for (;;) {
        ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) return r;
        r.append(b, static_cast<std::size_t>(n));
    }
}

// One response: its head (through the empty line) and its body of Content-Length bytes (none for HEAD).
std::string una_respuesta(int fd, bool con_cuerpo = true) {
    std::string r;
    char c;
    while (r.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &c, 1, 0) != 1) return r;
        r.push_back(c);
    }
    std::size_t largo = 0;
    const std::size_t p = r.find("Content-Length: ");
    if (p != std::string::npos) largo = std::stoull(r.substr(p + 16));
    if (!con_cuerpo) return r;
    std::string cuerpo(largo, '\0');
    std::size_t hecho = 0;
    while (hecho < largo) {
        ssize_t n = ::recv(fd, cuerpo.data() + hecho, largo - hecho, 0);
        if (n <= 0) break;
        hecho += static_cast<std::size_t>(n);
    }
    cuerpo.resize(hecho);
    return r + cuerpo;
}

// Percent-encodes every byte outside letters, digits and "-_.!~*'()", as the page does.
std::string codificar(const std::string& s) {
    static const char* h = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c) != nullptr) {
            r.push_back(static_cast<char>(c));
        } else {
            r += '%';
            r += h[c >> 4];
            r += h[c & 15];
        }
    }
    return r;
}

std::string bytes_de_prueba(std::size_t n, unsigned semilla = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + semilla + i / 251) & 0xFF);
    return s;
}

std::string pedir(const Servidor& s, const std::string& ruta, const std::string& cabeceras = "",
                  const std::string& metodo = "GET") {
    return metodo + " /" + s.token + "/" + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto) + "\r\n" +
           cabeceras + "\r\n";
}

// A request line and headers as given, with the server's own Host.
std::string a_mano(const Servidor& s, const std::string& linea, const std::string& cabeceras = "") {
    return linea + "\r\nHost: 127.0.0.1:" + std::to_string(s.puerto) + "\r\n" + cabeceras + "\r\n";
}

const std::string NO = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

std::string entero(const std::string& estado, const std::string& tipo, std::size_t f, std::size_t l,
                   std::size_t tam, const std::string& validador = "Cache-Control: no-store\r\n") {
    return "HTTP/1.1 " + estado + "\r\nContent-Type: " + tipo + "\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(l - f + 1) + "\r\nContent-Range: bytes " + std::to_string(f) + "-" + std::to_string(l) +
           "/" + std::to_string(tam) + "\r\nAccess-Control-Allow-Origin: corvelle://app\r\n" + validador + "\r\n";
}

std::string no_satisface(std::size_t tam) {
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(tam) +
           "\r\nContent-Length: 0\r\n\r\n";
}

TEST(Servidor, RangesAndNotFoundOnOneConnection) {
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.rangos");
    const std::string datos = bytes_de_prueba(1000);
    escribir(d / "clip.mp4", datos);
    escribir(d / "CLIP.MP4", datos);
    escribir(d / "CLIP.TXT", datos);
    escribir(d / "vacio.mp4", "");
    escribir(d / "A.mp4", datos);
    escribir(d / "%zz.mp4", datos);
    escribir(d / "clave", "secreto");
    fs::create_directories(d / "carpeta.mp4");
    ASSERT_EQ(::mkfifo((d / "tubo.mp4").c_str(), 0600), 0);
    const Servidor s = arrancar();
    const std::string clip = codificar((d / "clip.mp4").string());
    const std::string mp4 = "video/mp4";

    struct Caso {
        std::string peticion;
        std::string cabeza;
        std::string cuerpo;
    };
    auto rango = [&](const std::string& r) { return "Range: " + r + "\r\n"; };
    const std::vector<Caso> casos = {
        {pedir(s, clip), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=0-")), entero("206 Partial Content", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=100-199")), entero("206 Partial Content", mp4, 100, 199, 1000),
         datos.substr(100, 100)},
        {pedir(s, clip, rango("bytes=900-5000")), entero("206 Partial Content", mp4, 900, 999, 1000), datos.substr(900)},
        {pedir(s, clip, rango("bytes=-100")), entero("206 Partial Content", mp4, 900, 999, 1000), datos.substr(900)},
        {pedir(s, clip, rango("bytes=-5000")), entero("206 Partial Content", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=-0")), no_satisface(1000), ""},
        {pedir(s, clip, rango("bytes=-")), no_satisface(1000), ""},
        {pedir(s, clip, rango("bytes=500-100")), no_satisface(1000), ""},
        {pedir(s, clip, rango("bytes=5000-")), no_satisface(1000), ""},
        // A Range that cannot be used is ignored: the whole file with 200, as if there were none.
        {pedir(s, clip, rango("bytes=abc-")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=abc-def")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=5-x")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("items=0-5")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=5")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=0-99,200-299")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=0-18446744073709551616")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=-18446744073709551616")), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, clip, rango("bytes=0-18446744073709551615")), entero("206 Partial Content", mp4, 0, 999, 1000), datos},
        // The last Range header counts; its value is trimmed; the header name's case does not matter.
        {pedir(s, clip, rango("bytes=0-1") + "rAnGe:   bytes=10-19  \r\n"),
         entero("206 Partial Content", mp4, 10, 19, 1000), datos.substr(10, 10)},
        // A video with a matching If-None-Match still gets the file: video carries no tag.
        {pedir(s, clip, "If-None-Match: \"3e8-0\"\r\n"), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, codificar((d / "vacio.mp4").string())), no_satisface(0), ""},
        {pedir(s, codificar((d / "vacio.mp4").string()), rango("bytes=0-")), no_satisface(0), ""},
        {pedir(s, codificar((d / "CLIP.MP4").string())), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, codificar((d / "CLIP.TXT").string())), NO, ""},
        {pedir(s, codificar((d / "no-existe.mp4").string())), NO, ""},
        {pedir(s, codificar(d.string()) + "%2F%41.mp4"), entero("200 OK", mp4, 0, 999, 1000), datos},
        {pedir(s, codificar(d.string()) + "%2F%zz.mp4"), entero("200 OK", mp4, 0, 999, 1000), datos},
        // A NUL would make open() see "clave" past the extension's check.
        {pedir(s, codificar((d / "clave").string()) + "%00.jpg"), NO, ""},
        {pedir(s, codificar((d / "carpeta.mp4").string())), NO, ""},
        {pedir(s, codificar((d / "tubo.mp4").string())), NO, ""},
        {pedir(s, "%2Fetc%2Fpasswd"), NO, ""},
        {pedir(s, codificar("/etc/passwd") + "?r=0-10"), NO, ""},
        {a_mano(s, "GET /" + std::string(32, '0') + "/" + clip + " HTTP/1.1"), NO, ""},
        {a_mano(s, "GET / HTTP/1.1"), NO, ""},
        {a_mano(s, "GET /" + s.token + " HTTP/1.1"), NO, ""},
        {a_mano(s, "GET /" + s.token + clip + " HTTP/1.1"), NO, ""},
        {a_mano(s, "GET http://127.0.0.1/" + s.token + "/" + clip + " HTTP/1.1"), NO, ""},
        {a_mano(s, "GET"), NO, ""},
        // Unicode white space splits the request line too (U+3000 between method and target).
        {a_mano(s, "GET\xE3\x80\x80/" + s.token + "/" + clip + "\xE3\x80\x80HTTP/1.1"), entero("200 OK", mp4, 0, 999, 1000),
         datos},
        // Only this machine's names with the server's port: a page under another name (DNS rebinding) gets
        // nothing; so do a Host without the port, two Host lines, and none.
        {"GET /" + s.token + "/" + clip + " HTTP/1.1\r\nHost: LocalHost:" + std::to_string(s.puerto) + "\r\n\r\n",
         entero("200 OK", mp4, 0, 999, 1000), datos},
        {"GET /" + s.token + "/" + clip + " HTTP/1.1\r\nHost: corvelle.example:" + std::to_string(s.puerto) + "\r\n\r\n", NO, ""},
        {"GET /" + s.token + "/" + clip + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", NO, ""},
        {"GET /" + s.token + "/" + clip + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto + 1) + "\r\n\r\n", NO, ""},
        {pedir(s, clip, "Host: 127.0.0.1:" + std::to_string(s.puerto) + "\r\n"), NO, ""},
        {"GET /" + s.token + "/" + clip + " HTTP/1.1\r\n\r\n", NO, ""},
        // Media are only read: other methods under the token get 405 (outside it, 404).
        {pedir(s, clip, "", "POST"), "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n", ""},
        {pedir(s, clip, "", "PUT"), "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n", ""},
        {pedir(s, clip, "", "DELETE"), "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n", ""},
        {a_mano(s, "PUT /" + std::string(32, '0') + "/" + clip + " HTTP/1.1"), NO, ""},
    };
    const int fd = conectar(s.puerto);
    for (const auto& c : casos) {
        mandar(fd, c.peticion);
        EXPECT_EQ(una_respuesta(fd), c.cabeza + c.cuerpo) << c.peticion;
    }
    ::close(fd);
    EXPECT_EQ(NO.size(), 45u);
}

TEST(Servidor, DecodingOfThePath) {
    EXPECT_EQ(servidor::decodificar_ruta("%41%zz%4"), "A%zz%4");
    EXPECT_EQ(servidor::decodificar_ruta("a%"), "a%");
    EXPECT_EQ(servidor::decodificar_ruta("%2fx%2F%c3%A9"), "/x/\xC3\xA9");
    // A name that is not UTF-8 keeps its bytes.
    EXPECT_EQ(servidor::decodificar_ruta("x%FFy%e9"), "x\xFFy\xE9");
    EXPECT_EQ(servidor::etiqueta(1048576, 1704067200000000000ULL), "\"100000-17a6101701650000\"");
}

TEST(Servidor, TagsRevalidationAndSlices) {
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.etiquetas");
    escribir(d / "grande.jpg", std::string(1048576, 'x'));
    const timespec t[2] = {{1704067200, 0}, {1704067200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "grande.jpg").c_str(), t, 0), 0);
    const std::string pack = vion::fixtures::hacer(
        "servidor_paquete.mjpeg", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x96:rate=5",
                                   "-frames:v", "8", "-c:v", "mjpeg", "-f", "image2pipe", "{salida}"});
    std::string bytes_pack;
    {
        std::ifstream f(pack, std::ios::binary);
        bytes_pack.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GE(bytes_pack.size(), 2560u);
    escribir(d / "clip.mp4", bytes_de_prueba(1000));
    const Servidor s = arrancar();
    const int fd = conectar(s.puerto);

    const std::string foto = codificar((d / "grande.jpg").string());
    const std::string tag = "\"100000-17a6101701650000\"";
    mandar(fd, pedir(s, foto));
    EXPECT_EQ(una_respuesta(fd), entero("200 OK", "image/jpeg", 0, 1048575, 1048576,
                                        "ETag: " + tag + "\r\nCache-Control: no-cache\r\n") +
                                     std::string(1048576, 'x'));
    const std::string no_modificado = "HTTP/1.1 304 Not Modified\r\nETag: " + tag +
                                      "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: corvelle://app\r\n"
                                      "Content-Length: 0\r\n\r\n";
    // If-None-Match compares weakly: a list, weak tags and "*" match; another tag does not.
    for (const std::string& inm : {tag, "\"otra\", W/" + tag, "W/" + tag, std::string("*")}) {
        mandar(fd, pedir(s, foto, "If-None-Match: " + inm + "\r\n"));
        EXPECT_EQ(una_respuesta(fd), no_modificado) << inm;
    }
    mandar(fd, pedir(s, foto, "If-None-Match: \"otra\", W/\"100000-0\"\r\n"));
    EXPECT_EQ(una_respuesta(fd, false), entero("200 OK", "image/jpeg", 0, 1048575, 1048576,
                                               "ETag: " + tag + "\r\nCache-Control: no-cache\r\n"));
    {
        std::string resto(1048576, '\0');
        ASSERT_EQ(::recv(fd, resto.data(), resto.size(), MSG_WAITALL), 1048576);
    }
    // n= switches validators off: the picture comes again, never stored.
    for (int i = 0; i < 2; ++i) {
        mandar(fd, pedir(s, foto + "?n=7", "If-None-Match: " + tag + "\r\n"));
        EXPECT_EQ(una_respuesta(fd, false), entero("200 OK", "image/jpeg", 0, 1048575, 1048576));
        std::string resto(1048576, '\0');
        ASSERT_EQ(::recv(fd, resto.data(), resto.size(), MSG_WAITALL), 1048576);
    }

    // Slices of a pack: every slice carries the file's one tag.
    struct stat st {};
    ASSERT_EQ(::stat(pack.c_str(), &st), 0);
    const std::string tag_pack = servidor::etiqueta(
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    const std::string p = codificar(pack);
    const std::string tam = std::to_string(bytes_pack.size());
    struct Caso {
        std::string ruta;
        std::string cabeceras;
        std::string respuesta;
    };
    const std::vector<Caso> casos = {
        {p + "?r=2048-512", "",
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 512\r\nAccess-Control-Allow-Origin: "
         "corvelle://app\r\nETag: " +
             tag_pack + "\r\nCache-Control: no-cache\r\n\r\n" + bytes_pack.substr(2048, 512)},
        // A Range header is ignored in a slice request.
        {p + "?x=1&r=2048-512&r=0-1", "Range: bytes=0-0\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 512\r\nAccess-Control-Allow-Origin: "
         "corvelle://app\r\nETag: " +
             tag_pack + "\r\nCache-Control: no-cache\r\n\r\n" + bytes_pack.substr(2048, 512)},
        {p + "?r=2048-512", "If-None-Match: " + tag_pack + "\r\n",
         "HTTP/1.1 304 Not Modified\r\nETag: " + tag_pack +
             "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: corvelle://app\r\nContent-Length: 0\r\n\r\n"},
        {p + "?r=0-16&n=3", "",
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 16\r\nAccess-Control-Allow-Origin: "
         "corvelle://app\r\nCache-Control: no-store\r\n\r\n" + bytes_pack.substr(0, 16)},
        {p + "?r=2048-0", "", no_satisface(bytes_pack.size())},
        {p + "?r=" + tam + "-1", "", no_satisface(bytes_pack.size())},
        {p + "?r=1-18446744073709551615", "", no_satisface(bytes_pack.size())},
        // A slice that does not read as two numbers is answered as one that cannot be served, never with the
        // whole file.
        {p + "?r=0-18446744073709551616", "", no_satisface(bytes_pack.size())},
        {p + "?r=10", "", no_satisface(bytes_pack.size())},
        {p + "?r=x-5", "Range: bytes=0-9\r\n", no_satisface(bytes_pack.size())},
        {p + "?r=", "", no_satisface(bytes_pack.size())},
        {codificar((d / "clip.mp4").string()) + "?r=10-20", "", NO},
    };
    for (const auto& c : casos) {
        mandar(fd, pedir(s, c.ruta, c.cabeceras));
        EXPECT_EQ(una_respuesta(fd), c.respuesta) << c.ruta;
    }
    ::close(fd);
}

TEST(Servidor, FramingOfAConnection) {
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.marcos");
    const std::string datos = bytes_de_prueba(1000);
    escribir(d / "clip.mp4", datos);
    const Servidor s = arrancar();
    const std::string clip = codificar((d / "clip.mp4").string());
    const std::string entera = entero("200 OK", "video/mp4", 0, 999, 1000) + datos;

    {  // Two requests back to back are answered in order.
        int fd = conectar(s.puerto);
        mandar(fd, pedir(s, clip, "Range: bytes=0-0\r\n") + pedir(s, clip, "Connection: keep-alive\r\n"));
        EXPECT_EQ(una_respuesta(fd), entero("206 Partial Content", "video/mp4", 0, 0, 1000) + datos.substr(0, 1));
        EXPECT_EQ(una_respuesta(fd), entera);
        // "close" in any case ends the connection after its answer, a 404 included.
        mandar(fd, pedir(s, clip, "Connection: CLOSE\r\n"));
        EXPECT_EQ(hasta_cierre(fd), entera);
        ::close(fd);
        fd = conectar(s.puerto);
        mandar(fd, pedir(s, "x.txt", "Connection: close\r\n"));
        EXPECT_EQ(hasta_cierre(fd), NO);
        ::close(fd);
    }
    {  // HEAD: the same head, no body, and the connection goes on.
        const int fd = conectar(s.puerto);
        mandar(fd, pedir(s, clip, "", "HEAD") + pedir(s, clip, "Connection: close\r\n"));
        EXPECT_EQ(hasta_cierre(fd), entero("200 OK", "video/mp4", 0, 999, 1000) + entera);
        ::close(fd);
    }
    for (const std::string& cuerpo : {std::string("Content-Length: 5\r\n"), std::string("Transfer-Encoding: chunked\r\n")}) {
        // A body is never read as the next request: the answer comes, then the close.
        const int fd = conectar(s.puerto);
        mandar(fd, pedir(s, clip, cuerpo, "GET") + "hello" + pedir(s, clip));
        EXPECT_EQ(hasta_cierre(fd), entera) << cuerpo;
        ::close(fd);
    }
    {  // A request line that is not UTF-8, and a header line that is not: closed without an answer.
        int fd = conectar(s.puerto);
        mandar(fd, "GET /\xC3\x28 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(hasta_cierre(fd), "");
        ::close(fd);
        fd = conectar(s.puerto);
        mandar(fd, pedir(s, clip, "X: \xED\xA0\x80\r\n"));
        EXPECT_EQ(hasta_cierre(fd), "");
        ::close(fd);
    }
    {  // A 20 KiB request line is answered 414, a 20 KiB header line and 101 header lines 431, a length said
       // twice 400 (the same length too: a proxy in front may have read the other), and a header name with white
       // space before its colon 400, each then closed.
        const std::string tarde = "Connection: close\r\n";
        const std::string largo = "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string cabeceras =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string mal = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        std::string muchas;
        for (int i = 0; i < 101; ++i) muchas += "X-" + std::to_string(i) + ": 1\r\n";
        const struct {
            std::string pedido, respuesta;
        } casos[] = {
            {"GET /" + std::string(20 * 1024, 'a') + " HTTP/1.1\r\n\r\n", largo},
            {pedir(s, clip, "X: " + std::string(20 * 1024, 'a') + "\r\n" + tarde), cabeceras},
            {pedir(s, clip, muchas), cabeceras},
            {pedir(s, clip, "Content-Length: 0\r\nContent-Length: 5\r\n" + tarde) + "hello", mal},
            {pedir(s, clip, "Content-Length: 5\r\ncontent-length: 5\r\n" + tarde) + "hello", mal},
            // White space before the colon: no header, and its body is not read as a second request.
            {pedir(s, clip, "Content-Length : 78\r\n" + tarde) + pedir(s, clip), mal},
            {pedir(s, clip, "Connection\t: close\r\n"), mal},
        };
        for (const auto& c : casos) {
            const int fd = conectar(s.puerto);
            mandar(fd, c.pedido);
            EXPECT_EQ(hasta_cierre(fd), c.respuesta) << c.pedido.substr(0, 80);
            ::close(fd);
        }
        muchas.resize(muchas.find("X-98:"));  // with Host and Connection: 100 lines
        const int fd = conectar(s.puerto);
        mandar(fd, pedir(s, clip, muchas + "Connection: close\r\n"));
        EXPECT_EQ(hasta_cierre(fd), entera);
        ::close(fd);
    }
}

TEST(Servidor, SilentConnectionIsClosed) {
    servidor::Opciones o;
    o.espera_recepcion = std::chrono::milliseconds(300);
    const Servidor s = arrancar(o);
    const int fd = conectar(s.puerto);
    mandar(fd, "GET / HTTP/1.1\r\n");  // half a request, then silence
    EXPECT_EQ(hasta_cierre(fd), "");
    ::close(fd);
}

TEST(Servidor, ManyClientsAndTheBound) {
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.muchos");
    const std::size_t tam = 50u * 1024 * 1024;
    const std::string datos = bytes_de_prueba(tam, 3);
    escribir(d / "grande.mp4", datos);
    escribir(d / "chico.mp4", "abc");
    servidor::Opciones o;
    o.espera_envio = std::chrono::milliseconds(3000);
    const Servidor s = arrancar(o);
    const std::string grande = codificar((d / "grande.mp4").string());

    // A client that stops reading holds up no other.
    const int lento = conectar(s.puerto);
    mandar(lento, pedir(s, grande));

    std::atomic<int> bien{0};
    std::vector<std::thread> hilos;
    for (int i = 0; i < 200; ++i)
        hilos.emplace_back([&, i] {
            const std::size_t desde = static_cast<std::size_t>(i) * 250000, largo = 200000;
            const int fd = conectar(s.puerto);
            mandar(fd, pedir(s, grande,
                             "Range: bytes=" + std::to_string(desde) + "-" + std::to_string(desde + largo - 1) + "\r\n"));
            const std::string r = una_respuesta(fd);
            if (r == entero("206 Partial Content", "video/mp4", desde, desde + largo - 1, tam) + datos.substr(desde, largo))
                ++bien;
            ::close(fd);
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(bien.load(), 200);
    ::close(lento);
    // The threads of those connections see their ends.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // 300 idle clients: 256 stay open, the rest are closed at once.
    std::vector<int> quietos;
    for (int i = 0; i < 300; ++i) quietos.push_back(conectar(s.puerto));
    int cerrados = 0;
    for (int vuelta = 0; vuelta < 100 && cerrados < 44; ++vuelta) {
        cerrados = 0;
        for (int fd : quietos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) ++cerrados;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cerrados = 0;
    for (int fd : quietos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) ++cerrados;
    }
    EXPECT_GE(cerrados, 44);
    EXPECT_LE(cerrados, 50);  // a slot of the clients above may still be closing
    for (int fd : quietos) ::close(fd);

    // Once they are gone the server serves again.
    std::string r;
    for (int vuelta = 0; vuelta < 100 && r.empty(); ++vuelta) {
        const int fd = conectar(s.puerto);
        mandar(fd, pedir(s, codificar((d / "chico.mp4").string()), "Connection: close\r\n"));
        r = hasta_cierre(fd);
        ::close(fd);
        if (r.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(r, entero("200 OK", "video/mp4", 0, 2, 3) + "abc");
}

TEST(Servidor, HeldSlotsLeaveThePageServed) {
    // Other local users can open connections without the token and hold them: silent, or sending a byte now and
    // then. The page's requests are still answered, its kept-alive connection stays, and a head that never ends
    // is closed at its deadline.
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.plazas");
    escribir(d / "onda.u8", "abc");
    servidor::Opciones o;
    o.conexiones_max = 40;
    o.plazo_cabeceras = std::chrono::milliseconds(1500);
    const Servidor s = arrancar(o);
    const std::string onda = pedir(s, codificar((d / "onda.u8").string()));
    auto servido = [&](int fd) {
        mandar(fd, onda);
        const std::string r = una_respuesta(fd);
        return r.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && r.size() > 3 && r.substr(r.size() - 3) == "abc";
    };

    const int pagina = conectar(s.puerto);
    ASSERT_TRUE(servido(pagina));

    std::vector<int> goteo, quietos;
    for (int i = 0; i < 40; ++i) {
        goteo.push_back(conectar(s.puerto));
        mandar(goteo.back(), "G");
    }
    std::atomic<bool> seguir{true};
    std::thread gotero([&] {
        while (seguir) {
            for (int fd : goteo) (void)::send(fd, "E", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (int i = 0; i < 40; ++i) quietos.push_back(conectar(s.puerto));

    // Fresh connections of the page are answered while the slots are held.
    for (int i = 0; i < 10; ++i) {
        const int fd = conectar(s.puerto);
        EXPECT_TRUE(servido(fd)) << i;
        ::close(fd);
    }
    // So is the page's kept-alive connection: connections that never showed the token made room first.
    EXPECT_TRUE(servido(pagina));

    // A head still coming byte by byte is closed at its deadline.
    const int lento = conectar(s.puerto);
    timeval poco{0, 200000};
    ::setsockopt(lento, SOL_SOCKET, SO_RCVTIMEO, &poco, sizeof poco);
    mandar(lento, "GET /");
    char c;
    const auto antes = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::recv(lento, &c, 1, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        (void)::send(lento, "x", 1, MSG_NOSIGNAL);
        ASSERT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(25));
    }
    seguir = false;
    gotero.join();
    for (int fd : goteo) ::close(fd);
    for (int fd : quietos) ::close(fd);
    ::close(lento);
    ::close(pagina);
}

TEST(Servidor, EncodedDotDotReachesAPicture) {
    // The token is the guard, not the folders: an encoded ".." reaches any picture, by design.
    const fs::path d = vion::fixtures::carpeta_temporal("Servidor.puntos");
    fs::create_directories(d / "sub");
    escribir(d / "foto.jpg", "jpg");
    const Servidor s = arrancar();
    const int fd = conectar(s.puerto);
    mandar(fd, pedir(s, codificar((d / "sub").string()) + "%2F..%2Ffoto.jpg", "Range: bytes=0-\r\n"));
    EXPECT_EQ(una_respuesta(fd), entero("206 Partial Content", "image/jpeg", 0, 2, 3) + "jpg");
    ::close(fd);
}

}  // namespace
}  // namespace corvelle::prueba
