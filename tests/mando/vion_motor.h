// An engine process driven like the application drives it: orders on standard input, event lines read as
// they come.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::prueba {

using herramientas::Valor;

struct Motor {
    pid_t pid = -1;
    int entrada = -1;
    int salida = -1;
    std::string leido;

    // `grupo`: started as the leader of a process group made for it before the engine runs (as a shell makes one).
    explicit Motor(const std::vector<std::string>& args, const std::string& programa = VION_BUILD_DIR "/vion",
                   bool grupo = false) {
        // An order written to an engine that has already ended fails the check instead of killing the test.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            if (grupo) setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            int nulo = open("/dev/null", O_WRONLY);
            dup2(nulo, 2);
            std::vector<char*> argv{const_cast<char*>(programa.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(programa.c_str(), argv.data());
            _exit(127);
        }
        if (grupo) setpgid(pid, pid);
        close(in[0]);
        close(out[1]);
        entrada = in[1];
        salida = out[0];
    }
    // Reads event lines until one holds `texto` (or the stream ends).
    bool esperar(const std::string& texto, double s = 20) { return esperar_veces(texto, 1, s); }
    // Reads until `texto` has been seen `veces` times (or the stream ends, or `s` seconds pass).
    bool esperar_veces(const std::string& texto, int veces, double s = 20) {
        auto contar = [&] {
            int n = 0;
            for (size_t i = leido.find(texto); i != std::string::npos; i = leido.find(texto, i + 1)) ++n;
            return n;
        };
        auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
        char buf[4096];
        while (contar() < veces) {
            pollfd p{salida, POLLIN, 0};
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          hasta - std::chrono::steady_clock::now()).count());
            if (ms <= 0 || poll(&p, 1, ms) <= 0) return false;
            ssize_t n = read(salida, buf, sizeof buf);
            if (n <= 0) return contar() >= veces;
            leido.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void escribir(const std::string& s) { ASSERT_EQ(write(entrada, s.data(), s.size()), (ssize_t)s.size()); }
    int terminar() {
        esperar("\"tipo\": \"fin\"");
        char buf[4096];
        ssize_t n;
        while ((n = read(salida, buf, sizeof buf)) > 0) leido.append(buf, static_cast<size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        close(entrada);
        close(salida);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    Valor ultimo() const {
        auto b = leido.find_last_of('\n', leido.size() - 2);
        return herramientas::json_leer(leido.substr(b == std::string::npos ? 0 : b + 1));
    }
};

// The event lines of an engine's output, in order; a line that is not JSON is left out.
inline std::vector<Valor> eventos_de(const std::string& texto) {
    std::vector<Valor> r;
    size_t i = 0;
    while (i < texto.size()) {
        size_t j = texto.find('\n', i);
        if (j == std::string::npos) j = texto.size();
        try {
            r.push_back(herramientas::json_leer(texto.substr(i, j - i)));
        } catch (const std::exception&) {
        }
        i = j + 1;
    }
    return r;
}

// Runs one engine order to its end, expecting its exit code; returns what it printed.
inline std::string correr(const std::vector<std::string>& args, int esperado = 0,
                          const std::string& programa = VION_BUILD_DIR "/vion") {
    Motor m(args, programa);
    const int r = m.terminar();
    EXPECT_EQ(r, esperado) << args[0] << ": " << m.leido;
    return m.leido;
}

// The first event of `tipo` (and of `codigo`, when given) among `es`.
inline const Valor* evento(const std::vector<Valor>& es, const std::string& tipo, const std::string& codigo = "") {
    for (const Valor& e : es)
        if (e.obtener("tipo") == Valor(tipo) && (codigo.empty() || e.obtener("codigo") == Valor(codigo))) return &e;
    return nullptr;
}

}  // namespace vion::prueba
