// The workbench's clock command: a hand correction of one camera, its release, or the choice of the clock camera;
// the project's clock result, clip times and sessions brought up to date, and the clock table answered.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/datesplit.h"
#include "analysis/relojes.h"
#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

std::optional<std::int64_t> entero_de(const Linea& args, const std::string& nombre) {
    if (const auto* v = args.campo(nombre); v && std::holds_alternative<std::int64_t>(*v))
        return std::get<std::int64_t>(*v);
    return std::nullopt;
}

// Accepts both number forms, so a correction held as the integer 2 is read as 2.0; a missing field
// or another type gives nothing.
std::optional<double> real_de(const Linea& args, const std::string& nombre) {
    if (const auto* v = args.campo(nombre)) {
        if (std::holds_alternative<double>(*v)) return std::get<double>(*v);
        if (std::holds_alternative<std::int64_t>(*v)) return static_cast<double>(std::get<std::int64_t>(*v));
    }
    return std::nullopt;
}

Valor con_camara(std::int64_t i) { return Valor::mapa({{"camara", i}}); }

// The camera's entry with a hand correction in its place, or its measured entry back; `auto` never nests.
Valor entrada_directa(const Valor& guardada, std::optional<double> corr) {
    // A second correction starts from an entry that is already manual, so its `auto` is taken out
    // first. Measured 1.5, corrected to 3 and then to 4, the entry still carries the measured 1.5,
    // and a release brings that back.
    const Valor automatica = guardada.contiene("auto") ? guardada.obtener("auto") : guardada;
    if (!corr) return automatica;
    return Valor::mapa({{"metodo", "manual"},
                        {"corr", *corr},
                        {"confianza", 1},
                        {"revisar", false},
                        {"secuencia", false},
                        {"detalle", "manual"},
                        {"auto", automatica}});
}

}  // namespace

