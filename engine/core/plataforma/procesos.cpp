// Probes, stopping and continuing, killing trees, priority, keeping awake, pause requests.
#include "core/plataforma.h"
#include "core/plataforma/interno.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// The inhibitor that evitar_reposo starts receives this environment unchanged.
extern char** environ;

namespace vion::plataforma {

namespace detail {

// Turns a caller's number into a pid that kill can be given. Zero and negative values are refused
// because kill reads them as a whole group or as every process it may signal, and a value past
// pid_t would be narrowed to some other pid. The error is ESRCH, the same one a process that is
// gone gives.
pid_t pid_valido(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        throw std::system_error(ESRCH, std::generic_category(), "proceso " + std::to_string(pid));
    return static_cast<pid_t>(pid);
}

namespace {

using Reloj = std::chrono::steady_clock;

// The time one process has spent stopped: acumulado holds the seconds of the stops already ended,
// and desde is set only while a stop is running.
struct Retencion {
    double acumulado = 0.0;
    std::optional<Reloj::time_point> desde;
};

// Guards the map below. Each function that touches retenciones() takes it first, and total()
// counts on its caller holding it.
std::mutex& cerrojo_retencion() {
    static std::mutex m;
    return m;
}

std::unordered_map<pid_t, Retencion>& retenciones() {
    static std::unordered_map<pid_t, Retencion> r;
    return r;
}

// Adds the running stop to the finished ones without changing the record: 5.0 s accumulated and a
// stop begun 2 s ago give 7.0.
double total(const Retencion& r, Reloj::time_point ahora) {
    double t = r.acumulado;
    if (r.desde) t += std::chrono::duration<double>(ahora - *r.desde).count();
    return t;
}

}  // namespace

// Starts a fresh record even if the pid already has one, so a reused pid does not inherit an
// earlier process's seconds. Until this is called, marcar_parada ignores the pid.
void seguir_retencion(pid_t pid) {
    std::lock_guard l(cerrojo_retencion());
    retenciones()[pid] = Retencion{};
}

// Ends the tracking and gives the final total, a stop still running included. A pid that was not
// followed gives 0.0.
double dejar_retencion(pid_t pid) {
    std::lock_guard l(cerrojo_retencion());
    auto it = retenciones().find(pid);
    if (it == retenciones().end()) return 0.0;
    double t = total(it->second, Reloj::now());
    retenciones().erase(it);
    return t;
}

double retenido_s(pid_t pid) {
    std::lock_guard l(cerrojo_retencion());
    auto it = retenciones().find(pid);
    return it == retenciones().end() ? 0.0 : total(it->second, Reloj::now());
}

// Repeated calls are harmless: a second stop keeps the first start, and a continue with no stop
// running adds nothing. Stopped at second 10, stopped again at 12 and continued at 15, the process
// gains 5 s.
void marcar_parada(pid_t pid, bool parada) {
    std::lock_guard l(cerrojo_retencion());
    auto it = retenciones().find(pid);
    if (it == retenciones().end()) return;
    auto ahora = Reloj::now();
    Retencion& r = it->second;
    if (parada) {
        if (!r.desde) r.desde = ahora;
    } else if (r.desde) {
        r.acumulado += std::chrono::duration<double>(ahora - *r.desde).count();
        r.desde.reset();
    }
}

}  // namespace detail

namespace {

// The parent and the process group of `pid` (/proc/PID/stat), or nothing when it is gone.
std::optional<std::pair<pid_t, pid_t>> padre_y_grupo(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(f, linea)) return std::nullopt;
    const auto cierre = linea.rfind(')');  // the name before it may hold anything
    if (cierre == std::string::npos) return std::nullopt;
    // For "7 (a) b) S 1 7 ..." the last parenthesis leaves " S 1 7 ...": state S, parent 1, group
    // 7.
    std::istringstream ss(linea.substr(cierre + 1));
    char estado = 0;
    long padre = 0, grupo = 0;
    if (!(ss >> estado >> padre >> grupo)) return std::nullopt;
    return std::make_pair(static_cast<pid_t>(padre), static_cast<pid_t>(grupo));
}

void senal_a(pid_t pid, int sig, const char* que) {
    if (::kill(pid, sig) != 0)
        throw std::system_error(errno, std::generic_category(), std::string(que) + " " + std::to_string(pid));
}

}  // namespace

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled. One
// that belongs to another user therefore throws as well, with EPERM.
void sondear_pid(std::int64_t pid) { senal_a(detail::pid_valido(pid), 0, "proceso"); }

void relanzar_senal(int sig) { senal_a(::getpid(), sig, "señal a sí mismo, proceso"); }

