// The engine whose analysis stops at a known point of its run until the test lets it go: with VION_PRUEBA_PAUSA
// "deteccion", once the scene detection is over and before any clip has its entry; with "transcripcion", once
// every clip has its entry and the clocks are set, before the transcription. There it makes the file
// VION_PRUEBA_LLEGO names and waits (two minutes at most) for the one VION_PRUEBA_SIGUE names, so that a test
// changes the footage, or kills the run, at that very point.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "analysis/rushscan/interno.h"
#include "mando/mando.h"

namespace {

void esperar() {
    const char* llego = std::getenv("VION_PRUEBA_LLEGO");
    const char* sigue = std::getenv("VION_PRUEBA_SIGUE");
    if (!llego || !sigue) return;
    std::ofstream(llego) << "1";
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(sigue) && std::chrono::steady_clock::now() < hasta)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

int main(int argc, char** argv) {
    namespace rs = vion::rushscan;
    const std::string donde = std::getenv("VION_PRUEBA_PAUSA") ? std::getenv("VION_PRUEBA_PAUSA") : "";
    if (donde == "deteccion") {
        auto propia = rs::_fase_escenas();
        rs::_fase_escenas() = [propia](rs::Corrida& c) {
            rs::TrasDeteccion t = propia ? propia(c) : rs::TrasDeteccion{};
            esperar();
            return t;
        };
    } else if (donde == "transcripcion") {
        rs::fases().transcribir = [](rs::Corrida& c) {
            esperar();
            rs::_transcribir(c);
        };
    }
    vion::mando::main(argc, argv);
}
