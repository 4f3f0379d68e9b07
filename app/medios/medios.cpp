// Media probing and folder listing: `existen`, `duraciones` with its cache, `listar_soltado`, and the tokens.
#include "app/medios.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/texto.h"

namespace corvelle::medios {

namespace fs = std::filesystem;
namespace pf = vion::plataforma;

namespace {

using Reloj = std::chrono::steady_clock;

// Both stores live for the process and never shrink; where both are held the cache is taken first.
struct Cancelados {
    std::mutex m;
    std::optional<std::set<std::uint64_t>> tokens;
};
Cancelados& cancelados() {
    static Cancelados c;
    return c;
}

using Clave = std::pair<std::string, std::uint64_t>;
struct Cache {
    std::mutex m;
    std::optional<std::map<Clave, std::optional<double>>> mapa;
};
Cache& cache() {
    static Cache c;
    return c;
}

std::atomic<std::uint64_t> iniciados{0};

bool tiene_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The modification time in nanoseconds (links followed); 0 when it cannot be read or lies before 1970.
std::uint64_t tiempo(const std::string& ruta) {
    struct stat s {};
    if (tiene_nul(ruta) || ::stat(ruta.c_str(), &s) != 0 || s.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(s.st_mtim.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(s.st_mtim.tv_nsec);
}

bool blanco_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A probe's output as seconds: the trimmed text as a decimal number, finite and not below zero.
std::optional<double> segundos(const std::string& salida) {
    if (!pf::es_utf8(salida)) return std::nullopt;
    std::string_view s = salida;
    while (!s.empty() && blanco_ascii(s.front())) s.remove_prefix(1);
    while (!s.empty() && blanco_ascii(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    if (!std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

// What the child wrote before it ended: the pipe is read without blocking, so a grandchild that still holds it
// cannot hold the worker.
std::optional<std::string> leer_lo_escrito(int fd) {
    const int banderas = ::fcntl(fd, F_GETFL);
    if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas | O_NONBLOCK) != 0) return std::nullopt;
    std::string r;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return r;
        if (n < 0) return std::nullopt;
        if (n == 0) return r;
        r.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<double> sondear(const fs::path& programa, const std::string& ruta, std::uint64_t token,
                              const PlazosSondeo& plazos) {
    // Opened here as the engine opens footage and held while the probe reads it by the open file's name: a FIFO
    // or a device named as a video is refused at once (the probe would wait on it until its deadline).
    if (tiene_nul(ruta)) return std::nullopt;
    const pf::Metraje abierto(ruta);
    if (!abierto) return std::nullopt;
    pf::Arranque a;
    // "file:" keeps a name that starts with "-" or names a protocol from being read as one.
    a.argumentos = {programa.string(), "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                    abierto.url_hijo()};
    a.errores = pf::Flujo::descartar;
    pf::Proceso p;
    try {
        p = pf::iniciar(a);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    iniciados.fetch_add(1);
    const auto limite = Reloj::now() + plazos.limite;
    for (;;) {
        if (p.esperar(0.0)) break;
        if (Reloj::now() >= limite || token_cancelado(token)) {
            p.matar();
            return std::nullopt;
        }
        std::this_thread::sleep_for(plazos.pausa);
    }
    std::optional<std::string> salida = leer_lo_escrito(p.salida());
    if (!salida) return std::nullopt;
    return segundos(*salida);
}

using Resultados = std::vector<std::pair<std::size_t, std::optional<double>>>;

}  // namespace

bool token_cancelado(std::uint64_t token) {
    Cancelados& c = cancelados();
    std::lock_guard l(c.m);
    return c.tokens && c.tokens->count(token) != 0;
}

void cancelar_medios(std::uint64_t token) {
    Cancelados& c = cancelados();
    std::lock_guard l(c.m);
    if (!c.tokens) c.tokens.emplace();
    c.tokens->insert(token);
}

std::uint64_t sondeos_iniciados() { return iniciados.load(); }

Valor existen(const std::vector<std::string>& rutas) {
    Valor r = Valor::lista();
    for (const auto& ruta : rutas) {
        struct stat s {};
        r.push_back(Valor(!tiene_nul(ruta) && ::stat(ruta.c_str(), &s) == 0));
    }
    return r;
}

Valor duraciones(const base::Lugares& lugares, const std::vector<std::string>& rutas, std::uint64_t token,
                 const PlazosSondeo& plazos) {
    auto nulos = [&] {
        Valor r = Valor::lista();
        for (std::size_t i = 0; i < rutas.size(); ++i) r.push_back(Valor());
        return r;
    };
    const std::optional<fs::path> base = base::carpeta_base(lugares);
    if (!base) return nulos();
    const fs::path programa = *base / "ffmpeg" / "ffprobe";
    struct stat s {};
    if (::stat(programa.c_str(), &s) != 0) return nulos();

    std::vector<Clave> claves;
    claves.reserve(rutas.size());
    for (const auto& ruta : rutas) claves.emplace_back(ruta, tiempo(ruta));

    std::vector<std::optional<double>> respuesta(rutas.size());
    std::vector<std::size_t> pendientes;
    {
        Cache& c = cache();
        std::lock_guard l(c.m);
        for (std::size_t i = 0; i < claves.size(); ++i) {
            if (c.mapa) {
                auto it = c.mapa->find(claves[i]);
                if (it != c.mapa->end()) {
                    respuesta[i] = it->second;
                    continue;
                }
            }
            pendientes.push_back(i);
        }
    }

    std::vector<Resultados> trozos;
    if (!pendientes.empty()) {
        const std::size_t tam = (pendientes.size() + 3) / 4;
        for (std::size_t i = 0; i < pendientes.size(); i += tam) trozos.emplace_back();
        std::vector<std::thread> hilos;
        bool fallo = false;
        for (std::size_t k = 0; k < trozos.size(); ++k) {
            const std::size_t desde = k * tam, hasta = std::min(pendientes.size(), desde + tam);
            try {
                hilos.emplace_back([&, k, desde, hasta] {
                    for (std::size_t j = desde; j < hasta; ++j) {
                        const std::size_t pos = pendientes[j];
                        trozos[k].emplace_back(pos, sondear(programa, rutas[pos], token, plazos));
                    }
                });
            } catch (const std::system_error&) {
                fallo = true;
                break;
            }
        }
        for (auto& h : hilos) h.join();
        if (fallo) return Valor::lista();
    }

    {
        Cache& c = cache();
        std::lock_guard l(c.m);
        if (!c.mapa) c.mapa.emplace();
        const bool cancelado = token_cancelado(token);
        for (const auto& trozo : trozos)
            for (const auto& [pos, valor] : trozo) {
                respuesta[pos] = valor;
                if (!(cancelado && !valor)) (*c.mapa)[claves[pos]] = valor;
            }
    }

    Valor r = Valor::lista();
    for (const auto& v : respuesta) r.push_back(v ? Valor(*v) : Valor());
    return r;
}

namespace {

struct Recorrido {
    const std::vector<std::string>& exts;
    const std::vector<std::string>& fotos;
    std::uint64_t token;
    Valor archivos = Valor::lista();
    std::uint64_t examinadas = 0, por_exts = 0, por_fotos = 0;
};

bool en(const std::vector<std::string>& lista, const std::string& clave) {
    for (const auto& e : lista)
        if (e == clave) return true;
    return false;
}

// One entry and, for a folder, everything below it; false stops the whole walk.
bool recorrer_soltado(Recorrido& r, const std::string& ruta, const std::string& nombre) {
    ++r.examinadas;
    if (r.examinadas > ENTRADAS_MAX || r.por_exts > EXTS_MAX - 1 || r.por_fotos > FOTOS_MAX - 1) return false;
    if (token_cancelado(r.token)) return false;
    struct stat s {};
    if (tiene_nul(ruta) || ::lstat(ruta.c_str(), &s) != 0) return true;
    if (S_ISLNK(s.st_mode)) return true;
    if (S_ISDIR(s.st_mode)) {
        DIR* d = ::opendir(ruta.c_str());
        if (d == nullptr) return true;
        const std::string prefijo = !ruta.empty() && ruta.back() == '/' ? ruta : ruta + "/";
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(d);
            if (e == nullptr) break;
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n[0] == '.') continue;
            if (!recorrer_soltado(r, prefijo + n, n)) {
                ::closedir(d);
                return false;
            }
        }
        ::closedir(d);
        return true;
    }
    const std::size_t p = nombre.rfind('.');
    std::string clave;
    if (p != std::string::npos && p != 0 && nombre != "..")
        clave = "." + vion::herramientas::minusculas(pf::utf8_con_reemplazo(std::string_view(nombre).substr(p + 1)));
    const bool e = en(r.exts, clave), f = en(r.fotos, clave);
    if (e || f) {
        if (e) ++r.por_exts;
        if (f) ++r.por_fotos;
        // The path byte for byte: a name that is not UTF-8 reaches the page in the escaped form the events use
        // (\udcXX for each such byte), which the page hands back to the engine as the same bytes.
        r.archivos.push_back(Valor(ruta));
    }
    return true;
}

}  // namespace

Valor listar_soltado(const std::vector<std::string>& rutas, const std::vector<std::string>& exts,
                     const std::vector<std::string>& fotos, std::uint64_t token) {
    Recorrido r{exts, fotos, token};
    bool demasiado = false;
    for (const auto& ruta : rutas) {
        if (!recorrer_soltado(r, ruta, fs::path(ruta).filename().string())) {
            demasiado = !token_cancelado(token);
            break;
        }
    }
    return Valor::mapa({{"archivos", r.archivos}, {"demasiado", Valor(demasiado)}});
}

}  // namespace corvelle::medios
