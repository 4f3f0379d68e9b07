// The engine process as the application sees it: event lines on standard output, exit codes, run logs,
// standard-input orders and signals.
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/herramientas.h"
#include "layers/reconocedor.h"
#include "mando/mando.h"
#include "mando/vion_motor.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

struct Corrida {
    int codigo = -1;
    std::string salida;
    std::string errores;
    std::vector<Valor> eventos() const {
        std::vector<Valor> v;
        size_t a = 0;
        while (a < salida.size()) {
            size_t b = salida.find('\n', a);
            if (b == std::string::npos) b = salida.size();
            if (b > a) v.push_back(vion::herramientas::json_leer(salida.substr(a, b - a)));
            a = b + 1;
        }
        return v;
    }
    std::vector<std::string> lineas() const {
        std::vector<std::string> v;
        size_t a = 0;
        while (a < salida.size()) {
            size_t b = salida.find('\n', a);
            if (b == std::string::npos) b = salida.size();
            v.push_back(salida.substr(a, b - a));
            a = b + 1;
        }
        return v;
    }
};

// Runs a program with `entrada` written to its standard input after `espera_s`, and `senal` sent after
// `senal_s` (0: none). Standard input stays open until the child ends.
Corrida correr(const std::string& programa, const std::vector<std::string>& args, const std::string& entrada = "",
               double espera_s = 0.3, int senal = 0, double senal_s = 0.0) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programa.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(programa.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Corrida c;
    std::thread escritor([&] {
        if (!entrada.empty()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(espera_s));
            ssize_t n = write(in[1], entrada.data(), entrada.size());
            (void)n;
        }
        if (senal) {
            std::this_thread::sleep_for(std::chrono::duration<double>(senal_s));
            kill(pid, senal);
        }
    });
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int abiertos = 2;
    char buf[4096];
    while (abiertos > 0) {
        if (poll(fds, 2, 20000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --abiertos;
            } else {
                (i == 0 ? c.salida : c.errores).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    escritor.join();
    close(in[1]);
    c.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return c;
}

const std::string VION = VION_BUILD_DIR "/vion";
const std::string PRUEBA = VION_BUILD_DIR "/tests/vion_prueba";

std::string proyecto_nuevo(const std::string& etiqueta) {
    std::string dir = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(dir + "/proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return dir;
}

std::vector<fs::path> registros(const std::string& dir) {
    std::vector<fs::path> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/registros", ec)) v.push_back(e.path());
    return v;
}

}  // namespace

TEST(Vion, VersionSpeaksTheContract) {
    Corrida c = correr(VION, {"version"});
    EXPECT_EQ(c.codigo, 0);
    EXPECT_EQ(c.errores, "");
    auto l = c.lineas();
    ASSERT_EQ(l.size(), 3u) << c.salida;
    EXPECT_EQ(l[0], std::string(R"({"v": 1, "tipo": "inicio", "comando": "version", "motor": ")") + vion::mando::MOTOR + "\"}");
    auto ev = c.eventos();
    EXPECT_EQ(ev[1]["tipo"], Valor("resultado"));
    EXPECT_EQ(ev[1]["motor"], Valor(vion::mando::MOTOR));
    EXPECT_EQ(ev[1]["contrato"], Valor(1));
    ASSERT_EQ(ev[1]["comandos"].tamano(), 37u);
    EXPECT_EQ(ev[1]["comandos"][0], Valor("version"));
    EXPECT_EQ(ev[1]["comandos"][35], Valor("enlazar-audio"));
    EXPECT_EQ(ev[1]["comandos"][36], Valor("licencias"));
    EXPECT_FALSE(ev[1]["comandos"].contiene(Valor("_espera")));
    EXPECT_EQ(l[2], R"({"v": 1, "tipo": "fin", "estado": "ok"})");
}

// The machine check of a projects folder not made yet (its parent missing too, or relative) answers with the
// free space of the nearest folder that exists, never an engine failure.
TEST(Vion, DiagnosticoDeUnaCarpetaQueNoExiste) {
    const std::string base = fs::temp_directory_path() / ("vion_diag_" + std::to_string(::getpid()));
    fs::create_directories(base);
    for (const std::string& carpeta : {base, base + "/no/existe/todavia", std::string("no_existe_relativa/hija")}) {
        Corrida c = correr(VION, {"diagnostico", "--proyecto", carpeta});
        EXPECT_EQ(c.codigo, 0) << carpeta << "\n" << c.salida << c.errores;
        auto ev = c.eventos();
        ASSERT_EQ(ev.size(), 3u) << c.salida;
        EXPECT_EQ(ev[1]["tipo"], Valor("resultado"));
        EXPECT_TRUE(ev[1]["disco_libre_gb"].es_numero()) << c.salida;
        EXPECT_GT(ev[1]["disco_libre_gb"].como_real(), 0.0) << c.salida;
        // The languages speech is recognised in, as the recogniser finds its models.
        EXPECT_EQ(ev[1]["reconocimiento"], Valor::lista_de(vion::reconocedor::idiomas_instalados())) << c.salida;
        // A folder not made yet is judged by the one above it that is there; the try leaves nothing behind.
        EXPECT_EQ(ev[1]["escribible"], Valor(true)) << c.salida;
        // Every library the engine opens on first use opens here.
        EXPECT_EQ(ev[1]["bibliotecas_faltantes"], Valor::lista()) << c.salida;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 0);
    // A folder nothing can be written into, even by root: the kernel's.
    Corrida sys = correr(VION, {"diagnostico", "--proyecto", "/sys"});
    EXPECT_EQ(sys.eventos().at(1)["escribible"], Valor(false)) << sys.salida;
    fs::remove_all(base);
}

// Under a narrowed affinity (as `taskset -c 3` gives) the engine says it has that one core, not the machine's.
TEST(Vion, DiagnosticoCuentaLosNucleosDeSuAfinidad) {
    cpu_set_t propio;
    CPU_ZERO(&propio);
    ASSERT_EQ(::sched_getaffinity(0, sizeof propio, &propio), 0);
    int ultimo = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &propio)) ultimo = c;
    cpu_set_t uno;
    CPU_ZERO(&uno);
    CPU_SET(ultimo, &uno);
    Corrida c;
    // The child inherits the mask of the thread that starts it; the test's other threads keep theirs.
    std::thread([&] {
        ASSERT_EQ(::sched_setaffinity(0, sizeof uno, &uno), 0);
        c = correr(VION, {"diagnostico"});
    }).join();
    ASSERT_EQ(c.codigo, 0) << c.salida << c.errores;
    EXPECT_EQ(c.eventos().at(1)["nucleos"], Valor(1)) << c.salida;
}

