// The sweep of partial files left by killed writers.
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"

namespace vion::herramientas {

namespace fs = std::filesystem;

namespace {

constexpr double EDAD_MAX_S = 3600.0;

bool digito(char c) { return c >= '0' && c <= '9'; }

// The writer's process id in a name holding `.<pid>[-<n>].parcial`: the digits' text, or empty when the name
// has none.
std::string_view pid_de(std::string_view nombre) {
    constexpr std::string_view MARCA = ".parcial";
    for (std::size_t k = nombre.find(MARCA); k != std::string_view::npos; k = nombre.find(MARCA, k + 1)) {
        // Digits right before the mark, then either '.' (the pid) or '-' and the pid's digits after a '.'.
        std::size_t fin = k, ini = k;
        while (ini > 0 && digito(nombre[ini - 1])) --ini;
        if (ini == fin || ini == 0) continue;
        if (nombre[ini - 1] == '.') return nombre.substr(ini, fin - ini);
        if (nombre[ini - 1] != '-') continue;
        std::size_t fin2 = ini - 1, ini2 = fin2;
        while (ini2 > 0 && digito(nombre[ini2 - 1])) --ini2;
        if (ini2 == fin2 || ini2 == 0 || nombre[ini2 - 1] != '.') continue;
        return nombre.substr(ini2, fin2 - ini2);
    }
    return {};
}

// Whether the writer with this id still runs; an id that no process can carry is a dead writer.
bool vivo(std::string_view pid) {
    std::int64_t n = 0;
    for (char c : pid) {
        if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
        n = n * 10 + (c - '0');
    }
    try {
        plataforma::sondear_pid(n);
        return true;
    } catch (const std::system_error& e) {
        if (e.code().value() == ESRCH) return false;
        if (e.code().value() == EPERM) return true;  // someone else's process: alive
        throw;
    }
}

}  // namespace

namespace {

// Whether a file of the writer `pid` is still that writer's: young enough and its writer alive.
bool de_un_vivo(const fs::path& ruta, std::string_view pid, bool& ilegible) {
    std::error_code ec;
    auto mtime = fs::last_write_time(ruta, ec);
    ilegible = static_cast<bool>(ec);
    if (ec) return false;
    double edad = std::chrono::duration<double>(fs::file_time_type::clock::now() - mtime).count();
    return edad < EDAD_MAX_S && vivo(pid);
}

// Removed from its folder as the writers reach it: a link as a folder on the way is the project's damage, passed
// on; anything else that stops the removal leaves the file.
void quitar(const fs::path& ruta) {
    try {
        plataforma::quitar_archivo(ruta);
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;
    } catch (const std::system_error&) {
    }
}

}  // namespace

void barrer_parciales(const std::vector<fs::path>& archivos) {
    for (const auto& ruta : archivos) {
        const std::string nombre = ruta.filename().string();
        std::string_view pid = pid_de(nombre);
        if (!pid.empty()) {
            bool ilegible = false;
            if (de_un_vivo(ruta, pid, ilegible) || ilegible) continue;  // unreadable: vanished, skip it
        }
        quitar(ruta);  // already gone or refused: skip it
    }
}

void barrer_temporales(const std::vector<fs::path>& archivos) {
    for (const auto& ruta : archivos) {
        const auto pid = pid_de_temporal(ruta.filename().string());
        if (!pid) continue;
        bool ilegible = false;
        if (de_un_vivo(ruta, *pid, ilegible) || ilegible) continue;
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(ruta, ec))) quitar(ruta);
    }
}

}  // namespace vion::herramientas
