// The rule of damaged records: the project's JSON records read so that a damaged one is the record's answer (the
// catalogued error, or absent with a warning), never an internal fault.
#include <cstdio>
#include <string>
#include <system_error>

#include "core/plataforma.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

// The record's value; nullopt when absent; *danado set when it exists but is damaged.
std::optional<Valor> leer_con_dano(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo, std::string* danado) {
    const fs::path ruta = fs::path(dir) / nombre;
    std::string bytes;
    try {
        bytes = plataforma::leer_bytes(ruta);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory)
            return std::nullopt;
        if (!plataforma::registro_danado(e.code())) throw;
        *danado = e.what();
        return std::nullopt;
    }
    try {
        Valor v = herramientas::json_leer(bytes);
        if (v.tipo() == tipo) return v;
        *danado = std::string(nombre) + ": no es un " + (tipo == Valor::Tipo::lista ? "arreglo" : "objeto") + " JSON";
    } catch (const herramientas::ErrorJson& e) {
        *danado = std::string(nombre) + ": " + e.what();
    }
    return std::nullopt;
}

}  // namespace

eventos::ErrorMotor registro_danado(std::string_view nombre) {
    return eventos::ErrorMotor("proyecto_danado", Valor::mapa({{"archivo", std::string(nombre)}}));
}

eventos::ErrorMotor registro_danado(std::string_view nombre, std::string_view clave) {
    return eventos::ErrorMotor("proyecto_danado",
                               Valor::mapa({{"archivo", std::string(nombre)}, {"clave", std::string(clave)}}));
}

std::optional<Valor> leer_registro(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo) {
    std::string danado;
    auto v = leer_con_dano(dir, nombre, tipo, &danado);
    if (!danado.empty()) {
        std::fprintf(stderr, "  [Registro] %s dañado: %s\n", std::string(nombre).c_str(), danado.c_str());
        throw registro_danado(nombre);
    }
    return v;
}

std::optional<Valor> leer_registro_o(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo) {
    std::string danado;
    auto v = leer_con_dano(dir, nombre, tipo, &danado);
    if (!danado.empty())
        std::fprintf(stderr, "  [Registro] %s ilegible (%s): se ignora\n", std::string(nombre).c_str(), danado.c_str());
    return v;
}

}  // namespace vion::proyecto
