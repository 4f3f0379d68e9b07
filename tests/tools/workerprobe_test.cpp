// The diagnostic run as a launcher runs it: its lines on standard output, its status, and the worker processes
// it leaves (none), found in /proc by a variable that only the workers of one run inherit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "workerprobe/workerprobe.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vion::fixtures::Entorno;

const std::string PROGRAMA = std::string(VION_BUILD_DIR) + "/workerprobe";
const std::string MARCA = "VION_PRUEBA_WORKERPROBE";
constexpr const char* VTEST = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> out;
    std::istringstream s(texto);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// One run of the program, its output in files (a left-behind worker cannot hold a pipe open).
struct Corrida {
    fs::path carpeta;
    std::string marca;  // the value of MARCA in the run's environment
    pid_t pid = -1;

    // The folder (holding the output files) is the test's fresh one.
    Corrida(const std::string& etiqueta, std::vector<std::string> args) {
        carpeta = vion::fixtures::carpeta_temporal("workerprobe." + etiqueta);
        marca = etiqueta + "-" + std::to_string(::getpid());
        Entorno m(MARCA, marca.c_str());
        std::vector<std::string> todos{PROGRAMA};
        todos.insert(todos.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : todos) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        const std::string salida = (carpeta / "salida").string(), errores = (carpeta / "errores").string();
        posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&acciones, 2, errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int r = ::posix_spawn(&pid, PROGRAMA.c_str(), &acciones, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acciones);
        if (r != 0) throw std::runtime_error("no arranca " + PROGRAMA);
    }
    ~Corrida() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        matar_trabajadores();
    }

    // The exit status; -1 when it did not end within the limit (then it is killed).
    int esperar(std::chrono::seconds limite = 240s) {
        const auto fin = std::chrono::steady_clock::now() + limite;
        int estado = 0;
        while (::waitpid(pid, &estado, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > fin) return -1;
            std::this_thread::sleep_for(20ms);
        }
        pid = -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    }
    std::string salida() const { return leer(carpeta / "salida"); }
    std::string errores() const { return leer(carpeta / "errores"); }

    // Live processes of this run other than the program itself (zombies have no readable environment).
    std::vector<pid_t> trabajadores() const {
        std::vector<pid_t> out;
        const std::string buscado = MARCA + "=" + marca;
        std::error_code e;
        for (const auto& d : fs::directory_iterator("/proc", e)) {
            const std::string n = d.path().filename().string();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t p = std::stoi(n);
            if (p == pid) continue;
            const std::string entorno = leer(d.path() / "environ");
            std::size_t i = 0;
            while (i < entorno.size()) {
                const std::size_t j = entorno.find('\0', i);
                if (entorno.compare(i, (j == std::string::npos ? entorno.size() : j) - i, buscado) == 0) {
                    out.push_back(p);
                    break;
                }
                if (j == std::string::npos) break;
                i = j + 1;
            }
        }
        return out;
    }
    // Whether every worker of the run has gone within a few seconds.
    bool sin_trabajadores() const {
        for (int i = 0; i < 250; ++i) {
            if (trabajadores().empty()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Stops every live worker of the run where it stands (a worker that hangs: footage is opened only when it is a
    // regular file, so no clip can hang one); the stopped ones, in the order first seen. Only a worker already
    // running as one: a child stopped between its spawn and its exec would hold the program inside that spawn.
    std::vector<pid_t> congelar(std::vector<pid_t> ya = {}) const {
        const std::string modo(vion::workerprobe::MODO_TRABAJADOR);
        for (pid_t p : trabajadores()) {
            if (std::find(ya.begin(), ya.end(), p) != ya.end()) continue;
            const std::string linea = leer(fs::path("/proc") / std::to_string(p) / "cmdline");
            const std::size_t fin = linea.find('\0');
            if (fin == std::string::npos || linea.compare(fin + 1, modo.size() + 1, modo + '\0') != 0) continue;
            if (::kill(p, SIGSTOP) == 0) ya.push_back(p);
        }
        return ya;
    }
    // Whether the program has ended, without reaping it.
    bool termino() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    void matar_trabajadores() const {
        for (pid_t p : trabajadores()) ::kill(p, SIGKILL);
    }
};

const std::regex OK_CON_TIEMPO(R"(\[diag\]    ✓ OK en \d+\.\ds)");

TEST(Workerprobe, SinArgumentosPasaTodoYSaltaElFotograma) {
    Entorno sin(std::string("VION_WORKERS"), nullptr);
    Corrida c("sin_argumentos", {});
    ASSERT_EQ(c.esperar(), 0) << c.errores();
    const auto l = lineas(c.salida());
    ASSERT_EQ(l.size(), 13u) << c.salida();
    EXPECT_EQ(l[0], "[diag] 1) entorno…");
    EXPECT_EQ(l[1], "[diag]    programa    = " + fs::canonical(PROGRAMA).string());
    EXPECT_EQ(l[2], "[diag]    start_method= spawn");
    EXPECT_EQ(l[3], "[diag]    cwd         = " + fs::current_path().string());
    EXPECT_EQ(l[4], "[diag]    nucleos     = " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
                        " · VION_WORKERS=None");
    EXPECT_EQ(l[5], "[diag]    padre (ppid)= " + std::to_string(::getpid()));
    EXPECT_EQ(l[6], "[diag] 2) pool trivial de 2 procesos, sin importar nada pesado…");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l[7], m, std::regex(R"(\[diag\]    ✓ OK en \d+\.\ds → \[0, 2, 4, 6\])"))) << l[7];
    EXPECT_EQ(l[8], "[diag] 3) pool con el initializer real del proyecto…");
    EXPECT_TRUE(std::regex_match(l[9], OK_CON_TIEMPO)) << l[9];
    EXPECT_EQ(l[10], "[diag] 4) pool que carga RF-DETR y mira un fotograma de verdad…");
    EXPECT_EQ(l[11], "[diag]    (sin video de prueba: paso salteado)");
    EXPECT_EQ(l[12], "[diag] ✅ TODOS LOS PASOS PASARON — acá adentro el pool funciona.");
    EXPECT_TRUE(c.sin_trabajadores());
}

TEST(Workerprobe, VideoQueNoExisteSaltaElPaso) {
    Entorno con(std::string("VION_WORKERS"), "3");
    Corrida c("video_ausente", {" 30 ", "/no/existe/video.mp4"});
    ASSERT_EQ(c.esperar(), 0) << c.errores();
    const std::string s = c.salida();
    EXPECT_NE(s.find(" · VION_WORKERS=3\n"), std::string::npos) << s;
    EXPECT_NE(s.find("[diag]    (sin video de prueba: paso salteado)\n"), std::string::npos) << s;
}

TEST(Workerprobe, PacienciaQueNoEsNumero) {
    for (const char* p : {"abc", "", "1,5", "0x10", "2s"}) {
        Corrida c("paciencia_mala", {p});
        EXPECT_EQ(c.esperar(), 1) << p;
        EXPECT_EQ(c.salida(), "") << p;
        EXPECT_NE(c.errores(), "") << p;
    }
}

// The workers measure what this process measures with the same detector.
TEST(Workerprobe, FotogramaRealCuentaLoQueMideElModulo) {
    ASSERT_TRUE(fs::exists(VTEST)) << "falta vtest.avi (paquete opencv-doc)";
    Entorno hog(std::string("VION_RFDETR"), "hog");
    const auto a = vion::shotsense::_person_boxes_medir(VTEST, 10.0).cajas.size();
    const auto b = vion::shotsense::_person_boxes_medir(VTEST, 11.0).cajas.size();
    Corrida c("vtest", {"240", VTEST});
    ASSERT_EQ(c.esperar(), 0) << c.errores();
    const auto l = lineas(c.salida());
    ASSERT_EQ(l.size(), 13u) << c.salida();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[11], m, std::regex(R"(\[diag\]    ✓ OK en \d+\.\ds → personas \[(\d+), (\d+)\])")))
        << l[11];
    EXPECT_EQ(std::stoul(m[1]), a);
    EXPECT_EQ(std::stoul(m[2]), b);
}

