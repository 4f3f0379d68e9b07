// The small analysed project the engine tests of damaged and linked project files copy, and one engine run of
// theirs: its own process group, its events to a file, killed only past a limit no sound run reaches.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace vion::prueba {

namespace fs = std::filesystem;
using herramientas::Valor;

// Far beyond any of these runs on a loaded machine; a record read without end never gets there.
inline constexpr int LIMITE_S = 90;

inline std::string bytes_de(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Corrida {
    int estado = 0;  // exit code, or minus the signal
    bool a_tiempo = true;
    double segundos = 0;
    std::string salida;
};

// One engine run with its own process group, its events to a file; killed only past the limit. `programa`: another
// engine build (a test engine of build/tests).
inline Corrida correr(const std::vector<std::string>& args, const fs::path& salida,
                      const std::string& programa = VION_BUILD_DIR "/vion") {
    Corrida c;
    const auto t0 = std::chrono::steady_clock::now();
    // Everything the child needs is made before the fork: other threads of this process run cases too.
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string ruta_salida = salida.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(ruta_salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    int st = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(LIMITE_S)) {
            c.a_tiempo = false;
            ::killpg(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    c.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    c.salida = bytes_de(salida);
    return c;
}

// The small analysed project every case copies: two cameras of one clip each, built by the engine itself, with
// the user's own records (controls, a rescued stretch, speech answers) and a cut built over them. Made once per
// build tree.
inline const fs::path& base() {
    static const fs::path dir = [] {
        const fs::path raiz = fs::path(VION_FIXTURES_DIR) / "proyecto_danados";
        const fs::path p = raiz / "proyecto";
        fs::create_directories(raiz);
        const int fd = ::open((raiz.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ::flock(fd, LOCK_EX);
        if (!fs::exists(raiz / "armado")) {
            fs::remove_all(p);
            fs::remove_all(raiz / "medios");
            for (const char* c : {"CamA", "CamB"}) fs::create_directories(raiz / "medios" / c);
            const std::string a = (raiz / "medios" / "CamA" / "A001.mp4").string();
            fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), a);
            fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), raiz / "medios" / "CamB" / "B001.mp4");
            const fs::path log = raiz / "hacer.txt";
            const auto hacer = [&](const std::vector<std::string>& orden) {
                const Corrida c = correr(orden, log);
                if (c.estado != 0) throw std::runtime_error("vion " + orden[0] + ": " + c.salida);
            };
            hacer({"crear", "--proyecto", p.string(), "--nombre", "Danados", "--idioma", "en", "--camara",
                   "CamA=" + (raiz / "medios" / "CamA").string(), "--camara", "CamB=" + (raiz / "medios" / "CamB").string()});
            hacer({"analizar", "--proyecto", p.string()});
            vion::herramientas::escribir_json(
                p / "ajustes.json",
                Valor::mapa({{"version", 2},
                             {"controles", Valor::mapa({{"mov", 0.4}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5},
                                                        {"dur", 0.5}, {"frag", 3}, {"cont", 1}})}}));
            vion::herramientas::escribir_json(
                p / "rescates.json",
                Valor::lista({Valor::mapa({{"video_file", a}, {"start", 0.5}, {"end", 2.5}, {"estado", "dentro"},
                                           {"ts", 1798000000}})}));
            vion::herramientas::escribir_json(p / "speech_overrides.json",
                                              Valor::mapa({{"files", Valor::mapa({{a, false}})}}));
            hacer({"armar", "--proyecto", p.string()});
            std::ofstream(raiz / "armado") << "1\n";
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return p;
    }();
    return dir;
}

// Runs `caso(i)` for every i below `n` on three threads: each case mostly waits on its own engine run.
inline void en_paralelo(std::size_t n, const std::function<void(std::size_t)>& caso) {
    std::mutex m;
    std::size_t siguiente = 0;
    auto trabajar = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> g(m);
                if (siguiente >= n) return;
                i = siguiente++;
            }
            caso(i);
        }
    };
    std::vector<std::thread> hilos;
    for (int k = 0; k < 3; ++k) hilos.emplace_back(trabajar);
    for (auto& h : hilos) h.join();
}

}  // namespace vion::prueba
