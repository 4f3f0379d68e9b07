// The one runner of child programs.
#include "core/plataforma.h"
#include "core/plataforma/interno.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>

// Starts child programs with posix_spawn, each leading a process group of its own, and either runs
// one to its end while collecting its output (ejecutar) or hands back a Proceso that owns it
// (iniciar). Both routes resolve the program, queue file actions, and go through lanzar, which
// records the new group in a registry behind one mutex. On the way out, a child is first seen to
// have ended, then dropped from the registry, and only then reaped, so the registry does not keep
// an id the system may give away again. cerrar_hijos sets a flag under that same mutex, after
// which lanzar throws instead of starting anything.
extern char** environ;

namespace vion::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;

std::mutex& cerrojo_buscador() {
    static std::mutex m;
    return m;
}
// Hand-out by reference: hold cerrojo_buscador while reading or replacing it.
Buscador& buscador() {
    static Buscador b;
    return b;
}

// Process groups of the children running now.
std::mutex& cerrojo_grupos() {
    static std::mutex m;
    return m;
}
// Set by cerrar_hijos, under the same lock: the process is ending and starts no child after it.
bool& hijos_cerrados() {
    static bool cerrados = false;
    return cerrados;
}
// Holds child pids, which are also group ids because atributos_de_hijo makes every child the
// leader of a new group. Touch it only with cerrojo_grupos held.
std::unordered_set<pid_t>& grupos() {
    static std::unordered_set<pid_t> g;
    return g;
}

