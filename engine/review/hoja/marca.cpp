// The cut signature, the completion mark and the loose thumbnails of the older layout.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;

// Ties a folder's thumbnails to one state of edit_plan.json. firma turns the plan's modification
// time and size into a text, marcar stores that text in the mark, and completas compares it with a
// fresh one, so rewriting the plan makes the mark stale. Apart from that, _vieja recognises a
// loose thumbnail by its name and hay_viejas looks for one, unless SIN_MIGRAR is present.
std::optional<std::string> firma(const fs::path& d) {
    struct stat st{};
    if (::stat((d / "edit_plan.json").c_str(), &st) != 0) return std::nullopt;
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    return std::to_string(ns) + ":" + std::to_string(static_cast<long long>(st.st_size));
}

bool completas(const fs::path& d) {
    const auto f = firma(d);
    // Without a plan there is no cut to make thumbnails for, so the folder counts as complete.
    if (!f) return true;
    try {
        return plataforma::leer_bytes(d / CARPETA / MARCA) == *f;
    } catch (const std::system_error&) {
        return false;
    }
}

void marcar(const fs::path& d, const std::string& f) {
    const fs::path carpeta = d / CARPETA;
    plataforma::crear_carpeta(carpeta);
    herramientas::escribir_texto(carpeta / MARCA, f);
}

bool _vieja(std::string_view n) {
    const std::string fin = "-" + std::to_string(ALTO) + ".jpg";
    // The length is tested first: substr(16) throws on a name shorter than 16 characters.
    if (n.size() != 16 + fin.size() || n.substr(16) != fin) return false;
    return std::all_of(n.begin(), n.begin() + 16,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool hay_viejas(const fs::path& d) {
    const fs::path carpeta = d / CARPETA;
    std::error_code ec;
    if (fs::exists(carpeta / SIN_MIGRAR, ec)) return false;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
        if (_vieja(it->path().filename().string())) return true;
    return false;
}

}  // namespace vion::hoja
