// Console lines, part times and the stage's bar. The stage also runs without the event channel (its own command
// line), so nothing here may make it fail.
#include <cmath>
#include <iostream>

#include "audio/soundbench/interno.h"
#include "core/eventos.h"

namespace vion::soundbench {

void _log_aviso(const std::string& texto) { std::cerr << "WARNING soundbench: " << texto << std::endl; }

void _aviso(std::string_view txt) { std::cout << "[audio] " << txt << std::endl; }


Cronometro::Cronometro(std::string nombre, bool al_salir)
    : nombre_(std::move(nombre)), t_(std::chrono::steady_clock::now()), pendiente_(al_salir) {}

Cronometro::~Cronometro() {
    if (pendiente_) detener();
}

void Cronometro::detener() {
    pendiente_ = false;
    try {
        const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t_;
        eventos::parte("microfonos", nombre_, s.count());
    } catch (...) {
    }
}

void _avance(double fraccion, std::string_view texto) {
    try {
        if (!texto.empty()) eventos::detalle(texto);
        // nearbyint rounds in the current mode, ties to even by default, as Python's round does.
        const auto n = static_cast<std::int64_t>(std::nearbyint(std::min(fraccion, 1.0) * 1000.0));
        eventos::progreso(n, 1000, "pasos");
    } catch (...) {
    }
}

}  // namespace vion::soundbench
