// The worker-process pool and the worker's side of it. Messages are JSON texts, one per line: the parent writes
// the initializer and then the tasks to a worker's standard input; the worker answers each task on descriptor 3,
// so that whatever a library prints on its standard output (sent to standard error) never mixes with them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "analysis/shotsense.h"
#include "core/json.h"
#include "core/plataforma.h"
#include "workerprobe/workerprobe.h"

// Each pool starts this same program again in worker mode and keeps two pipes per worker, one for
// tasks and one for answers. The constructor spawns the workers and sends each its initializer;
// map hands out one task at a time and polls the busy workers; close ends their input and reaps
// them. On the other side, trabajador reads the initializer line and then answers one line per
// task until its input ends. Any failure surfaces in the parent as an exception, and the
// destructor kills whatever was not closed. The open pool's process group is published in
// grupo_abierto for the watchdog.
extern char** environ;

namespace vion::workerprobe {

using herramientas::Valor;

// Written by the thread that opens and ends pools and read by the watchdog's thread, hence atomic.
std::atomic<pid_t> grupo_abierto{0};

namespace {

constexpr int FD_RESPUESTAS = 3;

std::string linea_json(const Valor& v) { return herramientas::json_texto(v) + "\n"; }

// Completes a sentence that begins "un proceso del pool": a worker killed by SIGKILL gives
// "terminó por la señal 9", one that returned 1 gives "terminó con el código 1".
std::string describir_fin(int estado) {
    if (WIFSIGNALED(estado)) return "terminó por la señal " + std::to_string(WTERMSIG(estado));
    if (WIFEXITED(estado)) return "terminó con el código " + std::to_string(WEXITSTATUS(estado));
    return "terminó";
}

// Waits for the child, again after an interrupt; its wait status.
int esperar(pid_t pid) {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        // Any other error gives 0, the same value as an exit with code 0.
        if (errno != EINTR) return 0;
    }
    return estado;
}

// Lines read from a descriptor: false at its end.
bool leer_linea(int fd, std::string& buffer, std::string& linea) {
    // The buffer is searched before reading, since one read may bring several lines: after
    // "a\nb\n" the first call returns "a" and keeps "b\n", and the second returns "b" without
    // touching the descriptor. The caller must therefore pass the same buffer on every call for a
    // descriptor. Text left without a final newline at the end of input is not returned as a line.
    for (;;) {
        const std::size_t fin = buffer.find('\n');
        if (fin != std::string::npos) {
            linea = buffer.substr(0, fin);
            buffer.erase(0, fin + 1);
            return true;
        }
        char bloque[4096];
        const ssize_t n = ::read(fd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(bloque, static_cast<std::size_t>(n));
    }
}

bool responder(const Valor& v) { return plataforma::escribir_todo(FD_RESPUESTAS, linea_json(v)); }

// A task takes one item of the pool's input, as it was given.
Valor ejecutar_tarea(const std::string& nombre, const Valor& arg) {
    if (nombre == "_duplicar") return Valor(_duplicar(arg.como_entero()));
    if (nombre == "_persona") return Valor(_persona(arg[0].como_texto(), arg[1].como_real()));
    // The throw becomes an "error" answer in trabajador's loop, so the worker goes on serving.
    throw std::invalid_argument("tarea desconocida: " + nombre);
}

}  // namespace

std::int64_t _duplicar(std::int64_t n) { return n * 2; }

std::int64_t _persona(const std::string& video, double t) {
    return static_cast<std::int64_t>(shotsense::_person_boxes_medir(video, t).cajas.size());
}

int trabajador() {
    std::string buffer, linea;
    // Input that ends before the initializer line means the parent closed the pool early, which
    // counts as a normal end.
    if (!leer_linea(0, buffer, linea)) return 0;
    try {
        const Valor init = herramientas::json_leer(linea);
        // The line is sent even when the pool has no initializer; "init" is then null and the
        // block below is skipped.
        const Valor nombre = init.obtener("init");
        if (nombre.es_texto()) {
            if (nombre.como_texto() != "_wp_worker_init")
                throw std::invalid_argument("initializer desconocido: " + nombre.como_texto());
            std::vector<std::pair<std::string, int>> rotaciones;
            for (const auto& [archivo, grados] : init["args"][0].entradas())
                rotaciones.emplace_back(archivo, static_cast<int>(grados.como_entero()));
            // Pool threads share the process's map; a fresh process has to be given its copy.
            shotsense::set_rotations(rotaciones);
            shotsense::_wp_worker_init(rotaciones);
        }
    } catch (const std::exception& e) {
        // A successful initializer sends no answer, so the parent reads this line in place of the
        // answer to its first task, and map throws with its text.
        responder(Valor::mapa({{"error", std::string("initializer: ") + e.what()}}));
        return 1;
    }
    while (leer_linea(0, buffer, linea)) {
        Valor respuesta;
        try {
            const Valor pedido = herramientas::json_leer(linea);
            respuesta = Valor::mapa({{"ok", ejecutar_tarea(pedido["tarea"].como_texto(), pedido["arg"])}});
        } catch (const std::exception& e) {
            // A task that throws costs one answer, not the worker: the loop still sends exactly
            // one line per task, which is what map counts on.
            respuesta = Valor::mapa({{"error", std::string(e.what())}});
        }
        if (!responder(respuesta)) return 1;
    }
    return 0;
}

Pool::Pool(int procesos, std::optional<std::string> inicializador, const Valor& argumento) {
    const Valor init = Valor::mapa({{"init", inicializador ? Valor(*inicializador) : Valor()},
                                    {"args", inicializador ? Valor::lista({argumento}) : Valor::lista()}});
    try {
        for (int i = 0; i < procesos; ++i) {
            int tareas[2], respuestas[2];
            // Close-on-exec keeps a later worker from inheriting the pipe ends of earlier ones. An
            // inherited write end would hold a task pipe open after close(), and its worker would
            // never see the end of its input.
            if (::pipe2(tareas, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
            if (::pipe2(respuestas, O_CLOEXEC) != 0) {
                // Saved first because the two closes may change errno.
                const int e = errno;
                ::close(tareas[0]);
                ::close(tareas[1]);
                throw std::system_error(e, std::generic_category(), "pipe");
            }
            posix_spawn_file_actions_t acciones;
            posix_spawn_file_actions_init(&acciones);
            // The order matters: with 3 as the lowest free descriptor, the pipes are {3, 4} and
            // {5, 6}, so the task pipe's read end is itself 3. It must be copied to 0 before 6 is
            // copied onto 3.
            posix_spawn_file_actions_adddup2(&acciones, tareas[0], 0);
            posix_spawn_file_actions_adddup2(&acciones, 2, 1);
            posix_spawn_file_actions_adddup2(&acciones, respuestas[1], FD_RESPUESTAS);
            posix_spawnattr_t atributos;
            posix_spawnattr_init(&atributos);
            // The parent ignores SIGPIPE (a dead worker is an answer, not an end); the workers start clean.
            sigset_t vacio, por_defecto;
            sigemptyset(&vacio);
            sigemptyset(&por_defecto);
            // A signal ignored by the parent stays ignored across exec unless it is reset here.
            for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&por_defecto, s);
            posix_spawnattr_setsigmask(&atributos, &vacio);
            posix_spawnattr_setsigdefault(&atributos, &por_defecto);
            // The first worker leads a new group; the others join it, so that one signal ends them all.
            posix_spawnattr_setpgroup(&atributos, grupo_ > 0 ? grupo_ : 0);
            posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF);
            std::string programa = "/proc/self/exe";
            std::string modo(MODO_TRABAJADOR);
            char* argv[] = {programa.data(), modo.data(), nullptr};
            pid_t pid = -1;
            const int r = ::posix_spawn(&pid, "/proc/self/exe", &acciones, &atributos, argv, environ);
            posix_spawn_file_actions_destroy(&acciones);
            posix_spawnattr_destroy(&atributos);
            ::close(tareas[0]);
            ::close(respuestas[1]);
            // posix_spawn returns the error number itself, so r is used and not errno. The child's
            // ends are already closed in both cases; only the parent's two remain.
            if (r != 0) {
                ::close(tareas[1]);
                ::close(respuestas[0]);
                throw std::system_error(r, std::generic_category(), "no se pudo iniciar un proceso del pool");
            }
            // The first worker's pid is the group's id: if it is 500, the next worker is spawned
            // with group 500.
            if (grupo_ <= 0) {
                grupo_ = pid;
                grupo_abierto = pid;
            }
            // Stored before the first send, so that if the send throws, matar finds this worker to
            // close and reap.
            trabajadores_.push_back(Trabajador{pid, tareas[1], respuestas[0], {}, std::nullopt});
            enviar(trabajadores_.back(), init);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the workers already started are
        // ended here.
        matar();
        throw;
    }
}

Pool::~Pool() { matar(); }

void Pool::enviar(Trabajador& t, const Valor& mensaje) {
    if (!plataforma::escribir_todo(t.tareas, linea_json(mensaje)))
        throw std::runtime_error("un proceso del pool dejó de leer sus tareas (" + std::string(std::strerror(errno)) +
                                 ")");
}

// Each worker holds at most one task, and `actual` remembers its index. With four arguments and
// two workers, 0 and 1 go out first and 2 goes to whichever answers first. Answers arrive in any
// order but are stored by index. An exception leaves other workers busy, so the pool is then fit
// only for destruction.
std::vector<Valor> Pool::map(const std::string& tarea, const std::vector<Valor>& args) {
    std::vector<Valor> resultados(args.size());
    std::deque<std::size_t> cola;
    for (std::size_t i = 0; i < args.size(); ++i) cola.push_back(i);
    std::size_t en_curso = 0;
    auto dar = [&](Trabajador& t) {
        if (cola.empty()) return;
        t.actual = cola.front();
        cola.pop_front();
        ++en_curso;
        enviar(t, Valor::mapa({{"tarea", tarea}, {"arg", args[*t.actual]}}));
    };
    for (Trabajador& t : trabajadores_) dar(t);
    while (en_curso > 0) {
        // Rebuilt each round with the busy workers alone; fds[k] and quien[k] refer to the same
        // worker. The pointers hold because trabajadores_ does not change during map.
        std::vector<pollfd> fds;
        std::vector<Trabajador*> quien;
        for (Trabajador& t : trabajadores_)
            if (t.actual) {
                fds.push_back(pollfd{t.respuestas, POLLIN, 0});
                quien.push_back(&t);
            }
        // There is no time limit here: a worker that hangs keeps this call waiting until the
        // watchdog ends the run.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            // A closed pipe also sets revents (POLLHUP) without being asked for, so a dead worker
            // wakes the loop and is caught by the failed read below.
            if (fds[k].revents == 0) continue;
            Trabajador& t = *quien[k];
            std::string linea;
            if (!leer_linea(t.respuestas, t.pendiente, linea)) {
                ::close(t.respuestas);
                t.respuestas = -1;
                const int estado = esperar(t.pid);
                // The child has been reaped; clearing pid and descriptor keeps matar from waiting
                // for it or closing it again.
                t.pid = -1;
                throw std::runtime_error("un proceso del pool " + describir_fin(estado) + " sin responder " + tarea);
            }
            const Valor respuesta = herramientas::json_leer(linea);
            if (const Valor* error = respuesta.buscar("error"))
                throw std::runtime_error(tarea + " falló en un proceso del pool: " + error->texto_o(""));
            resultados[*t.actual] = respuesta["ok"];
            // Cleared before dar, which sets it again if the queue still has a task; otherwise the
            // worker drops out of the polling.
            t.actual.reset();
            --en_curso;
            dar(t);
        }
    }
    return resultados;
}

void Pool::close() {
    // All inputs are closed before the first wait, so the workers finish side by side. Each sees
    // the end of its input and returns 0.
    for (Trabajador& t : trabajadores_) {
        if (t.tareas >= 0) ::close(t.tareas);
        t.tareas = -1;
    }
    std::string fallo;
    for (Trabajador& t : trabajadores_) {
        if (t.pid > 0) {
            const int estado = esperar(t.pid);
            t.pid = -1;
            // Only the first bad ending is kept, and it is thrown after every worker has been
            // reaped and the pool is empty.
            if (!(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) && fallo.empty())
                fallo = "un proceso del pool " + describir_fin(estado) + " al cerrarse";
        }
        if (t.respuestas >= 0) ::close(t.respuestas);
        t.respuestas = -1;
    }
    trabajadores_.clear();
    // Cleared after the waits, so the watchdog can still kill a worker that hangs while ending.
    grupo_abierto = 0;
    grupo_ = -1;
    if (!fallo.empty()) throw std::runtime_error(fallo);
}

void Pool::matar() {
    // The kill comes first so that the waits below end even for a hung worker.
    if (grupo_ > 0) ::killpg(grupo_, SIGKILL);
    for (Trabajador& t : trabajadores_) {
        if (t.tareas >= 0) ::close(t.tareas);
        if (t.respuestas >= 0) ::close(t.respuestas);
        if (t.pid > 0) esperar(t.pid);
    }
    trabajadores_.clear();
    // After close() grupo_ is -1, so the destructor of a closed pool leaves the published group
    // alone.
    if (grupo_ > 0) grupo_abierto = 0;
    grupo_ = -1;
}

}  // namespace vion::workerprobe