void cmd_reloj(const Linea& args) {
    const std::string d = _proyecto(args);
    ConBloqueo bloqueo(d);

    const Valor p = proyecto::leer(d);
    const std::vector<std::string> ids = proyecto::ids_camaras(p);
    const std::set<std::string> presentes(ids.begin(), ids.end());

    // A `hora` field that is present but null does not count as choosing the clock camera; the
    // command then works on `camara`.
    const bool por_hora = args.tiene_opcion("hora") && args.campo("hora") &&
                          !std::holds_alternative<std::monostate>(*args.campo("hora"));
    // With `hora` given but not an integer, the index stays empty, and further down that stores a
    // null choice, which clears the chosen camera.
    std::optional<std::int64_t> indice = por_hora ? entero_de(args, "hora") : entero_de(args, "camara");
    std::optional<std::string> id;
    if (indice) {
        // With three cameras the valid indexes are 0 to 2. Negatives must be refused before the
        // cast below, which would turn -1 into a huge position.
        if (*indice < 0 || *indice >= static_cast<std::int64_t>(ids.size()))
            throw eventos::ErrorMotor("camara_inexistente", con_camara(*indice));
        id = ids[static_cast<size_t>(*indice)];
    }
    const std::optional<double> corr = real_de(args, "corr");
    // NaN and infinities are refused here, before anything is written.
    if (corr && !std::isfinite(*corr)) throw eventos::ErrorMotor("reloj_invalido");

    Valor previo = relojes::leer_resultado(d);
    // The camera the last result uses as clock camera can be neither corrected nor released:
    // corrections are stored with that camera as their `ref`.
    if (!por_hora && previo.es_mapa() && previo.obtener("camara_hora") == Valor(*id))
        throw eventos::ErrorMotor("camara_de_hora", con_camara(*indice));

    // The edits go to a copy, and a `manual` that is not a map is replaced by an empty one so that
    // entries can be added and removed.
    Valor usuario = relojes::leer_usuario(d).copia();
    if (!usuario.obtener("manual").es_mapa()) usuario.poner("manual", Valor::mapa());
    Valor manual = usuario["manual"].copia();
    if (por_hora) {
        usuario.poner("elegida", id ? Valor(*id) : Valor());
    } else if (args.bandera("libre")) {
        manual.borrar(*id);
    } else {
        // `ref` keeps which camera was the clock camera when the correction was given, null when
        // there was no earlier result.
        manual.poner(*id, Valor::mapa({{"corr", *corr},
                                       {"ref", previo.es_mapa() ? previo.obtener("camara_hora") : Valor()}}));
    }
    usuario.poner("manual", manual);
    // Saved before the analysis record is read, so the user's choice is kept even if that record
    // turns out damaged or missing.
    relojes::guardar_usuario(d, usuario);

    // Corrections of cameras that left the project stay stored but take no part.
    std::vector<std::string> viejas;
    Valor vigentes = Valor::mapa();
    for (const auto& [k, v] : manual.entradas()) {
        if (presentes.count(k))
            vigentes.poner(k, v);
        else
            viejas.push_back(k);
    }
    if (!viejas.empty()) {
        std::sort(viejas.begin(), viejas.end());
        std::string lista;
        for (const auto& v : viejas) lista += (lista.empty() ? "" : ", ") + v;
        std::cout << "  [Sync] Se ignoran las correcciones de cámaras que ya no están: " << lista << std::endl;
    }

    // A damaged analysis record is the record's error (proyecto_danado), a missing one leaves the clocks alone.
    if (const auto leido = proyecto::leer_registro(d, "footage_analysis.json", Valor::Tipo::mapa)) {
        Valor fa = *leido;
        // True when the last result already has an entry for this camera, which can then be
        // swapped without synchronising again.
        const bool cubierta = previo.es_mapa() && id && previo.obtener("camaras").es_mapa() &&
                              previo.obtener("camaras").contiene(*id);
        Valor resultado;
        if (por_hora || !cubierta) {
            eventos::etapa("reloj", "relojes");
            // `guardar` is called only after the synchronisation returns; if that throws, it never
            // runs.
            auto [huella, guardar] = relojes::huellas(d);
            // The bar by the sound read: the envelopes, then each camera's windows.
            resultado = relojes::sincronizar_camaras(
                fa, usuario.obtener("elegida"), vigentes, previo, huella, {}, sync::modulo(), {},
                [](double f, std::int64_t hechos, std::int64_t total) {
                    eventos::progreso_por(f, hechos, total, "videos");
                });
            guardar();
        } else {
            resultado = previo.copia();
            Valor camaras = resultado["camaras"].copia();
            // A release passes no correction even if `corr` was also given, so the measured entry
            // comes back.
            camaras.poner(*id, entrada_directa(camaras.obtener(*id), args.bandera("libre") ? std::nullopt : corr));
            resultado.poner("camaras", camaras);
        }
        // The clocks are applied first because the recorder step reads `fa`; they are applied
        // again only if that step changed the result.
        relojes::aplicar_relojes(fa, resultado);
        // Cameras a recorder placed to the frame against each other stay so placed.
        if (const Valor conocidos = relojes::por_grabadoras(resultado, soundbench::leer_soundbench(d), fa);
            !(conocidos == resultado)) {
            resultado = conocidos;
            relojes::aplicar_relojes(fa, resultado);
        }
        std::optional<Valor> dias;
        if (p.obtener("dias").verdad()) {
            Valor m = relojes::_leer_json(fs::path(d) / "dias.json");
            if (!m.es_nulo()) dias = m;
        }
        // Sessions are assigned once the clocks in `fa` are final; doing it earlier would use
        // times that the recorder step may still change.
        datesplit::asignar_sesiones(fa, d, dias);
        // A folder in the record's place moves aside whole: this command's answer is the record it writes.
        herramientas::apartar_si_ocupado(fs::path(d) / "relojes.json");
        relojes::guardar_resultado(d, resultado);
        herramientas::OpcionesJson op;
        op.indent = 2;
        herramientas::escribir_json(fs::path(d) / "footage_analysis.json", fa, op);
        // The answer below tests `previo`, so a first result must replace the empty one or the
        // table just written would not be answered.
        previo = resultado;
    }

    Valor respuesta;
    const Valor tabla = relojes::_leer_json(fs::path(d) / "relojes.json");
    if (previo.es_mapa() && tabla.es_mapa()) {
        respuesta = Valor::mapa({{"camaras", tabla.obtener("camaras")}, {"camara_hora", tabla.obtener("camara_hora")}});
    } else {
        // Without a clock table the answer is an empty camera list and the chosen camera's
        // position: 1 for the second camera, 0 when none is chosen or the chosen one has left the
        // project.
        std::int64_t hora = 0;
        const Valor elegida = usuario.obtener("elegida");
        for (size_t i = 0; i < ids.size(); ++i)
            if (elegida == Valor(ids[i])) hora = static_cast<std::int64_t>(i);
        respuesta = Valor::mapa({{"camaras", Valor::lista()}, {"camara_hora", hora}});
    }
    eventos::emitir("resultado", respuesta);
}

}  // namespace vion::mando
