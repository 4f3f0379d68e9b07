// A job's ending under trouble, with real engine processes: a pause on a project disk that is full to the last
// block, a stop request that arrives after the job chose its final state, a read-only project, cancelling a
// project while jobs start on it, and camera folders whose names are not UTF-8.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

std::string proyecto_en(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return dir.string();
}

Valor registro(const fs::path& dir) { return *vion::herramientas::leer_json(dir / "proyecto.json"); }

using vion::prueba::eventos_de;

Valor evento(const std::string& texto, const std::string& tipo) {
    for (const auto& e : eventos_de(texto))
        if (e.obtener("tipo") == Valor(tipo)) return e;
    return Valor();
}

// A small tmpfs of this test's own, unmounted at the end. Mounting needs root: elsewhere `montado` is false.
struct Tmpfs {
    fs::path punto;
    bool montado = false;
    Tmpfs(const std::string& etiqueta, const std::string& opciones) {
        punto = fs::path(vion::fixtures::carpeta_temporal(etiqueta)) / "disco";
        fs::create_directories(punto);
        montado = ::geteuid() == 0 && ::mount("tmpfs", punto.c_str(), "tmpfs", 0, opciones.c_str()) == 0;
    }
    ~Tmpfs() {
        if (montado) ::umount2(punto.c_str(), MNT_DETACH);
    }
};

// Fills the disk of `carpeta` to its last block; returns the bytes written.
std::uint64_t llenar(const fs::path& carpeta) {
    int fd = ::open((carpeta / "relleno").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::uint64_t total = 0;
    for (size_t bloque : {size_t(1) << 20, size_t(4096), size_t(1)}) {
        std::vector<char> b(bloque, 'x');
        for (;;) {
            ssize_t n = ::write(fd, b.data(), b.size());
            if (n <= 0) break;
            total += static_cast<std::uint64_t>(n);
        }
    }
    ::close(fd);
    return total;
}

// The engine's entry in a child of this process (the engine is linked in, so a run costs no start-up): its
// events go to a pipe; with `salida`, a pipe, it starts once the parent closes its write end.
struct Hijo {
    pid_t pid = -1;
    int lectura = -1;
    std::string leido;

    Hijo(const std::vector<std::string>& args, const int* salida = nullptr, const std::function<void()>& antes = {}) {
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            if (salida) {
                ::close(salida[1]);
                char c;
                (void)!::read(salida[0], &c, 1);
            }
            int nulo = ::open("/dev/null", O_RDWR);
            ::dup2(nulo, 0);
            ::dup2(p[1], 1);
            ::dup2(nulo, 2);
            if (antes) antes();
            std::vector<std::string> a = args;
            a.insert(a.begin(), "vion");
            std::vector<char*> argv;
            for (auto& x : a) argv.push_back(x.data());
            argv.push_back(nullptr);
            vion::mando::main(static_cast<int>(a.size()), argv.data());
        }
        ::close(p[1]);
        lectura = p[0];
    }
    // Reads to the end and returns the exit code (negative: the signal that ended it).
    int terminar() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(lectura, buf, sizeof buf)) > 0) leido.append(buf, static_cast<size_t>(n));
        ::close(lectura);
        int st = 0;
        ::waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
};

}  // namespace

