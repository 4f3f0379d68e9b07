// Small pieces shared by the live workbench, the curves stage, the people stage and the quality phases.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/herramientas.h"
#include "core/npz.h"

namespace vion::rushscan::vivo {

// Wall-clock seconds since the epoch.
inline double ahora() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The kind of a failure as the log lines name it.
inline std::string tipo(const std::exception& e) {
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "OSError";
    if (dynamic_cast<const std::system_error*>(&e)) return "OSError";
    if (dynamic_cast<const herramientas::ErrorJson*>(&e)) return "JSONDecodeError";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "KeyError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const npz::ErrorNpz*>(&e)) return "BadZipFile";
    return "RuntimeError";
}
inline std::string fallo(const std::exception& e) { return tipo(e) + ": " + e.what(); }

inline std::string nombre(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

}  // namespace vion::rushscan::vivo

namespace vion::curvas {
class Curva;
}

namespace vion::rushscan::detail {

// The connected review table's services (`poner_mesa`); std::logic_error when none is connected.
void publicar_mesa(const std::filesystem::path& carpeta, const Valor* analisis = nullptr);
herramientas::Valor provisorios(const curvas::Curva& curva, const std::string& video, const herramientas::Valor& escenas,
                                const herramientas::Valor& skill);

}  // namespace vion::rushscan::detail
