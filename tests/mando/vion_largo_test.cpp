// The long-job wrapper as the application drives it: `_espera` paused, cancelled, finished, refused and busy;
// project creation, stopping a job left running and the support report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/vion_motor.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

using vion::prueba::Motor;

std::string proyecto(const std::string& etiqueta, const std::string& camaras = "[]") {
    std::string dir = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(dir + "/proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": )" + camaras + "}";
    return dir;
}

Valor registro(const std::string& dir) { return *vion::herramientas::leer_json(dir + "/proyecto.json"); }

std::vector<fs::path> con_final(const std::string& dir, const std::string& fin) {
    std::vector<fs::path> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/registros", ec))
        if (e.path().string().size() > fin.size() &&
            e.path().string().compare(e.path().string().size() - fin.size(), fin.size(), fin) == 0)
            v.push_back(e.path());
    return v;
}

std::string contenido(const fs::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(VionLargo, PauseSavesTheStateAndTheNextRunStartsThere) {
    std::string dir = proyecto("VionLargo.pausa");
    Motor m({"_espera", "--proyecto", dir, "--pasos", "50"});
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    m.escribir("pausar\n");
    int codigo = m.terminar();
    EXPECT_TRUE(codigo == 0 || codigo == -SIGKILL) << codigo;  // the group close may end the engine itself
    EXPECT_EQ(m.ultimo()["estado"], Valor("pausado"));
    Valor t = registro(dir)["trabajo"];
    EXPECT_EQ(t["estado"], Valor("pausado"));
    double global = t["global"].como_real();
    EXPECT_GT(global, 0.0);
    EXPECT_FALSE(fs::exists(dir + "/.vion.lock"));
    auto tiempos = con_final(dir, "-_espera.tiempos.json");
    ASSERT_EQ(tiempos.size(), 1u);
    Valor rec = *vion::herramientas::leer_json(tiempos[0]);
    EXPECT_EQ(rec.claves(), (std::vector<std::string>{"v", "comando", "estado", "desde", "total_s", "antes", "etapas",
                                                      "fondo", "opciones", "maquina", "material"}));
    EXPECT_EQ(rec["estado"], Valor("pausado"));
    EXPECT_EQ(rec["etapas"][0]["id"], Valor("pasos"));
    EXPECT_EQ(rec["fondo"], Valor::mapa());
    EXPECT_EQ(rec["material"], vion::herramientas::json_leer(R"({"videos": 0, "minutos_video": 0.0, "clases": []})"));
    auto logs = con_final(dir, "-_espera.log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(contenido(logs[0]).find("[Tiempos] total"), std::string::npos);

    // The next run of the same command starts its bar at the saved progress; a cancel is recorded as such.
    Motor otra({"_espera", "--proyecto", dir, "--pasos", "50"});
    ASSERT_TRUE(otra.esperar("\"tipo\": \"progreso\""));
    auto linea = otra.leido.substr(otra.leido.find("\"tipo\": \"progreso\""));
    double g = vion::herramientas::json_leer("{\"v\": 1, " + linea.substr(0, linea.find('\n')))["global"].como_real();
    EXPECT_GE(g, global);
    otra.escribir("cancelar\n");
    otra.terminar();
    EXPECT_EQ(otra.ultimo()["estado"], Valor("cancelado"));
    EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("cancelado"));
}

TEST(VionLargo, APausedRunAndItsResumeAddTheirTimes) {
    std::string dir = proyecto("VionLargo.tiempos");
    Motor m({"_espera", "--proyecto", dir, "--pasos", "50"});
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    m.escribir("pausar\n");
    m.terminar();
    ASSERT_EQ(m.ultimo()["estado"], Valor("pausado"));
    // The paused run counts: two progress lines lie at least half a second apart.
    const double primero = registro(dir)["tiempos"]["_espera"].numero_o(0.0);
    EXPECT_GE(primero, 0.5);

    Motor otra({"_espera", "--proyecto", dir, "--pasos", "10"});
    EXPECT_EQ(otra.terminar(), 0);
    ASSERT_EQ(otra.ultimo()["estado"], Valor("ok"));
    double segundo = 0.0;
    for (const auto& f : con_final(dir, "-_espera.tiempos.json")) {
        Valor rec = *vion::herramientas::leer_json(f);
        if (rec["estado"] == Valor("ok")) segundo = rec["total_s"].como_real();
    }
    ASSERT_GT(segundo, 0.0);
    // Both runs: the total is taken after the run's own timing file, each rounded to a tenth.
    EXPECT_GE(registro(dir)["tiempos"]["_espera"].como_real(), primero + segundo - 0.1);
}

TEST(VionLargo, ASuccessAddsItsTimeAndClearsTheLiveView) {
    std::string dir = proyecto("VionLargo.ok");
    fs::create_directories(dir + "/vista");
    std::ofstream(dir + "/vista/vista-1.jpg") << "x";
    std::ofstream(dir + "/vista/ajeno.txt") << "x";
    Motor m({"_espera", "--proyecto", dir, "--pasos", "10"});
    EXPECT_EQ(m.terminar(), 0);
    EXPECT_EQ(m.ultimo()["estado"], Valor("ok"));
    Valor p = registro(dir);
    EXPECT_EQ(p["trabajo"]["estado"], Valor("ok"));
    EXPECT_GT(p["tiempos"]["_espera"].como_real(), 0.5);
    EXPECT_FALSE(fs::exists(dir + "/vista/vista-1.jpg"));
    EXPECT_TRUE(fs::exists(dir + "/vista/ajeno.txt"));
    EXPECT_FALSE(fs::exists(dir + "/.vion.lock"));
}

TEST(VionLargo, ABusyProjectAndAMissingCameraAreRefused) {
    std::string dir = proyecto("VionLargo.ocupado");
    Motor primero({"_espera", "--proyecto", dir, "--pasos", "100"});
    ASSERT_TRUE(primero.esperar("\"tipo\": \"progreso\""));
    Motor segundo({"_espera", "--proyecto", dir, "--pasos", "10"});
    EXPECT_EQ(segundo.terminar(), 3);
    EXPECT_NE(segundo.leido.find("\"codigo\": \"proyecto_ocupado\""), std::string::npos);
    EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("corriendo"));
    primero.escribir("cancelar\n");
    primero.terminar();

    // A camera whose disk is gone: refused before the lock, with the folder and the disk's name.
    std::string falta = "/mnt/vion-prueba-" + std::to_string(getpid()) + "/A";
    std::string otro = proyecto("VionLargo.sin_disco", R"([{"nombre": "A", "carpeta": ")" + falta + "\"}]");
    Motor m({"_espera", "--proyecto", otro, "--pasos", "10"});
    EXPECT_EQ(m.terminar(), 1);
    auto i = m.leido.find("\"tipo\": \"error\"");
    ASSERT_NE(i, std::string::npos);
    auto b = m.leido.rfind('\n', i);
    Valor ev = vion::herramientas::json_leer(m.leido.substr(b + 1, m.leido.find('\n', i) - b - 1));
    EXPECT_EQ(ev["codigo"], Valor("disco_desconectado"));
    EXPECT_EQ(ev["carpetas"], Valor::lista({falta}));
    EXPECT_EQ(ev["volumen"], Valor("vion-prueba-" + std::to_string(getpid())));
    // The message names the camera and its folder, not «a camera folder».
    EXPECT_EQ(ev["camara"], Valor("A"));
    EXPECT_NE(ev["mensaje"]["en"].como_texto().find("camera “A”"), std::string::npos) << ev["mensaje"]["en"].como_texto();
    EXPECT_NE(ev["mensaje"]["es"].como_texto().find(falta), std::string::npos) << ev["mensaje"]["es"].como_texto();
    Valor t = registro(otro)["trabajo"];
    EXPECT_EQ(t["estado"], Valor("error"));
    EXPECT_EQ(t["error"]["codigo"], Valor("disco_desconectado"));
    EXPECT_FALSE(fs::exists(otro + "/.vion.lock"));
    // The refusal prints nothing else, yet the run leaves its log, and the log says why it stopped.
    std::string log;
    for (const auto& e : fs::directory_iterator(otro + "/registros"))
        if (e.path().extension() == ".log" && e.path().filename().string().find("_espera") != std::string::npos) {
            std::ifstream f(e.path());
            log.assign(std::istreambuf_iterator<char>(f), {});
        }
    EXPECT_NE(log.find("disco_desconectado"), std::string::npos) << log;
    EXPECT_NE(log.find(falta), std::string::npos) << log;
}

