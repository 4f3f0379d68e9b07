// Atomic writers, the names of their temporaries, and the sweep of partial files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>

#include "core/herramientas.h"
#include "core/herramientas_prueba.h"
#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion::herramientas;
using herramientas_prueba::escribir;
using herramientas_prueba::leer;

extern char** environ;

namespace {

std::vector<std::string> nombres(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

Valor registro(int marca, int n) {
    Valor v = Valor::mapa({{"marca", marca}});
    Valor& l = v["datos"];
    for (int i = 0; i < n; ++i) l.agregar(Valor::mapa({{"i", i}, {"x", i * 0.5}, {"t", "texto é"}}));
    return v;
}

pid_t lanzar(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

pid_t pid_muerto() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

void tocar(const fs::path& p, const char* hace) {
    ASSERT_TRUE(vion::plataforma::ejecutar({"touch", "-d", hace, p.string()}, 60.0).ok());
}

}  // namespace

TEST(HerramientasAtomico, EscribeYNoDejaTemporales) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    fs::path t = dir / "plan.json";
    // A temporary left by an earlier crash does not disturb the next write.
    escribir(dir / "plan.json.tmp", "basura");
    escribir(dir / "plan.json.999999-0.tmp", "basura");
    OpcionesJson i2;
    i2.indent = 2;
    escribir_json(t, registro(1, 3), i2);
    EXPECT_EQ(leer(t), json_texto(registro(1, 3), i2));
    EXPECT_EQ(nombres(dir), (std::vector<std::string>{"plan.json", "plan.json.999999-0.tmp", "plan.json.tmp"}));

    // A value that cannot be written leaves the previous file and no temporary.
    fs::remove(dir / "plan.json.tmp");
    fs::remove(dir / "plan.json.999999-0.tmp");
    Valor ciclo = Valor::lista();
    ciclo.agregar(ciclo);
    EXPECT_THROW(escribir_json(t, Valor::mapa({{"c", ciclo}})), std::invalid_argument);
    ciclo.limpiar();  // a list holding itself is never freed otherwise
    EXPECT_EQ(leer(t), json_texto(registro(1, 3), i2));
    EXPECT_THROW(escribir_texto(t, "<xml>\xc3</xml>"), std::invalid_argument);
    // A failure thrown by the caller's own callback (an exit request, say) cleans up the same way.
    EXPECT_THROW(escribir_atomico(t, [](std::ostream& s) { s << "medio"; throw SalidaPedida("fin"); }), SalidaPedida);
    EXPECT_EQ(nombres(dir), (std::vector<std::string>{"plan.json"}));
    EXPECT_EQ(leer(t), json_texto(registro(1, 3), i2));

    // A folder that does not exist: failure, nothing created.
    EXPECT_THROW(escribir_texto(dir / "no" / "timeline.xml", "x"), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "no"));

