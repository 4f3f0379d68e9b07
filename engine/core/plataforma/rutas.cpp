// Paths the user gives and the engine's own root.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"

namespace vion::plataforma {

namespace fs = std::filesystem;

// Shortens texto but keeps final whole. The hash covers all of texto, so long names that begin
// alike still end differently.
std::string nombre_acotado(std::string_view texto, std::string_view final) {
    constexpr std::size_t M = NOMBRE_USUARIO_MAX;
    if (texto.size() + final.size() <= M) return std::string(texto) + std::string(final);
    const std::string marca = "-" + herramientas::hash_corto(texto);
    // With M 100, a final of 4 bytes and a marca of 9, 87 bytes of texto remain.
    std::size_t corte = M > final.size() + marca.size() ? M - final.size() - marca.size() : 0;
    // Back to the first byte of a character: never half of one.
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    return std::string(texto.substr(0, corte)) + marca + std::string(final);
}

// reserva leaves room for what is appended later. lstat lets the file system apply its own limits;
// a missing file still fits.
bool ruta_cabe(const fs::path& ruta, std::size_t reserva) {
    const std::string& t = ruta.native();
    if (t.size() + reserva + 1 > RUTA_MAX) return false;
    for (const auto& c : ruta)
        if (c.native().size() > NOMBRE_MAX) return false;
    struct stat st {};
    return ::lstat(t.c_str(), &st) == 0 || errno != ENAMETOOLONG;
}

// An executable at /a/bin/x gives /a.
fs::path raiz_motor() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec).parent_path();
    return exe.parent_path().parent_path();
}

// A path that cannot be resolved, such as a missing one, comes back unchanged.
fs::path destino_final(const fs::path& ruta) {
    std::error_code ec;
    fs::path r = fs::canonical(ruta, ec);
    return ec ? ruta : r;
}

// Only "~" and "~/..." expand; "~name" stays literal. The path need not exist: links are resolved
// in the part that does.
fs::path resolver(const std::string& texto) {
    std::string t = texto;
    if (!t.empty() && t[0] == '~' && (t.size() == 1 || t[1] == '/')) {
        const char* home = std::getenv("HOME");
        if (home && *home) t = std::string(home) + t.substr(1);
    }
    std::error_code ec;
    fs::path a = fs::absolute(t, ec);
    if (ec) a = t;
    fs::path r = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : r;
}

}  // namespace vion::plataforma