// A pause whose save meets a full project disk: the job ends with `fin` "error" and the catalogued disk-full
// error, its state "error" and its lock released, exit code 1 (not an abort with the job left "corriendo").
TEST(VionTrabajo, PausaConElDiscoLleno) {
    // The job's own pre-flight asks for 0.3 GB free.
    Tmpfs disco("VionTrabajo.lleno", "size=340m");
    if (!disco.montado) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path dir = disco.punto / "p";
    proyecto_en(dir);
    Motor m({"_espera", "--proyecto", dir.string(), "--pasos", "600"});
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    ASSERT_GT(llenar(disco.punto), 300000000u);
    struct statvfs s{};
    ASSERT_EQ(::statvfs(disco.punto.c_str(), &s), 0);
    ASSERT_EQ(s.f_bavail, 0u);
    m.escribir("pausar\n");
    EXPECT_EQ(m.terminar(), 1) << m.leido;
    const Valor error = evento(m.leido, "error");
    ASSERT_TRUE(error.es_mapa()) << m.leido;
    EXPECT_EQ(error["codigo"], Valor("sin_espacio"));
    EXPECT_EQ(error["del_proyecto"], Valor(true));
    EXPECT_EQ(error["mitad"], Valor(true));
    EXPECT_EQ(error["libre_gb"], Valor(0.0));
    EXPECT_EQ(error["disco"], Valor("disco"));
    EXPECT_EQ(m.ultimo()["estado"], Valor("error"));
    EXPECT_FALSE(fs::exists(dir / ".vion.lock"));
    const Valor t = registro(dir)["trabajo"];
    EXPECT_EQ(t["estado"], Valor("error"));
    EXPECT_EQ(t["error"]["codigo"], Valor("sin_espacio"));
    EXPECT_EQ(t["error"]["mitad"], Valor(true));
}