    escribir_texto(dir / "timeline.xml", "<a>\n</a>");
    EXPECT_EQ(leer(dir / "timeline.xml"), "<a>\n</a>");
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, CopiaAtomica) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    std::string bytes;
    for (int i = 0; i < 3000000; ++i) bytes.push_back(static_cast<char>(i * 7));
    escribir(dir / "origen.bin", bytes);
    escribir(dir / "buzon.xml", "viejo");
    copiar_atomico(dir / "origen.bin", dir / "buzon.xml");
    EXPECT_EQ(leer(dir / "buzon.xml"), bytes);
    EXPECT_THROW(copiar_atomico(dir / "falta.bin", dir / "buzon.xml"), std::system_error);
    EXPECT_THROW(copiar_atomico(dir / "origen.bin", dir / "no" / "x"), std::system_error);
    EXPECT_EQ(leer(dir / "buzon.xml"), bytes);
    EXPECT_EQ(nombres(dir), (std::vector<std::string>{"buzon.xml", "origen.bin"}));
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, NombresDeTemporales) {
    struct Caso {
        const char* nombre;
        const char* destino;
        bool es;
    };
    for (const Caso& c : std::vector<Caso>{{"a.json.tmp", "a.json", true},
                                           {"a.json.123-4.tmp", "a.json", true},
                                           {".a.json.tmp", "a.json", true},
                                           {".a.json.77-0.tmp", "a.json", true},
                                           {"a.json.12.tmp", "a.json", false},
                                           {"a.json.x-1.tmp", "a.json", false},
                                           {"a.json", "a.json", false},
                                           {"b.json.1-2.tmp", "a.json", false},
                                           {"a.json.1-2.tmp.tmp", "a.json", false}})
        EXPECT_EQ(es_temporal_de(c.nombre, c.destino), c.es) << c.nombre;
    EXPECT_EQ(destino_de_temporal("proyecto.json.4321-9.tmp"), "proyecto.json");
    EXPECT_EQ(destino_de_temporal("proyecto.json.tmp"), "proyecto.json");
    EXPECT_EQ(destino_de_temporal("proyecto.json"), std::nullopt);

    // Names carry the process id and a counter: two writes never share one.
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    std::vector<std::string> vistos;
    for (int i = 0; i < 2; ++i)
        escribir_atomico(dir / "x", [&](std::ostream&) {
            for (const auto& n : nombres(dir))
                if (es_temporal_de(n, "x")) vistos.push_back(n);
        });
    ASSERT_EQ(vistos.size(), 2u);
    EXPECT_NE(vistos[0], vistos[1]);
    EXPECT_EQ(vistos[0].rfind("x." + std::to_string(::getpid()) + "-", 0), 0u);
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, DosEscritoresDelMismoDestino) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    fs::path t = dir / "medios.json";
    std::vector<std::thread> hilos;
    std::atomic<int> activos{3};
    for (int h = 0; h < 3; ++h)
        hilos.emplace_back([&, h] {
            for (int i = 0; i < 30; ++i) escribir_json(t, registro(h, 200));
            --activos;
        });
    // Every read while the writers run meets a whole file: the strict reader throws on a torn one.
    int leidas = 0;
    while (activos.load() > 0 || leidas == 0) {
        std::ifstream f(t, std::ios::binary);
        if (!f) continue;  // before the first rename
        const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Valor v;
        try {
            v = json_leer(texto);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "lectura " << leidas << ", " << texto.size() << " bytes: " << e.what();
            break;
        }
        EXPECT_EQ(v["datos"].tamano(), 200u);
        ++leidas;
    }
    for (auto& h : hilos) h.join();
    EXPECT_TRUE(leer_json(t).has_value());
    EXPECT_EQ(nombres(dir), (std::vector<std::string>{"medios.json"}));
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, MatarEntreEscrituraYRenombreDejaElViejoOElNuevo) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    fs::path t = dir / "analisis.json";
    escribir_json(t, registro(0, 10));
    {
        // Killed after the content is written, before the rename: the old file stays whole.
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        pid_t p = fork();
        if (p == 0) {
            escribir_atomico(t, [&](std::ostream& s) {
                s << json_texto(registro(1, 5000));
                s.flush();
                (void)!write(tubo[1], "x", 1);
                sleep(30);
            });
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(tubo[0], &c, 1), 1);
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
        close(tubo[0]);
        close(tubo[1]);
        EXPECT_EQ(*leer_json(t), registro(0, 10));
    }
    // Killed at random moments of a loop of writes: always one whole record.
    std::mt19937 rng(3);
    const Valor a = registro(1, 20000), b = registro(2, 20000), viejo = registro(0, 10);
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
        pid_t p = fork();
        if (p == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a failed test
            for (int i = 0;; ++i) escribir_json(t, i % 2 ? a : b);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
        auto v = leer_json(t);
        ASSERT_TRUE(v.has_value()) << "vuelta " << vuelta;
        EXPECT_TRUE(*v == a || *v == b || *v == viejo);
    }
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, BarridoDeParciales) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    pid_t vivo = lanzar({"/bin/sleep", "30"});
    pid_t muerto = pid_muerto();
    std::string v = std::to_string(vivo), m = std::to_string(muerto);
    std::vector<std::pair<std::string, bool>> casos = {
        {"sin_pid.parcial.mp4", false},                  // no writer known
        {"muerto." + m + ".parcial", false},             // dead writer, one minute old
        {"vivo." + v + ".parcial", true},                // live writer, 59 minutes old
        {"viejo." + v + ".parcial", false},              // live writer, 61 minutes old
        {"clave." + v + "-140234.parcial.mp4", true},    // the read pass's viewer proxy form
        {"grande.99999999999.parcial", false},           // no process can carry this id
        {"cero.0.parcial", false},                       // nor this one
        {"raro-" + v + ".parcial", false},               // no dot before the digits: no writer known
        {"futuro." + v + ".parcial", true},              // a future time counts as young
    };
    std::vector<fs::path> rutas;
    for (const auto& [n, queda] : casos) {
        escribir(dir / n, "x");
        rutas.push_back(dir / n);
    }
    tocar(dir / ("muerto." + m + ".parcial"), "1 minute ago");
    tocar(dir / ("vivo." + v + ".parcial"), "59 minutes ago");
    tocar(dir / ("viejo." + v + ".parcial"), "61 minutes ago");
    tocar(dir / ("futuro." + v + ".parcial"), "tomorrow");
    rutas.insert(rutas.begin() + 2, dir / "ya_no_esta.1.parcial");  // vanished: skipped silently
    barrer_parciales(rutas);
    for (const auto& [n, queda] : casos) EXPECT_EQ(fs::exists(dir / n), queda) << n;
    kill(vivo, SIGKILL);
    waitpid(vivo, nullptr, 0);
    fs::remove_all(dir);
}