// A measurement that fails in a worker (a person detector file that is not there) fails the step.
TEST(Workerprobe, UnaMedidaQueFallaTerminaConUno) {
    ASSERT_TRUE(fs::exists(VTEST)) << "falta vtest.avi (paquete opencv-doc)";
    Entorno modelo(std::string("VION_RFDETR"), "/no/hay/modelo.onnx");
    Corrida c("medida_falla", {"240", VTEST});
    ASSERT_EQ(c.esperar(), 1) << c.salida();
    EXPECT_TRUE(c.salida().ends_with("[diag] 4) pool que carga RF-DETR y mira un fotograma de verdad…\n"))
        << c.salida();
    EXPECT_NE(c.errores().find("/no/hay/modelo.onnx"), std::string::npos) << c.errores();
    EXPECT_TRUE(c.sin_trabajadores());
}

// Step 4 hangs inside its workers: the watchdog prints its lines, ends the workers and the run with 3 (2.5 s is
// written 2, ties to even).
TEST(Workerprobe, ElPerroGuardianTerminaLosTrabajadoresColgados) {
    ASSERT_TRUE(fs::exists(VTEST)) << "falta vtest.avi (paquete opencv-doc)";
    Entorno hog(std::string("VION_RFDETR"), "hog");
    Corrida c("colgado", {"2.5", VTEST});
    std::vector<pid_t> parados;
    while (!c.termino()) {
        parados = c.congelar(std::move(parados));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(parados.empty()) << c.salida();
    ASSERT_EQ(c.esperar(), 3) << c.errores();
    const auto l = lineas(c.salida());
    ASSERT_GE(l.size(), 3u) << c.salida();
    EXPECT_EQ(l[l.size() - 2], "[diag] ⏱ COLGADO: 2s sin avanzar desde el último paso.");
    EXPECT_EQ(l.back(), "[diag] Me mato para no trabar el panel.");
    EXPECT_TRUE(c.sin_trabajadores());
}

// A worker that dies while step 4 waits on it: status 1 with the error, the step's header the last line, and its
// hung partner ended with the pool.
TEST(Workerprobe, UnTrabajadorQueMuereFallaElPaso) {
    ASSERT_TRUE(fs::exists(VTEST)) << "falta vtest.avi (paquete opencv-doc)";
    Entorno hog(std::string("VION_RFDETR"), "hog");
    Corrida c("muerto", {"240", VTEST});
    const std::string cabecera = "[diag] 4) pool que carga RF-DETR y mira un fotograma de verdad…\n";
    std::vector<pid_t> vivos;
    for (int i = 0; i < 120000 && vivos.size() < 2 && !c.termino(); ++i) {
        if (c.salida().find(cabecera) != std::string::npos) vivos = c.congelar(std::move(vivos));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(vivos.size(), 2u) << c.salida();
    ::kill(vivos[0], SIGKILL);
    ASSERT_EQ(c.esperar(), 1) << c.salida();
    EXPECT_TRUE(c.salida().ends_with(cabecera)) << c.salida();
    EXPECT_NE(c.errores().find("ERROR: "), std::string::npos) << c.errores();
    EXPECT_TRUE(c.sin_trabajadores());
}

}  // namespace
