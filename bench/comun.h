// What the timed benchmarks share: a wall-clock timer, a generated clip made once, and the bare decode that is the
// floor any reader of every frame pays.
#pragma once

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/plataforma.h"

namespace vion::banco {

inline double segundos(const std::function<void()>& f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Makes `clip` with ffmpeg from `argumentos` (inputs and encoder options, neither the program nor the output) unless
// it is there already. Written under a temporary name and renamed, so a run stopped halfway never leaves half a clip
// to be taken for a whole one. False, with the reason on standard error, when ffmpeg fails.
inline bool clip_generado(const std::string& clip, const std::vector<std::string>& argumentos, double limite_s = 3600.0) {
    namespace fs = std::filesystem;
    if (fs::exists(clip)) return true;
    std::printf("making %s...\n", clip.c_str());
    const fs::path destino(clip);
    const std::string parcial = (destino.parent_path() / (".tmp-" + destino.filename().string())).string();
    std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-loglevel", "error"};
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());
    orden.insert(orden.end(), {"-y", parcial});
    auto r = plataforma::ejecutar(orden, limite_s);
    if (!r.ok()) {
        std::fprintf(stderr, "could not make the clip: %s\n", r.errores.c_str());
        return false;
    }
    fs::rename(parcial, clip);
    return true;
}

// Seconds of a bare `ffmpeg -i X -f null -` decode of each clip in turn; `antes` goes before "-i".
inline double decodificar(const std::vector<std::string>& clips, const std::vector<std::string>& antes = {}) {
    return segundos([&] {
        for (const auto& c : clips) {
            std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-v", "error"};
            orden.insert(orden.end(), antes.begin(), antes.end());
            orden.insert(orden.end(), {"-i", c, "-f", "null", "-"});
            plataforma::ejecutar(orden, 3600.0);
        }
    });
}

// Resident memory of a process and every descendant, in bytes.
inline std::size_t rss_del_arbol(pid_t raiz) {
    namespace fs = std::filesystem;
    std::map<pid_t, pid_t> padre;
    std::map<pid_t, std::size_t> rss;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator("/proc", ec)) {
        const std::string n = d.path().filename().string();
        if (n.empty() || !std::isdigit(static_cast<unsigned char>(n[0]))) continue;
        const pid_t pid = std::stoi(n);
        std::ifstream st(d.path() / "stat");
        std::string linea;
        if (!std::getline(st, linea)) continue;
        const auto cierre = linea.rfind(')');
        if (cierre == std::string::npos) continue;
        std::istringstream resto(linea.substr(cierre + 2));
        char estado;
        pid_t pp = 0;
        resto >> estado >> pp;
        padre[pid] = pp;
        // A child between its spawn and its exec still runs in its parent's memory, which its own count would
        // repeat. Asked before its count is read: once past its exec it never shares it again.
        if (pid != raiz && ::syscall(SYS_kcmp, pid, pp, KCMP_VM, 0, 0) == 0) continue;
        std::ifstream sm(d.path() / "statm");
        std::size_t total = 0, residente = 0;
        if (sm >> total >> residente) rss[pid] = residente * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }
    std::size_t suma = 0;
    for (const auto& [pid, r] : rss) {
        for (pid_t p = pid; p > 1;) {
            if (p == raiz) {
                suma += r;
                break;
            }
            auto it = padre.find(p);
            if (it == padre.end()) break;
            p = it->second;
        }
    }
    return suma;
}

struct Corrida {
    double s = 0.0;
    std::size_t pico = 0;  // peak resident memory of the process tree, bytes
    int codigo = -1;
};

// Runs a command to its end (its standard output drained, or kept in `salida` when named, its standard error then
// in `salida`.err), sampling the resident memory of its whole tree every 50 ms.
inline Corrida correr_con_pico(const std::vector<std::string>& orden, bool ok_requerido = true,
                               const std::string& salida = {}) {
    const int nulo = salida.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                    : ::open((salida + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Corrida c;
    std::ofstream log;
    if (!salida.empty()) log.open(salida, std::ios::binary);
    c.s = segundos([&] {
        plataforma::Proceso p = plataforma::iniciar(orden, nulo);
        std::atomic<bool> fin{false};
        std::thread medidor([&] {
            while (!fin) {
                c.pico = std::max(c.pico, rss_del_arbol(p.pid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        char b[65536];
        for (ssize_t n; (n = ::read(p.salida(), b, sizeof b)) > 0;)
            if (log) log.write(b, n);
        const auto codigo = p.esperar(7200.0);
        fin = true;
        medidor.join();
        c.codigo = codigo ? *codigo : -1;
        if (ok_requerido && c.codigo != 0) std::fprintf(stderr, "%s ended with %d\n", orden[0].c_str(), c.codigo);
    });
    if (nulo >= 0) ::close(nulo);
    return c;
}

}  // namespace vion::banco
