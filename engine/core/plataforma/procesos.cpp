// Probes, stopping and continuing, killing trees, priority, keeping awake, pause requests.
#include "core/plataforma.h"
#include "core/plataforma/interno.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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

extern char** environ;

namespace vion::plataforma {

namespace detail {

pid_t pid_valido(std::int64_t pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        throw std::system_error(ESRCH, std::generic_category(), "proceso " + std::to_string(pid));
    return static_cast<pid_t>(pid);
}

namespace {

using Reloj = std::chrono::steady_clock;

struct Retencion {
    double acumulado = 0.0;
    std::optional<Reloj::time_point> desde;
};

std::mutex& cerrojo_retencion() {
    static std::mutex m;
    return m;
}

std::unordered_map<pid_t, Retencion>& retenciones() {
    static std::unordered_map<pid_t, Retencion> r;
    return r;
}

double total(const Retencion& r, Reloj::time_point ahora) {
    double t = r.acumulado;
    if (r.desde) t += std::chrono::duration<double>(ahora - *r.desde).count();
    return t;
}

}  // namespace

void seguir_retencion(pid_t pid) {
    std::lock_guard l(cerrojo_retencion());
    retenciones()[pid] = Retencion{};
}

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

void senal_a(pid_t pid, int sig, const char* que) {
    if (::kill(pid, sig) != 0)
        throw std::system_error(errno, std::generic_category(), std::string(que) + " " + std::to_string(pid));
}

}  // namespace

void sondear_pid(std::int64_t pid) { senal_a(detail::pid_valido(pid), 0, "proceso"); }

void relanzar_senal(int sig) { senal_a(::getpid(), sig, "señal a sí mismo, proceso"); }

void pausar(std::int64_t pid) {
    pid_t p = detail::pid_valido(pid);
    senal_a(p, SIGSTOP, "pausar");
    detail::marcar_parada(p, true);
}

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

void matar_arbol(std::int64_t pid) {
    pid_t p = detail::pid_valido(pid);
    pid_t grupo = ::getpgid(p);
    if (grupo < 0) throw std::system_error(errno, std::generic_category(), "matar " + std::to_string(p));
    if (grupo == p) {
        if (::killpg(p, SIGKILL) != 0)
            throw std::system_error(errno, std::generic_category(), "matar el grupo " + std::to_string(p));
    } else {
        senal_a(p, SIGKILL, "matar");
    }
}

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
        int nueva = std::min(actual + nice, 19);
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nueva) != 0) {
            if (errno == ESRCH) continue;
            throw std::system_error(errno, std::generic_category(), "prioridad del hilo " + std::to_string(tid));
        }
    }
}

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
        if (::pipe2(tubo, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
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

void pedir_pausa(std::int64_t pid) { senal_a(detail::pid_valido(pid), SIGINT, "pedir la pausa a"); }

}  // namespace vion::plataforma