// A project disk with bytes to spare and no room for new files (a tmpfs of few inodes): a job is refused before it
// starts when the files it will make do not fit, and a save that meets the spent count mid-job is told as that, in
// both languages, never as a full disk with gigabytes to free.
TEST(VionTrabajo, UnDiscoSinLugarParaArchivosNuevos) {
    const auto sin_gigas = [](const Valor& error) {
        for (const char* idioma : {"es", "en"}) {
            const std::string texto = error["mensaje"][idioma].como_texto() + " " + error["accion"][idioma].como_texto();
            EXPECT_EQ(texto.find("GB"), std::string::npos) << texto;
        }
    };
    {
        Tmpfs disco("VionTrabajo.inodos_pocos", "size=400m,nr_inodes=30");
        if (!disco.montado) GTEST_SKIP() << "mounting a tmpfs needs root";
        const fs::path dir = disco.punto / "p";
        proyecto_en(dir);
        Motor m({"_espera", "--proyecto", dir.string(), "--pasos", "2"});
        EXPECT_EQ(m.terminar(), 1) << m.leido;
        const Valor error = evento(m.leido, "error");
        ASSERT_TRUE(error.es_mapa()) << m.leido;
        EXPECT_EQ(error["codigo"], Valor("sin_espacio"));
        EXPECT_EQ(error["sin_archivos"], Valor(true));
        EXPECT_EQ(error["archivos_necesarios"], Valor(200));
        EXPECT_LT(error["archivos_libres"].como_entero(), 30);
        EXPECT_NE(error["mensaje"]["en"].como_texto().find("The project drive (disco) has run out of room for new files"),
                  std::string::npos) << error["mensaje"]["en"].como_texto();
        EXPECT_NE(error["mensaje"]["es"].como_texto().find("se quedó sin lugar para archivos nuevos"), std::string::npos);
        sin_gigas(error);
    }
    Tmpfs disco("VionTrabajo.inodos_mitad", "size=400m,nr_inodes=260");
    const fs::path dir = disco.punto / "p";
    proyecto_en(dir);
    Motor m({"_espera", "--proyecto", dir.string(), "--pasos", "600"});
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    // Every file left taken, the bytes untouched.
    for (int i = 0;; ++i) {
        const int fd = ::open((disco.punto / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) break;
        ::close(fd);
    }
    m.escribir("pausar\n");
    EXPECT_EQ(m.terminar(), 1) << m.leido;
    const Valor error = evento(m.leido, "error");
    ASSERT_TRUE(error.es_mapa()) << m.leido;
    EXPECT_EQ(error["codigo"], Valor("sin_espacio"));
    EXPECT_EQ(error["mitad"], Valor(true));
    EXPECT_EQ(error["sin_archivos"], Valor(true));
    EXPECT_NE(error["mensaje"]["en"].como_texto().find("has run out of room for new files"), std::string::npos)
        << error["mensaje"]["en"].como_texto();
    EXPECT_NE(error["mensaje"]["en"].como_texto().find("Everything analyzed so far was saved."), std::string::npos);
    sin_gigas(error);
    EXPECT_FALSE(fs::exists(dir / ".vion.lock"));
}

// The children a job starts, run to their end or talked to, never hold the project's lock: it is the job's alone
// and goes with it, so a child left running a moment after its job was paused can never make the next run find
// the project busy. Each child lists what it holds open while the job holds the lock.
TEST(VionTrabajo, UnHijoDelTrabajoNoTieneElBloqueo) {
    const fs::path dir = vion::fixtures::carpeta_temporal("VionTrabajo.hijo_sin_bloqueo");
    proyecto_en(dir);
    Hijo h({"_espera", "--proyecto", dir.string()}, nullptr, [] {
        vion::mando::registrar_comando("_espera", [](const vion::mando::Linea& args) {
            const std::string d = *args.texto("proyecto");
            vion::mando::_correr_largo("_espera", d, [d] {
                const std::string lista = "for f in /proc/$$/fd/*; do readlink \"$f\"; done";
                std::string visto = vion::proyecto::tiene_el_bloqueo(d, ::getpid()) ? "tomado\n" : "libre\n";
                visto += "-- ejecutar\n" + vion::plataforma::ejecutar({"sh", "-c", lista}, 60.0).salida;
                auto p = vion::plataforma::iniciar({"sh", "-c", lista});
                visto += "-- iniciar\n";
                char buf[4096];
                for (ssize_t n; (n = ::read(p.salida(), buf, sizeof buf)) > 0;) visto.append(buf, static_cast<size_t>(n));
                p.esperar();
                std::ofstream(fs::path(d) / "hijos.txt") << visto;
            }, {}, false);
        });
    });
    EXPECT_EQ(h.terminar(), 0) << h.leido;
    const std::string visto = vion::plataforma::leer_texto(dir / "hijos.txt");
    ASSERT_EQ(visto.rfind("tomado\n", 0), 0u) << visto;
    ASSERT_NE(visto.find("-- iniciar\n/"), std::string::npos) << visto;  // each child listed its descriptors
    ASSERT_NE(visto.find("-- ejecutar\n/"), std::string::npos) << visto;
    EXPECT_EQ(visto.find(".vion.lock"), std::string::npos) << visto;
    EXPECT_FALSE(fs::exists(dir / ".vion.lock"));
}

// A stop request that arrives once the job has chosen its final state is ignored: the state stays "ok". First a
// request right after the job's end step (raised by the command itself, so it surely lands there), then one sent
// to a real engine after it wrote `fin` "ok".
TEST(VionTrabajo, UnaSenalTardiaNoCambiaElFinal) {
    const fs::path uno = vion::fixtures::carpeta_temporal("VionTrabajo.tarde");
    proyecto_en(uno);
    Hijo h({"_espera", "--proyecto", uno.string()}, nullptr, [] {
        vion::mando::registrar_comando("_espera", [](const vion::mando::Linea& args) {
            vion::mando::_correr_largo("_espera", *args.texto("proyecto"), [] {}, {}, false);
            vion::plataforma::relanzar_senal(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for the signal thread to act
        });
    });
    EXPECT_EQ(h.terminar(), 0) << h.leido;
    EXPECT_EQ(eventos_de(h.leido).back()["estado"], Valor("ok")) << h.leido;
    EXPECT_EQ(registro(uno)["trabajo"]["estado"], Valor("ok"));

    const fs::path dos = vion::fixtures::carpeta_temporal("VionTrabajo.tarde_fin");
    proyecto_en(dos);
    for (int i = 0; i < 5; ++i) {
        Motor m({"_espera", "--proyecto", dos.string(), "--pasos", "2"});
        ASSERT_TRUE(m.esperar("\"tipo\": \"fin\""));
        ::kill(m.pid, SIGINT);
        m.terminar();
        EXPECT_EQ(m.ultimo()["estado"], Valor("ok"));
        const Valor p = registro(dos);
        EXPECT_EQ(p["trabajo"]["estado"], Valor("ok")) << "run " << i;
    }
    for (const auto& e : fs::directory_iterator(dos / "registros")) {
        if (e.path().string().ends_with(".tiempos.json")) {
            EXPECT_EQ((*vion::herramientas::leer_json(e.path()))["estado"], Valor("ok")) << e.path();
        }
    }
}

// A project the engine cannot write: `estado` answers as ever (the run log is a help, not a need), and a job that
// must write answers the permission error through the event channel.
TEST(VionTrabajo, ProyectoDeSoloLectura) {
    Tmpfs disco("VionTrabajo.solo_lectura", "size=400m");
    fs::path dir;
    if (disco.montado) {
        dir = disco.punto / "p";
        proyecto_en(dir);
        ASSERT_EQ(::mount(nullptr, disco.punto.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else if (::geteuid() != 0) {
        dir = fs::path(vion::fixtures::carpeta_temporal("VionTrabajo.solo_lectura")) / "p";
        proyecto_en(dir);
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        GTEST_SKIP() << "no read-only disk here";
    }
    Motor e({"estado", "--proyecto", dir.string()});
    EXPECT_EQ(e.terminar(), 0) << e.leido;
    EXPECT_TRUE(evento(e.leido, "inicio").es_mapa()) << e.leido;
    EXPECT_EQ(evento(e.leido, "resultado")["trabajo"], Valor());
    EXPECT_EQ(e.ultimo()["estado"], Valor("ok"));
    EXPECT_FALSE(fs::exists(dir / "registros"));

    Motor j({"_espera", "--proyecto", dir.string(), "--pasos", "2"});
    EXPECT_EQ(j.terminar(), 1) << j.leido;
    const Valor error = evento(j.leido, "error");
    EXPECT_EQ(error["codigo"], Valor("sin_permiso")) << j.leido;
    EXPECT_EQ(error["ruta"], Valor((dir / ".vion.lock").string()));
    EXPECT_EQ(j.ultimo()["estado"], Valor("error"));

    // A record written by replacement names the folder that refused its new file.
    Motor a({"ajustes", "--proyecto", dir.string(), "--mov", "0.3"});
    EXPECT_EQ(a.terminar(), 1) << a.leido;
    const Valor rechazo = evento(a.leido, "error");
    EXPECT_EQ(rechazo["codigo"], Valor("sin_permiso")) << a.leido;
    EXPECT_EQ(rechazo["ruta"], Valor(dir.string())) << a.leido;
    if (!disco.montado) fs::permissions(dir, fs::perms::owner_all);
}

// Cancelling a project while a job starts on it, 100 times: either the job is refused (busy, or no project left)
// or it runs to `fin` "ok" with every file it writes; never does a job that took the project lose them.
TEST(VionTrabajo, DescartarContraUnTrabajoQueEmpieza) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionTrabajo.descartar");
    int corridos = 0, descartados = 0;
    for (int ronda = 0; ronda < 100; ++ronda) {
        const fs::path dir = base / std::to_string(ronda);
        proyecto_en(dir);
        std::ofstream(dir / "edit_plan.json") << "{}";
        int salida[2];
        ASSERT_EQ(::pipe2(salida, O_CLOEXEC), 0);
        Hijo trabajo({"_espera", "--proyecto", dir.string(), "--pasos", "1"}, salida);
        Hijo descartar({"descartar", "--proyecto", dir.string()}, salida);
        ::close(salida[0]);
        ::close(salida[1]);  // both start now
        const int ct = trabajo.terminar();
        const int cd = descartar.terminar();
        const bool empezo = trabajo.leido.find("\"tipo\": \"etapas\"") != std::string::npos;  // after the lock
        if (empezo) {
            ++corridos;
            EXPECT_EQ(ct, 0) << "ronda " << ronda << ": " << trabajo.leido;
            EXPECT_EQ(eventos_de(trabajo.leido).back()["estado"], Valor("ok")) << "ronda " << ronda;
            if (cd != 0) {
                EXPECT_EQ(cd, 3) << descartar.leido;
                EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("ok")) << "ronda " << ronda;
                EXPECT_TRUE(fs::exists(dir / "edit_plan.json"));
            }
        } else {
            // Refused: busy, or the project already gone when it looked.
            const Valor codigo = evento(trabajo.leido, "error")["codigo"];
            EXPECT_TRUE(ct == 3 || codigo == Valor("proyecto_inexistente") || codigo == Valor("proyecto_movido"))
                << "ronda " << ronda << ": " << trabajo.leido;
            EXPECT_EQ(cd, 0) << descartar.leido;
        }
        if (cd == 0) {
            ++descartados;
            EXPECT_FALSE(fs::exists(dir / "proyecto.json")) << "ronda " << ronda;
            EXPECT_FALSE(fs::exists(dir / "edit_plan.json")) << "ronda " << ronda;
        }
        EXPECT_FALSE(fs::exists(dir / ".vion.lock")) << "ronda " << ronda;
    }
    EXPECT_GT(corridos, 0);
    EXPECT_GT(descartados, 0);
}

// A camera folder and a clip whose names are not UTF-8, beside a plain clip: the project is created, and the
// analysis gives both clips their curves and their rows of the review table, the names read back byte for byte.
TEST(VionTrabajo, NombresQueNoSonUtf8) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionTrabajo.bytes");
    const std::string camara = (base / "c\xe1mara\xff").string();
    fs::create_directories(camara);
    const std::string raro = camara + "/clip\xe9.mp4", comun = camara + "/ok.mp4";
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), raro);
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), comun);
    const fs::path dir = base / "p";
    Motor c({"crear", "--proyecto", dir.string(), "--nombre", "Boda", "--camara", "A=" + camara});
    ASSERT_EQ(c.terminar(), 0) << c.leido;
    EXPECT_EQ(registro(dir)["camaras"][0]["carpeta"], Valor(camara));

    Motor a({"analizar", "--proyecto", dir.string()});
    EXPECT_EQ(a.terminar(), 0) << a.leido;
    const Valor resultado = evento(a.leido, "resultado");
    EXPECT_FALSE(resultado.contiene("etapas_fallidas")) << a.leido;
    const Valor mesa = *vion::herramientas::leer_json(dir / "mesa.json");
    std::vector<std::string> rutas;
    for (const auto& f : mesa["archivos"].elementos()) rutas.push_back(f.obtener("ruta").texto_o(""));
    std::sort(rutas.begin(), rutas.end());
    EXPECT_EQ(rutas, (std::vector<std::string>{raro, comun}));
    // The curves: one record per clip, its key naming the clip byte for byte.
    std::string claves;
    const std::string script = "import numpy as np, sys\n"
                               "z = np.load(sys.argv[1])\n"
                               "for k in z.files:\n"
                               "    if k.endswith('/clave'):\n"
                               "        sys.stdout.buffer.write(str(z[k]).split('|')[0].encode('utf-8', 'surrogateescape') + b'\\n')\n";
    vion::plataforma::Resultado r = vion::plataforma::ejecutar(
        {"/usr/bin/python3", "-c", script, (dir / "curvas.npz").string()}, 60.0);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    std::vector<std::string> nombres;
    for (size_t i = 0, j; (j = r.salida.find('\n', i)) != std::string::npos; i = j + 1)
        nombres.push_back(r.salida.substr(i, j - i));
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, (std::vector<std::string>{"clip\xe9.mp4", "ok.mp4"}));
}

