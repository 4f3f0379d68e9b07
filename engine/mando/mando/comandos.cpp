// The dispatch table. Commands whose module has not landed yet answer with a plain failure, reported as
// `interno` through the normal path.
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "mando/mando/interno.h"

namespace vion::mando {
namespace {

std::mutex& tabla_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::pair<std::string, FuncionComando>>& tabla() {
    static std::vector<std::pair<std::string, FuncionComando>> t = [] {
        std::vector<std::pair<std::string, FuncionComando>> v;
        // Commands that work on a project check it first, as their full form will.
        static const std::set<std::string> sin_proyecto = {"version", "diagnostico", "informe", "inspeccionar",
                                                           "crear", "abrir-resolve", "licencias", "_espera",
                                                           "frases", "contar-audio", "extensiones"};
        for (const auto& c : detail::gramatica()) {
            const std::string nombre = c.nombre;
            const bool de_proyecto = !sin_proyecto.count(nombre);
            v.emplace_back(nombre, [nombre, de_proyecto](const Linea& args) {
                if (de_proyecto) _proyecto(args);
                throw std::runtime_error("no construido todavía: " + nombre);
            });
        }
        for (auto& [nombre, f] : v) {
            if (nombre == "version") f = cmd_version;
            if (nombre == "_espera") f = cmd_espera;
            if (nombre == "crear") f = cmd_crear;
            if (nombre == "inspeccionar") f = cmd_inspeccionar;
            if (nombre == "diagnostico") f = cmd_diagnostico;
            if (nombre == "informe") f = cmd_informe;
            if (nombre == "estado") f = cmd_estado;
            if (nombre == "espacio") f = cmd_espacio;
            if (nombre == "liberar") f = cmd_liberar;
            if (nombre == "detener") f = cmd_detener;
            if (nombre == "descartar") f = cmd_descartar;
            if (nombre == "duplicar") f = cmd_duplicar;
            if (nombre == "licencias") f = cmd_licencias;
            if (nombre == "extensiones") f = cmd_extensiones;
            if (nombre == "analizar") f = cmd_analizar;
            if (nombre == "discursos") f = cmd_discursos;
            if (nombre == "armar") f = cmd_armar;
            if (nombre == "decidir-discursos") f = cmd_decidir_discursos;
            if (nombre == "audio") f = cmd_audio;
            if (nombre == "audio-camara") f = cmd_audio_camara;
            if (nombre == "frases") f = cmd_frases;
            if (nombre == "camaras") f = cmd_camaras;
            if (nombre == "contar-audio") f = cmd_contar_audio;
            if (nombre == "reloj") f = cmd_reloj;
            if (nombre == "abrir-resolve") f = cmd_abrir_resolve;
            if (nombre == "enviar") f = cmd_enviar;
            if (nombre == "ajustes") f = cmd_ajustes;
            if (nombre == "enlazar-audio") f = cmd_enlazar_audio;
            if (nombre == "dicho") f = cmd_dicho;
            if (nombre == "confianza") f = cmd_confianza;
            if (nombre == "rescatar") f = cmd_rescatar;
            if (nombre == "fijar") f = cmd_fijar;
            if (nombre == "mesa") f = cmd_mesa;
            if (nombre == "medios") f = cmd_medios;
            if (nombre == "hoja") f = cmd_hoja;
            if (nombre == "miniaturas") f = cmd_miniaturas;
            if (nombre == "cuadros") f = cmd_cuadros;
            if (nombre == "vista-previa") f = cmd_vista_previa;
        }
        return v;
    }();
    return t;
}

}  // namespace

const std::vector<std::pair<std::string, FuncionComando>>& COMANDO() {
    std::lock_guard<std::mutex> g(tabla_mutex());
    return tabla();
}

void registrar_comando(const std::string& nombre, FuncionComando f) {
    std::lock_guard<std::mutex> g(tabla_mutex());
    for (auto& [n, fn] : tabla())
        if (n == nombre) {
            fn = std::move(f);
            return;
        }
    throw std::invalid_argument("orden desconocida: " + nombre);
}

}  // namespace vion::mando