// OpenCV's video-capture and image-file libraries, which the engine opens on first use (no package dependency
// derived from its links names them), hidden in a mount namespace of the test's own: the diagnosis opens them as
// a job would and names each one missing with its Debian package, and an analysis ends with `falta_biblioteca`,
// naming the library and the package to install, never as an engine failure.
TEST(Vion, WithoutOpenCVsLibrariesTheDiagnosisAndTheAnalysisNameThemAndTheirPackage) {
    if (!fs::exists("/usr/bin/unshare") || correr("/usr/bin/unshare", {"-rm", "true"}).codigo != 0)
        GTEST_SKIP() << "no mount namespace for this user here";
    // The files behind them, as the loader's cache finds them by their versioned names.
    std::string videoio, imgcodecs;
    {
        Corrida cache = correr("/sbin/ldconfig", {"-p"});
        std::istringstream lineas(cache.salida);
        for (std::string l; std::getline(lineas, l);) {
            const auto flecha = l.find(" => ");
            if (flecha == std::string::npos || l.find("x86-64") == std::string::npos) continue;
            const std::string ruta = l.substr(flecha + 4);
            std::error_code ec;
            const fs::path real = fs::canonical(ruta, ec);
            if (ec) continue;
            if (l.find("\tlibopencv_videoio.so.") == 0) videoio = real.string();
            if (l.find("\tlibopencv_imgcodecs.so.") == 0) imgcodecs = real.string();
        }
    }
    ASSERT_FALSE(videoio.empty() || imgcodecs.empty());
    const std::string ocultas =
        "mount --bind /dev/null \"$1\" && mount --bind /dev/null \"$2\" || exit 99\nshift 2\nexec \"$@\"\n";
    const auto sin_ellas = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-rm", "sh", "-c", ocultas, "sh", videoio, imgcodecs, VION});
        Corrida c = correr("/usr/bin/unshare", args);
        EXPECT_NE(c.codigo, 99) << c.errores;
        return c;
    };

    Corrida d = sin_ellas({"diagnostico"});
    EXPECT_EQ(d.codigo, 0) << d.salida << d.errores;
    const Valor faltan = d.eventos().at(1)["bibliotecas_faltantes"];
    ASSERT_EQ(faltan.tamano(), 2u) << d.salida;
    EXPECT_TRUE(faltan[0]["biblioteca"].como_texto().starts_with("libopencv_videoio.so.")) << d.salida;
    EXPECT_TRUE(faltan[0]["paquete"].como_texto().starts_with("libopencv-videoio")) << d.salida;
    EXPECT_TRUE(faltan[1]["biblioteca"].como_texto().starts_with("libopencv_imgcodecs.so.")) << d.salida;
    EXPECT_TRUE(faltan[1]["paquete"].como_texto().starts_with("libopencv-imgcodecs")) << d.salida;

    const std::string dir = vion::fixtures::carpeta_temporal("vion_sin_opencv");
    fs::create_directories(dir + "/A");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), dir + "/A/C0001.mp4");
    Corrida crear = correr(VION, {"crear", "--proyecto", dir + "/p", "--nombre", "P", "--camara", "A=" + dir + "/A",
                                  "--idioma", "en"});
    ASSERT_EQ(crear.codigo, 0) << crear.salida << crear.errores;
    Corrida a = sin_ellas({"analizar", "--proyecto", dir + "/p"});
    EXPECT_NE(a.codigo, 0);
    const auto ev = a.eventos();
    ASSERT_GE(ev.size(), 2u) << a.salida;
    const Valor& error = ev[ev.size() - 2];
    EXPECT_EQ(error["tipo"], Valor("error")) << a.salida;
    EXPECT_EQ(error["codigo"], Valor("falta_biblioteca")) << a.salida;
    const std::string paquete = error["paquete"].como_texto();
    EXPECT_TRUE(paquete.starts_with("libopencv-")) << a.salida;
    EXPECT_NE(error["mensaje"]["en"].como_texto().find("sudo apt install " + paquete), std::string::npos) << a.salida;
    EXPECT_NE(error["mensaje"]["es"].como_texto().find(error["biblioteca"].como_texto()), std::string::npos)
        << a.salida;
    fs::remove_all(dir);
}

