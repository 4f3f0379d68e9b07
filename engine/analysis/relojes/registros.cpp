// The application of a clock result to the footage and its two records.
#include <algorithm>

#include "analysis/relojes.h"
#include "analysis/relojes/interno.h"
#include "core/proyecto.h"

namespace vion::relojes {

// Writes each camera's correction onto its video entries and returns how many entries changed. An
// entry without a numeric raw start or whose camera has no result is left as it was.
std::int64_t aplicar_relojes(Valor fa, const Valor& resultado) {
    const Valor camaras = resultado.obtener("camaras");
    if (!fa.es_mapa() || !camaras.es_mapa()) return 0;
    std::int64_t cambiadas = 0;
    for (auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
        const Valor* c = camaras.buscar(detail::camara_de(e));
        const Valor* bruto = e.buscar("recording_start_time_raw");
        if (!c || !bruto || !bruto->es_numero()) continue;
        const Valor off = e.obtener("time_offset_applied");
        // The start is rebuilt from the raw value every time, so applying a result again does not
        // add the correction twice. Raw 5000 with offset 3600 gives 1400, and a correction of 0.5
        // gives 1400.5.
        const double base = bruto->como_real() - (off.es_numero() ? off.como_real() : 0.0);
        const Valor corr = c->obtener("corr", 0.0);
        const std::string metodo = c->obtener("metodo").texto_o("");
        // The sequence flag outranks the method, so a camera laid in clip order is marked so even
        // if its method says audio.
        const Valor metodo_campo = c->obtener("secuencia").verdad() ? Valor("sequence_fallback")
                                   : metodo == "audio"              ? Valor("audio_evento")
                                                                    : c->obtener("metodo");
        Valor nuevos = Valor::mapa({{"recording_start_time", base + corr.numero_o(0.0)},
                                    {"sync_correction_s", corr},
                                    {"sync_method", metodo_campo},
                                    {"sync_confianza", c->obtener("confianza")}});
        // How far the measure goes (to the frame, to the second...), for what stacks angles by the clocks.
        const Valor precision = c->obtener("precision");
        if (precision.es_texto()) nuevos.poner("sync_precision", precision);
        // A hand correction over a measured one: the shift the user made, which moves the camera's angles of a
        // speech off the place their own sound gives them by just that much.
        const Valor automatica = metodo == "manual" ? c->obtener("auto") : Valor();
        const Valor corr_auto = automatica.es_mapa() ? automatica.obtener("corr") : Valor();
        // Both corrections must be numbers: 1.25 by hand over 1.0 measured gives a shift of 0.25.
        const bool corrida = corr.es_numero() && corr_auto.es_numero();
        if (corrida)
            nuevos.poner("sync_corrimiento_s", herramientas::redondear(corr.como_real() - corr_auto.como_real(), 6));
        // An optional field left from an earlier result is a change in itself; the loop below
        // looks only at the new fields and would miss it.
        bool distinto = (!precision.es_texto() && e.contiene("sync_precision")) ||
                        (!corrida && e.contiene("sync_corrimiento_s"));
        for (const auto& [k, v] : nuevos.entradas()) {
            const Valor* actual = e.buscar(k);
            if (!actual || !(*actual == v)) distinto = true;
        }
        if (!distinto) continue;
        // Setting the new fields cannot remove an old one, so optional fields that no longer apply
        // are erased here.
        if (!precision.es_texto()) e.borrar("sync_precision");
        if (!corrida) e.borrar("sync_corrimiento_s");
        for (const auto& [k, v] : nuevos.entradas()) e.poner(k, v);
        ++cambiadas;
    }
    return cambiadas;
}

// The full result is written before the summary, and both come from the same value.
void guardar_resultado(const Ruta& d, const Valor& resultado) {
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(d / RESULTADO, resultado, op);
    publicar(d, resultado);
}

// Cameras are published by position, not by id, so the list must keep the order of `ids` and hold
// one element for each.
Valor publicar(const Ruta& d, const Valor& resultado) {
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    // One element per camera of the project, in its order, for the workbench.
    std::vector<std::string> ids;
    const Valor p = _leer_json(d / proyecto::ARCHIVO);
    if (p.es_mapa() && !p.vacio()) {
        try {
            ids = proyecto::ids_camaras(p);
        } catch (const std::exception&) {
            ids.clear();
        }
    }
    const Valor camaras = resultado.obtener("camaras");
    // Without ids from the project, the result's own keys are used, sorted as text so that the
    // positions are stable: cam_10 comes before cam_2.
    if (ids.empty() && camaras.es_mapa()) {
        ids = camaras.claves();
        std::sort(ids.begin(), ids.end());
    }
    const Valor hora = resultado.obtener("camara_hora");
    std::int64_t pos = 0;
    Valor lista = Valor::lista();
    for (size_t i = 0; i < ids.size(); ++i) {
        // The time camera is published as an index into the list, which stays 0 when the result
        // names none or one that is not among `ids`.
        if (hora.es_texto() && hora.como_texto() == ids[i] && pos == 0) pos = static_cast<std::int64_t>(i);
        const Valor r = camaras.es_mapa() ? camaras.obtener(ids[i]) : Valor();
        if (!r.es_mapa() || r.vacio()) {
            // A camera without a result still takes its place with a zero correction; skipping it
            // would shift the cameras after it and make `camara_hora` point at the wrong one.
            lista.agregar(Valor::mapa({{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}}));
            continue;
        }
        // A correction or confidence that is not a number goes out as 0, so the reader finds a
        // number in both fields.
        Valor el = Valor::mapa({{"metodo", r.obtener("metodo")},
                                {"corr", r.obtener("corr").numero_o(0.0)},
                                {"confianza", r.obtener("confianza").numero_o(0.0)},
                                {"revisar", r.obtener("revisar")}});
        const Valor aut = r.obtener("auto");
        // The measured correction goes along only when the result carries an `auto` record.
        if (aut.es_mapa()) el.poner("auto_corr", aut.obtener("corr").numero_o(0.0));
        if (r.obtener("fecha_reiniciada") == Valor(true)) el.poner("fecha_reiniciada", true);
        lista.agregar(el);
    }
    Valor pub = Valor::mapa({{"version", 1},
                             {"camara_hora", pos},
                             {"motivo", resultado.obtener("motivo")},
                             {"camaras", lista}});
    herramientas::escribir_json(d / PUBLICO, pub, op);
    return pub;
}

}  // namespace vion::relojes
