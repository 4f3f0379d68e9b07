// The split of event lines from everything else, the per-run log and its pruning.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/plataforma.h"
#include "mando/mando/interno.h"
#include "mando/mando/registro.h"

namespace vion::mando {
namespace {

std::mutex g_base_mutex;
std::string g_registro_base;
// Set by the pump before it takes bytes out of the pipe and cleared once they are copied: an empty pipe with no copy
// under way means every byte written before is in the log.
std::atomic<bool> g_copiando{false};
int g_lectura = -1;  // the log pipe's read end, -1 when no log

// The run log, created at the first byte so that quiet commands leave no empty file behind.
class AlPrimerByte {
  public:
    explicit AlPrimerByte(std::string ruta) : ruta_(std::move(ruta)) {}
    ssize_t write(const char* datos, size_t n) {
        if (fd_ < 0) {
            fd_ = plataforma::abrir_anexo(ruta_, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644);
        }
        if (!plataforma::escribir_todo(fd_, std::string_view(datos, n)))
            throw std::system_error(errno, std::generic_category(), ruta_);
        return static_cast<ssize_t>(n);
    }

  private:
    std::string ruta_;
    int fd_ = -1;
};

void bombear(int r, int err, AlPrimerByte* log) {
    bool afuera = true;
    std::vector<char> buf(65536);
    for (;;) {
        pollfd espera{r, POLLIN, 0};
        if (::poll(&espera, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        g_copiando = true;
        ssize_t n = ::read(r, buf.data(), buf.size());
        if (n <= 0) {
            g_copiando = false;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        if (afuera && !plataforma::escribir_todo(err, std::string_view(buf.data(), static_cast<size_t>(n)))) afuera = false;
        try {
            log->write(buf.data(), static_cast<size_t>(n));
        } catch (const std::system_error&) {
            // that chunk is missing from the log; later ones are tried again
        }
        g_copiando = false;
    }
}

std::string hora_local(const char* formato, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, formato, &tm);
    return buf;
}

bool existe(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

bool termina_en(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

std::string _base_libre(const std::string& carpeta, std::time_t t, const std::string& comando) {
    for (;; ++t) {
        std::string base = carpeta + "/" + hora_local("%Y%m%d-%H%M%S", t) + "-" + comando;
        if (!existe(base + ".log") && !existe(base + ".tiempos.json")) return base;
    }
}

std::string comando_de_registro(std::string_view nombre) {
    std::string_view parte = nombre.substr(0, nombre.find('.'));
    size_t a = parte.find('-');
    if (a == std::string_view::npos) return std::string(parte);
    size_t b = parte.find('-', a + 1);
    if (b == std::string_view::npos) return std::string(parte.substr(a + 1));
    return std::string(parte.substr(b + 1));
}

void _podar_registros(const std::string& carpeta, double ahora) {
    if (ahora < 0) ahora = plataforma::ahora();
    DIR* d = ::opendir(carpeta.c_str());
    if (!d) throw std::system_error(errno, std::generic_category(), carpeta);
    struct Candidato {
        std::string nombre;
        std::int64_t tam;
        double mtime;
    };
    std::vector<Candidato> cands;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        if (!termina_en(n, ".log") && !termina_en(n, ".tiempos.json")) continue;
        struct stat st{};
        if (::stat((carpeta + "/" + n).c_str(), &st) != 0) continue;
        double mt = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        cands.push_back({n, static_cast<std::int64_t>(st.st_size), mt});
    }
    ::closedir(d);
    // Highest name first: newest run first, and a run's ".tiempos.json" before its ".log".
    std::sort(cands.begin(), cands.end(), [](const Candidato& a, const Candidato& b) { return a.nombre > b.nombre; });
    static const std::set<std::string> protegidos = {"analizar", "armar", "enviar", "discursos"};
    std::set<std::string> vistos;
    int n = 0, llenos = 0;
    std::int64_t tam = 0;
    for (const auto& c : cands) {
        std::string cmd = comando_de_registro(c.nombre);
        bool log = termina_en(c.nombre, ".log") && c.tam > 0;
        bool ultimo = log && (llenos < INFORME_REGISTROS || (protegidos.count(cmd) && !vistos.count(cmd)));
        if (log) {
            vistos.insert(cmd);
            ++llenos;
        }
        bool queda = c.mtime > ahora - 60 || ultimo ||
                     (c.tam > 0 && (n < REGISTROS_RECIENTES || c.mtime > ahora - REGISTROS_DIAS * 86400.0) &&
                      n < REGISTROS_MAX && tam + c.tam <= REGISTROS_BYTES);
        if (queda) {
            ++n;
            tam += c.tam;
        } else {
            ::unlink((carpeta + "/" + c.nombre).c_str());  // a failure leaves the file, uncounted
        }
    }
}

namespace detail {

int separar_salida() {
    int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
    if (::dup2(2, 1) < 0) throw std::system_error(errno, std::generic_category(), "dup2");
    return fd;
}

void registro(const std::optional<std::string>& dir, const std::string& comando) {
    if (!dir || dir->empty()) return;
    struct stat st{};
    if (::stat((*dir + "/proyecto.json").c_str(), &st) != 0) return;
    std::string carpeta = *dir + "/registros";
    // A link in the folder's place is refused before the pruning below could delete what it points at.
    plataforma::crear_carpeta(carpeta);
    try {
        _podar_registros(carpeta);
    } catch (const std::system_error&) {
    }
    std::string base = _base_libre(carpeta, std::time(nullptr), comando);
    {
        std::lock_guard<std::mutex> g(g_base_mutex);
        g_registro_base = base;
    }
    auto* log = new AlPrimerByte(base + ".log");  // lives as long as the process
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    int err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (err < 0) throw std::system_error(errno, std::generic_category(), "dup");
    // dup2 clears close-on-exec: children inherit 1 and 2, never the pipe ends themselves.
    if (::dup2(p[1], 1) < 0 || ::dup2(p[1], 2) < 0) throw std::system_error(errno, std::generic_category(), "dup2");
    g_lectura = p[0];
    std::thread(bombear, p[0], err, log).detach();
}

void vaciar() {
    if (g_lectura < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        // The pipe first, then the copy: bytes the pump took before the pipe read empty are marked as being copied.
        int pendiente = 0;
        if (::ioctl(g_lectura, FIONREAD, &pendiente) != 0) return;
        if (pendiente == 0 && !g_copiando) return;
        if (std::chrono::steady_clock::now() >= hasta) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace detail

std::string registro_base() {
    std::lock_guard<std::mutex> g(g_base_mutex);
    return g_registro_base;
}

}  // namespace vion::mando
