// The job reader's rate: 1,000,000 engine lines through `motor_iniciar` and its reader (line splitting, strict
// parsing, the page's JSON text of every event) against a bare read of the same bytes from the same pipe.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/shell.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;
using namespace corvelle;

namespace {

constexpr int N = 1'000'000;

class Contador : public shell::Puerta {
public:
    bool emitir(const std::string&, const shell::Valor& carga) override {
        bytes_ += shell::texto_para_pagina(carga).size();
        if (++n_ == N + 1) {
            std::lock_guard l(m_);
            cv_.notify_all();
        }
        return true;
    }
    bool terminar(int) override { return true; }
    void reiniciar() override {}
    void esperar() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return n_.load() == N + 1; });
    }
    void reset() { n_ = 0; }

private:
    std::atomic<int> n_{0};
    std::size_t bytes_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
};

double segundos(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("bench-lector-" + std::to_string(::getpid()));
    fs::create_directories(dir / "base/bin");
    // The engine is `cat` of the lines: the cost measured is the reader's.
    fs::create_symlink("/bin/cat", dir / "base/bin/vion");
    const fs::path lineas = dir / "lineas.jsonl";
    {
        std::ofstream f(lineas);
        for (int i = 0; i < N; ++i)
            f << "{\"v\": 1, \"tipo\": \"progreso\", \"etapa\": \"curvas\", \"hecho\": " << i << ", \"total\": " << N
              << ", \"unidad\": \"clips\", \"eta\": 12.5}\n";
    }
    shell::Aplicacion app;
    Contador puerta;
    app.puerta = &puerta;
    app.motor = dir / "base";
    double mejor_base = 1e9, mejor_lector = 1e9;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        auto a = std::chrono::steady_clock::now();
        {
            vion::plataforma::Proceso p = vion::plataforma::iniciar({"cat", lineas.string()});
            char buf[8192];
            while (::read(p.salida(), buf, sizeof buf) > 0) {
            }
            p.esperar();
        }
        mejor_base = std::min(mejor_base, segundos(a));

        puerta.reset();
        auto b = std::chrono::steady_clock::now();
        if (auto f = shell::motor_iniciar(app, "b" + std::to_string(vuelta), {lineas.string()}, std::nullopt)) {
            std::fprintf(stderr, "%s\n", f->c_str());
            return 1;
        }
        puerta.esperar();
        mejor_lector = std::min(mejor_lector, segundos(b));
    }
    fs::remove_all(dir);
    std::printf("1e6 lines, bare read of the pipe: %.1f ms\n", mejor_base * 1e3);
    std::printf("1e6 lines through the job reader: %.1f ms (%.0f lines/s)\n", mejor_lector * 1e3, N / mejor_lector);
    std::printf("ratio: %.2f\n", mejor_lector / mejor_base);
    return 0;
}