// The public list and the command table agree: every public command has its function, and the table holds
// only the internal test job besides.
TEST(Vion, PublicCommandsAreTheTableLessTheHiddenOnes) {
    std::vector<std::string> tabla, ocultos;
    for (const auto& [nombre, f] : vion::mando::COMANDO()) {
        EXPECT_TRUE(static_cast<bool>(f)) << nombre;
        tabla.push_back(nombre);
    }
    for (const std::string& n : tabla)
        if (std::find(std::begin(vion::mando::COMANDOS), std::end(vion::mando::COMANDOS), n) ==
            std::end(vion::mando::COMANDOS))
            ocultos.push_back(n);
    EXPECT_EQ(ocultos, (std::vector<std::string>{"_espera"}));
    EXPECT_EQ(tabla.size(), std::size(vion::mando::COMANDOS) + 1);
}

TEST(Vion, RejectedLinesWriteNoEventAndCreateNothing) {
    std::string dir = proyecto_nuevo("vion_rechazo");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"reloj", "--proyecto", dir, "--hora", "dos"},
             {"reloj", "--proyecto", dir, "--camara", "1"},
             {"confianza", "--proyecto", dir, "--idioma", "fr"},
             {"crear", "--proyecto", dir, "--nombre", "x"},
             {"crear", "--proyecto", dir, "--nombre", "x", "--camara", "A=" + dir, "--idioma", "fr"},
             {"decidir-discursos", "--proyecto", dir},
             {"nada"},
             {}}) {
        Corrida c = correr(VION, args);
        EXPECT_EQ(c.codigo, 2);
        EXPECT_EQ(c.salida, "");
        EXPECT_NE(c.errores.find("error:"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir + "/registros"));
    // Help is on standard output (`vion --help | less`), with no event line and nothing on standard error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"crear", "--help"}, {"--help"}, {"armar", "-h"}}) {
        Corrida h = correr(VION, args);
        EXPECT_EQ(h.codigo, 0) << args[0];
        EXPECT_EQ(h.errores, "") << args[0];
        EXPECT_EQ(h.salida.rfind("uso: vion", 0), 0u) << h.salida;
        EXPECT_EQ(h.salida.find("\"tipo\""), std::string::npos) << h.salida;
    }
    EXPECT_NE(correr(VION, {"crear", "--help"}).salida.find("--sin-escalar"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/registros"));
}

// The speech search of a project never analysed ends in the edit-plan step's exit request.
TEST(Vion, ACommandFailingInsideTheProjectAnswersItsErrorAndLeavesItsLog) {
    std::string dir = proyecto_nuevo("vion_falla_en_proyecto");
    Corrida c = correr(VION, {"discursos", "--proyecto", dir});
    EXPECT_EQ(c.codigo, 1);
    auto ev = c.eventos();
    ASSERT_GE(ev.size(), 3u) << c.salida;
    EXPECT_EQ(ev[0]["tipo"], Valor("inicio"));
    EXPECT_EQ(ev[0]["proyecto"], Valor(dir));
    const Valor& error = ev[ev.size() - 2];
    EXPECT_EQ(error["tipo"], Valor("error")) << c.salida;
    // A project not analysed yet: the speech search asks for the analysis.
    EXPECT_EQ(error["codigo"], Valor("sin_analisis"));
    EXPECT_EQ(ev.back()["estado"], Valor("error"));
    std::vector<fs::path> logs;
    for (const auto& r : registros(dir))
        if (r.extension() == ".log") logs.push_back(r);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].filename().string().find("-discursos.log"), std::string::npos);
    std::ifstream f(logs[0]);
    std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(texto.find("[Tiempos] total"), std::string::npos) << texto;
}

