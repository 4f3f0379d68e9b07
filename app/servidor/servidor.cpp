// The media server on our own POSIX sockets: its responses are fixed to the byte, which no packaged server gives.
#include "app/servidor.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unicode/uchar.h>
#include <unistd.h>
#include <utility>

#include "core/plataforma.h"

namespace corvelle::servidor {

namespace {

constexpr std::size_t BUFER = 8192;
constexpr std::string_view NO_ENCONTRADO = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view NO_PERMITIDO =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view DEMASIADO =
    "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// A head the reader will not hold (a request line past LINEA_MAX, a header line past it or more than
// CABECERAS_MAX headers), and one that says its body's length twice (which the last would otherwise win: a proxy
// in front could read the other), answered before the connection closes.
constexpr std::string_view LINEA_LARGA =
    "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view CABECERAS_LARGAS =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view MAL_PEDIDO = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

using Reloj = std::chrono::steady_clock;

// The 8192-byte reader of one connection: it lives as long as the connection, so the bytes of a pipelined
// request wait here for the next round. Every read waits at most `espera` and never past the deadline it is given.
class Lector {
public:
    Lector(int fd, std::chrono::milliseconds espera) : fd_(fd), espera_(espera) {}

    enum class Estado { linea, fin, fallo, larga };

    // Bytes are waiting (buffered or on the socket) before `hasta`; false on silence, an error or the end.
    bool esperar(Reloj::time_point hasta) {
        if (ini_ < fin_) return true;
        return llenar(hasta) && fin_ > 0;
    }

    // The bytes up to and including the next line feed (or up to the end of the stream). `fin` only when the
    // stream ended before any byte; `fallo` for a read error, silence and the deadline; `larga` for a line over
    // LINEA_MAX.
    Estado linea(std::string& l, Reloj::time_point hasta) {
        l.clear();
        for (;;) {
            if (ini_ < fin_) {
                const char* p = buf_ + ini_;
                const std::size_t n = fin_ - ini_;
                const void* nl = std::memchr(p, '\n', n);
                const std::size_t toma = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : n;
                if (l.size() + toma > LINEA_MAX) return Estado::larga;
                l.append(p, toma);
                ini_ += toma;
                if (nl != nullptr) return Estado::linea;
            }
            if (!llenar(hasta)) return Estado::fallo;
            if (fin_ == 0) return l.empty() ? Estado::fin : Estado::linea;
        }
    }

