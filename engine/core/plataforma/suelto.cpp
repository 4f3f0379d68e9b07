// Starting a program that is not the engine's child: an editor the user keeps after the command ends.
#include "core/plataforma.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vion::plataforma {

// The engine forks a short-lived middle process, which forks the program and exits at once. The
// engine reaps only the middle one, and the program is never its child to wait for. Returns once
// the exec has succeeded, otherwise throws.
void iniciar_suelto(const std::vector<std::string>& argumentos) {
    if (argumentos.empty()) throw std::invalid_argument("orden sin programa");
    const std::string programa = resolver_programa(argumentos[0]).string();
    std::vector<std::string> args = argumentos;
    std::vector<char*> argv;
    // Built before the fork because allocating is not async-signal-safe. The pointers aim into
    // `args`, which must stay unchanged until execve.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it (close-on-exec).
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t medio = ::fork();
    if (medio < 0) {
        const int e = errno;
        ::close(tubo[0]);
        ::close(tubo[1]);
        throw std::system_error(e, std::generic_category(), "fork");
    }
    if (medio == 0) {
        // Only async-signal-safe calls from here on: the engine has other threads.
        ::close(tubo[0]);
        // A new session has no controlling terminal, so Ctrl-C or a hangup in the user's terminal
        // does not reach the program.
        if (::setsid() < 0) _exit(127);
        const pid_t nieto = ::fork();
        if (nieto != 0) _exit(nieto < 0 ? 127 : 0);
        // Blocked and ignored signals survive an exec, so without this reset the program would
        // inherit the engine's.
        sigset_t vacio;
        sigemptyset(&vacio);
        ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
        struct sigaction defecto {};
        defecto.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD}) ::sigaction(s, &defecto, nullptr);
        const int nulo = ::open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            ::dup2(nulo, 0);
            ::dup2(nulo, 1);
            ::dup2(nulo, 2);
            // If 0, 1 or 2 was free, open may have returned it, and closing it would undo the
            // redirection.
            if (nulo > 2) ::close(nulo);
        }
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(programa.c_str(), argv.data(), environ);
        const int e = errno;
        [[maybe_unused]] ssize_t w = ::write(tubo[1], &e, sizeof e);
        _exit(127);
    }
    ::close(tubo[1]);
    int estado = 0;
    while (::waitpid(medio, &estado, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    // Zero bytes means the exec closed the last write end; a whole int is the errno of a failed
    // one. The engine's own write end must be closed by now, or this read would never end.
    while ((n = ::read(tubo[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(tubo[0]);
    if (n == static_cast<ssize_t>(sizeof err))
        throw std::system_error(err, std::generic_category(), "no se pudo ejecutar " + programa);
    // A failed setsid or second fork writes nothing to the pipe, so only the middle process's
    // status of 127 reveals it.
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        throw std::system_error(ECHILD, std::generic_category(), "no se pudo ejecutar " + programa);
}

}  // namespace vion::plataforma