TEST(Vion, AFolderWithoutARecordIsNoProjectAndStaysUntouched) {
    std::string dir = vion::fixtures::carpeta_temporal("vion_sin_registro");
    Corrida c = correr(VION, {"estado", "--proyecto", dir});
    EXPECT_EQ(c.codigo, 1);
    auto ev = c.eventos();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[1]["codigo"], Valor("proyecto_inexistente"));
    EXPECT_TRUE(fs::is_empty(dir));
    Corrida falta = correr(VION, {"estado", "--proyecto", dir + "/no-existe"});
    EXPECT_EQ(falta.eventos().at(1)["codigo"], Valor("proyecto_movido"));  // not on a removable disk
}

TEST(Vion, AChildsOutputGoesToTheLogNeverToTheEvents) {
    std::string dir = proyecto_nuevo("vion_hijo");
    Corrida c = correr(PRUEBA, {"hoja", "--proyecto", dir});
    EXPECT_EQ(c.codigo, 0) << c.salida << c.errores;
    for (const auto& l : c.lineas()) EXPECT_EQ(l.rfind("{\"v\": 1, \"tipo\": ", 0), 0u) << l;
    EXPECT_NE(c.errores.find("ffmpeg version"), std::string::npos);
    auto logs = registros(dir);
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream f(logs[0]);
    std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(texto.find("ffmpeg version"), std::string::npos);
}

TEST(Vion, OrdersAndSignalsInterruptAShortCommand) {
    struct Caso {
        std::string entrada;
        int senal;
        const char* estado;
    };
    const Caso casos[] = {{" pausar\r\n", 0, "pausado"},
                          {"cancelar\n", 0, "cancelado"},
                          {"Pausar\n", SIGTERM, "cancelado"},
                          {"", SIGINT, "cancelado"}};
    for (const auto& caso : casos) {
        static int k = 0;
        std::string dir = proyecto_nuevo("vion_orden_" + std::to_string(k++));
        auto t0 = std::chrono::steady_clock::now();
        vion::prueba::Motor m({"_espera", "--corto", "--proyecto", dir});
        ASSERT_TRUE(m.esperar("\"tipo\": \"inicio\""));
        if (!caso.entrada.empty()) m.escribir(caso.entrada);
        if (caso.senal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(m.pid, caso.senal);
        }
        EXPECT_EQ(m.terminar(), 130) << caso.entrada;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        Valor fin = m.ultimo();
        EXPECT_EQ(fin["tipo"], Valor("fin"));
        EXPECT_EQ(fin["estado"], Valor(caso.estado)) << caso.entrada;
        EXPECT_TRUE(fs::is_directory(dir + "/registros"));
        EXPECT_TRUE(registros(dir).empty()) << "nothing was printed, so no log";
    }
}

TEST(Vion, AnInterruptedCommandLeavesNoLock) {
    std::string dir = proyecto_nuevo("vion_bloqueo");
    vion::prueba::Motor m({"mesa", "--proyecto", dir}, PRUEBA);
    ASSERT_TRUE(m.esperar("\"tipo\": \"inicio\""));
    for (int i = 0; i < 200 && !fs::exists(dir + "/.vion.lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(dir + "/.vion.lock"));
    m.escribir("pausar\n");
    EXPECT_EQ(m.terminar(), 130);
    EXPECT_EQ(m.ultimo()["estado"], Valor("pausado"));
    EXPECT_FALSE(fs::exists(dir + "/.vion.lock"));
}