// A job paused at every moment of its start (before its lock, during its set-up, once it runs): every run that
// took the project leaves its timing record before it lets the project go (a run started as soon as the lock is
// free would otherwise take that record's name), and the project's time is the sum of the records.
TEST(VionTrabajo, CadaPausaDejaSusTiemposAntesDeSoltarElProyecto) {
    const fs::path dir = vion::fixtures::carpeta_temporal("VionTrabajo.tiempos_al_soltar");
    proyecto_en(dir);
    fs::create_directories(dir / "registros");
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    const int w_dir = ::inotify_add_watch(in, dir.c_str(), IN_DELETE);
    const int w_reg = ::inotify_add_watch(in, (dir / "registros").c_str(), IN_CREATE | IN_MOVED_TO);
    ASSERT_GE(w_dir, 0);
    ASSERT_GE(w_reg, 0);
    // What happened to the lock and the timing records since the last call, in order: 'l' a lock gone, 't' a record
    // (inotify gives the events of both folders in the order they happened).
    auto sucesos = [&] {
        std::string r;
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
            for (char* c = buf; c < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(c);
                const std::string nombre = e->len ? e->name : "";
                if (e->wd == w_dir && nombre == ".vion.lock") r += 'l';
                if (e->wd == w_reg && nombre.ends_with(".tiempos.json")) r += 't';
                c += sizeof(inotify_event) + e->len;
            }
        return r;
    };
    // -1: the order written before the engine says anything; from 0, milliseconds after its `inicio`; 1000: once
    // it reports progress.
    int tomadas = 0;
    for (int ms : {-1, 0, 0, 1, 2, 3, 5, 8, 12, 20, 1000}) {
        Motor m({"_espera", "--proyecto", dir.string(), "--pasos", "600"});
        if (ms == 1000) {
            ASSERT_TRUE(m.esperar("\"tipo\": \"progreso\"")) << m.leido;
        } else if (ms >= 0) {
            ASSERT_TRUE(m.esperar("\"tipo\": \"inicio\"")) << m.leido;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        m.escribir("pausar\n");
        const int codigo = m.terminar();  // 130: stopped before its job's own pause handler was in place
        EXPECT_TRUE(codigo == 0 || codigo == 130) << codigo << ": " << m.leido;
        EXPECT_EQ(m.ultimo()["estado"], Valor("pausado")) << m.leido;
        const std::string visto = sucesos();
        const Valor t = registro(dir)["trabajo"];
        if (!t.es_mapa() || t["pid"] != Valor(static_cast<std::int64_t>(m.pid))) {
            EXPECT_EQ(visto.find('t'), std::string::npos) << "a run that never took the project, at " << ms << " ms";
            continue;
        }
        ++tomadas;
        EXPECT_EQ(t["estado"], Valor("pausado"));
        // Its own lock goes last (a stale one it found may have gone first), its record just before.
        EXPECT_TRUE(visto.ends_with("tl")) << visto << ", paused at " << ms << " ms";
    }
    EXPECT_GT(tomadas, 1);
    ::close(in);
    double suma = 0;
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir / "registros")) {
        if (!e.path().string().ends_with(".tiempos.json")) continue;
        const Valor r = *vion::herramientas::leer_json(e.path());
        EXPECT_EQ(r["estado"], Valor("pausado")) << e.path();
        EXPECT_TRUE(r["etapas"].es_lista()) << e.path();
        suma += r["total_s"].como_real();
        ++n;
    }
    EXPECT_EQ(n, tomadas);
    const double proyecto = registro(dir)["tiempos"].obtener("_espera").numero_o(0.0);
    EXPECT_NEAR(proyecto, suma, 0.1 * n + 0.05);
}
