// The workbench's edit commands on the review controls. Each edit checks everything before its one write, so a
// refused edit leaves every file as it was; none of them rebuilds the cut (the workbench does that afterwards).
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/ajustes.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "mando/mando.h"
#include "plan/likejournal.h"
#include "plan/sugerencias.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// The value of a number option as the parser gave it, or null when it was not sent.
Valor numero_de(const Linea& args, const std::string& nombre) {
    const ValorLinea* v = args.campo(nombre);
    if (!v) return Valor();
    if (const auto* e = std::get_if<std::int64_t>(v)) return Valor(*e);
    if (const auto* x = std::get_if<double>(v)) return Valor(*x);
    return Valor();
}

}  // namespace

// A feedback line no reader interprets: when it cannot be written the saved edit stands and is answered, and the
// log says why the line is missing.
void _anotar_edicion(const fs::path& d, const Valor& linea) {
    try {
        likejournal::anotar(d, linea);
    } catch (const std::exception& e) {
        std::cerr << "no se pudo escribir " << likejournal::ARCHIVO << ": " << e.what() << "\n";
    }
}

void cmd_ajustes(const Linea& args) {
    const fs::path d = _proyecto(args);

    Valor enviados = Valor::mapa();
    for (const char* k : {"mov", "nit", "foc", "luz", "exi", "dur", "frag", "cont"}) {
        Valor v = numero_de(args, k);
        if (!v.es_nulo()) enviados.poner(k, v);
    }
    const Valor nuevos = ajustes::migrar(enviados);
    const std::string preset = args.texto("preset").value_or("");

    Valor respuesta;
    if (!preset.empty() || !nuevos.vacio()) {
        Valor controles = ajustes::leer(d)["controles"].copia();
        if (!preset.empty()) {
            const Valor tabla = ajustes::presets();
            if (!tabla.contiene(preset)) throw eventos::ErrorMotor("ajustes_invalidos");
            controles.actualizar(tabla[preset]);
        }
        controles.actualizar(nuevos);
        try {
            respuesta = ajustes::guardar(d, controles);
        } catch (const std::invalid_argument&) {
            throw eventos::ErrorMotor("ajustes_invalidos");
        }
        _anotar_edicion(d, Valor::mapa({{"accion", "controles"},
                                        {"controles", respuesta["controles"]},
                                        {"ts", static_cast<std::int64_t>(std::time(nullptr))}}));
    } else {
        respuesta = ajustes::leer(d);
    }

    Valor r = Valor::mapa({{"controles", respuesta["controles"]},
                           {"preset", respuesta["preset"]},
                           {"presets", ajustes::presets()}});
    if (config::CRITERIO.duracion_aprendida)
        r.poner("sugerencias", sugerencias::calcular(ajustes::min_dur(config::TIMELINE.min_clip_duration,
                                                                       respuesta["controles"]["dur"].como_real())));
    eventos::emitir("resultado", r);
}

}  // namespace vion::mando