    // Exactly `n` bytes (a body the routes read); false when the stream ends or fails first.
    bool bytes(std::string& out, std::size_t n, Reloj::time_point hasta) {
        out.clear();
        while (out.size() < n) {
            if (ini_ == fin_) {
                if (!llenar(hasta) || fin_ == 0) return false;
            }
            const std::size_t toma = std::min(n - out.size(), fin_ - ini_);
            out.append(buf_ + ini_, toma);
            ini_ += toma;
        }
        return true;
    }

private:
    // Refills the buffer; false on a read error, silence or the deadline. fin_ == 0 afterwards: end of stream.
    bool llenar(Reloj::time_point hasta) {
        const Reloj::time_point limite = std::min(hasta, Reloj::now() + espera_);
        for (;;) {
            const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
            if (queda <= 0) return false;
            pollfd pf{fd_, POLLIN, 0};
            const int r = ::poll(&pf, 1, static_cast<int>(std::min<long long>(queda, 1 << 30)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            const ssize_t n = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0) return false;
            ini_ = 0;
            fin_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_;
    std::chrono::milliseconds espera_;
    char buf_[BUFER];
    std::size_t ini_ = 0;
    std::size_t fin_ = 0;
};

// Writes `a` and then `b` whole, together in one system call while both fit.
bool enviar(int fd, std::string_view a, std::string_view b = {}) {
    while (!a.empty() || !b.empty()) {
        iovec v[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
        msghdr m{};
        m.msg_iov = a.empty() ? v + 1 : v;
        m.msg_iovlen = a.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        std::size_t hecho = static_cast<std::size_t>(n);
        const std::size_t de_a = std::min(hecho, a.size());
        a.remove_prefix(de_a);
        b.remove_prefix(hecho - de_a);
    }
    return true;
}

// The code point at `i` of valid UTF-8, moving `i` past it.
char32_t punto(std::string_view s, std::size_t& i) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned c = b[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    const std::size_t largo = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t v = c & (largo == 2 ? 0x1F : largo == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < largo; ++k) v = (v << 6) | (b[i + k] & 0x3F);
    i += largo;
    return v;
}

bool blanco(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The pieces of valid UTF-8 between runs of Unicode white space.
std::vector<std::string_view> trozos(std::string_view s) {
    std::vector<std::string_view> r;
    std::size_t i = 0, ini = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t antes = i;
        const bool b = blanco(punto(s, i));
        if (b && ini != std::string_view::npos) {
            r.push_back(s.substr(ini, antes - ini));
            ini = std::string_view::npos;
        } else if (!b && ini == std::string_view::npos) {
            ini = antes;
        }
    }
    if (ini != std::string_view::npos) r.push_back(s.substr(ini));
    return r;
}

std::string_view sin_blanco_final(std::string_view s) {
    std::size_t fin = 0, i = 0;
    while (i < s.size()) {
        if (!blanco(punto(s, i))) fin = i;
    }
    return s.substr(0, fin);
}

std::string_view sin_blanco(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t antes = i;
        if (!blanco(punto(s, i))) {
            i = antes;
            break;
        }
    }
    return sin_blanco_final(s.substr(i));
}

bool igual_ascii_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string minusculas_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// One or more ASCII digits that fit in 64 bits.
std::optional<std::uint64_t> numero(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string hex(std::uint64_t v) {
    static const char* digitos = "0123456789abcdef";
    char b[16];
    int n = 0;
    do {
        b[n++] = digitos[v & 15];
        v >>= 4;
    } while (v != 0);
    std::string r;
    while (n > 0) r.push_back(b[--n]);
    return r;
}

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" and two hex digits (either case) is the byte they spell; any other "%" stays.
std::string bytes_de_ruta(std::string_view resto) {
    std::string bytes;
    bytes.reserve(resto.size());
    for (std::size_t i = 0; i < resto.size(); ++i) {
        if (resto[i] == '%' && i + 2 < resto.size() && valor_hex(resto[i + 1]) >= 0 && valor_hex(resto[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(valor_hex(resto[i + 1]) * 16 + valor_hex(resto[i + 2])));
            i += 2;
        } else {
            bytes.push_back(resto[i]);
        }
    }
    return bytes;
}

// What one request asks for, as its line and headers said.
struct Pedido {
    std::string metodo;
    std::string ruta;
    std::string consulta;
    bool porcion = false;
    bool porcion_rota = false;  // an `r=` that is no "A-B" of numbers: nothing is served for it
    std::uint64_t inicio = 0, largo = 0;
    bool sin_validadores = false;
    std::optional<std::string> rango;
    std::optional<std::string> si_no_coincide;
    bool cerrar = false;
    // The request announced a body (Content-Length above 0, any Transfer-Encoding).
    std::optional<std::uint64_t> largo_cuerpo;
    bool con_cuerpo = false;
    bool troceado = false;
    std::vector<std::pair<std::string, std::string>> cabeceras;  // for the routes: names in lower case
};

// "/" token "/" at the start of a path, the token compared in constant time.
bool bajo_token(std::string_view ruta, const std::string& token) {
    return ruta.size() >= token.size() + 2 && ruta[0] == '/' &&
           shell::iguales_en_tiempo_constante(ruta.substr(1, token.size()), token) && ruta[token.size() + 1] == '/';
}

void leer_consulta(Pedido& p) {
    bool visto_r = false;
    std::string_view q = p.consulta;
    for (;;) {
        const std::size_t amp = q.find('&');
        const std::string_view parte = q.substr(0, amp);
        if (parte.rfind("n=", 0) == 0) p.sin_validadores = true;
        if (!visto_r && parte.rfind("r=", 0) == 0) {
            visto_r = true;
            p.porcion = true;
            p.porcion_rota = true;
            const std::string_view v = parte.substr(2);
            const std::size_t guion = v.find('-');
            if (guion != std::string_view::npos) {
                auto a = numero(v.substr(0, guion));
                auto b = numero(v.substr(guion + 1));
                if (a && b) {
                    p.porcion_rota = false;
                    p.inicio = *a;
                    p.largo = *b;
                }
            }
        }
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
}

struct Archivo {
    int fd = -1;
    ~Archivo() {
        if (fd >= 0) ::close(fd);
    }
};

std::string validadores(const std::optional<std::string>& tag) {
    if (tag) return "ETag: " + *tag + "\r\nCache-Control: no-cache\r\n";
    return "Cache-Control: no-store\r\n";
}

std::string no_satisfecho(std::uint64_t tam) {
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(tam) +
           "\r\nContent-Length: 0\r\n\r\n";
}

std::string no_modificado(const std::string& tag, const std::string& origen) {
    return "HTTP/1.1 304 Not Modified\r\nETag: " + tag + "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: " +
           origen + "\r\nContent-Length: 0\r\n\r\n";
}

// Sends the head, then `largo` bytes of `fd` from `desde` through one 8192-byte buffer; the head goes out with
// the first buffer, as one write (a head alone would wait for the client's delayed acknowledgement). False when a
// read or a write fails, or the file ends first (it shrank while it was sent: the client would wait for bytes
// that never come).
bool enviar_cuerpo(int sock, std::string_view cabeza, int fd, std::uint64_t desde, std::uint64_t largo) {
    char buf[BUFER];
    while (largo > 0) {
        const std::size_t pide = static_cast<std::size_t>(std::min<std::uint64_t>(largo, sizeof buf));
        const ssize_t n = ::pread(fd, buf, pide, static_cast<off_t>(desde));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            (void)enviar(sock, cabeza);
            return false;
        }
        if (!enviar(sock, cabeza, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
        cabeza = {};
        desde += static_cast<std::uint64_t>(n);
        largo -= static_cast<std::uint64_t>(n);
    }
    return enviar(sock, cabeza);
}

// If-None-Match against our (strong) tag by weak comparison: "*", or any listed tag, W/ or not, with the
// same quoted text.
bool coincide(const std::optional<std::string>& si_no, const std::string& tag) {
    if (!si_no) return false;
    std::string_view v = *si_no;
    if (sin_blanco(v) == "*") return true;
    for (;;) {
        const std::size_t coma = v.find(',');
        std::string_view t = sin_blanco(v.substr(0, coma));
        if (t.rfind("W/", 0) == 0) t.remove_prefix(2);
        if (t == tag) return true;
        if (coma == std::string_view::npos) return false;
        v.remove_prefix(coma + 1);
    }
}

// A Range value the server can honour: "bytes=" and one range of numbers ("A-", "A-B", "-N", or "-", which
// nothing satisfies). Several ranges, another unit, text or numbers past 64 bits cannot be used, and the
// request is answered as if it had none.
bool rango_util(std::string_view r) {
    if (r.rfind("bytes=", 0) != 0) return false;
    r.remove_prefix(6);
    const std::size_t guion = r.find('-');
    if (guion == std::string_view::npos) return false;
    const std::string_view a = r.substr(0, guion), b = r.substr(guion + 1);
    if (a.empty()) return b.empty() || numero(b).has_value();
    return numero(a).has_value() && (b.empty() || numero(b).has_value());
}

enum class Sigue { si, no };

// Answers one parsed request after the routes; `no` closes the connection.
Sigue responder(int sock, const Pedido& p, const std::string& token, const std::string& origen) {
    const bool cabeza = p.metodo == "HEAD";
    const Sigue tras = p.cerrar ? Sigue::no : Sigue::si;
    const std::string_view ruta = p.ruta;
    if (!bajo_token(ruta, token)) return enviar(sock, NO_ENCONTRADO) ? tras : Sigue::no;
    // Media are only read.
    if (p.metodo != "GET" && !cabeza) return enviar(sock, NO_PERMITIDO) ? tras : Sigue::no;

    // Percent-decoding by bytes; a NUL would end the name `open` sees, past the extension's check.
    const std::string_view resto = ruta.substr(token.size() + 2);
    const std::string bytes = bytes_de_ruta(resto);
    if (bytes.find('\0') != std::string::npos) return enviar(sock, NO_ENCONTRADO) ? tras : Sigue::no;
    // The very bytes: a file name that is not UTF-8 (the page sends its bytes as they are) names its own file.
    const std::string& camino = bytes;

    const std::size_t punto_ext = camino.rfind('.');
    const std::string ext = minusculas_ascii(punto_ext == std::string::npos ? camino : camino.substr(punto_ext + 1));
    const std::optional<std::string_view> tipo = p.porcion ? tipo_porcion(ext) : tipo_archivo(ext);
    if (!tipo) return enviar(sock, NO_ENCONTRADO) ? tras : Sigue::no;

    // O_NONBLOCK: a FIFO with a media name must not hold the thread; only regular files are served.
    Archivo a;
    a.fd = ::open(camino.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (a.fd < 0) return enviar(sock, NO_ENCONTRADO) ? tras : Sigue::no;
    struct stat st {};
    if (::fstat(a.fd, &st) != 0) return Sigue::no;
    if (!S_ISREG(st.st_mode)) return enviar(sock, NO_ENCONTRADO) ? tras : Sigue::no;
    const std::uint64_t tam = static_cast<std::uint64_t>(st.st_size);
    const bool antes_de_1970 = st.st_mtim.tv_sec < 0;
    const std::uint64_t ns = antes_de_1970 ? 0
                                           : static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL +
                                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec);

    if (p.porcion) {
        // A slice the page asked for and the server cannot read is no request for the whole file.
        if (p.porcion_rota) return enviar(sock, no_satisfecho(tam)) ? tras : Sigue::no;
        std::optional<std::string> tag;
        if (!p.sin_validadores && !antes_de_1970) {
            tag = etiqueta(tam, ns);
            if (coincide(p.si_no_coincide, *tag)) return enviar(sock, no_modificado(*tag, origen)) ? tras : Sigue::no;
        }
        if (p.largo == 0 || p.inicio > UINT64_MAX - p.largo || p.inicio + p.largo > tam)
            return enviar(sock, no_satisfecho(tam)) ? tras : Sigue::no;
        const std::string h = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(*tipo) +
                              "\r\nContent-Length: " + std::to_string(p.largo) +
                              "\r\nAccess-Control-Allow-Origin: " + origen + "\r\n" + validadores(tag) + "\r\n";
        if (cabeza) return enviar(sock, h) ? tras : Sigue::no;
        return enviar_cuerpo(sock, h, a.fd, p.inicio, p.largo) ? tras : Sigue::no;
    }

    // Pictures, whole strips and waveform files are revalidated; video and audio never carry a tag.
    const std::optional<std::string> rango = p.rango && rango_util(*p.rango) ? p.rango : std::nullopt;
    std::optional<std::string> tag;
    if (!rango && !p.sin_validadores && *tipo != "video/mp4" && tipo->rfind("audio/", 0) != 0 && !antes_de_1970)
        tag = etiqueta(tam, ns);
    std::uint64_t primero = 0;
    std::optional<std::uint64_t> ultimo;  // nothing: open
    if (tag) {
        if (coincide(p.si_no_coincide, *tag)) return enviar(sock, no_modificado(*tag, origen)) ? tras : Sigue::no;
    } else if (rango) {
        const std::string_view v = std::string_view(*rango).substr(6);
        const std::size_t guion = v.find('-');
        const std::string_view a_txt = v.substr(0, guion), b_txt = v.substr(guion + 1);
        if (!a_txt.empty()) {
            primero = *numero(a_txt);
            ultimo = numero(b_txt);
        } else if (auto n = numero(b_txt)) {
            primero = *n > tam ? 0 : tam - *n;
        } else {
            primero = tam;
        }
    }
    if (tam == 0) return enviar(sock, no_satisfecho(tam)) ? tras : Sigue::no;
    const std::uint64_t fin = std::min(ultimo.value_or(tam - 1), tam - 1);
    if (fin < primero) return enviar(sock, no_satisfecho(tam)) ? tras : Sigue::no;
    const std::uint64_t largo = fin - primero + 1;
    const std::string h = std::string(rango ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") +
                          "Content-Type: " + std::string(*tipo) + "\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                          std::to_string(largo) + "\r\nContent-Range: bytes " + std::to_string(primero) + "-" +
                          std::to_string(fin) + "/" + std::to_string(tam) +
                          "\r\nAccess-Control-Allow-Origin: " + origen + "\r\n" + validadores(tag) + "\r\n";
    if (cabeza) return enviar(sock, h) ? tras : Sigue::no;
    return enviar_cuerpo(sock, h, a.fd, primero, largo) ? tras : Sigue::no;
}

// The connections being served, oldest first: the accept loop closes a waiting one to make room.
struct Conexion {
    int fd = -1;
    bool ocupada = false;    // between a request's complete head and the end of its answer
    bool probada = false;    // some request of it came under the token
    bool desalojada = false; // shut down to make room; its thread is ending
};

struct Tabla {
    std::mutex m;
    std::list<std::shared_ptr<Conexion>> lista;

    void marcar(Conexion* c, bool ocupada, bool probada) {
        if (c == nullptr) return;
        std::lock_guard l(m);
        c->ocupada = ocupada;
        c->probada = c->probada || probada;
    }
};

void atender(int fd, const std::string& token, const Opciones& o, Tabla* tabla, Conexion* yo);

void hilo_de_conexion(std::shared_ptr<Conexion> c, std::string token, std::shared_ptr<const Opciones> o,
                      std::shared_ptr<Tabla> t) {
    atender(c->fd, token, *o, t.get(), c.get());
    // Out of the table before the descriptor is closed: the accept loop never shuts down a number reused since.
    {
        std::lock_guard l(t->m);
        t->lista.remove(c);
    }
    ::close(c->fd);
}

// Host as a browser on this machine sends it: 127.0.0.1 or localhost, with the connection's port.
bool anfitrion_propio(const std::string* h, std::uint16_t puerto) {
    if (h == nullptr) return false;
    const std::string p = ":" + std::to_string(puerto);
    return *h == "127.0.0.1" + p || igual_ascii_sin_caso(*h, "localhost" + p);
}

}  // namespace

std::optional<std::string_view> tipo_archivo(std::string_view e) {
    if (e == "mov" || e == "mp4" || e == "m4v") return "video/mp4";
    if (e == "jpg" || e == "jpeg") return "image/jpeg";
    if (e == "wav" || e == "bwf") return "audio/wav";
    if (e == "aif" || e == "aiff") return "audio/aiff";
    if (e == "mp3") return "audio/mpeg";
    if (e == "m4a") return "audio/mp4";
    if (e == "aac") return "audio/aac";
    if (e == "caf") return "audio/x-caf";
    if (e == "ogg") return "audio/ogg";
    if (e == "flac") return "audio/flac";
    if (e == "mjpeg") return "video/x-motion-jpeg";
    if (e == "u8") return "application/octet-stream";
    return std::nullopt;
}

std::optional<std::string_view> tipo_porcion(std::string_view e) {
    if (e == "u8") return "application/octet-stream";
    if (e == "mjpeg") return "image/jpeg";
    return std::nullopt;
}

std::string etiqueta(std::uint64_t tam, std::uint64_t ns) { return "\"" + hex(tam) + "-" + hex(ns) + "\""; }

std::string decodificar_ruta(std::string_view resto) { return bytes_de_ruta(resto); }

namespace {

// A refusal before the connection closes. What the client is still sending is read away first (a little, briefly):
// a close with unread bytes resets the connection, and the client would lose the answer.
void rehusar(int fd, std::string_view respuesta) {
    if (!enviar(fd, respuesta)) return;
    ::shutdown(fd, SHUT_WR);
    const Reloj::time_point hasta = Reloj::now() + std::chrono::milliseconds(500);
    char buf[BUFER];
    for (std::size_t leidos = 0; leidos < (std::size_t{1} << 20);) {
        const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - Reloj::now()).count();
        if (queda <= 0) return;
        pollfd pf{fd, POLLIN, 0};
        const int r = ::poll(&pf, 1, static_cast<int>(queda));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        leidos += static_cast<std::size_t>(n);
    }
}

void atender(int fd, const std::string& token, const Opciones& o, Tabla* tabla, Conexion* yo) {
    const timeval env{static_cast<time_t>(o.espera_envio.count() / 1000),
                      static_cast<suseconds_t>((o.espera_envio.count() % 1000) * 1000)};
    // Heads and small answers leave at once: the workbench's scrub frames and waveforms are many small requests
    // on one kept-alive connection.
    int uno = 1;
    sockaddr_in local{};
    socklen_t largo_local = sizeof local;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &env, sizeof env) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &largo_local) != 0)
        return;
    const std::uint16_t puerto = ntohs(local.sin_port);
    Lector lector(fd, o.espera_recepcion);
    std::string linea;
    for (;;) {
        if (tabla != nullptr) tabla->marcar(yo, false, false);
        // Idle between requests, then the whole head within its deadline from its first byte.
        if (!lector.esperar(Reloj::now() + o.espera_inactiva)) break;
        const Reloj::time_point hasta = Reloj::now() + o.plazo_cabeceras;
        if (const auto e = lector.linea(linea, hasta); e != Lector::Estado::linea) {
            if (e == Lector::Estado::larga) rehusar(fd, LINEA_LARGA);
            break;
        }
        if (!vion::plataforma::es_utf8(linea)) break;
        Pedido p;
        {
            const auto t = trozos(linea);
            if (!t.empty()) p.metodo = std::string(t[0]);
            const std::string_view objetivo = t.size() >= 2 ? t[1] : std::string_view();
            const std::size_t q = objetivo.find('?');
            p.ruta = std::string(objetivo.substr(0, q));
            if (q != std::string_view::npos) p.consulta = std::string(objetivo.substr(q + 1));
        }
        leer_consulta(p);
        bool roto = false;
        std::optional<std::string> anfitrion;
        std::size_t n_cabeceras = 0;
        bool con_largo = false;
        for (;;) {
            const auto e = lector.linea(linea, hasta);
            if (e == Lector::Estado::larga || (e == Lector::Estado::linea && ++n_cabeceras > CABECERAS_MAX + 1)) {
                rehusar(fd, CABECERAS_LARGAS);
                roto = true;
                break;
            }
            if (e != Lector::Estado::linea || !vion::plataforma::es_utf8(linea)) {
                roto = true;
                break;
            }
            const std::string_view h = sin_blanco_final(linea);
            if (h.empty()) break;
            const std::size_t dp = h.find(':');
            if (dp == std::string_view::npos) continue;
            const std::string_view nombre = h.substr(0, dp);
            // White space in a header's name ("Content-Length : 78") is no header: taken as none, its body would
            // be read as the next request.
            if (nombre.find_first_of(" \t") != std::string_view::npos) {
                rehusar(fd, MAL_PEDIDO);
                roto = true;
                break;
            }
            const std::string valor(sin_blanco(h.substr(dp + 1)));
            if (igual_ascii_sin_caso(nombre, "range")) {
                p.rango = valor;
            } else if (igual_ascii_sin_caso(nombre, "if-none-match")) {
                p.si_no_coincide = valor;
            } else if (igual_ascii_sin_caso(nombre, "connection")) {
                if (igual_ascii_sin_caso(valor, "close")) p.cerrar = true;
            } else if (igual_ascii_sin_caso(nombre, "host")) {
                // Two Host lines are no host of ours.
                anfitrion = anfitrion ? std::string() : valor;
            } else if (igual_ascii_sin_caso(nombre, "content-length")) {
                if (std::exchange(con_largo, true)) {
                    rehusar(fd, MAL_PEDIDO);
                    roto = true;
                    break;
                }
                // A body is never read as the next request: a request that brings one is the connection's last.
                auto n = numero(valor);
                p.largo_cuerpo = n;
                if (!n || *n > 0) p.con_cuerpo = true;
            } else if (igual_ascii_sin_caso(nombre, "transfer-encoding")) {
                p.con_cuerpo = true;
                p.troceado = true;
            }
            if (o.rutas) p.cabeceras.emplace_back(minusculas_ascii(nombre), valor);
        }
        if (roto) break;
        const bool con_token = bajo_token(p.ruta, token);
        if (tabla != nullptr) tabla->marcar(yo, true, con_token);
        if (p.con_cuerpo) p.cerrar = true;
        // A page under another host name (DNS rebinding) reaches nothing, the page's own files included.
        if (!anfitrion_propio(anfitrion ? &*anfitrion : nullptr, puerto)) {
            if (!enviar(fd, NO_ENCONTRADO) || p.cerrar) break;
            continue;
        }

        // The bridge's routes first; they alone read a body, only under the token and only as long as the route
        // takes, and their answer is the connection's last.
        if (o.rutas && !p.troceado && (!p.con_cuerpo || con_token)) {
            shell::Peticion pr;
            pr.metodo = p.metodo;
            pr.ruta = p.ruta;
            pr.consulta = p.consulta;
            pr.cabeceras = std::move(p.cabeceras);
            bool leido = true;
            if (p.largo_cuerpo && *p.largo_cuerpo > 0) {
                const std::size_t max = o.cuerpo_max ? o.cuerpo_max(pr) : 0;
                if (*p.largo_cuerpo > max) {
                    if (max > 0) {
                        (void)enviar(fd, DEMASIADO);
                        break;
                    }
                    leido = false;
                } else {
                    leido = lector.bytes(pr.cuerpo, static_cast<std::size_t>(*p.largo_cuerpo),
                                         Reloj::time_point::max());
                    if (!leido) break;
                }
            } else if (p.con_cuerpo) {
                leido = false;  // a Content-Length that is not a number
            }
            if (leido && o.rutas(pr, fd)) break;
        }
        if (responder(fd, p, token, o.origen) == Sigue::no) break;
    }
}

}  // namespace

void atender_conexion(int fd, std::string token, const Opciones& o) {
    atender(fd, token, o, nullptr, nullptr);
    ::close(fd);
}

void aceptar_conexiones(int escucha, std::string token, Opciones opciones) {
    auto o = std::make_shared<const Opciones>(std::move(opciones));
    auto t = std::make_shared<Tabla>();
    for (;;) {
        const int fd = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: a short pause instead of a busy loop; every error is dropped.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(10000);
            continue;
        }
        auto c = std::make_shared<Conexion>();
        c->fd = fd;
        {
            // Other local users can reach the port and hold connections open without the token: past the bound
            // the oldest connection that waits for a request makes room, one that never showed the token first,
            // so the page's own requests keep being answered.
            std::lock_guard l(t->m);
            std::size_t vivas = 0;
            std::shared_ptr<Conexion> ajena, propia;
            for (const auto& x : t->lista) {
                if (x->desalojada) continue;
                ++vivas;
                if (x->ocupada) continue;
                if (!x->probada && !ajena) ajena = x;
                if (x->probada && !propia) propia = x;
            }
            if (vivas >= o->conexiones_max) {
                const auto victima = ajena ? ajena : propia;
                if (!victima) {
                    ::close(fd);
                    continue;
                }
                victima->desalojada = true;
                ::shutdown(victima->fd, SHUT_RDWR);
            }
            t->lista.push_back(c);
        }
        try {
            std::thread(hilo_de_conexion, c, token, o, t).detach();
        } catch (const std::system_error&) {
            std::lock_guard l(t->m);
            t->lista.remove(c);
            ::close(fd);
        }
    }
}

bool servir(const shell::Escucha& escucha, Opciones opciones) {
    try {
        std::thread(aceptar_conexiones, escucha.fd, escucha.token, std::move(opciones)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace corvelle::servidor
