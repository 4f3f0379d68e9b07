// The pass's memory, the signature of its inputs and the cheap pending test the project status asks.
#include <sys/stat.h>

#include <string>

#include "analysis/roomtone.h"
#include "analysis/sellos.h"
#include "audio/soundbench.h"

namespace vion::roomtone {

namespace {

// stat following links; the modification time in whole nanoseconds.
std::string parte(const Ruta& d, std::string_view nombre) {
    struct stat st {};
    const std::string p = (d / std::string(nombre)).string();
    if (::stat(p.c_str(), &st) != 0) return std::string(nombre) + ":-";
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return std::string(nombre) + ":" + std::to_string(ns) + ":" + std::to_string(static_cast<long long>(st.st_size));
}

}  // namespace

std::string firma(const Ruta& d) {
    std::string texto = std::to_string(soundbench::REGLA_CORTO) + "." + std::to_string(soundbench::REGLA_SONIDO);
    for (auto nombre : ENTRADAS) texto += "|" + parte(d, nombre);
    return sellos::sha1_hex(texto).substr(0, 16);
}

Valor _leer(const Ruta& d, std::string_view nombre, const Valor& defecto) {
    const Valor v = herramientas::leer_json_o(d / std::string(nombre), defecto);
    if (defecto.es_mapa()) return v.es_mapa() ? v : defecto;
    if (defecto.es_lista()) return v.es_lista() ? v : defecto;
    return v.tipo() == defecto.tipo() ? v : defecto;
}

Valor _memo(const Ruta& d) {
    const Valor m = _leer(d, ARCHIVO, Valor::mapa());
    const Valor* v = m.buscar("version");
    // 1 and 1.0 are the same number to the memory's reader; true is not a version.
    if (v && v->es_numero() && v->como_real() == VERSION) return m;
    return Valor::mapa();
}

bool pendiente(const Ruta& d) {
    std::error_code ec;
    if (!std::filesystem::exists(d / std::string(soundbench::ARCHIVO_RESULTADOS), ec)) return false;
    const Valor m = _memo(d);
    const Valor f = m.obtener("firma");
    if (!f.es_texto() || f.como_texto() != firma(d)) return true;
    const Valor faltan = m.obtener("faltan");
    if (!faltan.es_lista()) return false;
    for (const auto& p : faltan.elementos()) {
        if (!p.es_texto()) continue;
        std::error_code e2;
        if (std::filesystem::exists(p.como_texto(), e2)) return true;
    }
    return false;
}

}  // namespace vion::roomtone
