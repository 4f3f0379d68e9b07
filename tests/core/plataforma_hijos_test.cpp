// The child-program runner of plataforma.
#include "core/plataforma.h"
#include "core/plataforma_prueba.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pl = vion::plataforma;
using vion::prueba::CarpetaTemporal;
using vion::prueba::en_hijo;
using vion::prueba::errno_de;
using namespace std::chrono_literals;

namespace {

void guion(const fs::path& p, const std::string& texto) {
    std::ofstream(p) << "#!/bin/sh\n" << texto << "\n";
    fs::permissions(p, fs::perms::owner_all);
}

// A field of /proc/self/status as a child sees it.
std::string campo(const std::string& status, const std::string& nombre) {
    auto p = status.find(nombre + ":");
    if (p == std::string::npos) return "";
    auto fin = status.find('\n', p);
    std::string v = status.substr(p + nombre.size() + 1, fin - p - nombre.size() - 1);
    return v.substr(v.find_first_not_of(" \t"));
}

bool vivo(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto p = s.rfind(')');
    return p != std::string::npos && s[p + 2] != 'Z';
}

// This process's direct child; with `programa`, once the child runs it (a spawned child shows in the process list
// before its exec is done, and the runner only learns its id once the exec is).
pid_t hijo_directo(const char* programa = nullptr) {
    for (int i = 0; i < 500; ++i) {
        for (const auto& p : pl::procesos_y_padres()) {
            if (p.ppid != getpid()) continue;
            if (!programa) return p.pid;
            std::ifstream comm("/proc/" + std::to_string(p.pid) + "/comm");
            std::string nombre;
            if (std::getline(comm, nombre) && nombre == programa) return p.pid;
        }
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

}  // namespace

TEST(PlataformaHijos, CapturaSalidaErroresYCodigo) {
    auto r = pl::ejecutar({"/bin/sh", "-c", "printf 'uno\\ndos'; printf 'mal' >&2; exit 3"}, 10.0);
    EXPECT_EQ(r.salida, "uno\ndos");
    EXPECT_EQ(r.errores, "mal");
    EXPECT_EQ(r.codigo, 3);
    EXPECT_FALSE(r.agotado);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(pl::ejecutar({"/bin/true"}, std::nullopt).ok());

    // Arguments reach the program as they are: no shell in between.
    auto eco = pl::ejecutar({"/bin/echo", "$HOME; rm -rf /", "*"}, 10.0);
    EXPECT_EQ(eco.salida, "$HOME; rm -rf / *\n");

    // Large output from both streams at once does not dead-lock.
    auto mucho = pl::ejecutar({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"}, 30.0);
    EXPECT_EQ(mucho.salida.size(), 3000000u);
    EXPECT_EQ(mucho.errores.size(), 2000000u);

    auto muerto = pl::ejecutar({"/bin/sh", "-c", "kill -TERM $$"}, 10.0);
    EXPECT_EQ(muerto.codigo, -SIGTERM);
}

TEST(PlataformaHijos, FlujosDescartadosYLlamadas) {
    pl::Orden o;
    o.argumentos = {"/bin/sh", "-c", "echo a; echo b >&2"};
    o.limite_s = 10.0;
    o.errores = pl::Flujo::descartar;
    std::string visto;
    o.al_salida = [&](std::string_view t) { visto += t; };
    auto r = pl::ejecutar(o);
    EXPECT_EQ(r.salida, "a\n");
    EXPECT_EQ(visto, "a\n");
    EXPECT_EQ(r.errores, "");

    // A callback that fails ends the child and reaches the caller.
    pl::Orden larga;
    larga.argumentos = {"/bin/sh", "-c", "echo listo; exec sleep 30"};
    larga.al_salida = [](std::string_view) { throw std::runtime_error("basta"); };
    auto antes = std::chrono::steady_clock::now();
    EXPECT_THROW(pl::ejecutar(larga), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
    EXPECT_EQ(pl::matar_hijos(), 0);
}

TEST(PlataformaHijos, EntradaNulaGrupoPropioYSenalesPorDefecto) {
    // The engine blocks SIGINT/SIGTERM for its signal thread and may ignore SIGPIPE; none of it reaches a child.
    sigset_t bloq, viejo;
    sigemptyset(&bloq);
    sigaddset(&bloq, SIGINT);
    sigaddset(&bloq, SIGTERM);
    sigaddset(&bloq, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &bloq, &viejo), 0);
    struct sigaction ign {}, ant_pipe {}, ant_int {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &ant_pipe);
    sigaction(SIGINT, &ign, &ant_int);
    auto r = pl::ejecutar({"/bin/cat", "/proc/self/status", "-"}, 10.0);
    sigaction(SIGPIPE, &ant_pipe, nullptr);
    sigaction(SIGINT, &ant_int, nullptr);
    pthread_sigmask(SIG_SETMASK, &viejo, nullptr);
    ASSERT_TRUE(r.ok()) << r.errores;  // cat read "-" from /dev/null and ended
    EXPECT_EQ(campo(r.salida, "SigBlk"), "0000000000000000");
    unsigned long long ignoradas = std::stoull(campo(r.salida, "SigIgn"), nullptr, 16);
    for (int s : {SIGINT, SIGTERM, SIGPIPE}) EXPECT_EQ(ignoradas & (1ull << (s - 1)), 0u) << s;

    // Its own process group.
    auto stat = pl::ejecutar({"/bin/cat", "/proc/self/stat"}, 10.0).salida;
    std::istringstream s(stat.substr(stat.rfind(')') + 2));
    std::string estado, ppid, pgrp;
    s >> estado >> ppid >> pgrp;
    EXPECT_EQ(pgrp, stat.substr(0, stat.find(' ')));
    // No descriptor of the engine beyond 0-2 reaches it, not even one opened without close-on-exec.
    int suelto = open("/dev/null", O_RDONLY);
    auto fds = pl::ejecutar({"/bin/ls", "/proc/self/fd"}, 10.0).salida;
    close(suelto);
    EXPECT_EQ(fds, "0\n1\n2\n3\n");  // 3 is ls's own listing of the folder
}

TEST(PlataformaHijos, LimiteMataAlGrupoEntero) {
    auto antes = std::chrono::steady_clock::now();
    auto r = pl::ejecutar({"/bin/sh", "-c", "sleep 30 & echo $!; sleep 30"}, 0.5);
    auto pasado = std::chrono::steady_clock::now() - antes;
    EXPECT_TRUE(r.agotado);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.codigo, -SIGKILL);
    EXPECT_GE(pasado, 450ms);
    EXPECT_LT(pasado, 3s);
    pid_t nieto = std::stoi(r.salida);
    for (int i = 0; i < 200 && vivo(nieto); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(vivo(nieto));

    // A grandchild holding the pipe after the child ended is ended at the limit too.
    auto colgado = pl::ejecutar({"/bin/sh", "-c", "sleep 30 & echo fin"}, 0.5);
    EXPECT_TRUE(colgado.agotado);
    EXPECT_EQ(colgado.salida, "fin\n");
    EXPECT_EQ(colgado.codigo, 0);
}

TEST(PlataformaHijos, TiempoRetenidoPorElVigilanteNoCuenta) {
    // The child is stopped for 4 s, past its limit of 3 s: held through `pausar` (the memory watchdog) it is
    // spared; stopped by anything else the limit still applies. The child waits on a pipe the test writes
    // only after the hold, so it cannot end before it is stopped however slow the machine; the limit leaves a
    // loaded machine seconds to find the child before it would be killed.
    struct Caso {
        bool por_el_vigilante;
        bool agotado;
    };
    CarpetaTemporal t;
    const fs::path fifo = t.ruta / "seguir";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (Caso c : {Caso{true, false}, Caso{false, true}}) {
        double retenido = -1.0;
        int escritor = -1;
        std::thread vigilante([&, c] {
            pid_t p = hijo_directo("sh");
            if (p <= 0) return;
            // The runner registers the child right after its exec; give that a moment on a loaded machine.
            std::this_thread::sleep_for(50ms);
            c.por_el_vigilante ? pl::pausar(p) : (void)kill(p, SIGSTOP);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(4000ms);
            try {
                c.por_el_vigilante ? pl::reanudar(p) : (void)kill(p, SIGCONT);
            } catch (const std::system_error& e) {
                ADD_FAILURE() << "the child was gone before it was resumed: " << e.what();
            }
            retenido = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Opened for both ends it never waits, even when no reader is left; it stays open until the child
            // has ended, since a reader resumed inside its open() waits for a writer afresh.
            escritor = ::open(fifo.c_str(), O_RDWR);
            if (escritor >= 0) (void)!::write(escritor, "x\n", 2);
        });
        auto r = pl::ejecutar({"/bin/sh", "-c", "read x < '" + fifo.string() + "'"}, 3.0);
        vigilante.join();
        if (escritor >= 0) ::close(escritor);
        EXPECT_EQ(r.agotado, c.agotado) << c.por_el_vigilante;
        if (c.por_el_vigilante) {
            EXPECT_EQ(r.codigo, 0);
            // What the runner counted as held is the hold the test made, however long the sleep took.
            EXPECT_NEAR(r.retenido_s, retenido, 0.05);
            EXPECT_GE(r.duracion_s, retenido);
        } else {
            EXPECT_EQ(r.retenido_s, 0.0);
        }
    }
}

TEST(PlataformaHijos, MatarHijosCierraLosGruposEnMarcha) {
    std::atomic<int> codigo{1};
    std::thread t([&] { codigo = pl::ejecutar({"/bin/sh", "-c", "sleep 30; sleep 30"}, std::nullopt).codigo; });
    ASSERT_GT(hijo_directo(), 0);
    int n = 0;
    for (int i = 0; i < 100 && n == 0; ++i) {
        n = pl::matar_hijos();
        std::this_thread::sleep_for(5ms);
    }
    t.join();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(codigo.load(), -SIGKILL);
    EXPECT_EQ(pl::matar_hijos(), 0);
}

TEST(PlataformaHijos, NombresSueltosPorElBuscadorNuncaPorLaCarpetaActual) {
    CarpetaTemporal t;
    guion(t.ruta / "herramienta", "echo desde el buscador");
    guion(t.ruta / "plantado", "echo plantado");
    int r = en_hijo([&] {
        // An empty and a relative PATH entry beside a program planted in the current folder: never chosen.
        if (chdir(t.ruta.c_str()) != 0) return false;
        setenv("PATH", ":.:/usr/bin:/bin", 1);
        bool bien = errno_de([] { pl::ejecutar({"plantado"}, 5.0); }) == ENOENT;
        bien &= !pl::buscar_en_path("plantado").has_value();
        bien &= pl::buscar_en_path("sh") == fs::path("/usr/bin/sh");
        bien &= !pl::buscar_en_path("").has_value();
        bien &= pl::ejecutar({"echo", "ok"}, 5.0).salida == "ok\n";  // the PATH walk without a lookup
        // A name with a slash is taken as given.
        bien &= pl::ejecutar({"./plantado"}, 5.0).salida == "plantado\n";

        pl::fijar_buscador([&](const std::string& n) -> std::optional<fs::path> {
            if (n == "ffmpeg") return t.ruta / "herramienta";
            return std::nullopt;
        });
        bien &= pl::resolver_programa("ffmpeg") == t.ruta / "herramienta";
        bien &= pl::ejecutar({"ffmpeg", "-version"}, 5.0).salida == "desde el buscador\n";
        bien &= pl::resolver_programa("sh") == fs::path("/usr/bin/sh");  // the lookup had nothing
        return bien;
    });
    EXPECT_EQ(r, 0);
}

TEST(PlataformaHijos, ErroresDeArranque) {
    EXPECT_THROW(pl::ejecutar({}, 1.0), std::invalid_argument);
    EXPECT_THROW(pl::ejecutar({"/bin/true"}, -1.0), std::invalid_argument);
    EXPECT_EQ(errno_de([] { pl::ejecutar({"/no/existe"}, 1.0); }), ENOENT);
    EXPECT_EQ(errno_de([] { pl::ejecutar({"programa-que-no-existe-en-ninguna-parte"}, 1.0); }), ENOENT);
    CarpetaTemporal t;
    std::ofstream(t.ruta / "no_ejecutable") << "x";
    EXPECT_EQ(errno_de([&] { pl::ejecutar({(t.ruta / "no_ejecutable").string()}, 1.0); }), EACCES);
}

TEST(PlataformaHijos, EvitarReposoTerminaConElMotor) {
    CarpetaTemporal t;
    guion(t.ruta / "inhibidor",
          "echo \"$@\" > \"" + (t.ruta / "argumentos").string() + "\"\n\"$5\" > /dev/null\necho fin > \"" +
              (t.ruta / "fin").string() + "\"");
    pid_t motor = fork();
    if (motor == 0) {
        pl::fijar_buscador([&](const std::string& n) -> std::optional<fs::path> {
            if (n == "systemd-inhibit") return t.ruta / "inhibidor";
            return std::nullopt;
        });
        pl::evitar_reposo();
        pl::evitar_reposo();  // a second call starts nothing
        for (int i = 0; i < 300 && !fs::exists(t.ruta / "argumentos"); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        // The inhibitor runs as long as the engine does.
        _exit(fs::exists(t.ruta / "fin") ? 1 : 0);
    }
    int st = 0;
    waitpid(motor, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    for (int i = 0; i < 300 && !fs::exists(t.ruta / "fin"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(t.ruta / "fin"));
    std::ifstream f(t.ruta / "argumentos");
    std::string args;
    std::getline(f, args);
    EXPECT_EQ(args.rfind("--what=sleep --who=Corvelle ", 0), 0u) << args;
    EXPECT_NE(args.find(" --mode=block /"), std::string::npos) << args;

    // With the system's own inhibitor (refused without a login manager) or none: nothing, no failure.
    EXPECT_EQ(en_hijo([] {
                  pl::evitar_reposo();
                  return true;
              }),
              0);
}