TEST(HerramientasAtomico, BarridoSinPermisos) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_atomico");
    fs::permissions(dir, fs::perms::all);
    fs::create_directories(dir / "ajena");
    pid_t muerto = pid_muerto();
    // pid 1 belongs to root: the probe is refused, so its partial is kept.
    escribir(dir / "de_root.1.parcial", "x");
    escribir(dir / ("muerto." + std::to_string(muerto) + ".parcial"), "x");
    // A partial the sweeping user may not delete is skipped, and the sweep goes on.
    escribir(dir / "ajena" / "sin_pid.parcial", "x");
    pid_t p = fork();
    if (p == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        try {
            barrer_parciales({dir / "ajena" / "sin_pid.parcial", dir / "de_root.1.parcial",
                              dir / ("muerto." + std::to_string(muerto) + ".parcial")});
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int st = 0;
    waitpid(p, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(fs::exists(dir / "de_root.1.parcial"));
    EXPECT_TRUE(fs::exists(dir / "ajena" / "sin_pid.parcial"));
    EXPECT_FALSE(fs::exists(dir / ("muerto." + std::to_string(muerto) + ".parcial")));
    fs::remove_all(dir);
}

// Hard links to a file of someone else's planted at every name the writers of this process once used (the target's
// name, this process's id and a counter from 0; records, arrays and pictures): each writer makes its temporary new under a name no one can
// plant ahead, so the outside file keeps its bytes and the targets are whole.
TEST(Atomico, UnEnlaceDuroPlantadoNoRecibeLaEscritura) {
    const fs::path d = vion::fixtures::carpeta_temporal("atomico.plantado");
    const fs::path suyo = d / "suyo";
    escribir(suyo, "del usuario\n");
    const std::string pid = std::to_string(::getpid());
    for (const char* nombre : {"r.json", "t.txt", "c.xml", "a.npz", "i.jpg"})
        for (const char* oculto : {"", "."})
            for (int n = 0; n < 512; ++n)
                fs::create_hard_link(suyo, d / (std::string(oculto) + nombre + "." + pid + "-" + std::to_string(n) + ".tmp"));
    escribir_json(d / "r.json", Valor::mapa({{"a", 1}}));
    escribir_texto(d / "t.txt", "texto");
    escribir(d / "origen.xml", "<x/>");
    copiar_atomico(d / "origen.xml", d / "c.xml");
    vion::npz::escribir_npz((d / "a.npz").string(), {{"x", vion::npz::Arreglo::escalar<double>(1.0)}});
    ASSERT_TRUE(vion::plataforma::escribir_imagen(d / "i.jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 128, 255))));
    EXPECT_EQ(leer(suyo), "del usuario\n");
    EXPECT_EQ(leer(d / "r.json"), "{\"a\": 1}");
    EXPECT_EQ(leer(d / "t.txt"), "texto");
    EXPECT_EQ(leer(d / "c.xml"), "<x/>");
    EXPECT_EQ(leer(d / "i.jpg").substr(0, 2), "\xff\xd8");
    EXPECT_EQ(fs::hard_link_count(suyo), 1u + 5 * 2 * 512);
}

// A write past the process's file-size limit (as a FAT32 drive's 4 GB, or a limit a share sets): the writer fails
// with the write's own error, EFBIG, naming the target it was writing, and the target keeps its old bytes.
TEST(HerramientasAtomico, UnLimiteDeTamanoDejaElDestinoComoEstaba) {
    const fs::path dir = vion::fixtures::carpeta_temporal("atomico_limite");
    const fs::path destino = dir / "timeline.xml";
    escribir(destino, "el corte de antes");
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit tope{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &tope);
        try {
            escribir_texto(destino, std::string(100000, 'x'));
        } catch (const FalloEscritura& e) {
            _exit(e.code().value() == EFBIG && e.destino() == destino ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(leer(destino), "el corte de antes");
    EXPECT_EQ(nombres(dir), std::vector<std::string>{"timeline.xml"});
}
