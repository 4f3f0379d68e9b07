// The job lock with real processes: dead and reused ids, live holders, fresh and old empty files, two takers racing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <sstream>
#include <thread>

#include "core/proyecto.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

long long ahora() { return static_cast<long long>(std::time(nullptr)); }

// A child that has ended and been reaped: its id names no process.
pid_t pid_muerto() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

// A child that lives until killed.
struct Vivo {
    pid_t pid;
    Vivo() {
        pid = ::fork();
        if (pid == 0) {
            for (;;) ::pause();
        }
    }
    ~Vivo() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

void envejecer(const fs::path& p, double segundos) {
    struct timespec t[2];
    ::clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= static_cast<time_t>(segundos);
    t[1] = t[0];
    ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

// The holder's pid the taker met, or -1 when it took the lock.
long long tomar(const fs::path& dir) {
    py::Bloqueo b(dir);
    try {
        b.tomar();
    } catch (const py::Ocupado& e) {
        return e.pid;
    }
    EXPECT_EQ(leer(b.path), *b.marca());
    return -1;
}

}  // namespace

// A lock file that nobody holds the flock of is stale whatever its text names, save a fresh empty one (a taker
// between its create and its flock).
TEST(ProyectoBloqueo, SinFlockEsViejo) {
    const fs::path dir = carpeta("bloqueo_sin_flock");
    const fs::path lock = dir / ".vion.lock";
    Vivo otro;
    const std::string mio = std::to_string(::getpid());
    struct Caso {
        std::string texto;
        double edad_s;
        long long esperado;  // -1: taken
    };
    const std::vector<Caso> casos = {
        {std::to_string(pid_muerto()) + " " + std::to_string(ahora()), 0, -1},
        {mio + " " + std::to_string(ahora() - 3600), 0, -1},
        {std::to_string(otro.pid) + " " + std::to_string(ahora()), 0, -1},  // a live id that let go of it
        {std::to_string(otro.pid), 0, -1},
        {"abc 123", 0, -1},
        {"-5 123", 0, -1},
        {"", 9, 0},
        {"", 11, -1},
        {"  \n", 11, -1},
    };
    for (const auto& c : casos) {
        escribir(lock, c.texto);
        envejecer(lock, c.edad_s);
        EXPECT_EQ(tomar(dir), c.esperado) << "'" << c.texto << "' " << c.edad_s;
        if (c.esperado != -1) {
            EXPECT_EQ(leer(lock), c.texto);  // a held lock is left as it was
        } else {
            EXPECT_FALSE(fs::exists(lock));  // released at the end of the scope
        }
    }
}

// While another process holds the flock the lock is held, whatever the text says: the holder's id is reported
// when the text names one, and the file stays as it was.
TEST(ProyectoBloqueo, ConFlockEstaTomado) {
    const fs::path dir = carpeta("bloqueo_con_flock");
    const fs::path lock = dir / ".vion.lock";
    const std::string muerto = std::to_string(pid_muerto());
    struct Caso {
        std::string texto;
        long long esperado;
    };
    const std::vector<Caso> casos = {
        {"4242 " + std::to_string(ahora()) + " 0.5", 4242},
        {muerto + " " + std::to_string(ahora() - 3600), std::stoll(muerto)},  // reused id, clock stepped: held
        {"", 0},
        {"abc", 0},
    };
    for (const auto& c : casos) {
        escribir(lock, c.texto);
        envejecer(lock, 3600);
        int avisar[2];
        ASSERT_EQ(::pipe(avisar), 0);
        pid_t duenio = ::fork();
        if (duenio == 0) {
            int fd = ::open(lock.c_str(), O_RDONLY);
            ::flock(fd, LOCK_EX);
            char x = 'x';
            (void)!::write(avisar[1], &x, 1);
            for (;;) ::pause();
        }
        char x;
        ASSERT_EQ(::read(avisar[0], &x, 1), 1);
        EXPECT_EQ(tomar(dir), c.esperado) << "'" << c.texto << "'";
        EXPECT_EQ(leer(lock), c.texto);
        ::kill(duenio, SIGKILL);
        ::waitpid(duenio, nullptr, 0);
        ::close(avisar[0]);
        ::close(avisar[1]);
        EXPECT_EQ(tomar(dir), -1) << "'" << c.texto << "' once its holder is gone";
    }
}

// A live holder's lock is refused even when the boot time moved on since it took the lock (a stepped clock
// moves /proc/stat's btime, so the holder seems to have started after its mark): the taker runs in a mount
// namespace of its own where /proc/stat shows btime an hour later.
TEST(ProyectoBloqueo, RelojMovidoNoRobaElBloqueo) {
    const fs::path dir = carpeta("bloqueo_reloj");
    int listo[2], soltar[2];
    ASSERT_EQ(::pipe(listo), 0);
    ASSERT_EQ(::pipe(soltar), 0);
    pid_t duenio = ::fork();
    if (duenio == 0) {
        ::close(listo[0]);
        ::close(soltar[1]);
        py::Bloqueo b(dir);
        b.tomar();
        char x = 'x';
        (void)!::write(listo[1], &x, 1);
        (void)!::read(soltar[0], &x, 1);
        b.liberar();
        ::_exit(0);
    }
    ::close(listo[1]);
    ::close(soltar[0]);
    char x;
    ASSERT_EQ(::read(listo[0], &x, 1), 1);
    const std::string marca = leer(dir / ".vion.lock");

    const fs::path falso = dir / "stat";
    {
        std::string stat = leer("/proc/stat"), salida;
        std::istringstream ss(stat);
        for (std::string l; std::getline(ss, l);) {
            if (l.rfind("btime ", 0) == 0) l = "btime " + std::to_string(std::stoll(l.substr(6)) + 3600);
            salida += l + "\n";
        }
        escribir(falso, salida);
    }
    pid_t tomador = ::fork();
    if (tomador == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(falso.c_str(), "/proc/stat", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        // The shift is in effect here: the holder now seems to have started an hour after its mark.
        const auto inicio = py::_inicio_proceso(duenio);
        if (!inicio || *inicio < static_cast<double>(ahora()) + 3000) ::_exit(78);
        py::Bloqueo b(dir);
        try {
            b.tomar();
        } catch (const py::Ocupado& e) {
            ::_exit(e.pid == duenio ? 0 : 2);
        }
        ::_exit(1);  // taken from a live holder
    }
    int st = 0;
    ::waitpid(tomador, &st, 0);
    const std::string despues = leer(dir / ".vion.lock");
    ::close(soltar[1]);
    ::waitpid(duenio, nullptr, 0);
    ::close(listo[0]);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no mount namespace here (needs root)";
    ASSERT_NE(WEXITSTATUS(st), 78) << "the shifted boot time did not reach the taker";
    EXPECT_EQ(WEXITSTATUS(st), 0) << "1: the live holder's lock was taken; 2: another holder reported";
    EXPECT_EQ(despues, marca);
    EXPECT_FALSE(fs::exists(dir / ".vion.lock"));  // the holder released its own
}

// Releasing and progress act only on the file taken: a later taker's lock at the same path is left alone.
TEST(ProyectoBloqueo, LiberarNoBorraElDeOtro) {
    const fs::path dir = carpeta("bloqueo_otro");
    py::Bloqueo a(dir);
    a.tomar();
    fs::remove(a.path);  // someone removed it (a cancel by hand); then another job took the project
    py::Bloqueo b(dir);
    b.tomar();
    const std::string de_b = leer(b.path);
    a.avance(0.5);
    a.liberar();
    EXPECT_EQ(leer(b.path), de_b);
    EXPECT_EQ(tomar(dir), static_cast<long long>(::getpid()));  // still held, by b
    b.liberar();
    EXPECT_FALSE(fs::exists(b.path));
}

// The process's ending closes the lock: what it held goes, and a taking that comes after (another thread still
// running toward it) never makes the file, which an exit would leave behind to refuse the next job.
TEST(ProyectoBloqueo, CerradoNoSeVuelveATomar) {
    const fs::path dir = carpeta("bloqueo_cerrado");
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        py::Bloqueo b(dir);
        b.tomar();
        b.cerrar();
        if (fs::exists(b.path)) ::_exit(2);
        std::atomic<bool> tomado{false};
        std::thread([&] {
            b.tomar();
            tomado = true;
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(tomado || fs::exists(b.path) ? 1 : 0);
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: taken again after closing; 2: still there once closed";
    EXPECT_FALSE(fs::exists(dir / ".vion.lock"));
}

TEST(ProyectoBloqueo, AvanceLiberarYLecturaDeFuera) {
    const fs::path dir = carpeta("bloqueo_avance") / "no" / "existe";
    py::Bloqueo b(dir);
    EXPECT_FALSE(fs::exists(dir));  // constructing touches nothing
    b.avance(0.5);
    EXPECT_FALSE(fs::exists(b.path));
    b.tomar();
    const std::string marca = *b.marca();
    ASSERT_EQ(marca.substr(0, marca.find(' ')), std::to_string(::getpid()));
    EXPECT_NEAR(std::stod(marca.substr(marca.find(' ') + 1)), static_cast<double>(ahora()), 2.0);
    EXPECT_EQ(py::avance_guardado(dir), std::nullopt);
    b.avance(0.123456);
    EXPECT_EQ(leer(b.path), marca + " 0.1235");
    EXPECT_EQ(py::avance_guardado(dir), std::optional<double>(0.1235));
    b.avance(1);
    EXPECT_EQ(leer(b.path), marca + " 1.0");
    b.liberar();
    EXPECT_FALSE(fs::exists(b.path));
    EXPECT_EQ(b.marca(), std::nullopt);
    b.avance(0.7);
    b.liberar();
    EXPECT_FALSE(fs::exists(b.path));
    EXPECT_EQ(py::avance_guardado(dir), std::nullopt);
    escribir(b.path, "1 2 x");
    EXPECT_EQ(py::avance_guardado(dir), std::nullopt);
}

TEST(ProyectoBloqueo, VivoYTomado) {
    Vivo otro;
    const auto pid = static_cast<std::int64_t>(otro.pid);
    EXPECT_TRUE(py::vivo(pid));
    EXPECT_FALSE(py::vivo(pid, Valor(), true));
    EXPECT_TRUE(py::vivo(std::to_string(pid), std::to_string(ahora())));
    EXPECT_TRUE(py::vivo(pid, ahora(), true));
    EXPECT_FALSE(py::vivo(pid, ahora() - 3600));
    EXPECT_FALSE(py::vivo(static_cast<std::int64_t>(pid_muerto())));
    EXPECT_FALSE(py::vivo("x"));
    EXPECT_FALSE(py::vivo(0));
    const auto inicio = py::_inicio_proceso(pid);
    ASSERT_TRUE(inicio);
    EXPECT_NEAR(*inicio, static_cast<double>(ahora()), 5.0);
    EXPECT_EQ(py::_inicio_proceso(pid_muerto()), std::nullopt);

    const fs::path dir = carpeta("bloqueo_tomado");
    EXPECT_FALSE(py::_tomado(dir / "medios.lock"));
    EXPECT_FALSE(fs::exists(dir / "medios.lock"));
    escribir(dir / "medios.lock", "");
    EXPECT_FALSE(py::_tomado(dir / "medios.lock"));
    int avisar[2];
    ASSERT_EQ(::pipe(avisar), 0);
    pid_t duenio = ::fork();
    if (duenio == 0) {
        int fd = ::open((dir / "medios.lock").c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        char c = 'x';
        (void)!::write(avisar[1], &c, 1);
        for (;;) ::pause();
    }
    char c;
    ASSERT_EQ(::read(avisar[0], &c, 1), 1);
    EXPECT_TRUE(py::_tomado(dir / "medios.lock"));
    ::kill(duenio, SIGKILL);
    ::waitpid(duenio, nullptr, 0);
    EXPECT_FALSE(py::_tomado(dir / "medios.lock"));
    ::close(avisar[0]);
    ::close(avisar[1]);
}

// Two processes meet the same stale lock at the same moment: every round exactly one of them holds the project.
TEST(ProyectoBloqueo, DosTomadoresDeUnBloqueoViejo) {
    const fs::path dir = carpeta("bloqueo_carrera");
    const fs::path lock = dir / ".vion.lock";
    const pid_t muerto = pid_muerto();
    for (int ronda = 0; ronda < 200; ++ronda) {
        escribir(lock, std::to_string(muerto) + " " + std::to_string(ahora() - 3600));
        int salida[2], resultado[2], soltar[2];
        ASSERT_EQ(::pipe(salida), 0);
        ASSERT_EQ(::pipe(resultado), 0);
        ASSERT_EQ(::pipe(soltar), 0);
        pid_t hijos[2];
        for (pid_t& h : hijos) {
            h = ::fork();
            if (h == 0) {
                ::close(salida[1]);
                ::close(soltar[1]);
                char c;
                (void)!::read(salida[0], &c, 1);  // both start when the parent closes the pipe
                char r = 'T';
                auto* b = new py::Bloqueo(dir);
                try {
                    b->tomar();
                } catch (const py::Ocupado&) {
                    r = 'O';
                } catch (...) {
                    r = 'E';
                }
                (void)!::write(resultado[1], &r, 1);
                (void)!::read(soltar[0], &c, 1);  // hold until the parent has looked
                if (r == 'T') b->liberar();
                ::_exit(0);
            }
        }
        ::close(salida[0]);
        ::close(salida[1]);
        ::close(soltar[0]);
        ::close(resultado[1]);
        std::string rs;
        char r;
        while (rs.size() < 2 && ::read(resultado[0], &r, 1) == 1) rs += r;
        ::close(resultado[0]);
        const std::string texto = leer(lock);
        ::close(soltar[1]);
        for (pid_t h : hijos) ::waitpid(h, nullptr, 0);
        ASSERT_EQ(rs.size(), 2u);
        ASSERT_EQ(std::count(rs.begin(), rs.end(), 'T'), 1) << "ronda " << ronda << ": " << rs;
        ASSERT_EQ(std::count(rs.begin(), rs.end(), 'O'), 1) << "ronda " << ronda << ": " << rs;
        const std::string pid = texto.substr(0, texto.find(' '));
        ASSERT_TRUE(pid == std::to_string(hijos[0]) || pid == std::to_string(hijos[1])) << texto;
        ASSERT_FALSE(fs::exists(lock));
    }
}