// The regular-file test matters because a folder also passes X_OK. stat follows links, so a link
// to a program counts.
bool ejecutable(const std::filesystem::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Descriptors closed on every path.
struct Fd {
    int fd = -1;
    ~Fd() { cerrar(); }
    void cerrar() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The child performs the actions in the order they were added, so a later one sees the descriptors
// as the earlier ones left them.
struct Acciones {
    posix_spawn_file_actions_t a;
    Acciones() { posix_spawn_file_actions_init(&a); }
    ~Acciones() { posix_spawn_file_actions_destroy(&a); }
};
struct Atributos {
    posix_spawnattr_t a;
    Atributos() { posix_spawnattr_init(&a); }
    ~Atributos() { posix_spawnattr_destroy(&a); }
};

// Starts `programa` in a group of its own with the actions prepared in `acc` (every descriptor past 2 closed),
// `argumentos` and `envp`; registered before it can run, so that matar_hijos never misses it. Throws when it
// cannot start.
pid_t lanzar(const std::filesystem::path& programa, Acciones& acc, const std::vector<std::string>& argumentos,
             char* const* envp, int archivo = -1) {
    // The handed file as descriptor 3, from a copy above it: dup2 onto itself would keep its close-on-exec.
    Fd copia;
    if (archivo >= 0) {
        // The copy is the lowest free number from 4 up. With `archivo` already at 3, the copy may
        // land on 5; dup2(5, 3) then gives a descriptor 3 that survives the exec. `copia` closes
        // the parent's copy on return or throw.
        copia.fd = ::fcntl(archivo, F_DUPFD_CLOEXEC, 4);
        if (copia.fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
        // Comes after the callers' actions: a pipe end that happens to sit at 3 has already been
        // copied to 0, 1 or 2 before 3 is overwritten.
        posix_spawn_file_actions_adddup2(&acc.a, copia.fd, 3);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing the engine opened without close-on-exec reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&acc.a, archivo >= 0 ? 4 : 3);
#endif
    Atributos attr;
    detail::atributos_de_hijo(&attr.a);
    // argv needs writable char pointers, so they point into this local copy, which must not grow
    // once they are taken.
    std::vector<std::string> args = argumentos;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Held from the check of the flag through the spawn to the insert. A concurrent matar_hijos
    // therefore runs either before the child exists or after it is registered.
    std::lock_guard l(cerrojo_grupos());
    // After the end of the job killed the children, a worker still running would start the next one and leave it
    // behind when the process exits: nothing starts any more.
    if (hijos_cerrados()) throw std::system_error(ECANCELED, std::generic_category(), "no se pudo ejecutar " + programa.string());
    // posix_spawn returns the error number instead of setting errno. The resolved path is what
    // runs, while argv[0] stays as the caller wrote it.
    const int r = ::posix_spawn(&pid, programa.c_str(), &acc.a, &attr.a, argv.data(), envp);
    if (r != 0) throw std::system_error(r, std::generic_category(), "no se pudo ejecutar " + programa.string());
    grupos().insert(pid);
    detail::seguir_retencion(pid);
    return pid;
}

// For `capturar`, tubo[0] is the parent's non-blocking read end and tubo[1] the write end. The
// other modes leave both at -1, which ejecutar's loop takes as a stream already finished.
void preparar_flujo(Acciones& acc, Flujo f, int destino, Fd (&tubo)[2]) {
    switch (f) {
        case Flujo::capturar: {
            int t[2];
            // Close-on-exec keeps the original ends out of this child and of any other spawned
            // meanwhile by another thread. A stray copy of the write end would hold back the end
            // of file.
            if (::pipe2(t, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
            tubo[0].fd = t[0];
            tubo[1].fd = t[1];
            ::fcntl(t[0], F_SETFL, ::fcntl(t[0], F_GETFL) | O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&acc.a, t[1], destino);
            break;
        }
        case Flujo::descartar:
            posix_spawn_file_actions_addopen(&acc.a, destino, "/dev/null", O_WRONLY, 0);
            break;
        case Flujo::heredar:
            break;
    }
}

// The descriptor turns readable when the child ends, so poll can wait for output and exit
// together. On -1, ejecutar falls back to checking every 10 ms.
int abrir_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long r = ::syscall(SYS_pidfd_open, pid, 0);
    if (r >= 0) {
        ::fcntl(static_cast<int>(r), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(r);
    }
#endif
    (void)pid;
    return -1;
}

// The inherited environment with `cambios` set over it; `almacen` keeps the texts the array points to.
std::vector<char*> entorno_con(const std::vector<std::pair<std::string, std::string>>& cambios,
                               std::vector<std::string>& almacen) {
    // The array holds pointers only, into `environ` and `almacen`, and ends in a null. Both must
    // stay unchanged until the spawn is done.
    std::vector<char*> env;
    if (cambios.empty()) {
        for (char** e = environ; e && *e; ++e) env.push_back(*e);
        env.push_back(nullptr);
        return env;
    }
    // A '=' in a name would move the point where name and value split, and a NUL would cut the
    // text short, so both are refused before anything is built.
    for (const auto& [k, v] : cambios)
        if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos ||
            v.find('\0') != std::string::npos)
            throw std::invalid_argument("variable de entorno no válida: " + k);
    almacen.reserve(cambios.size());
    for (std::size_t i = 0; i < cambios.size(); ++i) {
        bool repetida = false;  // a later entry of the same name wins
        for (std::size_t j = i + 1; j < cambios.size(); ++j)
            if (cambios[j].first == cambios[i].first) repetida = true;
        // With A=1, B=2, A=3 the first A is skipped and B=2, A=3 are stored.
        if (!repetida) almacen.push_back(cambios[i].first + "=" + cambios[i].second);
    }
    for (char** e = environ; e && *e; ++e) {
        std::string_view par(*e);
        std::string_view nombre = par.substr(0, par.find('='));
        bool cambiada = false;
        for (const auto& [k, v] : cambios)
            if (nombre == k) cambiada = true;
        if (!cambiada) env.push_back(*e);
    }
    // Pointers are taken only once `almacen` has stopped growing: a short string may keep its text
    // inside the object, so moving it would leave them dangling.
    for (auto& t : almacen) env.push_back(t.data());
    env.push_back(nullptr);
    return env;
}

// An exit with 3 gives 3; a death by SIGKILL gives -9, so the sign tells the two apart.
int codigo_de(int estado) {
    if (WIFEXITED(estado)) return WEXITSTATUS(estado);
    if (WIFSIGNALED(estado)) return -WTERMSIG(estado);
    return -1;
}

}  // namespace

void detail::atributos_de_hijo(posix_spawnattr_t* attr) {
    sigset_t vacio, por_defecto;
    sigemptyset(&vacio);
    sigemptyset(&por_defecto);
    // The engine blocks these for its signal thread; a blocked or ignored signal would survive the exec.
    for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&por_defecto, s);
    posix_spawnattr_setsigmask(attr, &vacio);
    posix_spawnattr_setsigdefault(attr, &por_defecto);
    // Group 0 means "the child's own pid", which is what lets killpg(pid) reach the child and its
    // descendants that stay in the group.
    posix_spawnattr_setpgroup(attr, 0);
    // Each setting above takes effect only if its flag is named here.
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

void fijar_buscador(Buscador b) {
    std::lock_guard l(cerrojo_buscador());
    buscador() = std::move(b);
}

std::optional<std::filesystem::path> buscar_en_path(const std::string& nombre) {
    if (nombre.empty() || nombre.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view resto(path);
    // With PATH "/usr/bin::bin:/bin" this tries /usr/bin, skips the empty entry and "bin", then
    // tries /bin. The first match wins.
    while (true) {
        auto dos_puntos = resto.find(':');
        std::string_view entrada = resto.substr(0, dos_puntos);
        // An empty or relative entry would search the current folder: never.
        if (!entrada.empty() && entrada.front() == '/') {
            std::filesystem::path p = std::filesystem::path(entrada) / nombre;
            if (ejecutable(p)) return p;
        }
        if (dos_puntos == std::string_view::npos) break;
        resto.remove_prefix(dos_puntos + 1);
    }
    return std::nullopt;
}

std::filesystem::path resolver_programa(const std::string& nombre) {
    if (nombre.empty()) throw std::invalid_argument("programa sin nombre");
    // A name with a slash is returned unchecked; if it cannot run, lanzar reports it.
    if (nombre.find('/') != std::string::npos) return nombre;
    Buscador b;
    {
        // Copied under the lock but called outside it, so a slow finder holds nobody up and one
        // that calls fijar_buscador does not deadlock.
        std::lock_guard l(cerrojo_buscador());
        b = buscador();
    }
    std::optional<std::filesystem::path> p;
    if (b) p = b(nombre);
    if (!p) p = buscar_en_path(nombre);
    if (!p) throw std::system_error(ENOENT, std::generic_category(), "no se encontró el programa " + nombre);
    return *p;
}

Resultado ejecutar(const std::vector<std::string>& argumentos, std::optional<double> limite_s) {
    Orden o;
    o.argumentos = argumentos;
    o.limite_s = limite_s;
    return ejecutar(o);
}

Resultado ejecutar(const Orden& orden) {
    if (orden.argumentos.empty()) throw std::invalid_argument("orden sin programa");
    // Written as a negated >= so that NaN is refused too. Zero is accepted and expires at the
    // first check in the loop.
    if (orden.limite_s && !(*orden.limite_s >= 0.0)) throw std::invalid_argument("límite de tiempo negativo");
    const std::filesystem::path programa = resolver_programa(orden.argumentos[0]);

    Acciones acc;
    // A child that reads its standard input gets end of file at once instead of waiting on the
    // engine's terminal.
    posix_spawn_file_actions_addopen(&acc.a, 0, "/dev/null", O_RDONLY, 0);
    Fd tubo_salida[2], tubo_errores[2];
    preparar_flujo(acc, orden.salida, 1, tubo_salida);
    preparar_flujo(acc, orden.errores, 2, tubo_errores);

    std::vector<std::string> almacen_entorno;
    std::vector<char*> envp = entorno_con(orden.entorno, almacen_entorno);

    Resultado res;
    const auto inicio = Reloj::now();
    const pid_t pid = lanzar(programa, acc, orden.argumentos, envp.data(), orden.archivo);
    // The parent's write ends must go, or the reads would never reach end of file and the loop
    // would not finish.
    tubo_salida[1].cerrar();
    tubo_errores[1].cerrar();
    Fd pidfd;
    pidfd.fd = abrir_pidfd(pid);

    bool termino = false;
    int estado = 0;
    // Drops the group from the registry before the child is reaped: a reaped id may be reused.
    auto recoger = [&](bool bloqueando) {
        // Zeroed because WNOHANG with no ended child succeeds without naming one: si_pid stays 0
        // and the test below reads it as still running.
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped, so its id stays reserved while the registry is
        // cleaned.
        int flags = WEXITED | WNOWAIT | (bloqueando ? 0 : WNOHANG);
        int r;
        while ((r = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags)) < 0 && errno == EINTR) {
        }
        if (r < 0 || info.si_pid != pid) return false;
        {
            std::lock_guard l(cerrojo_grupos());
            grupos().erase(pid);
        }
        while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
        }
        termino = true;
        // Kept in the result because the watch on this pid ends here; the time check uses this
        // value once `termino` is set.
        res.retenido_s = detail::dejar_retencion(pid);
        pidfd.cerrar();
        return true;
    };
    // After the child is reaped its group id stays in use while stragglers hold it, so it cannot name another.
    auto matar_grupo = [&] { ::killpg(pid, SIGKILL); };
    // Reads until the pipe is empty or ended, which relies on the non-blocking read end. The
    // callback gets each piece after it is stored, as a view into `buf` good only during the call;
    // if it throws, the handler below ends the child.
    auto leer = [&](Fd& fd, std::string& destino, const std::function<void(std::string_view)>& cb) {
        char buf[65536];
        for (;;) {
            ssize_t k = ::read(fd.fd, buf, sizeof buf);
            if (k > 0) {
                std::string_view trozo(buf, static_cast<std::size_t>(k));
                destino.append(trozo);
                if (cb) cb(trozo);
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            fd.cerrar();  // end of file (or a broken pipe): nothing more comes
            return;
        }
    };

    try {
        for (;;) {
            if (!termino) recoger(false);
            // Both conditions are needed: output may still sit in the pipes after the exit, and a
            // descendant may hold a write end open. Such a descendant keeps the loop going until
            // it closes the pipe or the limit runs out.
            if (termino && tubo_salida[0].fd < 0 && tubo_errores[0].fd < 0) break;

            int espera_ms = -1;
            if (orden.limite_s) {
                double pasado = std::chrono::duration<double>(Reloj::now() - inicio).count();
                // With 12 s gone and 5 s held, 7 s count; a limit of 10 s leaves 3 s, and poll
                // waits at most 3000 ms.
                double activo = pasado - (termino ? res.retenido_s : detail::retenido_s(pid));
                double queda = *orden.limite_s - activo;
                if (queda <= 0) {
                    res.agotado = true;
                    matar_grupo();
                    if (!termino) recoger(true);
                    // One last pass keeps what was already written. The loop then breaks without
                    // waiting for end of file, since a process that left the group could still
                    // hold the pipe.
                    if (tubo_salida[0].fd >= 0) leer(tubo_salida[0], res.salida, orden.al_salida);
                    if (tubo_errores[0].fd >= 0) leer(tubo_errores[0], res.errores, orden.al_errores);
                    break;
                }
                // Held time only lengthens the run, so waiting for what is left never overshoots the limit.
                espera_ms = static_cast<int>(std::min(std::ceil(queda * 1000.0), 3'600'000.0));
            }
            // Without a descriptor for the child's end, its end is polled.
            if (!termino && pidfd.fd < 0) espera_ms = espera_ms < 0 ? 10 : std::min(espera_ms, 10);

            pollfd fds[3];
            nfds_t n = 0;
            int i_salida = -1, i_errores = -1;
            if (tubo_salida[0].fd >= 0) { i_salida = static_cast<int>(n); fds[n++] = {tubo_salida[0].fd, POLLIN, 0}; }
            if (tubo_errores[0].fd >= 0) { i_errores = static_cast<int>(n); fds[n++] = {tubo_errores[0].fd, POLLIN, 0}; }
            if (!termino && pidfd.fd >= 0) fds[n++] = {pidfd.fd, POLLIN, 0};
            // With no descriptors left to watch, this is just a sleep of `espera_ms`.
            int r = ::poll(fds, n, espera_ms);
            if (r < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "poll");
            }
            // Any event counts, not only POLLIN: a hang-up must reach the read that closes the
            // descriptor, or poll would return at once again and again.
            if (i_salida >= 0 && fds[i_salida].revents != 0) leer(tubo_salida[0], res.salida, orden.al_salida);
            if (i_errores >= 0 && fds[i_errores].revents != 0) leer(tubo_errores[0], res.errores, orden.al_errores);
        }
    } catch (...) {
        // Kills and waits before rethrowing, so a failed poll or a throwing callback leaves no
        // running child behind.
        if (!termino) {
            matar_grupo();
            recoger(true);
        }
        throw;
    }
    res.codigo = codigo_de(estado);
    res.duracion_s = std::chrono::duration<double>(Reloj::now() - inicio).count();
    return res;
}

Proceso::Proceso(Proceso&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      salida_(std::exchange(o.salida_, -1)),
      entrada_(std::exchange(o.entrada_, -1)),
      estado_(o.estado_),
      sin_matar_(o.sin_matar_) {}

Proceso& Proceso::operator=(Proceso&& o) noexcept {
    if (this != &o) {
        // The child held until now is ended, or released if sin_matar_ is set, before its fields
        // are overwritten.
        terminar_ya();
        pid_ = std::exchange(o.pid_, -1);
        salida_ = std::exchange(o.salida_, -1);
        entrada_ = std::exchange(o.entrada_, -1);
        estado_ = o.estado_;
        sin_matar_ = o.sin_matar_;
    }
    return *this;
}

// Does not read salida_: a child that fills the pipe stays blocked, so the caller should drain or
// close it first.
int Proceso::esperar() {
    recoger(true);
    return estado_;
}

void Proceso::soltar() {
    cerrar_salida();
    if (entrada_ >= 0) ::close(entrada_);
    entrada_ = -1;
    if (pid_ >= 0) {
        // Not ours to wait for any more; the registry of running groups forgets it too.
        std::lock_guard l(cerrojo_grupos());
        // From here on matar_hijos passes this child by, and it runs on by itself.
        grupos().erase(pid_);
        detail::dejar_retencion(pid_);
    }
    pid_ = -1;
}

Proceso::~Proceso() { terminar_ya(); }

void Proceso::cerrar_salida() {
    if (salida_ >= 0) ::close(salida_);
    salida_ = -1;
}

// True means there is nothing left to wait for, including when there was no child. estado_ changes
// only when this call does the reaping.
bool Proceso::recoger(bool bloqueando) {
    if (pid_ < 0) return true;
    siginfo_t info{};
    int flags = WEXITED | WNOWAIT | (bloqueando ? 0 : WNOHANG);
    int r;
    while ((r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags)) < 0 && errno == EINTR) {
    }
    if (r < 0 && errno == ECHILD) {  // reaped elsewhere: nothing left to wait for
        std::lock_guard l(cerrojo_grupos());
        grupos().erase(pid_);
        pid_ = -1;
        return true;
    }
    if (r < 0 || info.si_pid != pid_) return false;
    {
        std::lock_guard l(cerrojo_grupos());
        grupos().erase(pid_);
    }
    int estado = 0;
    while (::waitpid(pid_, &estado, 0) < 0 && errno == EINTR) {
    }
    detail::dejar_retencion(pid_);
    estado_ = codigo_de(estado);
    pid_ = -1;
    return true;
}

std::optional<int> Proceso::esperar(double limite_s) {
    const auto hasta = Reloj::now() + std::chrono::duration<double>(limite_s);
    for (;;) {
        // Checked before the clock, so a limit of zero still gets one look. A nullopt leaves the
        // child running and owned.
        if (recoger(false)) return estado_;
        if (Reloj::now() >= hasta) return std::nullopt;
        ::usleep(5000);
    }
}

void Proceso::matar() {
    // pid_ becomes -1 on reaping, so the kill below does not go to an id that was given up.
    if (pid_ < 0) return;
    ::killpg(pid_, SIGKILL);
    recoger(true);
}

void Proceso::terminar_ya() {
    if (sin_matar_) {
        soltar();
        return;
    }
    if (entrada_ >= 0) ::close(entrada_);
    entrada_ = -1;
    cerrar_salida();
    matar();
}

Proceso iniciar(const std::vector<std::string>& argumentos, int errores_fd, int archivo) {
    if (argumentos.empty()) throw std::invalid_argument("orden sin programa");
    const std::filesystem::path programa = resolver_programa(argumentos[0]);
    Acciones acc;
    posix_spawn_file_actions_addopen(&acc.a, 0, "/dev/null", O_RDONLY, 0);
    int t[2];
    if (::pipe2(t, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    Fd lectura, escritura;
    lectura.fd = t[0];
    escritura.fd = t[1];
    posix_spawn_file_actions_adddup2(&acc.a, t[1], 1);
    if (errores_fd >= 0) posix_spawn_file_actions_adddup2(&acc.a, errores_fd, 2);
    // Exists before the launch, so the child has an owner as soon as lanzar returns.
    Proceso p;
    p.pid_ = lanzar(programa, acc, argumentos, environ, archivo);
    escritura.cerrar();
    p.salida_ = std::exchange(lectura.fd, -1);
    return p;
}

Proceso iniciar(const Arranque& a) {
    if (a.argumentos.empty()) throw std::invalid_argument("orden sin programa");
    // A Proceso carries one output descriptor, for standard output, so there is nowhere to hand
    // over a second pipe.
    if (a.errores == Flujo::capturar) throw std::invalid_argument("iniciar no captura el error estándar");
    const std::filesystem::path programa = resolver_programa(a.argumentos[0]);
    Acciones acc;
    Fd lectura, escritura, entrada_l, entrada_e;
    int t[2];
    if (a.entrada) {
        if (::pipe2(t, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        entrada_l.fd = t[0];
        entrada_e.fd = t[1];
        posix_spawn_file_actions_adddup2(&acc.a, t[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&acc.a, 0, "/dev/null", O_RDONLY, 0);
    }
    if (::pipe2(t, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    lectura.fd = t[0];
    escritura.fd = t[1];
    posix_spawn_file_actions_adddup2(&acc.a, t[1], 1);
    if (a.errores == Flujo::descartar) posix_spawn_file_actions_addopen(&acc.a, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> almacen_entorno;
    std::vector<char*> envp = entorno_con(a.entorno, almacen_entorno);
    Proceso p;
    p.sin_matar_ = a.soltar_sin_matar;
    p.pid_ = lanzar(programa, acc, a.argumentos, envp.data());
    escritura.cerrar();
    // If the parent kept this read end, writing to a child that has gone would fill the pipe and
    // block instead of failing with EPIPE.
    entrada_l.cerrar();
    p.salida_ = std::exchange(lectura.fd, -1);
    p.entrada_ = std::exchange(entrada_e.fd, -1);
    return p;
}

// Reaches processes that share this process's own group. Children started by lanzar lead other
// groups and are left to matar_hijos.
int matar_resto_del_grupo() {
    const pid_t grupo = ::getpgrp();
    const pid_t yo = ::getpid();
    std::unordered_set<pid_t> hechos;
    // A member may start another while the first round runs: rounds until one finds nobody new.
    for (int ronda = 0; ronda < 5; ++ronda) {
        bool nuevo = false;
        std::vector<ProcesoPadre> todos;
        try {
            todos = procesos_y_padres();
        } catch (const std::system_error&) {
            break;
        }
        for (const auto& p : todos) {
            // A process that vanished since the listing gives -1 from getpgid and is skipped. One
            // already killed may still be listed until it is reaped; without `hechos` it would
            // count as new each round.
            if (p.pid == yo || hechos.count(p.pid) || ::getpgid(p.pid) != grupo) continue;
            if (::kill(p.pid, SIGKILL) == 0) {
                hechos.insert(p.pid);
                nuevo = true;
            }
        }
        if (!nuevo) break;
    }
    return static_cast<int>(hechos.size());
}

int cerrar_hijos() {
    {
        // In a block of its own because matar_hijos takes the same mutex, which cannot be locked
        // twice by one thread.
        std::lock_guard l(cerrojo_grupos());
        hijos_cerrados() = true;
    }
    return matar_hijos();
}

// Signals without waiting or erasing: whoever owns each child still reaps it and clears its entry.
// The result counts groups signalled, not processes.
int matar_hijos() {
    std::lock_guard l(cerrojo_grupos());
    int n = 0;
    for (pid_t g : grupos()) {
        if (::killpg(g, SIGKILL) == 0) ++n;
    }
    return n;
}

}  // namespace vion::plataforma
