// The one place where the areas above fill what the areas below them ask for.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "analysis/cheerdetect.h"
#include "analysis/contexto.h"
#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "analysis/roomtone.h"
#include "analysis/rushscan.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "layers/reconocedor.h"
#include "mando/mando.h"
#include "export/sequencer.h"
#include "plan/cutlist.h"
#include "plan/ediciones.h"
#include "plan/rechazos.h"
#include "plan/rescates.h"
#include "review/hoja.h"
#include "review/mesa.h"
#include "speech/dicho.h"
#include "speech/speechpins.h"

namespace vion::mando {

void conectar() {
    // The model check loads the person detector through the analyzer's one loader, so the job keeps it.
    herramientas::poner_cargador_detector([] { rushscan::_get_detr_model(); });
    // The recogniser this machine runs, loaded and released.
    herramientas::poner_cargador_voz([](const std::string&) { reconocedor::Reconocedor r; });
    rushscan::poner_mesa({[](const rushscan::Ruta& d, const herramientas::Valor* fa) { mesa::publicar(d, fa); },
                          [](const curvas::Curva& c, const std::string& v, const herramientas::Valor& escenas,
                             const herramientas::Valor& skill) { return mesa::provisorios(c, v, escenas, skill); }});
    // The soundbites hear audience reactions through the analysis area's detector.
    soundbench::poner_reacciones([](const std::string& r) { return cheerdetect::extract_reactions(r); });
    dicho::poner_nombres_de_grabaciones(
        [](const std::vector<std::string>& rutas) { return soundbench::nombres_de_grabaciones(rutas); });
    proyecto::poner_discursos_marcados(
        [](const proyecto::Ruta& d) { return speechpins::archivos(speechpins::leer(d)); });
    proyecto::Vecinos v;
    v.medios_leer = [](const proyecto::Ruta& d) { return medios::leer(d); };
    v.medios_leer_sin_tec = [](const proyecto::Ruta& d) { return medios::leer_sin_tec(d); };
    v.medios_clave = [](const std::string& r, int giro) { return medios::clave(r, giro); };
    v.medios_cerrojo = [](const proyecto::Ruta& d) { return std::shared_ptr<void>(medios::cerrojo(d)); };
    v.medios_guardar = [](const proyecto::Ruta& d, const herramientas::Valor& c) { medios::_guardar(d, c); };
    v.migrar_ondas = [](const proyecto::Ruta& d) { return medios::migrar_ondas(d); };
    v.falta_bytes = [](double s) { return medios::falta_bytes(s); };
    v.hoja_completas = [](const proyecto::Ruta& d) { return hoja::completas(d); };
    v.hoja_hay_viejas = [](const proyecto::Ruta& d) { return hoja::hay_viejas(d); };
    v.hoja_migrar = [](const proyecto::Ruta& d) { return hoja::migrar(d); };
    v.roomtone_pendiente = [](const proyecto::Ruta& d) { return roomtone::pendiente(d); };
    // With a cut, the summary also says what the cut plays: the recordings it sounds (a synced one no speech uses
    // is not said to replace the camera audio), those it lays muted, how many recorders it lays, and a clip a
    // recording could not be placed on only where the cut keeps that clip's camera sound.
    v.soundbench_resumen = [](const proyecto::Ruta& d) {
        herramientas::Valor r = soundbench::resumen(d);
        if (herramientas::Valor en = mesa::microfonos_en_el_corte(d); !en.es_nulo()) {
            std::set<std::string> camara;
            for (const herramientas::Valor& x : en["con_camara"].elementos()) camara.insert(x.como_texto());
            herramientas::Valor revisar = herramientas::Valor::lista();
            for (const herramientas::Valor& x : r.obtener("revisar").elementos())
                if (!(x.obtener("c") == herramientas::Valor("mic_plano_sin_medir") && x.obtener("clip").es_texto() &&
                      !camara.count(x["clip"].como_texto())))
                    revisar.agregar(x);
            r.poner("revisar", revisar);
            for (const char* k : {"en_corte", "segundos", "mudos", "aparatos"}) r.poner(k, en[k]);
        }
        return r;
    };
    v.archivos_de_audio = [](const proyecto::Ruta& c) { return soundbench::archivos_de_audio(c); };
    v.rescates_leer = [](const proyecto::Ruta& d) { return rescates::leer(d); };
    // Counted as the added-pieces send lays them, the cut's shots that hold them, once there is a cut.
    v.rescates_sin_enviar = [](const proyecto::Ruta& d, const std::set<std::string>& videos) {
        const herramientas::Valor sin = rescates::sin_enviar(d, videos);
        if (sin.vacio()) return sin;
        herramientas::Valor plan;
        try {
            plan = proyecto::plan_valido(d);
        } catch (const std::exception&) {
        }
        return plan.es_mapa() && plan.obtener("timeline").es_lista() ? _planos_sumados(plan, sin) : sin;
    };
    v.grupo_descarte = [](const herramientas::Valor& d) { return rechazos::grupo(d); };
    v.carpeta_descarte = [](const herramientas::Valor& d) { return rechazos::carpeta(d); };
    v.publicar_mesa = [](const proyecto::Ruta& d) { mesa::publicar(d); };
    v.ediciones_sin_clip = [](const proyecto::Ruta& d) { return ediciones::sin_clip(d); };
    v.leer_tags = [](const proyecto::Ruta& r) { return rushscan::leer_tags(r); };
    v.modelo_camara = [](const herramientas::Valor& tags) { return contexto::modelo_camara(tags); };
    proyecto::poner_vecinos(std::move(v));
    // The edit-plan step writes its timelines through the XML exporter above it.
    cutlist::Exportador x;
    x.preset = [](const std::string& clave)
        -> std::optional<std::tuple<std::int64_t, std::int64_t, std::string>> {
        const sequencer::PresetSecuencia* p = sequencer::preset_secuencia(clave);
        if (p == nullptr) return std::nullopt;
        return std::make_tuple(p->ancho, p->alto, std::string(p->descripcion));
    };
    x.menu = [] { return sequencer::select_sequence_preset(std::cin, std::cout); };
    x.secuencia_para = [](const herramientas::Valor& clips, const std::string& o) {
        return sequencer::secuencia_para(clips, o);
    };
    x.girar_para_premiere = [](const herramientas::Valor& clips, const herramientas::Valor& fa) {
        return sequencer::girar_para_premiere(clips, fa);
    };
    x.orden_del_proyecto = [](const std::filesystem::path& d) { return sequencer::orden_del_proyecto(d); };
    x.build_xml = [](const herramientas::Valor& clips, const std::filesystem::path& salida,
                     const cutlist::PedidoXml& p) {
        sequencer::OpcionesXml o;
        o.seq_w = p.seq_w;
        o.seq_h = p.seq_h;
        o.escalar = p.escalar;
        o.idioma = p.idioma;
        o.rejected_clips = p.rejected_clips;
        o.music = p.music;
        o.run = p.run;
        o.reemplazos = p.reemplazos;
        o.soundbench = p.soundbench;
        o.info_archivos = p.info_archivos;
        o.orden_camaras = p.orden_camaras;
        o.nombres_camaras = p.nombres_camaras;
        o.con_audio = p.con_audio;
        o.sin_audio = p.sin_audio;
        o.camaras = p.camaras;
        o.carpeta_al_cuadro = p.carpeta_al_cuadro;
        o.fps = p.fps;
        return cutlist::XmlEscrito{std::string(sequencer::carpetas(p.idioma).secuencias),
                                   sequencer::build_xml(clips, salida, o)};
    };
    x.cadencia = [](const herramientas::Valor& clips, const herramientas::Valor& descartes,
                    const herramientas::Valor& info) {
        sequencer::OpcionesXml o;
        o.rejected_clips = descartes;
        o.info_archivos = info;
        return sequencer::cadencia_prevista(clips, o);
    };
    cutlist::poner_exportador(std::move(x));
}

}  // namespace vion::mando
