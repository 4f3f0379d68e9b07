// The doors' shared facilities and the page's files.
#include "app/ventana/puertas.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

#include "front/activos.h"
#include "front/configuracion.h"

namespace corvelle::puertas {

namespace cf = corvelle::configuracion;

namespace {

std::vector<std::string>& argumentos_guardados() {
    static std::vector<std::string> a;
    return a;
}

}  // namespace

// The grant check comes first, so nothing below runs for an operation outside the grants.
std::optional<Respuesta> facilidad_comun(const std::string& f, const std::string& op, const Valor& args) {
    if (!cf::concedido(f, op)) return Respuesta::mal("no concedido: " + f + "/" + op);
    // An updater call that gets this far is refused, in both languages, so a door with a channel
    // must try facilidad_actualizador first, as the window's message handler does.
    if (f == "actualizador") return Respuesta::mal(std::string(cf::SIN_CANAL), std::string(cf::SIN_CANAL_EN));
    if (f == "app") {
        if (op == "nombre") return Respuesta::bien(Valor(std::string(cf::NOMBRE)));
        if (op == "version") return Respuesta::bien(Valor(version_en_curso()));
        if (op == "identificador") return Respuesta::bien(Valor(std::string(cf::IDENTIFICADOR)));
    }
    if (f == "abrir") {
        // A missing argument becomes an empty string and goes through the same check. The target
        // is only checked here: a permitted one falls through to nullopt and the door opens it.
        const std::string destino = op == "url" ? args.obtener("url").texto_o("") : args.obtener("ruta").texto_o("");
        if (op == "url" && !cf::abrible(destino)) return Respuesta::mal("dirección no permitida: " + destino);
        if (op == "revelar" && !cf::revelable(destino)) return Respuesta::mal("ruta no permitida: " + destino);
    }
    return std::nullopt;
}

Valor sobre(const Respuesta& r) {
    if (r.ok()) return Valor::mapa({{"ok", std::get<Valor>(r.valor)}});
    if (r.en.empty()) return Valor::mapa({{"error", Valor(std::get<std::string>(r.valor))}});
    return Valor::mapa({{"error", Valor(std::get<std::string>(r.valor))}, {"en", Valor(r.en)}});
}

std::optional<Archivo> archivo_de_pagina(const std::string& ruta) {
    auto a = corvelle::activos::buscar_activo(ruta);
    if (!a) return std::nullopt;
    return Archivo{std::string(a->tipo), std::move(a->cuerpo)};
}

std::string politica() { return cf::politica_contenido(); }

// Error codes are used throughout, so an unreadable link or a missing icon gives nothing instead
// of an exception.
std::optional<std::filesystem::path> icono_instalado(int lado) {
    std::error_code ec;
    const std::filesystem::path aqui = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return std::nullopt;
    const std::string nombre = std::string(cf::IDENTIFICADOR) + ".png", n = std::to_string(lado);
    // From /usr/lib/corvelle/1.0/, three steps up is /usr, so size 32 is looked for in
    // /usr/share/icons/hicolor/32x32/apps.
    for (const auto& ruta : {aqui / "../../../share/icons/hicolor" / (n + "x" + n) / "apps" / nombre,
                             aqui / "instalar/iconos" / n / nombre})
        if (std::filesystem::is_regular_file(ruta, ec)) return ruta.lexically_normal();
    return std::nullopt;
}

void recordar_argumentos(int argc, char** argv) {
    auto& a = argumentos_guardados();
    // The texts are copied, so the restart does not depend on argv staying unchanged.
    a.assign(argv, argv + argc);
}

void reejecutar() {
    std::vector<std::string> a = argumentos_guardados();
    // These pointers lead into the strings of the local copy, which must stay unmodified until
    // execv.
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    // execv finds the end of the list by this null.
    argv.push_back(nullptr);
    // A successful execv discards this process's memory, including stdio output still in buffers.
    std::fflush(nullptr);
    // After an update the new version's program starts in place of this one.
    const std::string programa = actualizar::programa_nuevo().value_or("/proc/self/exe").string();
    ::execv(programa.c_str(), argv.data());
    // Reached only when execv fails, since on success it does not return.
    std::perror("corvelle: no se pudo reiniciar");
    ::_exit(1);
}

}  // namespace corvelle::puertas