// Camera folders with nothing in them: the analysis is refused before it runs, naming them; an empty folder beside
// one with a video or a photo is no refusal.
TEST(VionLargo, CameraFoldersWithNothingToAnalyseAreRefused) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("VionLargo.vacias");
    for (const char* c : {"A", "B", "F", "V"}) fs::create_directories(raiz / c);
    std::ofstream(raiz / "F" / "foto.jpg") << "x";
    std::ofstream(raiz / "V" / "V001.mp4") << "x";
    auto camaras = [&](std::initializer_list<const char*> cs) {
        Valor l = Valor::lista();
        for (const char* c : cs) l.agregar(Valor::mapa({{"nombre", c}, {"carpeta", (raiz / c).string()}}));
        return Valor::mapa({{"camaras", l}});
    };
    EXPECT_EQ(vion::mando::_sin_material(camaras({"A", "B"})),
              (std::vector<std::string>{(raiz / "A").string(), (raiz / "B").string()}));
    EXPECT_TRUE(vion::mando::_sin_material(camaras({"A", "V"})).empty());
    EXPECT_TRUE(vion::mando::_sin_material(camaras({"A", "F"})).empty());
    EXPECT_TRUE(vion::mando::_sin_material(camaras({})).empty());

    const std::string dir = proyecto("VionLargo.vacias.proyecto", vion::herramientas::json_texto(camaras({"A"})["camaras"]));
    Motor m({"analizar", "--proyecto", dir});
    EXPECT_EQ(m.terminar(), 1);
    Valor error;
    for (const Valor& e : vion::prueba::eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("error")) error = e;
    EXPECT_EQ(error["codigo"], Valor("sin_videos")) << m.leido;
    EXPECT_EQ(error["carpetas"], Valor::lista({(raiz / "A").string()}));
    EXPECT_EQ(error["mensaje"]["en"], Valor("No videos were found in the folder “" + (raiz / "A").string() + "”."));
    EXPECT_EQ(registro(dir)["trabajo"]["error"]["codigo"], Valor("sin_videos"));
    EXPECT_FALSE(fs::exists(dir + "/.vion.lock"));
}