// The clock starts only after SIGSTOP has been accepted: a refused signal throws before anything
// is marked.
void pausar(std::int64_t pid) {
    pid_t p = detail::pid_valido(pid);
    senal_a(p, SIGSTOP, "pausar");
    detail::marcar_parada(p, true);
}

// The stop is closed whether or not the signal gets through. Otherwise a process that ended while
// stopped would go on gathering retained seconds.
void reanudar(std::int64_t pid) {
    pid_t p = detail::pid_valido(pid);
    try {
        senal_a(p, SIGCONT, "reanudar");
    } catch (...) {
        detail::marcar_parada(p, false);
        throw;
    }
    detail::marcar_parada(p, false);
}

// Kills the whole group only when grupo_propio confirms that the group is the process and its
// descendants. getpgid comes first so that a process already gone is reported as an error.
void matar_arbol(std::int64_t pid) {
    pid_t p = detail::pid_valido(pid);
    if (::getpgid(p) < 0) throw std::system_error(errno, std::generic_category(), "matar " + std::to_string(p));
    if (grupo_propio(p)) {
        if (::killpg(p, SIGKILL) != 0)
            throw std::system_error(errno, std::generic_category(), "matar el grupo " + std::to_string(p));
    } else {
        // The group is shared with others, is led by another process or could not be examined:
        // only this process is killed, and its children are left alone.
        senal_a(p, SIGKILL, "matar");
    }
}

// True when the process leads its group and each other member found in /proc descends from it. A
// member whose parent has ended hangs from another process by then, so it makes the answer false,
// as an unreadable /proc does.
bool grupo_propio(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    const pid_t p = static_cast<pid_t>(pid);
    if (::getpgid(p) != p) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return false;
    std::unordered_map<pid_t, pid_t> padre;
    std::vector<pid_t> miembros;
    while (dirent* e = ::readdir(dir.get())) {
        char* fin = nullptr;
        const long n = std::strtol(e->d_name, &fin, 10);
        if (*e->d_name == '\0' || *fin != '\0' || n <= 0) continue;
        const auto f = padre_y_grupo(static_cast<pid_t>(n));
        if (!f) continue;  // ended meanwhile
        // Parents are kept for processes of other groups too, since the way from a member up to
        // the leader may pass through one of them.
        padre[static_cast<pid_t>(n)] = f->first;
        if (f->second == p && n != p) miembros.push_back(static_cast<pid_t>(n));
    }
    for (pid_t m : miembros) {
        pid_t q = m;
        // With p 100, a member 120 whose parent is 110, itself a child of 100, goes 120, 110, 100
        // and passes. Reaching 1 or a pid absent from the map ends the walk short of p. The table
        // is not read in a single instant, so the step limit keeps a loop among reused pids from
        // running forever.
        for (int paso = 0; q != p && q > 1 && paso < 4096; ++paso) {
            auto it = padre.find(q);
            q = it == padre.end() ? 0 : it->second;
        }
        if (q != p) return false;
    }
    return true;
}

// Goes from cheap to costly: the same device and inode settle it at once, a different size rules
// it out, and only then are the contents read.
bool mismo_programa(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    struct stat suyo{}, mio{};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(exe.c_str(), &suyo) != 0 || ::stat("/proc/self/exe", &mio) != 0) return false;
    if (suyo.st_dev == mio.st_dev && suyo.st_ino == mio.st_ino) return true;
    if (!S_ISREG(suyo.st_mode) || suyo.st_size != mio.st_size) return false;
    // A terminal's engine and the application's copy of it are two files of the same bytes.
    std::ifstream a(exe, std::ios::binary), b("/proc/self/exe", std::ios::binary);
    if (!a || !b) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    // The last, short read sets eof on both streams after its bytes have been compared. The check
    // after the loop tells that normal end from a read error.
    while (a && b) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) return false;
    }
    return a.eof() && b.eof();
}

