// Process control, pause requests and the input lines of plataforma.
#include "core/plataforma.h"
#include "core/plataforma_prueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <fstream>
#include <sstream>
#include <limits>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pl = vion::plataforma;
using vion::prueba::CarpetaTemporal;
using vion::prueba::en_hijo;
using vion::prueba::errno_de;
using namespace std::chrono_literals;

// Exercises process control and line input against real processes, signals and pipes instead of
// mocks. Children started through one spawn helper are signalled, and the effect is then read back
// from /proc or from the wait status. Failures are compared as errno values caught from thrown
// system errors. Checks that would alter the test process for good, such as niceness, user id or
// descriptor 0, run in a forked child that reports through its exit status. The input tests feed
// pipes and compare the exact lines or bytes that come out, with Python as the reference for
// damaged UTF-8.
extern char** environ;

namespace {

// Starts argv with default signals; in a group of its own when `grupo_propio`, in a session of its own when
// `sesion_propia`.
pid_t lanzar(std::vector<std::string> args, bool grupo_propio, bool sesion_propia = false) {
    // The pointers refer into `args`, which is taken by value, so they stay valid and writable
    // until posix_spawn returns. The list must end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A spawned child inherits the caller's signal mask. Emptying it keeps a blocked SIGINT in the
    // test process from leaving the child deaf to the same signal.
    sigset_t vacio;
    sigemptyset(&vacio);
    posix_spawnattr_setsigmask(&attr, &vacio);
    short flags = POSIX_SPAWN_SETSIGMASK;
    // A new session already brings a new group led by the child, so the session request wins when
    // both flags are set. In the other branch, group 0 means a group numbered after the child's
    // own pid.
    if (sesion_propia) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (grupo_propio) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    // posix_spawn returns its error number directly instead of setting errno. It does not search
    // PATH, so the first argument has to be a path.
    int r = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return r == 0 ? pid : -1;
}

// The state letter of /proc/PID/stat, or 0 when the process is gone.
char estado(pid_t pid) {
    // When the process is gone the file cannot be opened, the text stays empty, and the search
    // below finds nothing, which gives 0.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    // The command name sits in parentheses and may itself contain spaces or `)`, so the last one
    // is the reliable mark. In `12 (a) b) S 1` the state is two characters after it: S.
    auto p = s.rfind(')');
    return p == std::string::npos || p + 2 >= s.size() ? 0 : s[p + 2];
}

// Signals take effect asynchronously, so the state is polled up to 300 times, 10 ms apart, about 3
// seconds in all. The predicate also receives 0 for a process that is gone.
bool esperar_estado(pid_t pid, const std::function<bool(char)>& cumple) {
    for (int i = 0; i < 300; ++i) {
        if (cumple(estado(pid))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Direct children only, taken from one snapshot; a child forked a moment later is missed, so
// callers poll.
std::vector<pid_t> hijos_de(pid_t padre) {
    std::vector<pid_t> r;
    for (const auto& p : pl::procesos_y_padres())
        if (p.ppid == padre) r.push_back(p.pid);
    return r;
}

}  // namespace

TEST(PlataformaProcesos, IdentificadoresFueraDeRangoNoSonProcesos) {
    // Reaping matters: until waitpid collects it, an ended child is a zombie whose id still
    // exists.
    pid_t muerto = lanzar({"/bin/true"}, false);
    waitpid(muerto, nullptr, 0);
    // kill() reads 0, -1 and -2 as groups or as all reachable processes, not as one process. The
    // two large ids would narrow to a 32-bit pid_t as 0 and as its most negative value, so the
    // range must be checked before the conversion.
    const std::vector<std::int64_t> ids = {0, -1, -2, std::int64_t{1} << 40,
                                           std::int64_t{std::numeric_limits<pid_t>::max()} + 1, muerto};
    for (std::int64_t id : ids) {
        EXPECT_EQ(errno_de([&] { pl::sondear_pid(id); }), ESRCH) << id;
        EXPECT_EQ(errno_de([&] { pl::pausar(id); }), ESRCH) << id;
        EXPECT_EQ(errno_de([&] { pl::reanudar(id); }), ESRCH) << id;
        EXPECT_EQ(errno_de([&] { pl::matar_arbol(id); }), ESRCH) << id;
        EXPECT_EQ(errno_de([&] { pl::pedir_pausa(id); }), ESRCH) << id;
    }
    EXPECT_NO_THROW(pl::sondear_pid(getpid()));
}

TEST(PlataformaProcesos, PermisosNegadosAUnUsuarioSinPrivilegios) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to drop to uid 65534";
    // A root-owned process the unprivileged child will try to act on; in another session, since Linux lets
    // SIGCONT through within one session.
    pid_t victima = lanzar({"/bin/sleep", "30"}, true, true);
    ASSERT_GT(victima, 0);
    // Each refused check sets one bit of the child's exit status.
    pid_t hijo = fork();
    if (hijo == 0) {
        // The group is dropped first, because after setuid the process no longer has the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        int fallos = 0;
        // Failures at bits 1 and 3 give 2 + 8 = 10, so the exit status alone tells which checks
        // went wrong.
        auto comprobar = [&](int bit, bool bien) { fallos |= bien ? 0 : (1 << bit); };
        comprobar(0, errno_de([&] { pl::sondear_pid(victima); }) == EPERM);
        comprobar(1, errno_de([&] { pl::pausar(victima); }) == EPERM);
        comprobar(2, errno_de([&] { pl::reanudar(victima); }) == EPERM);
        comprobar(3, errno_de([&] { pl::matar_arbol(victima); }) == EPERM);
        comprobar(4, errno_de([&] { pl::pedir_pausa(victima); }) == EPERM);
        // Lowering is allowed; raising priority back needs privileges.
        comprobar(5, errno_de([] { pl::prioridad_baja(2); }) == 0);
        int e = errno_de([] { pl::prioridad_baja(-2); });
        comprobar(6, e == EACCES || e == EPERM);
        comprobar(7, errno_de([] { pl::bloquear_archivo("/root/otro.lock", false); }) == EACCES);
        _exit(fallos);
    }
    int st = 0;
    waitpid(hijo, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "bits of the refused checks that went wrong";
    EXPECT_NE(std::string("SR").find(estado(victima)), std::string::npos);  // neither stopped nor killed
    kill(victima, SIGKILL);
    waitpid(victima, nullptr, 0);
}

TEST(PlataformaProcesos, ArbolPausadoReanudadoYMatadoPorGrupo) {
    // A shell leading its group with a sleep below it.
    pid_t jefe = lanzar({"/bin/sh", "-c", "/bin/sleep 30 & wait"}, true);
    ASSERT_GT(jefe, 0);
    std::vector<pid_t> debajo;
    // The shell needs a moment to fork its sleep. Running it in the background and then waiting
    // keeps the shell alive as its parent.
    for (int i = 0; i < 300 && debajo.empty(); ++i) {
        debajo = hijos_de(jefe);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(debajo.size(), 1u);
    pid_t nieto = debajo[0];

    for (pid_t p : {jefe, nieto}) pl::pausar(p);
    EXPECT_TRUE(esperar_estado(jefe, [](char c) { return c == 'T'; }));
    EXPECT_TRUE(esperar_estado(nieto, [](char c) { return c == 'T'; }));
    for (pid_t p : {jefe, nieto}) pl::reanudar(p);
    EXPECT_TRUE(esperar_estado(jefe, [](char c) { return c == 'S' || c == 'R'; }));
    EXPECT_TRUE(esperar_estado(nieto, [](char c) { return c == 'S' || c == 'R'; }));

    // Paused again, the whole group still dies at once.
    pl::pausar(nieto);
    // SIGKILL also ends a stopped process, so no resume is needed first.
    pl::matar_arbol(jefe);
    int st = 0;
    ASSERT_EQ(waitpid(jefe, &st, 0), jefe);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    // This process is not a child of the test and cannot be waited for here. It may linger as a
    // zombie until its new parent reaps it, so both states count as dead.
    EXPECT_TRUE(esperar_estado(nieto, [](char c) { return c == 0 || c == 'Z'; }));
    EXPECT_EQ(errno_de([&] { pl::matar_arbol(jefe); }), ESRCH);
}

TEST(PlataformaProcesos, MatarArbolDeQuienNoLideraSuGrupoMataSoloAEse) {
    // Sharing the group is the point: a signal sent to the whole group would end the test runner
    // too.
    pid_t suelto = lanzar({"/bin/sleep", "30"}, false);  // in the test's own group
    ASSERT_GT(suelto, 0);
    pl::matar_arbol(suelto);
    int st = 0;
    ASSERT_EQ(waitpid(suelto, &st, 0), suelto);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    EXPECT_NO_THROW(pl::sondear_pid(getpid()));  // the test itself lives on
}

TEST(PlataformaProcesos, RelanzarSenalLlegaAlHiloQueEsperaConSigwait) {
    // Every thread blocks SIGINT; a thread-directed raise() would stay pending on the caller forever.
    sigset_t intr, viejo;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    // Blocked before the threads start, since they inherit the mask. An unblocked SIGINT would end
    // the process instead of reaching sigwait.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &intr, &viejo), 0);
    std::atomic<int> recibida{0};
    std::thread esperador([&] {
        int sig = 0;
        if (sigwait(&intr, &sig) == 0) recibida = sig;
    });
    std::thread([] { pl::relanzar_senal(SIGINT); }).join();
    esperador.join();
    EXPECT_EQ(recibida.load(), SIGINT);
    // Restored only after the signal has been consumed; one still pending would be delivered on
    // unblocking.
    pthread_sigmask(SIG_SETMASK, &viejo, nullptr);
}

TEST(PlataformaProcesos, PedirPausaEnviaSigint) {
    pid_t otro = lanzar({"/bin/sleep", "30"}, true);
    ASSERT_GT(otro, 0);
    pl::pedir_pausa(otro);
    int st = 0;
    ASSERT_EQ(waitpid(otro, &st, 0), otro);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT);
}

TEST(PlataformaProcesos, PrioridadBajaEnCadaHiloYEnLosHijos) {
    // Runs in a child because an unprivileged process cannot undo a raised niceness.
    int r = en_hijo([] {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> salir{false};
        std::thread otro([&] {
            tid = gettid();
            while (!salir) std::this_thread::sleep_for(1ms);
        });
        while (tid == 0) std::this_thread::sleep_for(1ms);
        // On Linux niceness belongs to each thread, and id 0 means the calling one. The second
        // thread is already running by now, so it cannot simply inherit the new value.
        int antes = getpriority(PRIO_PROCESS, 0);
        pl::prioridad_baja(3);
        // The kernel caps niceness at 19: a suite run under `nice -n 17` or more gets there and no further.
        const int esperada = std::min(antes + 3, 19);
        bool bien = getpriority(PRIO_PROCESS, 0) == esperada &&
                    getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())) == esperada;
        // A child started afterwards inherits it (field 19 of /proc/self/stat is the niceness).
        auto res = pl::ejecutar({"/bin/cat", "/proc/self/stat"}, 10.0);
        auto p = res.salida.rfind(')');
        // The text after `) ` begins at field 3, so reading from 3 through 19 leaves the niceness
        // in `c`.
        std::istringstream campos(res.salida.substr(p + 2));
        std::string c;
        for (int i = 3; i <= 19; ++i) campos >> c;
        bien = bien && std::stoi(c) == esperada;
        salir = true;
        otro.join();
        return bien;
    });
    EXPECT_EQ(r, 0);
}

TEST(PlataformaEntrada, LineasDeUnTubo) {
    struct Caso {
        std::vector<std::string> escrituras;  // each one write, with a pause between them
        bool cerrar_al_final;
        std::vector<std::string> esperadas;
    };
    const std::vector<Caso> casos = {
        {{"pausar\n"}, true, {"pausar\n"}},
        {{"pausar\ncancelar\n"}, true, {"pausar\n", "cancelar\n"}},
        {{"pau", "sar\n"}, true, {"pausar\n"}},
        {{"pausar"}, true, {"pausar"}},
        {{"pa\xffsar\n"}, true, {"pa\xEF\xBF\xBDsar\n"}},
        {{"pausar\r\n"}, true, {"pausar\r\n"}},
        {{"\xc3", "\xb1\n"}, true, {"\xc3\xb1\n"}},  // a character split between writes stays whole
        {{}, true, {}},
    };
    for (const Caso& c : casos) {
        int t[2];
        ASSERT_EQ(pipe(t), 0);
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> vistas;
        std::chrono::steady_clock::time_point ultima_escritura;
        std::thread escritor([&] {
            for (std::size_t i = 0; i < c.escrituras.size(); ++i) {
                // The pause lets the reader meet the first piece alone, so joining the pieces is
                // really tested.
                if (i > 0) std::this_thread::sleep_for(150ms);
                ultima_escritura = std::chrono::steady_clock::now();
                (void)!write(t[1], c.escrituras[i].data(), c.escrituras[i].size());
            }
            // Closing the write end is what ends the reader's loop; it also releases a last line
            // without a line feed.
            close(t[1]);
        });
        pl::LectorLineas lector(t[0]);
        for (const std::string& l : lector) vistas.emplace_back(l, std::chrono::steady_clock::now());
        // Joining first makes the writer's timestamp readable here without a data race.
        escritor.join();
        close(t[0]);
        std::vector<std::string> textos;
        for (auto& v : vistas) textos.push_back(v.first);
        EXPECT_EQ(textos, c.esperadas) << c.escrituras.size();
        // A line split over writes is produced only after its line feed arrived.
        if (c.escrituras.size() == 2 && !vistas.empty()) {
            EXPECT_GE(vistas[0].second, ultima_escritura);
        }
        // The descriptor is already closed, so the reader has to remember that it ended instead of
        // reading again.
        EXPECT_FALSE(lector.siguiente().has_value());
    }
}

TEST(PlataformaEntrada, LineasStdinLeeElDescriptorCero) {
    // Descriptor 0 is replaced, so this stays in a child. The 15 bytes fit in the pipe's buffer,
    // and the write end is closed before reading so that the input ends.
    int r = en_hijo([] {
        int t[2];
        if (pipe(t) != 0) return false;
        dup2(t[0], 0);
        close(t[0]);
        (void)!write(t[1], "pausar\ncancelar", 15);
        close(t[1]);
        std::vector<std::string> l;
        for (const auto& x : pl::lineas_stdin()) l.push_back(x);
        return l == std::vector<std::string>{"pausar\n", "cancelar"};
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(errno_de([] { pl::LectorLineas(-1).siguiente(); }), EBADF);
}

TEST(PlataformaEntrada, Utf8ConReemplazoComoPython) {
    // Python's bytes.decode("utf-8", "replace") over awkward sequences.
    const std::vector<std::string> entradas = {
        "abc", "\xc3\xb1", "\xff", "\xc3", "\xc3(", "\xe2\x82", "\xe2\x82(", "\xe0\x80\x80", "\xed\xa0\x80",
        "\xf0\x9f\x98\x80", "\xf0\x9f\x98", "\xf4\x90\x80\x80", "\xf5\x80", "\xc0\xaf", "\x80\x80", "a\xf0\x9fz",
        std::string("\0x", 2), "abcdefghij\xc3", "abcdefgh\xe2\x82\xac" "12345678", "12345678\xed\xa0\x80" "abcdefgh",
    };
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    // Hex carries the raw bytes through the command line, where a zero byte would cut the argument
    // short. Each input becomes one word: c3 28 is sent as `c328`.
    std::string hex;
    for (const auto& e : entradas) {
        static const char* d = "0123456789abcdef";
        for (unsigned char ch : e) {
            hex.push_back(d[ch >> 4]);
            hex.push_back(d[ch & 15]);
        }
        hex.push_back(' ');
    }
    auto res = pl::ejecutar(
        {"/usr/bin/python3", "-c",
         "import sys\nfor h in sys.argv[1].split():\n"
         " sys.stdout.buffer.write(bytes.fromhex(h).decode('utf-8','replace').encode('utf-8').hex().encode()+b'\\n')\n"
         "sys.stdout.buffer.write(b'')",
         hex + "00"},
        30.0);
    ASSERT_TRUE(res.ok()) << res.errores;
    // Python prints one line per word in input order. The extra `00` word adds a final line that
    // the loop leaves unread.
    std::istringstream lineas(res.salida);
    for (const auto& e : entradas) {
        std::string esperado_hex;
        std::getline(lineas, esperado_hex);
        std::string esperado;
        // Two digits make one byte, so `efbfbd28` becomes the three-byte replacement character
        // followed by `(`.
        for (std::size_t i = 0; i + 1 < esperado_hex.size(); i += 2)
            esperado.push_back(static_cast<char>(std::stoi(esperado_hex.substr(i, 2), nullptr, 16)));
        EXPECT_EQ(pl::utf8_con_reemplazo(e), esperado) << esperado_hex;
        // Valid exactly where replacement changes nothing.
        EXPECT_EQ(pl::es_utf8(e), esperado == e) << esperado_hex;
    }
}

TEST(PlataformaEntrada, BytesPendientes) {
    int t[2];
    ASSERT_EQ(pipe(t), 0);
    EXPECT_EQ(pl::bytes_pendientes(t[0]), 0);
    (void)!write(t[1], "hola\n", 5);
    // Counting does not consume: five bytes are waiting, and after two are read three remain.
    EXPECT_EQ(pl::bytes_pendientes(t[0]), 5);
    char b[2];
    (void)!read(t[0], b, 2);
    EXPECT_EQ(pl::bytes_pendientes(t[0]), 3);
    close(t[0]);
    close(t[1]);
    EXPECT_EQ(errno_de([&] { pl::bytes_pendientes(t[0]); }), EBADF);
}