TEST(VionLargo, StoppingAJobLeftRunning) {
    std::string dir = proyecto("VionLargo.detener");
    Motor m({"_espera", "--proyecto", dir, "--pasos", "300"});
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Motor d({"detener", "--proyecto", dir});
    EXPECT_EQ(d.terminar(), 0);
    EXPECT_NE(d.leido.find("\"detenido\": true"), std::string::npos);
    m.terminar();
    EXPECT_EQ(m.ultimo()["estado"], Valor("pausado"));

    // Nothing runs now: nothing is signalled.
    Motor nada({"detener", "--proyecto", dir});
    nada.terminar();
    EXPECT_NE(nada.leido.find("\"detenido\": false"), std::string::npos);

    // With --forzar the job dies at once and is recorded as interrupted; its lock goes.
    Motor otra({"_espera", "--proyecto", dir, "--pasos", "300"});
    ASSERT_TRUE(otra.esperar_veces("\"tipo\": \"progreso\"", 2));
    Motor f({"detener", "--proyecto", dir, "--forzar"});
    f.terminar();
    EXPECT_NE(f.leido.find("\"detenido\": true"), std::string::npos);
    otra.terminar();
    EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("interrumpido"));
    EXPECT_FALSE(fs::exists(dir + "/.vion.lock"));
}