// Asks for two proofs: the kernel's table lists the pid as holder of a flock on the inode open at
// fd, and one of that process's descriptors is this very file. Whatever cannot be read counts as
// no.
bool tiene_flock(std::int64_t pid, int fd) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    struct stat archivo{};
    if (::fstat(fd, &archivo) != 0) return false;
    // The kernel's table: "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF"; a waiter's line has "->" after the
    // number. The device is left out of the match (some file systems show another one than stat does): the open
    // file below is what tells the very file.
    bool en_tabla = false;
    {
        std::ifstream tabla("/proc/locks");
        for (std::string linea; !en_tabla && std::getline(tabla, linea);) {
            std::istringstream ss(linea);
            std::string numero, tipo, modo, acceso, dueno, lugar;
            // "1: FLOCK ADVISORY WRITE 812 08:02:1311 0 EOF" gives owner 812 and inode 1311. On a
            // waiter's line "->" falls into tipo, so the line is skipped.
            if (!(ss >> numero >> tipo >> modo >> acceso >> dueno >> lugar) || tipo != "FLOCK") continue;
            const auto dos_puntos = lugar.rfind(':');
            if (dos_puntos == std::string::npos || dueno != std::to_string(pid)) continue;
            en_tabla = lugar.substr(dos_puntos + 1) == std::to_string(archivo.st_ino);
        }
    }
    if (!en_tabla) return false;
    // The very file by the very name: a second name for it (a hard link from another project's lock) is another
    // lock to the one who asks, and the kernel tells each open by the name it was opened by.
    auto enlace = [](const std::string& p) {
        std::string r(4096, '\0');
        const ssize_t n = ::readlink(p.c_str(), r.data(), r.size());
        r.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return r;
    };
    // If this link cannot be read the name stays empty, and device and inode alone decide below.
    const std::string nombre = enlace("/proc/self/fd/" + std::to_string(fd));
    const std::string carpeta = "/proc/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(carpeta.c_str()), ::closedir);
    if (!dir) return false;
    while (dirent* e = ::readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        struct stat abierto{};
        if (::stat((carpeta + "/" + e->d_name).c_str(), &abierto) == 0 && abierto.st_dev == archivo.st_dev &&
            abierto.st_ino == archivo.st_ino && (nombre.empty() || enlace(carpeta + "/" + e->d_name) == nombre))
            return true;
    }
    return false;
}

// Linux keeps the nice value per thread, so each thread in /proc/self/task is lowered; threads
// created later inherit their creator's value. The change is relative, so a second call lowers
// them further.
void prioridad_baja(int nice) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), ::closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), "/proc/self/task");
    while (dirent* e = ::readdir(dir.get())) {
        char* fin = nullptr;
        long tid = std::strtol(e->d_name, &fin, 10);
        if (*e->d_name == '\0' || *fin != '\0' || tid <= 0) continue;
        // getpriority may return -1 legitimately: only errno tells a failure.
        errno = 0;
        int actual = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (actual == -1 && errno != 0) {
            if (errno == ESRCH) continue;  // the thread ended meanwhile
            throw std::system_error(errno, std::generic_category(), "prioridad del hilo " + std::to_string(tid));
        }
        // With nice 10, a thread at 0 goes to 10 and one at 15 stops at 19, the weakest priority
        // there is.
        int nueva = std::min(actual + nice, 19);
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nueva) != 0) {
            if (errno == ESRCH) continue;
            throw std::system_error(errno, std::generic_category(), "prioridad del hilo " + std::to_string(tid));
        }
    }
}

// Runs cat under systemd-inhibit with a pipe as its input. The inhibition lasts while cat waits,
// and cat waits until the write end closes, which the kernel does even when the engine is killed.
// It is tried once per process, and a failure to start is silent.
void evitar_reposo() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        std::filesystem::path inhibidor, cat;
        try {
            inhibidor = resolver_programa("systemd-inhibit");
            cat = resolver_programa("cat");
        } catch (const std::system_error&) {
            return;  // not on this machine: nothing
        }
        int tubo[2];
        // Close-on-exec keeps the write end out of other programs the engine starts; one of them
        // holding it would keep the inhibitor alive after the engine.
        if (::pipe2(tubo, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        // The copy made at descriptor 0 does not carry close-on-exec, so cat can read from it.
        posix_spawn_file_actions_adddup2(&acciones, tubo[0], 0);
        posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
#endif
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        detail::atributos_de_hijo(&attr);
        std::string a0 = inhibidor.string(), a4 = cat.string();
        std::string quien = "--who=Corvelle", que = "--what=sleep",
                    por = "--why=El motor de Corvelle está trabajando", modo = "--mode=block";
        // argv points into the strings above, which must live until posix_spawn returns. The
        // options come before the command to run, and cat without arguments reads its standard
        // input.
        char* argv[] = {a0.data(), que.data(), quien.data(), por.data(), modo.data(), a4.data(), nullptr};
        pid_t pid = -1;
        int r = ::posix_spawn(&pid, a0.c_str(), &acciones, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&acciones);
        posix_spawnattr_destroy(&attr);
        ::close(tubo[0]);
        if (r != 0) {
            ::close(tubo[1]);
            return;
        }
        // The write end stays open, close-on-exec, for the engine's whole life: its end is the inhibitor's end.
        // A refused inhibitor exits at once; a waiting thread reaps it whenever it ends.
        std::thread([pid] {
            int estado = 0;
            while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    });
}

// SIGINT can be caught and answered in the process's own time, unlike the SIGSTOP of pausar, and
// no retention is marked.
void pedir_pausa(std::int64_t pid) { senal_a(detail::pid_valido(pid), SIGINT, "pedir la pausa a"); }

}  // namespace vion::plataforma