// A record naming a process that is not the job (an older process, one of another boot, a record copied from
// elsewhere) never gets it signalled; a process id stored as text is the record's damage.
TEST(VionLargo, StoppingSignalsOnlyTheProcessThatWroteTheRecord) {
    const pid_t ajeno = ::fork();
    if (ajeno == 0) {
        ::setpgid(0, 0);
        ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(ajeno, ajeno);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto propia = vion::proyecto::identidad_proceso(ajeno);
    ASSERT_TRUE(propia);
    const double ahora = static_cast<double>(std::time(nullptr));
    struct Caso {
        const char* que;
        Valor trabajo;
        const char* codigo;  // the expected error, or none
    };
    const Caso casos[] = {
        {"sin identidad", Valor::mapa({{"pid", ajeno}, {"inicio", ahora}}), nullptr},
        {"otro arranque",
         Valor::mapa({{"pid", ajeno}, {"inicio", ahora}, {"inicio_ticks", propia->ticks}, {"arranque", "otro"}}), nullptr},
        {"otro inicio",
         Valor::mapa({{"pid", ajeno}, {"inicio", ahora}, {"inicio_ticks", propia->ticks + 1}, {"arranque", propia->arranque}}),
         nullptr},
        {"pid en texto", Valor::mapa({{"pid", std::to_string(ajeno)}, {"inicio", ahora}}), "proyecto_danado"},
        // Its whole identity, which anyone can read: it still holds no lock of the project.
        {"identidad copiada",
         Valor::mapa({{"pid", ajeno}, {"inicio", ahora}, {"inicio_ticks", propia->ticks}, {"arranque", propia->arranque}}),
         nullptr},
    };
    for (const Caso& c : casos) {
        for (const bool forzar : {false, true}) {
            const std::string dir = proyecto("VionLargo.detener_ajeno");
            Valor p = registro(dir);
            Valor t = c.trabajo.profunda();
            t.poner("comando", "analizar");
            t.poner("estado", "corriendo");
            p.poner("trabajo", t);
            vion::herramientas::escribir_json(dir + "/proyecto.json", p);
            std::vector<std::string> args{"detener", "--proyecto", dir};
            if (forzar) args.push_back("--forzar");
            Motor d(args);
            const int codigo = d.terminar();
            if (c.codigo) {
                EXPECT_EQ(codigo, 1) << c.que;
                EXPECT_NE(d.leido.find(std::string("\"codigo\": \"") + c.codigo + "\""), std::string::npos) << c.que << d.leido;
            } else {
                EXPECT_EQ(codigo, 0) << c.que << d.leido;
                EXPECT_NE(d.leido.find("\"detenido\": false"), std::string::npos) << c.que << d.leido;
            }
            EXPECT_EQ(::waitpid(ajeno, nullptr, WNOHANG), 0) << c.que << (forzar ? " --forzar" : "");
        }
    }
    ::kill(ajeno, SIGKILL);
    ::waitpid(ajeno, nullptr, 0);
}

namespace {

// A job record that copies the identity (process id, start ticks, boot id) of the process `pid`.
void copiar_identidad(const std::string& dir, pid_t pid) {
    const auto id = vion::proyecto::identidad_proceso(pid);
    ASSERT_TRUE(id);
    Valor p = registro(dir);
    p.poner("trabajo", Valor::mapa({{"comando", "analizar"},
                                    {"estado", "corriendo"},
                                    {"pid", static_cast<std::int64_t>(pid)},
                                    {"inicio", static_cast<double>(std::time(nullptr))},
                                    {"inicio_ticks", id->ticks},
                                    {"arranque", id->arranque}}));
    vion::herramientas::escribir_json(dir + "/proyecto.json", p);
}

// `detener` on `dir`, plain and forced: each answers `detenido` false with `motivo`.
void sin_detener(const std::string& dir, const std::string& motivo, const std::string& que) {
    for (const bool forzar : {false, true}) {
        std::vector<std::string> args{"detener", "--proyecto", dir};
        if (forzar) args.push_back("--forzar");
        Motor d(args);
        EXPECT_EQ(d.terminar(), 0) << que << d.leido;
        EXPECT_EQ(d.ultimo()["estado"], Valor("ok")) << que;
        const auto ev = vion::prueba::eventos_de(d.leido);
        Valor r;
        for (const Valor& e : ev)
            if (e.obtener("tipo") == Valor("resultado")) r = e;
        EXPECT_EQ(r.obtener("detenido"), Valor(false)) << que << d.leido;
        EXPECT_EQ(r.obtener("motivo"), Valor(motivo)) << que << d.leido;
    }
}

}  // namespace

// Only the process that holds the project's lock right now, and only when it runs this engine, is signalled:
// a record that copies a live engine's identity, a lock held by someone else or by another program signal nothing.
TEST(VionLargo, StoppingNeedsTheLockHolderAndTheEngine) {
    // Another project's live job: its record copied whole into this one.
    const std::string suyo = proyecto("VionLargo.detener_suyo");
    Motor victima({"_espera", "--proyecto", suyo, "--pasos", "300"});
    ASSERT_TRUE(victima.esperar_veces("\"tipo\": \"progreso\"", 2));
    const std::string dir = proyecto("VionLargo.detener_copia");
    copiar_identidad(dir, victima.pid);
    sin_detener(dir, "sin_bloqueo", "registro copiado");
    // This project's lock a second name of the other project's, which the job holds: another project's lock.
    fs::create_hard_link(suyo + "/.vion.lock", dir + "/.vion.lock");
    sin_detener(dir, "sin_bloqueo", "bloqueo enlazado");
    fs::remove(dir + "/.vion.lock");

    // The same record with this project's lock held by this test, its text naming the job.
    {
        const int fd = ::open((dir + "/.vion.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const std::string marca = std::to_string(victima.pid) + " " + std::to_string(std::time(nullptr));
        ASSERT_EQ(::write(fd, marca.data(), marca.size()), static_cast<ssize_t>(marca.size()));
        sin_detener(dir, "sin_bloqueo", "bloqueo ajeno");
        ::close(fd);
        fs::remove(dir + "/.vion.lock");
    }
    EXPECT_EQ(::waitpid(victima.pid, nullptr, WNOHANG), 0);
    victima.escribir("cancelar\n");
    victima.terminar();
    EXPECT_EQ(victima.ultimo()["estado"], Valor("cancelado"));  // it was never asked to pause

    // Another program that holds the lock itself, its identity in the record.
    const std::string lock = dir + "/.vion.lock";
    const pid_t ajeno = ::fork();
    if (ajeno == 0) {
        const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(127);
        ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int mira = -1;
    for (int i = 0; i < 500; ++i) {
        if (mira < 0) mira = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (mira >= 0 && vion::plataforma::tiene_flock(ajeno, mira)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(mira, 0);
    ::close(mira);
    copiar_identidad(dir, ajeno);
    sin_detener(dir, "no_es_motor", "otro programa");
    EXPECT_EQ(::waitpid(ajeno, nullptr, WNOHANG), 0);
    ::kill(ajeno, SIGKILL);
    ::waitpid(ajeno, nullptr, 0);
}

// A forced stop kills the engine's group only when the engine made that group: in a group a shell made, which
// holds another program, the engine alone ends.
TEST(VionLargo, AForcedStopLeavesAGroupTheEngineDidNotMake) {
    const std::string dir = proyecto("VionLargo.detener_grupo");
    Motor m({"_espera", "--proyecto", dir, "--pasos", "300"}, VION_BUILD_DIR "/vion", true);
    ASSERT_TRUE(m.esperar_veces("\"tipo\": \"progreso\"", 2));
    const pid_t vecino = ::fork();
    if (vecino == 0) {
        ::setpgid(0, m.pid);
        ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 500 && ::getpgid(vecino) != m.pid; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::getpgid(vecino), m.pid);
    Motor f({"detener", "--proyecto", dir, "--forzar"});
    EXPECT_EQ(f.terminar(), 0);
    EXPECT_NE(f.leido.find("\"detenido\": true"), std::string::npos) << f.leido;
    EXPECT_EQ(m.terminar(), -SIGKILL);
    EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("interrumpido"));
    EXPECT_EQ(::waitpid(vecino, nullptr, WNOHANG), 0);  // still alive
    ::kill(vecino, SIGKILL);
    ::waitpid(vecino, nullptr, 0);
}

TEST(VionLargo, CreatingAProject) {
    std::string base = vion::fixtures::carpeta_temporal("VionLargo.crear");
    fs::create_directories(base + "/Cam");
    std::string dir = base + "/p";
    std::string dias = base + "/dias.json";
    std::ofstream(dias) << "{}";
    Motor m({"crear", "--proyecto", dir, "--nombre", "Boda", "--camara", "Cam A=" + base + "/Cam",
             "--solo", R"({")" + base + R"(/Cam": ["a.mp4", "sub/b.mp4", "/otra/c.mp4"]})",
             "--frases", "novia, anillos;votos\nbrindis", "--dias", dias});
    EXPECT_EQ(m.terminar(), 0) << m.leido;
    Valor p = registro(dir);
    EXPECT_EQ(p["camaras"][0]["nombre"], Valor("Cam A"));
    EXPECT_EQ(p["camaras"][0]["archivos"],
              Valor::lista({base + "/Cam/a.mp4", base + "/Cam/sub/b.mp4", "/otra/c.mp4"}));
    EXPECT_EQ((*vion::herramientas::leer_json(dir + "/frases_clave.json"))["frases"],
              Valor::lista({"novia", "anillos", "votos", "brindis"}));
    EXPECT_FALSE(fs::exists(dir + "/dias.json"));

    std::string otro = base + "/q";
    Motor mal({"crear", "--proyecto", otro, "--nombre", "x", "--camara", "A=" + base, "--precision", "Fina"});
    EXPECT_EQ(mal.terminar(), 1);
    EXPECT_NE(mal.leido.find("precision_invalida"), std::string::npos);
    EXPECT_FALSE(fs::exists(otro + "/proyecto.json"));
}

TEST(VionLargo, LooseFileListsBecomeFullPaths) {
    using vion::mando::_completas;
    EXPECT_EQ(_completas("/media/u/Cam", Valor::lista({"a.mp4", "sub//./b.mp4", "/otra/c.mp4", "../d.mp4", 3})),
              Valor::lista({"/media/u/Cam/a.mp4", "/media/u/Cam/sub/b.mp4", "/otra/c.mp4", "/media/u/Cam/../d.mp4", 3}));
    EXPECT_EQ(_completas("/m", Valor("a.mp4")), Valor("a.mp4"));
    EXPECT_EQ(_completas("", Valor::lista({"a"})), Valor::lista({"a"}));
    EXPECT_EQ(vion::mando::_partir_frases(" ,; \n"), std::vector<std::string>{});
}

TEST(VionLargo, TheSupportReportShowsTheNewestLogs) {
    std::string dir = proyecto("VionLargo.informe");
    fs::create_directories(dir + "/registros");
    std::ofstream(dir + "/registros/20240101-000001-a.log") << "uno";
    std::ofstream(dir + "/registros/20240101-000002-b.log") << "dos";
    std::ofstream(dir + "/registros/20240101-000003-c.log") << std::string(500000, 'x') + "FIN";
    std::ofstream(dir + "/registros/20240101-000004-d.log") << "";
    Motor m({"informe", "--proyecto", dir});
    EXPECT_EQ(m.terminar(), 0);
    Valor ev = vion::herramientas::json_leer(m.leido.substr(m.leido.find("{\"v\": 1, \"tipo\": \"resultado\""),
                                                            m.leido.find("\n", m.leido.find("resultado")) -
                                                                m.leido.find("{\"v\": 1, \"tipo\": \"resultado\"")));
    std::string t = ev["texto"].como_texto();
    EXPECT_EQ(t.rfind(std::string("Motor: ") + vion::mando::MOTOR + "\nLinux ", 0), 0u);
    EXPECT_EQ(t.find("000001-a.log"), std::string::npos);
    auto b = t.find("--- 20240101-000002-b.log (3 bytes, se muestra el final) ---\ndos");
    auto c = t.find("--- 20240101-000003-c.log (500003 bytes, se muestra el final) ---\n");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(b, c);
    EXPECT_EQ(t.size() - c, std::string("--- 20240101-000003-c.log (500003 bytes, se muestra el final) ---\n").size() + 120000);
    EXPECT_NE(t.find("Proyecto: " + dir), std::string::npos);
}

TEST(VionLargo, APauseDuringSetUpIsRecordedAsAPause) {
    // The order may arrive between the stage plan and the job's own handler: whichever path ends the run, the
    // record must not be left saying the job runs.
    std::string dir = proyecto("VionLargo.pausa_al_empezar");
    for (int i = 0; i < 15; ++i) {
        Motor m({"_espera", "--proyecto", dir, "--pasos", "300"});
        ASSERT_TRUE(m.esperar("\"tipo\": \"etapas\""));
        m.escribir("pausar\n");
        m.terminar();
        EXPECT_EQ(m.ultimo()["estado"], Valor("pausado")) << i;
        EXPECT_EQ(registro(dir)["trabajo"]["estado"], Valor("pausado")) << i;
        EXPECT_FALSE(fs::exists(dir + "/.vion.lock")) << i;
    }
}
